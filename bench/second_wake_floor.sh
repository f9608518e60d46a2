#!/usr/bin/env bash
# What a second wake a second costs a plain Qt window, the floor under the
# internet clock soak's ratio: bench/second_wake_window.cpp twice, each on a
# virtual display of its own, one setting five labels on the local turn of
# the second (as the window with the internet clock off does its readouts),
# the other as well and, on a wake of its own, a sixth label on the turn of a
# second AHEAD_MS (500) ahead (as the window with the clock on does for a
# server that far ahead). CPU from /proc/PID/schedstat over SECONDS (120)
# after 5 s; both windows on the second processor, everything else on the
# first, as in the soak's PIN=1. RUNS (3) runs, each with new windows.
#   bench/second_wake_floor.sh [SECONDS] [BUILD_DIR] [RUNS]
set -euo pipefail
seconds=${1:-120}
build=$(cd "${2:-$(dirname "$0")/../build/default}" && pwd)
runs=${3:-3}
ahead_ms=${AHEAD_MS:-500}
root=$(cd "$(dirname "$0")/.." && pwd)
program="$build/bench/second_wake_window"
[ -x "$program" ] || { echo "build first: $program is missing (cmake --build $build)" >&2; exit 1; }
[ "$(nproc)" -ge 2 ] || { echo "needs two processors" >&2; exit 1; }

# shellcheck source=../tests/support/harness.sh
. "$root/tests/support/harness.sh"
harness_begin wakefloor
export XDG_RUNTIME_DIR="$WORK/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
unset DBUS_SESSION_BUS_ADDRESS
taskset -p -c 0 $$ >/dev/null

cpu_ns() { awk '{ print $1 }' "/proc/$1/schedstat"; }
wakeups() { awk '/^voluntary_ctxt_switches:/ { print $2 }' "/proc/$1/status"; }
start_virtual_display 190
one_display=$DISPLAY
start_virtual_display 195
two_display=$DISPLAY
start_window() { # DISPLAY [ARGS...]: sets WINDOW_PID
    local display=$1
    shift
    DISPLAY=$display taskset -c 1 "$program" "$@" 2>/dev/null &
    WINDOW_PID=$!
    harness_track "$WINDOW_PID"
}

echo "a plain Qt window, one wake a second against two (the second ${ahead_ms} ms on), ${seconds} s a run"
printf '%4s %14s %14s %7s %16s\n' run "one wake us/s" "two wakes us/s" ratio "wakeups a second"
for run in $(seq "$runs"); do
    start_window "$one_display"
    one_pid=$WINDOW_PID
    start_window "$two_display" --ahead-ms "$ahead_ms"
    two_pid=$WINDOW_PID
    # Past the start-up: the windows mapped and painted once.
    sleep 5
    one_0=$(cpu_ns "$one_pid") two_0=$(cpu_ns "$two_pid")
    one_w0=$(wakeups "$one_pid") two_w0=$(wakeups "$two_pid")
    sleep "$seconds"
    one_1=$(cpu_ns "$one_pid") two_1=$(cpu_ns "$two_pid")
    one_w1=$(wakeups "$one_pid") two_w1=$(wakeups "$two_pid")
    awk -v r="$run" -v a=$((one_1 - one_0)) -v b=$((two_1 - two_0)) -v s="$seconds" \
        -v wa=$((one_w1 - one_w0)) -v wb=$((two_w1 - two_w0)) 'BEGIN {
        printf "%4d %14.1f %14.1f %7.3f %7.1f / %-7.1f\n", r, a / 1e3 / s, b / 1e3 / s,
            (a > 0 ? b / a : 0), wa / s, wb / s }'
    for pid in "$one_pid" "$two_pid"; do
        stop_process_tree "$pid"
    done
done
