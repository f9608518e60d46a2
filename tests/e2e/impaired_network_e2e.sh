#!/usr/bin/env bash
# The real window behind a bad network: the impairment relay between it and
# chronyd loses 30 % of the datagrams, delays each by up to 800 ms, sends some
# twice and lets some replies be overtaken by older ones, by a fixed seed.
# The window's readouts are followed ~50 times a second while the clock runs
# on zones 6, 5 and 4 (127.0.0.7, .6 and .5) in turn; check_impaired_run.py then holds what the window showed
# and when it asked against what the relay logged.
# Usage: impaired_network_e2e.sh PROGRAM RELAY WATCH PROBE PORT
# PROGRAM is the relay test build: zone hosts 127.0.0.1..7 on PORT, queries
# spaced 2 s. Runs in a network namespace of its own; 77 when none can be made.
set -euo pipefail
program=$1 relay=$2 watch=$3 probe=$4 port=$5
here=$(cd "$(dirname "$0")" && pwd)

# shellcheck source=../support/harness.sh
. "$here/../support/harness.sh"
enter_own_namespaces -n -- "$@"

harness_begin impaired-network
keep_logs() {
    if [ -n "${KEEP_E2E_LOGS:-}" ]; then
        cp "$WORK"/*.log "$KEEP_E2E_LOGS"/ 2>/dev/null || true
    fi
}
harness_at_exit keep_logs

server_port=$((port + 1000))
start_time_server "$server_port"
wait_for_time_server "$probe" "$server_port"
hosts=127.0.0.1,127.0.0.2,127.0.0.3,127.0.0.4,127.0.0.5,127.0.0.6,127.0.0.7
"$relay" --listen "$hosts" --port "$port" --upstream "$server_port" --seed "${SEED:-12}" \
    --loss 0.3 --max-delay-ms 800 --duplicate 0.3 --reorder 0.3 --log "$WORK/relay.log" \
    2>"$WORK/relay-summary.log" &
harness_track $!
wait_until 60 "the relay listening" udp_port_bound "$port" 127.0.0.7

start_virtual_display
# Its hints, timed: the checker counts each spacing from when the window took
# the end of the query before.
TZ=UTC LC_ALL=C QT_LOGGING_RULES="quorvel.internetclock.debug=true" \
    QT_MESSAGE_PATTERN="%{time yyyy-MM-ddTHH:mm:ss.zzz} %{message}" "$program" 2>"$WORK/app.log" &
app=$!
harness_track "$app"
wait_for_window 120 "$app"
# The watcher runs until it is ended below; its own span is only a guard.
"$watch" "$WINDOW" 900 >"$WORK/watch.log" 2>"$WORK/watch-errors.log" &
watcher=$!
harness_track "$watcher"
# Its first line is the window as it found it, the second a refresh it saw:
# from then on every change is timed.
watch_lines() { [ -f "$WORK/watch.log" ] && [ "$(wc -l <"$WORK/watch.log")" -ge "$1" ]; }
wait_until 120 "the watcher seeing a refresh" watch_lines 2

mark() { echo "$(date +%s.%N) $1" >>"$WORK/marks.log"; }
last_mark() { tail -n 1 "$WORK/marks.log" | cut -d' ' -f1; }
# The internet readout seen empty in a picture finished after the last mark.
shown_empty_since_mark() {
    awk -v t="$(last_mark)" '$2 > t && $4 == "-" { found = 1 } END { exit !found }' \
        "$WORK/watch.log"
}
toggle() { click_internet_clock_switch; }

# Zone 6 for 12 s; then, each after a switch-off and a change of zone (the
# focus stays on the check box: Tab goes to the zone list, Up picks the zone
# above), zones 5 and 4 for 8 s each: a host not asked before starts afresh.
# Each switch-off is followed until the readout shows it; the key presses and
# the click that follow reach the window in the order they are sent.
mark on
toggle
sleep 12
for _ in 1 2; do
    toggle
    mark off
    wait_until 60 "the internet readout emptied after a switch-off" shown_empty_since_mark
    xdotool key Tab Up
    mark on
    toggle
    sleep 8
done
toggle
mark off
wait_until 60 "the internet readout emptied after the switch-off" shown_empty_since_mark
stop_process_tree "$watcher"
kill -0 "$app" || { echo "the window ended" >&2; exit 1; }

python3 "$here/check_impaired_run.py" "$WORK/relay.log" "$WORK/watch.log" "$WORK/marks.log" \
    "$WORK/app.log"
