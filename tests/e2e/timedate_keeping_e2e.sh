#!/usr/bin/env bash
# Keeping the clock synchronised through the real systemd-timedated and
# polkitd, on a system bus of the test's own, with the stand-in service
# manager answering what SetNTP asks of it. The command line runs without a
# display, as nobody (so that polkit is asked) or as root where a case needs
# it, each without CAP_SYS_TIME; every answer has its words and exit code,
# and the unit's state the stand-in keeps shows what the service did. Last,
# a window's hint follows the switch through timedated's PropertiesChanged.
# Usage: timedate_keeping_e2e.sh PROGRAM MANAGER SHIM RELAY PROBE PORT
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

harness_begin timedate-keeping
show_logs() {
    [ "$HARNESS_STATUS" -eq 0 ] && return 0
    tail -n 30 "$WORK/cli.log" "$WORK/app.log" "$WORK/bus.log" "$WORK/polkitd.log" \
        "$WORK/timedated.log" "$WORK/manager.log" 2>/dev/null || true
}
harness_at_exit show_logs
program=$(program_for_other_users "$program")
user_home=$WORK/user
install -d -o nobody -g nogroup "$user_home" "$user_home/state" "$user_home/data"

timedate_services_begin "$shim"
# Every SetNTP that reaches the bus, to tell a command that asked nothing.
dbus-monitor --system "type='method_call',interface='org.freedesktop.timedate1',member='SetNTP'" \
    >"$WORK/calls.log" 2>>"$WORK/bus.log" &
harness_track $!
set_ntp_calls() { grep -c 'member=SetNTP' "$WORK/calls.log" || true; }
start_manager "$manager"
unit_state() { cat "$WORK/ntp-unit"; }

# The command line as WHO (nobody or root), without a display and without
# CAP_SYS_TIME in any set; its words in CLI_WORDS, its exit code in CLI_CODE.
CLI_WORDS="" CLI_CODE=0
run_cli() {
    local who=$1 as=() home=$WORK
    shift
    if [ "$who" = nobody ]; then
        as=(--reuid=nobody --regid=nogroup --clear-groups)
        home=$user_home
    fi
    CLI_CODE=0
    setpriv ${as[@]+"${as[@]}"} --bounding-set=-sys_time --inh-caps=-sys_time -- \
        env -u DISPLAY -u WAYLAND_DISPLAY HOME="$home" XDG_STATE_HOME="$home/state" \
        XDG_DATA_HOME="$home/data" LC_ALL=C "$program" "$@" >"$WORK/cli.out" 2>"$WORK/cli.err" ||
        CLI_CODE=$?
    CLI_WORDS=$(cat "$WORK/cli.err" "$WORK/cli.out")
    { echo "== $who $*"; echo "$CLI_WORDS"; } >>"$WORK/cli.log"
}
# Runs the command line and checks its exit code and its last line's words.
expect_cli() {
    local name=$1 who=$2 code=$3 wanted=$4 got
    shift 4
    run_cli "$who" "$@"
    got=$(tail -n 1 <<<"$CLI_WORDS")
    printf '%-38s %s: %s\n' "$name" "$CLI_CODE" "$got"
    [ "$CLI_CODE" -eq "$code" ] || { echo "\"$name\": wanted exit code $code" >&2; exit 1; }
    [[ $got =~ ^$wanted$ ]] || { echo "\"$name\": wanted the words $wanted" >&2; exit 1; }
}
expect_unit() {
    [ "$(unit_state)" = "$1" ] || { echo "the unit is \"$(unit_state)\", not \"$1\"" >&2; exit 1; }
}
kept='Kept synchronised: the system'"'"'s time service now synchronises this clock by itself, from the servers it is configured with; "Stop keeping synchronised" switches it off again'
stopped='Stopped: the system'"'"'s automatic time synchronisation is off, and this clock runs free; "Keep synchronised" switches it on again'
keep=--keep-synchronised stop=--stop-keeping-synchronised

