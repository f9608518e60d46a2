#!/usr/bin/env bash
# Two windows of one user whose sync clicks overlap, against the real
# systemd-timedated and polkitd on a system bus of the test's own: the first
# click waits while polkitd is held (a rule that allows, answered once it
# goes on), the second window's click meanwhile sets nothing and says why,
# and the clock is set once. Neither timedated nor a window ever holds
# CAP_SYS_TIME; the service's setting goes to a preloaded clock_settime of
# the test's, which writes down the target without touching the clock.
# Usage: timedate_overlap_e2e.sh PROGRAM MANAGER SHIM RELAY PROBE PORT
# PROGRAM is the relay test build: zone hosts 127.0.0.1..7 on PORT. Runs in
# network and mount namespaces of its own; 77 where the machine cannot.
set -euo pipefail
program=$1 manager=$2 shim=$3 relay=$4 probe=$5 port=$6
here=$(cd "$(dirname "$0")" && pwd)

# shellcheck source=../support/harness.sh
. "$here/../support/harness.sh"
# shellcheck source=../support/timedate_services.sh
. "$here/../support/timedate_services.sh"
require_timedate_services
enter_own_namespaces -n -m -- "$@"

harness_begin timedate-overlap
show_logs() {
    [ "$HARNESS_STATUS" -eq 0 ] && return 0
    tail -n 30 "$WORK"/window-*.log "$WORK/polkitd.log" "$WORK/timedated.log" \
        "$WORK/manager.log" 2>/dev/null || true
}
harness_at_exit show_logs
# Both windows are nobody's, with one state folder: two windows of one user.
program=$(program_for_other_users "$program")
user_home=$WORK/user
install -d -o nobody -g nogroup "$user_home" "$user_home/state" "$user_home/data"

server_port=$((port + 1000))
start_time_server "$server_port"
wait_for_time_server "$probe" "$server_port"
# The zone servers as the relay shows them: chronyd, 2 s ahead.
"$relay" --listen 127.0.0.1,127.0.0.2,127.0.0.3,127.0.0.4,127.0.0.5,127.0.0.6,127.0.0.7 \
    --port "$port" --upstream "$server_port" --shift-ms 2000 --log "$WORK/relay.log" \
    2>>"$WORK/relay-summary.log" &
harness_track $!
wait_until 60 "the relay listening" udp_port_bound "$port" 127.0.0.7

timedate_services_begin "$shim"
touch "$WORK/shim-on"
: >"$WORK/shim.log"
# Every SetTime that reaches the bus.
dbus-monitor --system "type='method_call',interface='org.freedesktop.timedate1',member='SetTime'" \
    >"$WORK/calls.log" 2>>"$WORK/bus.log" &
harness_track $!
set_time_calls() { grep -c 'member=SetTime' "$WORK/calls.log" || true; }
start_manager "$manager"

# Room for two windows side by side.
start_virtual_display 150 1000x600x24
WINDOWS=() LOGS=()
start_user_window() {
    local log=$WORK/window-${#WINDOWS[@]}.log app window=""
    : >"$log"
    start_window_without_clock_right "$log" nobody "$program" HOME="$user_home" \
        XDG_STATE_HOME="$user_home/state" XDG_DATA_HOME="$user_home/data"
    app=$APP
    window_of_app() {
        window=$(xdotool search --all --onlyvisible --pid "$app" --name "$QUORVEL_WINDOW_TITLE" \
            2>/dev/null | head -n 1)
        [ -n "$window" ] && return 0
        process_gone "$app" && return "$WAIT_NEVER"
        return 1
    }
    wait_until 120 "the window of process $app" window_of_app
    xdotool windowmove --sync "$window" "$1" 0
    click_internet_clock_switch "$window"
    # Its own reply, or the other window's, which the state file holds.
    wait_until 120 "a reply shown" file_has_line "$log" \
        'hint: (.*round trip|Reply of an earlier query held)'
    WINDOWS+=("$window") LOGS+=("$log")
}
start_user_window 0
start_user_window 500
# Past the floor between two requests, and past the reuse of a reply for a
# sync: the first click asks at once, and sets from what it is told. The
# second click's request waits for the floor after the first's (15 s, well
# within the 25 s the service waits for polkitd), then finds the mark held.
sleep 16

set_by_two_s='Clock set, unauthenticated: it was (1\.9[0-9]{2}|2\.0[0-9]{2}) s slow(\. .*)?'
outcome_of() { sync_outcomes "$1" | sed 's/.*sync: //'; }

# The first window's click waits on polkitd, held. (Started only now:
# polkitd ends by itself when it has been idle a while.)
start_polkit YES
kill -STOP "$polkit_pid"
click_sync_button "${WINDOWS[0]}"
wait_until 60 "the first window waiting for permission" file_has_line "${LOGS[0]}" \
    'sync: waiting for permission from the system'
# The second's meanwhile: nothing more is asked of the system.
click_sync_button "${WINDOWS[1]}"
wait_until 60 "the second window's outcome" eval '[ -n "$(outcome_of "${LOGS[1]}")" ]'
second=$(outcome_of "${LOGS[1]}")
printf '%-24s sync: %s\n' "second window" "$second"
[ "$second" = 'Not set: another setting of this clock by Quorvel is still under way; nothing more was set' ] ||
    { echo "the second window's click did not say that a setting was under way" >&2; exit 1; }
[ -z "$(outcome_of "${LOGS[0]}")" ] || { echo "the first window answered before the system" >&2; exit 1; }

kill -CONT "$polkit_pid"
wait_until 60 "the first window's outcome" eval '[ -n "$(outcome_of "${LOGS[0]}")" ]'
first=$(outcome_of "${LOGS[0]}")
printf '%-24s sync: %s\n' "first window" "$first"
[[ $first =~ ^$set_by_two_s$ ]] || { echo "the first window's setting was not told" >&2; exit 1; }

# Set once: one request of the service, one setting of the clock.
[ "$(set_time_calls)" -eq 1 ] || { echo "$(set_time_calls) settings were asked of the service" >&2; exit 1; }
settings=$(grep -c '^clock_settime ' "$WORK/shim.log" || true)
[ "$settings" -eq 1 ] || { echo "the clock was set $settings times" >&2; exit 1; }
# Each window told its own outcome, once.
[ "$(outcome_of "${LOGS[0]}" | wc -l)" -eq 1 ] && [ "$(outcome_of "${LOGS[1]}" | wc -l)" -eq 1 ] ||
    { echo "a window told more than its own outcome" >&2; exit 1; }

# The setting's end freed the mark: the second window may set now, from a
# reply its query takes after the first setting.
click_sync_button "${WINDOWS[1]}"
wait_until 120 "the second window's next outcome" eval '[ "$(outcome_of "${LOGS[1]}" | wc -l)" -ge 2 ]'
again=$(outcome_of "${LOGS[1]}" | tail -n 1)
printf '%-24s sync: %s\n' "second window, after" "$again"
[[ $again != Not\ set:\ another\ setting* ]] ||
    { echo "the mark outlived the first window's setting" >&2; exit 1; }
stop_polkit
