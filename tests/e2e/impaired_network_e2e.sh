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

# shellcheck source=TimeServer.sh
. "$here/TimeServer.sh"
enter_own_namespaces -n -- "$@"

work=$(mktemp -d)
pids=()
XVFB_PID=""
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null || true
    stop_time_server "$work"
    if [ -n "${KEEP_E2E_LOGS:-}" ]; then
        cp "$work"/*.log "$KEEP_E2E_LOGS"/ 2>/dev/null || true
    fi
    sleep 0.2
    rm -rf "$work"
}
trap cleanup EXIT

server_port=$((port + 1000))
start_time_server "$work" "$server_port"
for _ in $(seq 100); do
    "$probe" 127.0.0.1 "$server_port" >/dev/null 2>&1 && break
    sleep 0.1
done
hosts=127.0.0.1,127.0.0.2,127.0.0.3,127.0.0.4,127.0.0.5,127.0.0.6,127.0.0.7
"$relay" --listen "$hosts" --port "$port" --upstream "$server_port" --seed "${SEED:-12}" \
    --loss 0.3 --max-delay-ms 800 --duplicate 0.3 --reorder 0.3 --log "$work/relay.log" \
    2>"$work/relay-summary.log" &
pids+=($!)

start_virtual_display
TZ=UTC LC_ALL=C "$program" 2>"$work/app.log" &
app=$!
pids+=("$app")
window=$(timeout 20 xdotool search --sync --onlyvisible --name '^Quorvel 1\.0$' | head -n 1)
[ -n "$window" ] || { echo "the window did not appear" >&2; exit 1; }
"$watch" "$window" 40 >"$work/watch.log" 2>"$work/watch-errors.log" &
watcher=$!
pids+=("$watcher")
sleep 1.5

mark() { echo "$(date +%s.%N) $1" >>"$work/marks.log"; }
# The check box "Enable internet clock" at (169, 4) of the panel at (5, 306).
toggle() { xdotool mousemove --window "$window" 184 320 click 1; }

# Zone 6 for 12 s; then, each after a switch-off and a change of zone (the
# focus stays on the check box: Tab goes to the zone list, Up picks the zone
# above), zones 5 and 4 for 8 s each: a host not asked before starts afresh.
mark on
toggle
sleep 12
for _ in 1 2; do
    toggle
    mark off
    sleep 1.5
    xdotool key Tab Up
    sleep 0.3
    mark on
    toggle
    sleep 8
done
toggle
mark off
sleep 1.5
kill "$watcher" 2>/dev/null || true
wait "$watcher" 2>/dev/null || true
kill -0 "$app" || { echo "the window ended" >&2; exit 1; }

python3 "$here/check_impaired_run.py" "$work/relay.log" "$work/watch.log" "$work/marks.log"
