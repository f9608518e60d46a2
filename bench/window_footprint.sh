#!/usr/bin/env bash
# Runs the real window and the minimal seven-label window side by side on a
# virtual display for a while, then prints each one's CPU seconds and peak
# resident memory, and the ratios. Usage: bench/window_footprint.sh [SECONDS] [BUILD_DIR]
set -euo pipefail
seconds=${1:-60}
build=${2:-build/default}
cd "$(dirname "$0")/.."
quorvel="$build/app/quorvel"
minimal="$build/bench/minimal_window"
[ -x "$quorvel" ] && [ -x "$minimal" ] || { echo "build first: ./build.sh test" >&2; exit 1; }

# shellcheck source=../tests/support/harness.sh
. tests/support/harness.sh
harness_begin footprint
start_virtual_display 120 1024x768x24
pids=()

"$quorvel" 2>/dev/null &
pids+=($!)
harness_track $!
"$minimal" 2>/dev/null &
pids+=($!)
harness_track $!
# The span measured over is the benchmark's own length, not a wait for anything.
sleep "$seconds"

hz=$(getconf CLK_TCK)
# CPU seconds (user + system) and peak RSS in KiB of a running process.
cpu_seconds() { awk -v hz="$hz" '{ sub(/^.*\) /, ""); printf "%.2f", ($12 + $13) / hz }' "/proc/$1/stat"; }
peak_rss_kib() { awk '/^VmHWM:/ { print $2 }' "/proc/$1/status"; }

q_cpu=$(cpu_seconds "${pids[0]}"); q_rss=$(peak_rss_kib "${pids[0]}")
m_cpu=$(cpu_seconds "${pids[1]}"); m_rss=$(peak_rss_kib "${pids[1]}")
printf '%-16s %10s %14s\n' program "CPU s" "peak RSS KiB"
printf '%-16s %10s %14s\n' quorvel "$q_cpu" "$q_rss"
printf '%-16s %10s %14s\n' minimal_window "$m_cpu" "$m_rss"
awk -v qc="$q_cpu" -v mc="$m_cpu" -v qr="$q_rss" -v mr="$m_rss" 'BEGIN {
    printf "CPU ratio %.2f (aim <= 1.5), RSS ratio %.2f (aim <= 1.15) over %s s\n",
        (mc > 0 ? qc / mc : 0), qr / mr, ARGV[1] }' "$seconds"
