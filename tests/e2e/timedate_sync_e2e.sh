#!/usr/bin/env bash
# The real window without the right to set the clock, against chronyd 2 s
# ahead (the relay shifts its stamps): the sync button asks the system's time
# service, here a stand-in on a system bus of the test's own, which writes
# down each call and sets nothing. One click, one relative SetTime of +2 s
# within the round trip; each refusal of the service, no service and no bus
# each end in their own message, as does a bus lost during the call; a
# service that answers only after 10 s
# leaves both clock readouts ticking; and a window closed while the service
# has not answered waits for the answer without the window, logs it and ends.
# Usage: timedate_sync_e2e.sh PROGRAM STAND_IN RELAY DAMAGE_WATCH CLOSE_WINDOW PROBE PORT
# PROGRAM is the relay test build: zone hosts 127.0.0.1..7 on PORT. Runs in a
# network namespace of its own; 77 when none can be made.
set -euo pipefail
program=$1 stand_in=$2 relay=$3 damage_watch=$4 close_window=$5 probe=$6 port=$7
here=$(cd "$(dirname "$0")" && pwd)

# shellcheck source=../support/harness.sh
. "$here/../support/harness.sh"
enter_own_namespaces -n -- "$@"
command -v setpriv >/dev/null || { echo "setpriv (util-linux) is missing: skipped"; exit 77; }
command -v dbus-daemon >/dev/null || { echo "dbus-daemon is missing: skipped"; exit 77; }

harness_begin timedate-sync
# What the program and the service said, where a run fails.
show_logs() {
    [ "$HARNESS_STATUS" -eq 0 ] && return 0
    tail -n 20 "$WORK/app.log" "$WORK/stand-in.log" "$WORK/bus.log" 2>/dev/null || true
}
harness_at_exit show_logs

server_port=$((port + 1000))
start_time_server "$server_port"
wait_for_time_server "$probe" "$server_port"
"$relay" --listen 127.0.0.1,127.0.0.2,127.0.0.3,127.0.0.4,127.0.0.5,127.0.0.6,127.0.0.7 \
    --port "$port" --upstream "$server_port" --shift-ms 2000 --log "$WORK/relay.log" \
    2>"$WORK/relay-summary.log" &
harness_track $!
wait_until 60 "the relay listening" udp_port_bound "$port" 127.0.0.7

# The system bus of this test: anyone may own a name and call anything.
bus_socket=$WORK/system_bus_socket
bus_address=unix:path=$bus_socket
cat >"$WORK/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>$bus_address</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
CONF
bus_pid=""
start_bus() {
    rm -f "$bus_socket"
    dbus-daemon --config-file="$WORK/bus.conf" --nofork --nopidfile 2>>"$WORK/bus.log" &
    bus_pid=$!
    harness_track "$bus_pid"
    wait_until 60 "the test's system bus" test -S "$bus_socket"
}
stand_in_pid=""
# The service with its answers in turn, each DELAY ms after its call.
start_stand_in() {
    local answers=$1 delay=${2:-0}
    : >"$WORK/stand-in.log"
    "$stand_in" --address "$bus_address" --log "$WORK/stand-in.log" --answers "$answers" \
        --delay-ms "$delay" 2>>"$WORK/stand-in-errors.log" &
    stand_in_pid=$!
    harness_track "$stand_in_pid"
    wait_until 60 "the stand-in serving" file_has_line "$WORK/stand-in.log" '^serving$'
}
stop() {
    stop_process_tree "$1"
}

start_bus
start_stand_in "ok,org.freedesktop.timedate1.AutomaticTimeSyncEnabled,org.freedesktop.DBus.Error.AccessDenied:Permission denied,org.freedesktop.DBus.Error.InteractiveAuthorizationRequired"

start_virtual_display
# Without CAP_SYS_TIME the clock setting goes to the bus.
start_window_without_clock_right "$WORK/app.log" "" "$program" DBUS_SYSTEM_BUS_ADDRESS="$bus_address"
app=$APP

switch_on_and_wait_for_reply "$WORK/app.log"

sync_lines() { sync_outcomes "$WORK/app.log"; }
syncs() { sync_lines | wc -l; }
has_syncs() { [ "$(syncs)" -ge "$1" ]; }
# Clicks the button and waits for its message; prints it.
click_sync() {
    local before
    before=$(syncs)
    click_sync_button
    wait_until 120 "the message of sync click $((before + 1))" has_syncs $((before + 1))
    sync_lines | sed -n "$((before + 1))p" | sed 's/.*sync: //'
}
expect_message() {
    local got=$1 wanted=$2
    echo "message: $got"
    [[ $got =~ ^$wanted$ ]] || { echo "wanted the message $wanted" >&2; exit 1; }
}

# Set: one relative, interactive call by the server's 2 s lead, as far off as
# half the round trip of the query it came from allows, and some rounding.
message=$(click_sync)
expect_message "$message" 'Clock set, unauthenticated: it was (1\.9[0-9]{2}|2\.0[0-9]{2}) s slow(\. Nothing keeps this clock synchronised: .*)?'
mapfile -t calls < <(grep '^SetTime' "$WORK/stand-in.log")
[ "${#calls[@]}" -eq 1 ] || { echo "${#calls[@]} calls reached the service, one wanted" >&2; exit 1; }
echo "call: ${calls[0]}"
[[ ${calls[0]} =~ ^SetTime\ usec=(-?[0-9]+)\ relative=true\ interactive=true\ allow_interactive=true$ ]] ||
    { echo "not a relative, interactive SetTime" >&2; exit 1; }
