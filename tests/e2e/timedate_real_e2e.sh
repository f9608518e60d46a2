#!/usr/bin/env bash
# The sync button against the real systemd-timedated and polkitd, on a
# system bus of the test's own, with a stand-in for the service manager that
# timedated asks about its NTP units. Neither timedated nor the window ever
# holds CAP_SYS_TIME: a real setting fails with EPERM, and where a case needs
# the service's setting to succeed, a preloaded clock_settime of the test's
# returns 0 and writes down the target without touching the clock.
# Each case of the table is one click, with its own message and `sync:` line;
# pkttyagent is skipped where script or pkttyagent is missing.
# Usage: timedate_real_e2e.sh PROGRAM MANAGER SHIM RELAY CLOSE_WINDOW PROBE PORT
# PROGRAM is the relay test build: zone hosts 127.0.0.1..7 on PORT. Runs in
# network and mount namespaces of its own; 77 where the machine cannot.
set -euo pipefail
program=$1 manager=$2 shim=$3 relay=$4 close_window=$5 probe=$6 port=$7
here=$(cd "$(dirname "$0")" && pwd)

# shellcheck source=../support/harness.sh
. "$here/../support/harness.sh"
# shellcheck source=../support/timedate_services.sh
. "$here/../support/timedate_services.sh"
require_timedate_services
enter_own_namespaces -n -m -- "$@"

harness_begin timedate-real
show_logs() {
    [ "$HARNESS_STATUS" -eq 0 ] && return 0
    tail -n 30 "$WORK/app.log" "$WORK/bus.log" "$WORK/polkitd.log" "$WORK/timedated.log" \
        "$WORK/manager.log" 2>/dev/null || true
}
harness_at_exit show_logs
# The window runs as nobody for most cases: it must reach its own folders,
# and its program wherever the clone lies.
program=$(program_for_other_users "$program")
user_home=$WORK/user
install -d -o nobody -g nogroup "$user_home" "$user_home/state" "$user_home/data"

server_port=$((port + 1000))
start_time_server "$server_port"
wait_for_time_server "$probe" "$server_port"
relay_pid=""
# The zone servers as the relay shows them: chronyd, SHIFT ms ahead.
start_relay() {
    "$relay" --listen 127.0.0.1,127.0.0.2,127.0.0.3,127.0.0.4,127.0.0.5,127.0.0.6,127.0.0.7 \
        --port "$port" --upstream "$server_port" --shift-ms "$1" --log "$WORK/relay.log" \
        2>>"$WORK/relay-summary.log" &
    relay_pid=$!
    harness_track "$relay_pid"
    wait_until 60 "the relay listening" udp_port_bound "$port" 127.0.0.7
}
start_relay 2000

timedate_services_begin "$shim"
# Every SetTime that reaches the bus, to tell a click that asked nothing.
dbus-monitor --system "type='method_call',interface='org.freedesktop.timedate1',member='SetTime'" \
    >"$WORK/calls.log" 2>>"$WORK/bus.log" &
harness_track $!
set_time_calls() { grep -c 'member=SetTime' "$WORK/calls.log" || true; }
start_manager "$manager"

start_virtual_display
# As nobody (or root, for the first case) and without CAP_SYS_TIME in any
# set: the setting goes to the time service.
app=""
start_window() {
    local who=$1
    : >"$WORK/app.log"
    local user="" home=$WORK
    if [ "$who" = nobody ]; then
        user=nobody
        home=$user_home
    fi
    start_window_without_clock_right "$WORK/app.log" "$user" "$program" HOME="$home" \
        XDG_STATE_HOME="$home/state" XDG_DATA_HOME="$home/data"
    app=$APP
    switch_on_and_wait_for_reply "$WORK/app.log"
}
outcomes() { sync_outcomes "$WORK/app.log"; }
outcome_count() { outcomes | wc -l; }
has_outcomes() { [ "$(outcome_count)" -ge "$1" ]; }
click_button() { click_sync_button; }
# Clicks, waits for what came of it and checks it against the case's words.
expect_case() {
    local name=$1 wanted=$2 before got
    before=$(outcome_count)
    click_button
    wait_until 120 "the outcome of \"$name\"" has_outcomes $((before + 1))
    got=$(outcomes | sed -n "$((before + 1))p" | sed 's/.*sync: //')
    printf '%-34s sync: %s\n' "$name" "$got"
    [[ $got =~ ^$wanted$ ]] || { echo "\"$name\": wanted the message $wanted" >&2; exit 1; }
}
waits_logged() { grep -ac 'sync: waiting for permission' "$WORK/app.log" || true; }
# Clicks, and returns once the window says it waits for permission.
click_and_wait_for_the_wait() {
    local before
    before=$(waits_logged)
    click_button
    wait_until 60 "the window waiting for permission" eval "[ \"\$(waits_logged)\" -gt $before ]"
}
# Nothing keeps the clock synchronised here (the NTP unit inactive) and the
# service could: the message after a setting points to the command.
set_by_two_s='Clock set, unauthenticated: it was (1\.9[0-9]{2}|2\.0[0-9]{2}) s slow\. Nothing keeps this clock synchronised: "Keep synchronised", in the window.s context menu \(Shift\+F10\), has the system do so'

