#!/usr/bin/env bash
# The real program as a native Wayland client, under a headless weston that the
# test starts and ends on a runtime folder and socket of its own: the window
# maps at 447 x 485 with its title, and its readouts, read back from a
# screenshot, show what they show on X11. The internet clock stays off, and
# the test runs in a network namespace of its own in case it were not.
# Usage: wayland_e2e.sh PROGRAM READOUT_READER
set -euo pipefail
program=$1 reader=$2
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../support/harness.sh
. "$here/../support/harness.sh"
enter_own_namespaces -n -- "$@"

harness_begin wayland
show_logs() {
    [ "$HARNESS_STATUS" -ne 0 ] || return 0
    echo "--- weston's output:" >&2
    tail -20 "$WORK/weston.log" >&2 || true
    echo "--- the program's output, protocol left out:" >&2
    grep -v '^\[' "$WORK/app.log" | tail -20 >&2 || true
}
harness_at_exit show_logs

export XDG_RUNTIME_DIR="$WORK/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
socket=quorvel-e2e
# A plain blue desktop and no panel, so that the window is what is not blue.
# The screenshooter is a debugging extension: it needs --debug.
cat >"$WORK/weston.ini" <<INI
[core]
idle-time=0
[shell]
background-color=0xff0000ff
panel-position=none
locking=false
INI
weston --backend=headless-backend.so --socket="$socket" --use-pixman --width=800 --height=600 \
    --config="$WORK/weston.ini" --debug >"$WORK/weston.log" 2>&1 &
weston=$!
harness_track "$weston"
weston_listening() {
    [ -S "$XDG_RUNTIME_DIR/$socket" ] && return 0
    process_gone "$weston" && return "$WAIT_NEVER"
    return 1
}
wait_until 120 "weston listening" weston_listening

# No client-side title bar: a compositor that decorates its windows itself
# (as most desktops' do) sees the window alone, and it is then exactly the
# window's own size in the screenshot.
env -u DISPLAY LC_ALL=C QT_QPA_PLATFORM=wayland WAYLAND_DISPLAY="$socket" \
    QT_WAYLAND_DISABLE_WINDOWDECORATION=1 WAYLAND_DEBUG=client \
    XDG_CONFIG_HOME="$WORK/config" "$program" 2>"$WORK/app.log" &
app=$!
harness_track "$app"
surface_committed() {
    file_has_line "$WORK/app.log" 'wl_surface@[0-9]*\.commit' && return 0
    process_gone "$app" && return "$WAIT_NEVER"
    return 1
}
wait_until 120 "the window's first picture" surface_committed

failed=0
fail() {
    echo "FAIL: $*" >&2
    failed=1
}
protocol() { grep -q -F -- "$1" "$WORK/app.log" || fail "the client never sent $1"; }
protocol 'xdg_toplevel@'
protocol '.set_title("Quorvel 1.0")'
protocol '.set_window_geometry(0, 0, 447, 485)'
# A fixed size: the compositor offers no resizing and no maximising.
protocol '.set_min_size(447, 485)'
protocol '.set_max_size(447, 485)'
if grep -v '^\[' "$WORK/app.log" | grep -i -E 'error|fail|could not|cannot'; then
    fail "the program reported an error"
fi

# After the first refresh, so that every readout but the internet one has a
# text: screenshots until the clock readout shows one.
mkdir "$WORK/shots"
clock_shown() {
    rm -f "$WORK"/shots/*.png
    before=$(date +%s)
    (cd "$WORK/shots" && WAYLAND_DISPLAY="$socket" weston-screenshooter) || return 1
    after=$(date +%s)
    shot=$(ls "$WORK"/shots/*.png)
    read -r width height left top < <(convert "$shot" -format '%@\n' info: | tr 'x+' '  ')
    [ -n "$("$reader" "$shot" $((left + 5)) $((top + 428)))" ]
}
wait_until 120 "the clock readout showing a text" clock_shown

# The window: the part of the screenshot that is not the blue desktop.
echo "window: ${width} x ${height} at (${left}, ${top})"
[ "$width" -eq 447 ] && [ "$height" -eq 485 ] || fail "the window maps at ${width} x ${height}"

declare -A texts
for readout in "idle 22" "kernel 84" "user 146" "uptime 208" "boot 270" "internet 366" "clock 428"; do
    read -r name y <<<"$readout"
    texts[$name]=$("$reader" "$shot" $((left + 5)) $((top + y)))
    echo "$name: '${texts[$name]}'"
done
for name in idle kernel user; do
    [[ ${texts[$name]} =~ ^[0-9]+:[0-9]{2}:[0-9]{2}$ ]] || fail "the $name readout shows '${texts[$name]}'"
done
[[ ${texts[uptime]} =~ ^[0-9]+d\ [0-9]+h\ [0-9]+m\ [0-9]+s$ ]] ||
    fail "the up time readout shows '${texts[uptime]}'"
[[ ${texts[boot]} =~ ^[0-9]{2}/[0-9]{2}/[0-9]{2}\ [0-9]{2}:[0-9]{2}:[0-9]{2}$ ]] ||
    fail "the boot readout shows '${texts[boot]}'"
[ -z "${texts[internet]}" ] || fail "the internet readout is not empty with the clock off"
# The local clock, as the machine's clock read around the screenshot (one
# refresh may lie between the two).
shown=false
for t in $(seq $((before - 1)) "$after"); do
    [ "${texts[clock]}" = "$(LC_ALL=C date -d "@$t" '+%m/%d/%y %H:%M:%S')" ] && shown=true
done
$shown || fail "the clock readout shows '${texts[clock]}', not the time of $(date -d "@$before" +%T)"
exit "$failed"
