#!/usr/bin/env bash
# A longer fuzzing run of the SNTP reply handling than the test command's:
#   bench/fuzz_reply.sh [RUNS]      RUNS executions, 10 million by default
# Inputs that reach new code are kept in tests/sntp/fuzz-corpus/, so the next
# short run in the tests starts from them; a crash is written to build/fuzz/.
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${1:-10000000}
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target sntp_reply_fuzz
exec build/fuzz/sntp_reply_fuzz -runs="$runs" -timeout=10 -print_final_stats=1 \
    -artifact_prefix=build/fuzz/ tests/sntp/fuzz-corpus
