#!/usr/bin/env bash
# The window at the scales desktops offer: its size in device pixels, and every
# dot of every readout a whole square of device pixels, all of one size with
# one gap, neither blurred nor cut. The internet clock stays off.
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

# Device pixels of a length in window pixels at a scale, rounded as Qt rounds sizes.
device() { awk -v n="$1" -v s="$2" 'BEGIN { printf "%d", int(n * s + 0.5) }'; }
# The readouts' tops in the window; all start at 5 and are 437 x 30. The
# internet readout (366) is empty with the clock off.
readout_tops=(22 84 146 208 270 366 428)

start_virtual_display 170 1280x1024x24
failed=0
# Scale, then the dot and its pitch in device pixels that the readouts must show.
for case in "2 4 6" "1.25 2 3" "1.5 3 4" "1.75 3 5"; do
    read -r scale dot pitch <<<"$case"
    echo "--- QT_SCALE_FACTOR=$scale"
    LC_ALL=C QT_SCALE_FACTOR=$scale "$program" 2>"$work/app.log" &
    app=$!
    window=$(timeout 20 xdotool search --sync --onlyvisible --name '^Quorvel 1\.0$' | head -n 1)
    [ -n "$window" ] || { echo "the window did not appear" >&2; exit 1; }

    eval "$(xdotool getwindowgeometry --shell "$window")"
    want_width=$(device 447 "$scale") want_height=$(device 485 "$scale")
    echo "window: ${WIDTH} x ${HEIGHT} device pixels"
    if [ "$WIDTH" -ne "$want_width" ] || [ "$HEIGHT" -ne "$want_height" ]; then
        echo "the window is ${WIDTH} x ${HEIGHT}, not ${want_width} x ${want_height}" >&2
        failed=1
    fi

    # After the first refresh, so that every readout but the internet one has a text.
    sleep 1.2
    import -window "$window" "$work/shot.png"
    for top in "${readout_tops[@]}"; do
        # The readout with two device pixels of the window around it.
        x=$(($(awk -v s="$scale" 'BEGIN { printf "%d", int(5 * s) }') - 2))
        y=$(($(awk -v t="$top" -v s="$scale" 'BEGIN { printf "%d", int(t * s) }') - 2))
        w=$(($(device 437 "$scale") + 4)) h=$(($(device 30 "$scale") + 4))
        convert "$work/shot.png" -crop "${w}x${h}+${x}+${y}" +repage -depth 8 "rgb:$work/readout.rgb"
        min_lit=50
        [ "$top" -eq 366 ] && min_lit=0
        echo -n "readout at $top: "
        "$python" "$here/dot_squares.py" "$work/readout.rgb" "$w" "$h" "$dot" "$pitch" "$min_lit" ||
            failed=1
    done
    kill "$app"
    wait "$app" 2>/dev/null || true
    app=""
done
exit "$failed"
