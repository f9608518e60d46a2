#!/usr/bin/env bash
# The real window at scales 2, 1.25, 1.5 and 1.75 on a virtual display, the
# internet clock off: the window's size in device pixels, and every dot of
# every readout one square of the size chosen for that scale, one gap apart.
# Usage: high_dpi_e2e.sh PROGRAM PYTHON
set -euo pipefail
program=$1 python=$2
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../support/harness.sh
. "$here/../support/harness.sh"

harness_begin high-dpi
# Device pixels of a length in window pixels at a scale, rounded as Qt rounds sizes.
device() { awk -v n="$1" -v s="$2" 'BEGIN { printf "%d", int(n * s + 0.5) }'; }
# The readouts' tops in the window; all start at 5 and are 437 x 30. The
# internet readout (366) is empty with the clock off.
readout_tops=(22 84 146 208 270 366 428)

# The picture of the clock readout (top 428) once it shows a text: lit dots.
clock_readout_lit() {
    import -window "$WINDOW" "$WORK/shot.png" 2>/dev/null || return 1
    local x y w h
    x=$(awk -v s="$scale" 'BEGIN { printf "%d", int(5 * s) }')
    y=$(awk -v s="$scale" 'BEGIN { printf "%d", int(428 * s) }')
    w=$(device 437 "$scale") h=$(device 30 "$scale")
    convert "$WORK/shot.png" -crop "${w}x${h}+${x}+${y}" +repage -depth 8 "rgb:$WORK/clock.rgb"
    "$python" -c 'import sys; d = open(sys.argv[1], "rb").read()
lit = sum(1 for i in range(0, len(d), 3) if d[i:i + 3] == b"\xff\xff\x00")
sys.exit(0 if lit >= 50 * int(sys.argv[2]) ** 2 else 1)' "$WORK/clock.rgb" "$dot"
}

clock_readout_changed() {
    clock_readout_lit && ! cmp -s "$WORK/clock.rgb" "$WORK/first-clock.rgb"
}

start_virtual_display 170 1280x1024x24
failed=0
# Scale, then the dot and its pitch in device pixels that the readouts must show.
for case in "2 4 6" "1.25 2 3" "1.5 3 4" "1.75 3 5"; do
    read -r scale dot pitch <<<"$case"
    echo "--- QT_SCALE_FACTOR=$scale"
    LC_ALL=C QT_SCALE_FACTOR=$scale "$program" 2>"$WORK/app.log" &
    app=$!
    harness_track "$app"
    wait_for_window 120 "$app"

    eval "$(xdotool getwindowgeometry --shell "$WINDOW")"
    want_width=$(device 447 "$scale") want_height=$(device 485 "$scale")
    echo "window: ${WIDTH} x ${HEIGHT} device pixels"
    if [ "$WIDTH" -ne "$want_width" ] || [ "$HEIGHT" -ne "$want_height" ]; then
        echo "the window is ${WIDTH} x ${HEIGHT}, not ${want_width} x ${want_height}" >&2
        failed=1
    fi

    # After the first refresh, so that every readout but the internet one has a
    # text, and after the clock's next second: that paint is of the changed
    # cells only, at this scale's fractional place.
    wait_until 120 "the clock readout showing a text" clock_readout_lit
    cp "$WORK/clock.rgb" "$WORK/first-clock.rgb"
    wait_until 120 "the clock readout showing its next second" clock_readout_changed
    for top in "${readout_tops[@]}"; do
        # The readout with two device pixels of the window around it.
        x=$(($(awk -v s="$scale" 'BEGIN { printf "%d", int(5 * s) }') - 2))
        y=$(($(awk -v t="$top" -v s="$scale" 'BEGIN { printf "%d", int(t * s) }') - 2))
        w=$(($(device 437 "$scale") + 4)) h=$(($(device 30 "$scale") + 4))
        convert "$WORK/shot.png" -crop "${w}x${h}+${x}+${y}" +repage -depth 8 "rgb:$WORK/readout.rgb"
        min_lit=50
        [ "$top" -eq 366 ] && min_lit=0
        echo -n "readout at $top: "
        "$python" "$here/dot_squares.py" "$WORK/readout.rgb" "$w" "$h" "$dot" "$pitch" "$min_lit" ||
            failed=1
    done
    stop_process_tree "$app"
done
exit "$failed"
