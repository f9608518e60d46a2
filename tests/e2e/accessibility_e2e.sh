#!/usr/bin/env bash
# The real window as a screen reader meets it: its own session bus and
# accessibility bus, the tree walked through AT-SPI, the texts checked against
# a screenshot, and the focus order walked with the Tab key. The check box is
# switched on, so PROGRAM is the loopback build, with chronyd on PORT to answer it.
# Usage: accessibility_e2e.sh PROGRAM READOUT_READER PYTHON PORT
set -euo pipefail
program=$1 reader=$2 python=$3 port=$4
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=TimeServer.sh
. "$here/TimeServer.sh"
# shellcheck source=DesktopSession.sh
. "$here/DesktopSession.sh"

work=$(mktemp -d)
app="" XVFB_PID="" SESSION_BUS_PID="" A11Y_LAUNCHER_PID="" A11Y_REGISTRY_PID=""
cleanup() {
    local status=$?
    trap '' INT TERM HUP PIPE
    if [ "$status" -ne 0 ] && [ -s "$work/app.log" ]; then
        echo "--- the program's output:" >&2
        tail -40 "$work/app.log" >&2
    fi
    stop_process_tree "$app"
    stop_process_tree "$A11Y_REGISTRY_PID"
    stop_process_tree "$A11Y_LAUNCHER_PID"
    stop_process_tree "$SESSION_BUS_PID"
    stop_process_tree "$XVFB_PID"
    # chronyd removes its PID file as it ends: wait for that before the folder goes.
    [ -s "$work/chronyd.pid" ] && stop_process_tree "$(cat "$work/chronyd.pid")"
    rm -rf "$work"
}
trap cleanup EXIT
# A signal (a test time-out, a closed pipe) still ends everything that was started.
trap "exit 1" INT TERM HUP PIPE

start_time_server "$work" "$port"
start_virtual_display 160
start_session_bus "$work"
start_accessibility_bus

LC_ALL=C QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$program" 2>"$work/app.log" &
app=$!
window=$(timeout 20 xdotool search --sync --onlyvisible --name '^Quorvel 1\.0$' | head -n 1)
[ -n "$window" ] || { echo "the window did not appear" >&2; exit 1; }

timeout 60 "$python" "$here/accessibility_check.py" "$window" "$reader" "$work"