# Root, without CAP_SYS_TIME, and before any case lets the service "set":
# polkit is never asked, and timedated's own setting fails.
start_window root
expect_case "root caller" \
    'Not set: the system was allowed to set the clock but could not: "Failed to set local time: Operation not permitted"'
"$close_window" "$WINDOW"
wait_until 30 "the root window ending" process_gone "$app"
wait "$app" || { echo "the root window ended with a failure" >&2; exit 1; }

# The NTP unit active, not synchronised: timedated says so, and the hint too.
echo active >"$WORK/ntp-unit"
start_window nobody
wait_until 60 "the hint's system line" file_has_line "$WORK/app.log" \
    "automatic synchronisation is on, but has not synchronised this clock yet"
expect_case "NTP unit active, not synchronised" \
    "Not set: the system's automatic time synchronisation is on, and it takes no manual setting meanwhile"
echo inactive >"$WORK/ntp-unit"
stop_timedated

expect_case "unprivileged user, no polkit" 'Not set: permission refused'
start_polkit
expect_case "polkitd with no agent" \
    'Not set: no authentication agent is running to ask for permission; set the clock from a desktop session that has one, or as an administrator'
stop_polkit

touch "$WORK/shim-on"
stop_timedated
start_polkit YES
expect_case "a polkit rule that allows" "$set_by_two_s"
grep -q '^clock_settime 0 ' "$WORK/shim.log" ||
    { echo "the service did not set the clock it was allowed to" >&2; exit 1; }
stop_polkit
start_polkit NO
expect_case "a polkit rule that denies" 'Not set: permission refused'
stop_polkit
# An authentication agent for the window's process (pkttyagent, on a
# terminal of its own that script makes), given a wrong password.
if command -v pkttyagent >/dev/null && command -v script >/dev/null; then
    start_polkit
    mkfifo "$WORK/agent-input"
    script -qfc "pkttyagent --process $app" "$WORK/agent.log" <"$WORK/agent-input" \
        >/dev/null 2>&1 &
    agent_pid=$!
    harness_track "$agent_pid"
    exec 7>"$WORK/agent-input"
    wait_until 60 "pkttyagent registered" file_has_line "$WORK/polkitd.log" \
        'Registered Authentication Agent'
    before=$(outcome_count)
    click_button
    wait_until 60 "the agent's password prompt" file_has_line "$WORK/agent.log" 'Password:'
    echo "not the password" >&7
    wait_until 120 "the outcome of the wrong password" has_outcomes $((before + 1))
    got=$(outcomes | tail -n 1 | sed 's/.*sync: //')
    printf '%-34s sync: %s\n' "pkttyagent with a wrong password" "$got"
    [ "$got" = 'Not set: permission refused' ] ||
        { echo "wanted the message for a refusal" >&2; exit 1; }
    exec 7>&-
    stop_process_tree "$agent_pid"
    stop_polkit
else
    echo "pkttyagent with a wrong password: skipped, no pkttyagent or script here"
fi

# polkitd stopped: timedated waits for it, as long as it waits for a prompt.
start_polkit
kill -STOP "$polkit_pid"
started=$SECONDS
expect_case "polkit stopped past the system's wait" \
    'Not set: the request for permission was not answered within the 25 s the system waits; click again to retry'
echo "answered $((SECONDS - started)) s after the click"
[ "$(waits_logged)" -ge 1 ] || { echo "the window never said it was waiting" >&2; exit 1; }
# Killed while it waits on polkit.
before=$(outcome_count)
click_and_wait_for_the_wait
wait_until 60 "timedated running" test -s "$WORK/timedated.pid"
sleep 1
stop_timedated
wait_until 60 "the outcome of the killed service" has_outcomes $((before + 1))
got=$(outcomes | tail -n 1 | sed 's/.*sync: //')
printf '%-34s sync: %s\n' "timedated killed mid-call" "$got"
[ "$got" = 'Not set: the time service stopped without answering; click again to retry' ] ||
    { echo "wanted the message for a service that stopped" >&2; exit 1; }
