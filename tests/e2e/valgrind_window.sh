#!/usr/bin/env bash
# The real window under valgrind's memcheck for some 20 s with the internet
# clock on, against chronyd through the impairment relay (some loss, copies
# and older replies, so that the paths of a lost or rejected reply run too),
# switched off, moved to another zone and on again half way, then closed as a
# user closes it. Passes when memcheck finds no error and no definite leak
# outside what tests/valgrind.supp names in the libraries beneath us.
# Usage: valgrind_window.sh PROGRAM RELAY CLOSER PROBE PORT SUPPRESSIONS
# PROGRAM is the relay test build. Runs in a network namespace of its own.
set -euo pipefail
program=$1 relay=$2 closer=$3 probe=$4 port=$5 suppressions=$6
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
"$relay" --listen 127.0.0.1,127.0.0.2,127.0.0.3,127.0.0.4,127.0.0.5,127.0.0.6,127.0.0.7 \
    --port "$port" --upstream "$server_port" --seed 3 --loss 0.2 --max-delay-ms 300 \
    --duplicate 0.3 --reorder 0.3 --log "$work/relay.log" 2>/dev/null &
pids+=($!)

start_virtual_display
LC_ALL=C valgrind --tool=memcheck --error-exitcode=1 --leak-check=full \
    --show-leak-kinds=definite --errors-for-leak-kinds=definite --num-callers=40 \
    --child-silent-after-fork=yes \
    --suppressions="$suppressions" --log-file="$work/memcheck.log" "$program" \
    2>"$work/app.log" &
app=$!
window=$(timeout 90 xdotool search --sync --onlyvisible --name '^Quorvel 1\.0$' | head -n 1)
[ -n "$window" ] || { echo "the window did not appear" >&2; cat "$work/memcheck.log" >&2; exit 1; }

toggle() { xdotool mousemove --window "$window" 184 320 click 1; }
toggle
sleep 10
toggle
sleep 1.5
xdotool key Tab Up
toggle
sleep 10
"$closer" "$window"

status=0
for _ in $(seq 600); do
    kill -0 "$app" 2>/dev/null || break
    sleep 0.1
done
wait "$app" || status=$?
echo "requests: $(grep -c '^[0-9.]* request ' "$work/relay.log" || true)"
grep -E "ERROR SUMMARY|definitely lost|indirectly lost" "$work/memcheck.log" || true
if [ "$status" -ne 0 ]; then
    echo "memcheck failed (exit status $status):" >&2
    cat "$work/memcheck.log" >&2
    exit 1
fi
