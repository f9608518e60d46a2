#!/usr/bin/env bash
# The real window under valgrind's memcheck with the internet clock on,
# against chronyd through the impairment relay (some loss, copies and older
# replies, so that the paths of a lost or rejected reply run too): switched
# on until the relay has seen several queries from the first zone, switched
# off, moved to another zone and on again until the same holds there, then
# closed as a user closes it. Passes when memcheck finds no error and no
# definite leak outside what tests/valgrind.supp names in the libraries beneath us.
# Usage: valgrind_window.sh PROGRAM RELAY CLOSER PROBE PORT SUPPRESSIONS
# PROGRAM is the relay test build. Runs in a network namespace of its own.
#
# Every step waits for what it needs, seen in the relay's log or on the
# display; memcheck runs the window many times slower than it runs alone, and
# a loaded machine slower again, so the guards are wide.
set -euo pipefail
program=$1 relay=$2 closer=$3 probe=$4 port=$5 suppressions=$6
here=$(cd "$(dirname "$0")" && pwd)

# shellcheck source=../support/harness.sh
. "$here/../support/harness.sh"
# shellcheck source=../support/desktop_session.sh
. "$here/../support/desktop_session.sh"
enter_own_namespaces -n -- "$@"

harness_begin memcheck
show_memcheck_log() {
    if [ "$HARNESS_STATUS" -ne 0 ] && [ -s "$WORK/memcheck.log" ]; then
        echo "--- memcheck's log:" >&2
        cat "$WORK/memcheck.log" >&2
    fi
}
harness_at_exit show_memcheck_log

server_port=$((port + 1000))
start_time_server "$server_port"
wait_for_time_server "$probe" "$server_port"
"$relay" --listen 127.0.0.1,127.0.0.2,127.0.0.3,127.0.0.4,127.0.0.5,127.0.0.6,127.0.0.7 \
    --port "$port" --upstream "$server_port" --seed 3 --loss 0.2 --max-delay-ms 300 \
    --duplicate 0.3 --reorder 0.3 --log "$WORK/relay.log" 2>/dev/null &
harness_track $!
wait_until 60 "the relay listening" udp_port_bound "$port" 127.0.0.7

start_virtual_display
# Qt's accessibility bridge asks the session bus for the accessibility bus as
# soon as the first label gets its text. Left to find whatever bus the machine
# has, or none, its D-Bus thread ended in a different state from one run to the
# next, and memcheck's verdict with it; a bus of the run's own always answers
# the same way (no accessibility bus here).
start_session_bus
LC_ALL=C valgrind --tool=memcheck --error-exitcode=1 --leak-check=full \
    --show-leak-kinds=definite --errors-for-leak-kinds=definite --num-callers=40 \
    --child-silent-after-fork=yes \
    --suppressions="$suppressions" --log-file="$WORK/memcheck.log" "$program" \
    2>"$WORK/app.log" &
app=$!
harness_track "$app"
wait_for_window 600 "$app"

# Queries the relay saw, first copies only, in all.
requests() { grep -c "^[0-9.]* request  host=[0-9.]* .*copy=0" "$WORK/relay.log" || true; }
requests_reach() { [ "$(requests)" -ge "$1" ]; }

toggle() { click_internet_clock_switch; }
# Each zone is asked at the switch-on, so four zones in turn give four
# queries, some lost: the paths of a usable, a lost and a rejected reply, and
# of a query abandoned by the switch to the next zone, each run more than once.
toggle
wait_until 600 "a query to the first zone" requests_reach 1
for zones in 2 3 4; do
    # Off, to the zone above (Tab from the check box to the zone list, Up), and
    # on: the key presses and the click reach the window in the order they are sent.
    toggle
    xdotool key Tab Up
    toggle
    wait_until 600 "a query to zone number $zones" requests_reach "$zones"
done
# One close request, as a user's click on the close button; memcheck's leak
# search runs as the program ends, and the guard leaves it time.
"$closer" "$WINDOW"
wait_until 900 "the program ending under memcheck" process_gone "$app"
status=0
wait "$app" || status=$?
echo "requests: $(requests)"
grep -E "ERROR SUMMARY|definitely lost|indirectly lost" "$WORK/memcheck.log" || true
if [ "$status" -ne 0 ]; then
    echo "memcheck failed (exit status $status)" >&2
    exit 1
fi