kill -CONT "$polkit_pid"
stop_polkit
# polkitd gone while it decides: timedated stays up and passes on the bus's
# words for that, which are those of a service gone; the sender tells.
dbus-monitor --system "type='method_call',interface='org.freedesktop.PolicyKit1.Authority'" \
    >"$WORK/polkit-calls.log" 2>>"$WORK/bus.log" &
polkit_monitor=$!
harness_track "$polkit_monitor"
start_polkit
kill -STOP "$polkit_pid"
before=$(outcome_count)
click_and_wait_for_the_wait
wait_until 60 "the setting waiting on polkit" file_has_line "$WORK/polkit-calls.log" CheckAuthorization
kill -KILL "$polkit_pid"
wait_until 60 "the outcome of polkitd gone" has_outcomes $((before + 1))
got=$(outcomes | tail -n 1 | sed 's/.*sync: //')
printf '%-34s sync: %s\n' "polkitd gone mid-call" "$got"
[ "$got" = 'Not set: the service that grants permission (polkit) stopped while it decided; click again to retry' ] ||
    { echo "wanted the message for polkit gone" >&2; exit 1; }
stop_polkit
stop_process_tree "$polkit_monitor"

# Without a service manager timedated cannot tell its NTP units: it says so.
stop_process_tree "$manager_pid"
expect_case "no service manager" \
    'Not set: the time service could not reach the system'"'"'s service manager: "Failed to update context: No route to host"; this is how the system was started \(without systemd\), not a network fault'
start_manager "$manager"

# Our own refusals ask the system nothing.
calls=$(set_time_calls)
[ "$calls" -gt 0 ] || { echo "the bus monitor saw none of the calls so far" >&2; exit 1; }
stop_process_tree "$relay_pid"
start_relay $((20 * 366 * 86400 * 1000))
# A click within 15 s of a usable reply sets from that reply: past them, it asks.
sleep 16
expect_case "20 years ahead" \
    "Not set: the server's time is more than ten years from this clock's, further than this program ever moves a clock; nothing was asked of the system"
stop_process_tree "$relay_pid"
sleep 16
expect_case "no usable reply" 'Not set: no usable reply from the server'
[ "$(set_time_calls)" -eq "$calls" ] ||
    { echo "a refusal of our own still asked the time service" >&2; exit 1; }
start_relay 2000

# A slow answer (polkitd held, then let go) keeps its outcome across a
# switch-off and a change of zone, and across the window's close.
start_polkit YES
kill -STOP "$polkit_pid"
before=$(outcome_count)
click_and_wait_for_the_wait
click_internet_clock_switch    # switched off
sleep 0.5
xdotool mousemove --window "$WINDOW" 88 320 click 1 sleep 0.5 key Up Return
kill -CONT "$polkit_pid"
wait_until 60 "the slow answer's outcome" has_outcomes $((before + 1))
got=$(outcomes | tail -n 1 | sed 's/.*sync: //')
printf '%-34s sync: %s\n' "switched off, zone changed" "$got"
[[ $got =~ ^$set_by_two_s$ ]] || { echo "the slow answer was not told" >&2; exit 1; }
wait_until 30 "last set in the hint" file_has_line "$WORK/app.log" '^Clock last set .*, it was [0-9.]* s slow$'

click_internet_clock_switch    # on again
wait_until 120 "a reply again" eval '[ "$(grep -ac "hint: .*round trip" "$WORK/app.log")" -ge 2 ]'
kill -STOP "$polkit_pid"
before=$(outcome_count)
click_and_wait_for_the_wait
"$close_window" "$WINDOW"
wait_until 30 "the close logged" file_has_line "$WORK/app.log" 'sync: the window closed while the system was still deciding'
process_gone "$app" && { echo "the program ended before the answer" >&2; exit 1; }
kill -CONT "$polkit_pid"
wait_until 60 "the program ending after the answer" process_gone "$app"
status=0
wait "$app" || status=$?
got=$(outcomes | tail -n 1 | sed 's/.*sync: //')
printf '%-34s sync: %s\n' "window closed during the wait" "$got"
[ "$status" -eq 0 ] || { echo "the program ended with status $status" >&2; exit 1; }
[ "$(outcome_count)" -eq $((before + 1)) ] && [[ $got =~ ^$set_by_two_s$ ]] ||
    { echo "the answer after the close was not logged" >&2; exit 1; }
stop_polkit

