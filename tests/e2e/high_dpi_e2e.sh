#!/usr/bin/env bash
# The window at twice the scale: 894 x 970 device pixels, and every dot of a
# readout a whole square of device pixels, neither blurred nor cut.
# Usage: high_dpi_e2e.sh PROGRAM PYTHON
set -euo pipefail
program=$1 python=$2
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../support/harness.sh
. "$here/../support/harness.sh"

harness_begin high-dpi
start_virtual_display 170 1280x1024x24
LC_ALL=C QT_SCALE_FACTOR=2 "$program" 2>"$WORK/app.log" &
app=$!
harness_track "$app"
wait_for_window 120 "$app"

eval "$(xdotool getwindowgeometry --shell "$WINDOW")"
echo "window: ${WIDTH} x ${HEIGHT} device pixels"
if [ "$WIDTH" -ne 894 ] || [ "$HEIGHT" -ne 970 ]; then
    echo "the window is ${WIDTH} x ${HEIGHT}, not 894 x 970" >&2
    exit 1
fi

# The local clock's readout, which shows a text from the first refresh on: at
# (5, 428) and 437 x 30 in the window's own pixels, twice that in device
# pixels. Its picture is taken once that text is there.
readout_shows_text() {
    import -window "$WINDOW" "$WORK/shot.png" 2>/dev/null || return 1
    convert "$WORK/shot.png" -crop 874x60+10+856 +repage -depth 8 "rgb:$WORK/readout.rgb"
    # 50 lit dots of 4 x 4 device pixels, as dot_squares.py asks for.
    "$python" -c 'import sys; d = open(sys.argv[1], "rb").read()
lit = sum(1 for i in range(0, len(d), 3) if d[i:i + 3] == b"\xff\xff\x00")
sys.exit(0 if lit >= 50 * 16 else 1)' "$WORK/readout.rgb"
}
wait_until 120 "the clock readout showing a text" readout_shows_text
"$python" "$here/dot_squares.py" "$WORK/readout.rgb" 874 60 2
