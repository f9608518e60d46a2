#!/usr/bin/env bash
# The window at twice the scale: 894 x 970 device pixels, and every dot of a
# readout a whole square of device pixels, neither blurred nor cut.
# Usage: high_dpi_e2e.sh PROGRAM PYTHON
set -euo pipefail
program=$1 python=$2
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=TimeServer.sh
. "$here/TimeServer.sh"

work=$(mktemp -d)
app="" XVFB_PID=""
cleanup() {
    trap '' INT TERM HUP PIPE
    [ -n "$app" ] && kill "$app" 2>/dev/null || true
    [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
# A signal (a test time-out, a closed pipe) still ends everything that was started.
trap "exit 1" INT TERM HUP PIPE

start_virtual_display 170 1280x1024x24
LC_ALL=C QT_SCALE_FACTOR=2 "$program" 2>"$work/app.log" &
app=$!
window=$(timeout 20 xdotool search --sync --onlyvisible --name '^Quorvel 1\.0$' | head -n 1)
[ -n "$window" ] || { echo "the window did not appear" >&2; exit 1; }

eval "$(xdotool getwindowgeometry --shell "$window")"
echo "window: ${WIDTH} x ${HEIGHT} device pixels"
if [ "$WIDTH" -ne 894 ] || [ "$HEIGHT" -ne 970 ]; then
    echo "the window is ${WIDTH} x ${HEIGHT}, not 894 x 970" >&2
    exit 1
fi

# The local clock's readout, which always shows a text: at (5, 428) and
# 437 x 30 in the window's own pixels, twice that in device pixels.
sleep 1.2
import -window "$window" "$work/shot.png"
convert "$work/shot.png" -crop 874x60+10+856 +repage -depth 8 "rgb:$work/readout.rgb"
"$python" "$here/dot_squares.py" "$work/readout.rgb" 874 60 2
