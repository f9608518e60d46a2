#!/usr/bin/env bash
# Runs sntp_query_bench against a chronyd of its own: -x so it never touches
# the clock, on a free port of 127.0.0.1 only, ended by the PID in its pidfile.
#   bench/sntp_query_bench.sh [QUERIES]
set -euo pipefail
cd "$(dirname "$0")/.."

readonly BUILD_DIR=build/bench
readonly WAIT_TENTHS=50
queries=${1:-2000}

cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORVEL_WITH_GUI=OFF \
    -DQUORVEL_BUILD_TESTS=OFF -DQUORVEL_BUILD_BENCH=ON >/dev/null
cmake --build "$BUILD_DIR" --target sntp_query_bench

workdir=$(mktemp -d)
chronyd_pid=""
cleanup() {
    if [ -z "$chronyd_pid" ] && [ -s "$workdir/chronyd.pid" ]; then
        chronyd_pid=$(cat "$workdir/chronyd.pid")
    fi
    if [ -n "$chronyd_pid" ] && kill -0 "$chronyd_pid" 2>/dev/null; then
        kill "$chronyd_pid" 2>/dev/null || true
        for _ in $(seq $WAIT_TENTHS); do
            kill -0 "$chronyd_pid" 2>/dev/null || break
            sleep 0.1
        done
        kill -KILL "$chronyd_pid" 2>/dev/null || true
    fi
    rm -rf "$workdir"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

started=""
for _ in 1 2 3 4 5; do
    port=$((20000 + RANDOM % 40000))
    ss -Hulan "sport = :$port" | grep -q . && continue
    cat >"$workdir/chrony.conf" <<CONF
bindaddress 127.0.0.1
port $port
local stratum 8
allow 127.0.0.1
cmdport 0
pidfile $workdir/chronyd.pid
driftfile $workdir/chrony.drift
CONF
    rm -f "$workdir/chronyd.pid"
    timeout 10 chronyd -x -u root -f "$workdir/chrony.conf" -L 0 -l "$workdir/chronyd.log" || continue
    for _ in $(seq $WAIT_TENTHS); do
        [ -s "$workdir/chronyd.pid" ] && ss -Huln "sport = :$port" | grep -q 127.0.0.1 && break
        sleep 0.1
    done
    if ss -Huln "sport = :$port" | grep -q 127.0.0.1; then
        chronyd_pid=$(cat "$workdir/chronyd.pid")
        started=1
        break
    fi
    stray_pid=$(cat "$workdir/chronyd.pid" 2>/dev/null || true)
    [ -n "$stray_pid" ] && kill "$stray_pid" 2>/dev/null || true
done
[ -n "$started" ] || { echo "chronyd did not start" >&2; exit 1; }

echo "chronyd $chronyd_pid on 127.0.0.1:$port"
"$BUILD_DIR/bench/sntp_query_bench" "$port" "$queries"
