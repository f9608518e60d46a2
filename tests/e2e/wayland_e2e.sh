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
# shellcheck source=TimeServer.sh
. "$here/TimeServer.sh"
# shellcheck source=DesktopSession.sh
. "$here/DesktopSession.sh"
enter_own_namespaces -n -- "$@"

work=$(mktemp -d)
app="" weston=""
cleanup() {
    local status=$?
    trap '' INT TERM HUP PIPE
    if [ "$status" -ne 0 ]; then
        echo "--- weston's output:" >&2
        tail -20 "$work/weston.log" >&2 || true
        echo "--- the program's output, protocol left out:" >&2
        grep -v '^\[' "$work/app.log" | tail -20 >&2 || true
    fi
    # weston ends the shell clients it started itself; its tree goes all the same.
    stop_process_tree "$app"
    stop_process_tree "$weston"
    rm -rf "$work"
}
trap cleanup EXIT
# A signal (a test time-out, a closed pipe) still ends everything that was started.
trap "exit 1" INT TERM HUP PIPE

export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
socket=quorvel-e2e
# A plain blue desktop and no panel, so that the window is what is not blue.
# The screenshooter is a debugging extension: it needs --debug.
cat >"$work/weston.ini" <<INI
[core]
idle-time=0
[shell]
background-color=0xff0000ff
panel-position=none
locking=false
INI
weston --backend=headless-backend.so --socket="$socket" --use-pixman --width=800 --height=600 \
    --config="$work/weston.ini" --debug >"$work/weston.log" 2>&1 &
weston=$!
for _ in $(seq 50); do
    [ -S "$XDG_RUNTIME_DIR/$socket" ] && break
    sleep 0.1
done
[ -S "$XDG_RUNTIME_DIR/$socket" ] || { echo "weston did not start" >&2; exit 1; }

# No client-side title bar: a compositor that decorates its windows itself
# (as most desktops' do) sees the window alone, and it is then exactly the
# window's own size in the screenshot.
env -u DISPLAY LC_ALL=C QT_QPA_PLATFORM=wayland WAYLAND_DISPLAY="$socket" \
    QT_WAYLAND_DISABLE_WINDOWDECORATION=1 WAYLAND_DEBUG=client \
    XDG_CONFIG_HOME="$work/config" "$program" 2>"$work/app.log" &
app=$!
for _ in $(seq 100); do
    grep -q 'wl_surface@[0-9]*\.commit' "$work/app.log" 2>/dev/null && break
    kill -0 "$app" 2>/dev/null || { echo "the program ended" >&2; exit 1; }
    sleep 0.1
done

failed=0
fail() {
    echo "FAIL: $*" >&2
    failed=1
}
protocol() { grep -q -F -- "$1" "$work/app.log" || fail "the client never sent $1"; }
protocol 'xdg_toplevel@'
protocol '.set_title("Quorvel 1.0")'
protocol '.set_window_geometry(0, 0, 447, 485)'
# A fixed size: the compositor offers no resizing and no maximising.
protocol '.set_min_size(447, 485)'
protocol '.set_max_size(447, 485)'
if grep -v '^\[' "$work/app.log" | grep -i -E 'error|fail|could not|cannot'; then
    fail "the program reported an error"
fi

# After the first refresh, so that every readout but the internet one has a text.
sleep 1.2
mkdir "$work/shots"
before=$(date +%s)
(cd "$work/shots" && WAYLAND_DISPLAY="$socket" timeout 10 weston-screenshooter) ||
    { echo "weston took no screenshot" >&2; exit 1; }
after=$(date +%s)
shot=$(ls "$work"/shots/*.png)

# The window: the part of the screenshot that is not the blue desktop.
read -r width height left top < <(convert "$shot" -format '%@\n' info: | tr 'x+' '  ')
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