# What polkit answers for set-ntp, with the unit switched off.
expect_cli "no polkit on the bus" nobody 1 'Not kept: permission refused' "$keep"
start_polkit
expect_cli "polkitd with no agent" nobody 1 \
    'Not kept: no authentication agent is running to ask for permission; try again from a desktop session that has one, or as an administrator' \
    "$keep"
stop_polkit
start_polkit NO set-ntp
expect_cli "a polkit rule that denies" nobody 1 'Not kept: permission refused' "$keep"
expect_unit "inactive"
stop_polkit

start_polkit YES set-ntp
expect_cli "a polkit rule that allows" nobody 0 "$kept" "$keep"
expect_unit "active enabled"
for call in EnableUnitFiles Reload StartUnit; do
    grep -q "^$call " "$WORK/manager.log" || { echo "the manager was not asked $call" >&2; exit 1; }
done
expect_cli "already on" nobody 0 \
    "Kept synchronised: the system's automatic time synchronisation was on already" "$keep"
expect_cli "switched off" nobody 0 "$stopped" "$stop"
expect_unit "inactive disabled"
for call in DisableUnitFiles StopUnit; do
    grep -q "^$call " "$WORK/manager.log" || { echo "the manager was not asked $call" >&2; exit 1; }
done
expect_cli "already off" nobody 0 \
    "Stopped: the system's automatic time synchronisation was off already" "$stop"
expect_cli "switched on again" nobody 0 "$kept" "$keep"
expect_unit "active enabled"
stop_polkit
# Root is let through without polkit, even without CAP_SYS_TIME.
expect_cli "root switches off" root 0 "$stopped" "$stop"
expect_unit "inactive disabled"

# A host is checked before anything is asked; timedated takes none.
calls=$(set_ntp_calls)
expect_refused_host() {
    local name=$1 host=$2
    run_cli root "$keep=$host"
    printf '%-38s %s: %s\n' "$name" "$CLI_CODE" "$(head -n 1 <<<"$CLI_WORDS")"
    [ "$CLI_CODE" -eq 2 ] && grep -qF "not a host name: \"$host\"" <<<"$CLI_WORDS" ||
        { echo "\"$name\": wanted the host refused with exit code 2" >&2; exit 1; }
}
expect_refused_host "a host with a command in it" 'pool.ntp.org;reboot'
expect_refused_host "a host that is too long" "$(printf 'a%.0s' $(seq 64)).example"
[ "$(set_ntp_calls)" -eq "$calls" ] || { echo "a refused host still asked the service" >&2; exit 1; }
expect_cli "a host timedated does not use" root 0 "$kept" "$keep=0.pool.ntp.org"
grep -q '0.pool.ntp.org is not used' <<<"$CLI_WORDS" ||
    { echo "the command did not say the host was not used" >&2; exit 1; }
expect_cli "root switches off again" root 0 "$stopped" "$stop"

# The service manager's own faults, as timedated passes them on.
echo start-fails >"$WORK/manager-fault"
expect_cli "the unit does not start" root 1 \
    'Not kept: the time service was switched on, but the service manager did not start it: "Unit chrony.service is masked."; it was left enabled, so it starts with the next boot unless "Stop keeping synchronised" switches it off' \
    "$keep"
expect_unit "inactive enabled"
rm "$WORK/manager-fault"
# The undo the words name disables it, though it never ran.
expect_cli "the enabled unit switched off" root 0 \
    "Stopped: the system's automatic time synchronisation was off already" "$stop"
expect_unit "inactive disabled"
echo not-found >"$WORK/manager-fault"
started=$SECONDS
expect_cli "no time service installed" root 1 \
    'Not kept: no time service is installed that could keep this clock synchronised; install one \(the package systemd-timesyncd or chrony\) and try again' \
    "$keep"
# What a run costs without any wait of the service's, on this machine now.
overhead=$((SECONDS - started))
echo silent >"$WORK/manager-fault"
started=$SECONDS
expect_cli "the manager does not answer" root 1 \
    "Not kept: the system's service manager did not answer the time service within the 25 s it waits; the fault lies with the service manager, not the network" \
    "$keep"
