#!/usr/bin/env bash
# The real window as a screen reader meets it: its own session bus and
# accessibility bus, the tree walked through AT-SPI, the texts checked against
# a screenshot, and the focus order walked with the Tab key. The check box is
# switched on, so PROGRAM is the loopback build, with chronyd on PORT to answer it.
# Usage: accessibility_e2e.sh PROGRAM READOUT_READER PYTHON PORT
set -euo pipefail
program=$1 reader=$2 python=$3 port=$4
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../support/harness.sh
. "$here/../support/harness.sh"
# shellcheck source=../support/desktop_session.sh
. "$here/../support/desktop_session.sh"

harness_begin accessibility
show_app_log() {
    if [ "$HARNESS_STATUS" -ne 0 ] && [ -s "$WORK/app.log" ]; then
        echo "--- the program's output:" >&2
        tail -40 "$WORK/app.log" >&2
    fi
}
harness_at_exit show_app_log

start_time_server "$port"
start_virtual_display 160
start_session_bus
start_accessibility_bus

LC_ALL=C QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$program" 2>"$WORK/app.log" &
app=$!
harness_track "$app"
wait_for_window 120 "$app"

# The check's own waits are guards too; this one only ends a hung check.
timeout 600 "$python" "$here/accessibility_check.py" "$WINDOW" "$reader" "$WORK"
