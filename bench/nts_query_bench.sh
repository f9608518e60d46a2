#!/usr/bin/env bash
# Runs nts_query_bench against chronyd's NTS server of its own, in network
# and mount namespaces of its own (chronyd -x on 127.0.0.1, its certificate
# from a test CA made here and trusted through SSL_CERT_FILE):
#   bench/nts_query_bench.sh [QUERIES]
# It prints the median key exchange, authenticated query and plain query.
set -euo pipefail
cd "$(dirname "$0")/.."

readonly BUILD_DIR=build/bench
queries=${1:-200}

if [ "${QUORVEL_E2E_INSIDE:-}" != 1 ]; then
    cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORVEL_WITH_GUI=OFF \
        -DBUILD_TESTING=OFF -DQUORVEL_BUILD_BENCH=ON >/dev/null
    cmake --build "$BUILD_DIR" --target nts_query_bench
fi

# shellcheck source=../tests/support/harness.sh
. tests/support/harness.sh
# shellcheck source=../tests/support/nts_server.sh
. tests/support/nts_server.sh
enter_own_namespaces -n -m -- "$@"
require_loopback_only
harness_begin nts-query-bench

make_ca ca
make_server_cert "$NTS_TEST_NAME"
use_own_hosts "$NTS_TEST_NAME"
start_nts_server
bench=$BUILD_DIR/bench/nts_query_bench
# chronyd answers as a server only once its local reference is in use.
wait_until 60 "chronyd serving" env SSL_CERT_FILE="$WORK/ca.pem" \
    "$bench" "$NTS_TEST_NAME" "$NTS_KE_PORT" 1 >/dev/null
SSL_CERT_FILE="$WORK/ca.pem" "$bench" "$NTS_TEST_NAME" "$NTS_KE_PORT" "$queries"
