#!/usr/bin/env bash
# Runs sntp_query_bench against a chronyd of its own: -x so it never touches
# the clock, on a free port of 127.0.0.1 only, ended by the PID in its pidfile.
#   bench/sntp_query_bench.sh [QUERIES]
set -euo pipefail
cd "$(dirname "$0")/.."

readonly BUILD_DIR=build/bench
queries=${1:-2000}

cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORVEL_WITH_GUI=OFF \
    -DQUORVEL_BUILD_TESTS=OFF -DQUORVEL_BUILD_BENCH=ON >/dev/null
cmake --build "$BUILD_DIR" --target sntp_query_bench

# shellcheck source=../tests/support/harness.sh
. tests/support/harness.sh
harness_begin query-bench

start_time_server_on_free_port || exit 1
port=$TIME_SERVER_PORT
echo "chronyd $TIME_SERVER_PID on 127.0.0.1:$port"
"$BUILD_DIR/bench/sntp_query_bench" "$port" "$queries"