took=$((SECONDS - started))
echo "answered $took s after the start"
# timedated's own wait on the manager, once (its reading of the unit
# before the switch), never twice: at least its 25 s (SECONDS counts whole
# seconds), less than two of them and what a run costs here besides.
if [ "$took" -lt 24 ] || [ "$took" -ge $((50 + overhead)) ]; then
    echo "wanted the answer after one 25 s wait of timedated's, got $took s" >&2
    exit 1
fi
rm "$WORK/manager-fault"
stop_process_tree "$manager_pid"
expect_cli "no service manager" root 1 \
    'Not kept: the time service could not reach the system'"'"'s service manager: "No route to host"; this is how the system was started \(without systemd\), not a network fault' \
    "$keep"
start_manager "$manager"
expect_unit "inactive disabled"

# polkitd gone while it decides: timedated stays up and passes that on; the
# service gone itself is the bus's word. The same words, told apart.
mid_call() {
    local what=$1 wanted=$2 cli got
    start_polkit YES set-ntp
    kill -STOP "$polkit_pid"
    run_cli nobody "$keep" &
    cli=$!
    wait_until 60 "the request waiting on polkit" file_has_line "$WORK/polkit-calls.log" \
        CheckAuthorization
    case $what in
    polkit) kill -KILL "$polkit_pid" ;;
    timedated) stop_timedated ;;
    esac
    wait "$cli" || true
    got=$(tail -n 1 "$WORK/cli.log")
    printf '%-38s %s\n' "$what gone mid-call" "$got"
    [ "$got" = "$wanted" ] || { echo "\"$what gone mid-call\": wanted $wanted" >&2; exit 1; }
    kill -CONT "$polkit_pid" 2>/dev/null || true
    stop_polkit
}
dbus-monitor --system "type='method_call',interface='org.freedesktop.PolicyKit1.Authority'" \
    >"$WORK/polkit-calls.log" 2>>"$WORK/bus.log" &
harness_track $!
mid_call polkit 'Not kept: the service that grants permission (polkit) stopped while it decided; try again'
: >"$WORK/polkit-calls.log"
mid_call timedated 'Not kept: the time service stopped without answering; try again'

# The window's hint follows the switch, told by timedated's signal: no
# query runs between (the next is half a minute of this build's time away).
server_port=$((port + 1000))
start_time_server "$server_port"
wait_for_time_server "$probe" "$server_port"
"$relay" --listen 127.0.0.1,127.0.0.2,127.0.0.3,127.0.0.4,127.0.0.5,127.0.0.6,127.0.0.7 \
    --port "$port" --upstream "$server_port" --log "$WORK/relay.log" \
    2>>"$WORK/relay-summary.log" &
harness_track $!
wait_until 60 "the relay listening" udp_port_bound "$port" 127.0.0.7
start_virtual_display
: >"$WORK/app.log"
start_window_without_clock_right "$WORK/app.log" nobody "$program" HOME="$user_home" \
    XDG_STATE_HOME="$user_home/state" XDG_DATA_HOME="$user_home/data"
switch_on_and_wait_for_reply "$WORK/app.log"
if file_has_line "$WORK/app.log" '^The system keeps this clock synchronised'; then
    echo "the hint's system line: skipped, this machine's kernel keeps its clock synchronised"
    exit 0
fi
wait_until 60 "the hint saying the system does not synchronise" file_has_line "$WORK/app.log" \
    '^The system does not synchronise this clock$'
queries() { grep -c . "$WORK/relay.log" || true; }
before=$(queries)
expect_cli "switched on beside a window" root 0 "$kept" "$keep"
wait_until 60 "the hint following the switch on" file_has_line "$WORK/app.log" \
    "^The system's automatic synchronisation is on, but has not synchronised this clock yet$"
expect_cli "switched off beside a window" root 0 "$stopped" "$stop"
wait_until 60 "the hint following the switch off" eval \
    '[ "$(grep -a "^The system" "$WORK/app.log" | tail -n 1)" = "The system does not synchronise this clock" ]'
[ "$(queries)" -eq "$before" ] ||
    { echo "a query ran meanwhile: the hint may have followed it, not the signal" >&2; exit 1; }