usec=${BASH_REMATCH[1]}
round_trip_ms=$(grep -a 'hint: ' "$WORK/app.log" | tail -n 1 | sed -E 's/.*round trip (-?[0-9]+) ms.*/\1/')
allowed_us=$(((round_trip_ms / 2 + 2) * 1000))
off_us=$((usec > 2000000 ? usec - 2000000 : 2000000 - usec))
echo "offset sent: $usec us, $off_us us from the lead (round trip $round_trip_ms ms, $allowed_us us allowed)"
[ "$off_us" -le "$allowed_us" ] || { echo "the offset sent is not the server's lead" >&2; exit 1; }
# The hint's last line, under the query's.
grep -aq '^Clock last set .*, it was [0-9.]* s slow$' "$WORK/app.log" ||
    { echo "the hint does not tell the setting" >&2; exit 1; }

# Each refusal in words of its own.
expect_message "$(click_sync)" \
    "Not set: the system's automatic time synchronisation is on, and it takes no manual setting meanwhile"
expect_message "$(click_sync)" 'Not set: permission refused'
expect_message "$(click_sync)" \
    'Not set: no authentication agent is running to ask for permission; set the clock from a desktop session that has one, or as an administrator'
# No service on the bus, then no bus at all.
no_service='Not set: this process may not set the clock, and there is no time service to ask for permission'
stop "$stand_in_pid"
expect_message "$(click_sync)" "$no_service"
stop "$bus_pid"
expect_message "$(click_sync)" "$no_service"
# The bus going away while the service has not answered yet.
start_bus
start_stand_in ok 60000
before=$(syncs)
click_sync_button
wait_until 60 "the call reaching the service" file_has_line "$WORK/stand-in.log" '^SetTime'
stop "$bus_pid"
stop "$stand_in_pid"
wait_until 60 "the message of the lost bus" has_syncs $((before + 1))
expect_message "$(sync_lines | tail -n 1 | sed 's/.*sync: //')" \
    'Not set: the connection to the time service was lost; click again to retry'

# A service that takes 10 s to answer, as a user takes to a prompt: both
# clock readouts go on turning over meanwhile, once a second each.
start_bus
start_stand_in ok 10000
before=$(syncs)
click_sync_button
wait_until 60 "the slow call reaching the service" file_has_line "$WORK/stand-in.log" '^SetTime'
"$damage_watch" "$WINDOW" 8 internet 5 366 437 30 local 5 428 437 30 >"$WORK/damage.log" \
    2>"$WORK/damage-errors.log"
[ "$(syncs)" -eq "$before" ] || { echo "the slow service was not waited for" >&2; exit 1; }
turns() {
    python3 - "$WORK/damage.log" "$1" <<'PY'
import sys
times = [float(l.split()[0]) for l in open(sys.argv[1]) if l.split()[1:] == [sys.argv[2]]]
# Reports of one repaint come within a few milliseconds of each other.
print(sum(1 for a, b in zip([0.0] + times, times) if b - a > 0.05))
PY
}
local_turns=$(turns local) internet_turns=$(turns internet)
echo "while the service waited 8 s: $local_turns local and $internet_turns internet turns"
[ "$local_turns" -ge 7 ] && [ "$internet_turns" -ge 7 ] ||
    { echo "the readouts stopped while the service had not answered" >&2; exit 1; }
wait_until 60 "the slow answer's message" has_syncs $((before + 1))
expect_message "$(sync_lines | tail -n 1 | sed 's/.*sync: //')" \
    'Clock set, unauthenticated: it was (1\.9[0-9]{2}|2\.0[0-9]{2}) s slow(\. Nothing keeps this clock synchronised: .*)?'

# Closed while the service has not answered: the program waits, windowless,
# for the answer, logs it, and then ends cleanly.
before=$(syncs)
click_sync_button
wait_until 60 "the second slow call reaching the service" \
    eval '[ "$(grep -c "^SetTime" "$WORK/stand-in.log")" -ge 2 ]'
closed=$SECONDS
"$close_window" "$WINDOW"
wait_until 30 "the close logged" file_has_line "$WORK/app.log" \
    'sync: the window closed while the system was still deciding'
wait_until 60 "the program ending after the answer" process_gone "$app"
status=0
wait "$app" || status=$?
echo "the program ended $((SECONDS - closed)) s after the close request, status $status"
[ "$status" -eq 0 ] || { echo "the program ended with status $status" >&2; exit 1; }
[ "$(syncs)" -eq $((before + 1)) ] || { echo "the answer after the close was not logged" >&2; exit 1; }
expect_message "$(sync_lines | tail -n 1 | sed 's/.*sync: //')" \
    'Clock set, unauthenticated: it was (1\.9[0-9]{2}|2\.0[0-9]{2}) s slow(\. Nothing keeps this clock synchronised: .*)?'
# A reply whose setting waited is still dated by its arrival: the click
# after it moves the clock by the server's lead too, not by the lead less
# the wait.
while read -r call; do
    usec=$(sed -E 's/^SetTime usec=(-?[0-9]+) .*/\1/' <<<"$call")
    off_us=$((usec > 2000000 ? usec - 2000000 : 2000000 - usec))
    echo "slow call: $usec us"
    [ "$off_us" -le 50000 ] || { echo "a slow call's offset is not the server's lead" >&2; exit 1; }
done < <(grep '^SetTime' "$WORK/stand-in.log")
