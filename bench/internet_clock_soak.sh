#!/usr/bin/env bash
# Soak and load of the internet clock: two instances of the loopback test
# build side by side, each on a virtual display of its own, one with the
# internet clock switched on (a real click) against a chronyd of our own, the
# other with it off. Every minute it prints, for each, the resident memory,
# the open descriptors (sockets among them), the timers, the threads and the
# CPU time; at the end the requests that reached the server, the CPU ratio
# (from the click on, and from minute 1 on, without the click and the first query),
# how much memory, descriptors and threads grew after the first minute, and
# how late after the turn of each second the local clock readout changed.
#   bench/internet_clock_soak.sh [MINUTES] [BUILD_DIR]     10 minutes by default
#
# AHEAD_MS=500 puts the server's clock that far ahead of the machine's (the
# relay shifts its stamps): the window then wakes twice a second, once on the
# local turn and once on the server's, and the ratio shows what that costs.
#
# PIN=1 runs both windows on the second processor and everything else (the
# virtual displays, the watchers, the relay and chronyd) on the first: the
# windows then meet only each other, alike, and not whichever display server
# or watcher happened to share their processor.
#
# Everything runs in a network namespace of its own (unshare -n, loopback up):
# nothing leaves the machine, and the fixed port of the test build cannot
# meet another run's server. chronyd runs with -x and never touches the clock.
#
# Requests are counted by the impairment relay, here only relaying: the
# window asks 127.0.0.1 on the build's port, where the relay listens and
# passes each datagram to chronyd, logging it.
#
# Timers: the window's own timers are Qt's, kept in its event dispatcher,
# which a process outside cannot list. What the kernel does show is counted:
# timerfd and eventfd descriptors, and POSIX timers (/proc/PID/timers). A
# leaked Qt timer would show as more wakeups, so the voluntary context
# switches of each minute are printed too ("wakeups"): steady wakeups with the
# clock on, close to those with it off, mean no timer piles up.
set -euo pipefail
minutes=${1:-10}
build=$(cd "${2:-$(dirname "$0")/../build/default}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)

# shellcheck source=../tests/support/harness.sh
. "$root/tests/support/harness.sh"
enter_own_namespaces -n -- "$minutes" "$build"
require_loopback_only

program="$build/tests/e2e/quorvel_loopback"
relay="$build/tests/e2e/impairment_relay"
probe="$build/tests/sntp/sntp_probe"
watch="$build/tests/e2e/readout_watch"
for exe in "$program" "$relay" "$probe" "$watch"; do
    [ -x "$exe" ] || { echo "build first (cmake --build --preset default): $exe" >&2; exit 1; }
done
port=$(sed -n 's/.*kNtpPort = \([0-9]*\);/\1/p' "$build/tests/e2e/settings/BuildSettings.h")
server_port=$((port + 1000))

harness_begin soak
window_cpu=()
if [ "${PIN:-0}" = 1 ]; then
    [ "$(nproc)" -ge 2 ] || { echo "PIN=1 needs two processors" >&2; exit 1; }
    taskset -p -c 0 $$ >/dev/null
    window_cpu=(taskset -c 1)
fi
start_time_server "$server_port"
wait_for_time_server "$probe" "$server_port"
"$relay" --listen 127.0.0.1 --port "$port" --upstream "$server_port" --log "$WORK/relay.log" \
    --shift-ms "${AHEAD_MS:-0}" 2>"$WORK/relay.summary" &
harness_track $!
wait_until 60 "the relay listening" udp_port_bound "$port" 127.0.0.1

# One instance on a display of its own: sets INSTANCE_PID, INSTANCE_WINDOW and DISPLAY.
start_instance() {
    start_virtual_display "$1"
    LC_ALL=C "${window_cpu[@]}" "$program" 2>"$WORK/app-$1.log" &
    INSTANCE_PID=$!
    harness_track "$INSTANCE_PID"
    wait_for_window 120 "$INSTANCE_PID"
    INSTANCE_WINDOW=$WINDOW
}
start_instance 170
on_pid=$INSTANCE_PID on_window=$INSTANCE_WINDOW on_display=$DISPLAY
start_instance 180
off_pid=$INSTANCE_PID off_window=$INSTANCE_WINDOW off_display=$DISPLAY
# Nanoseconds on a processor, finer than the clock ticks of /proc/PID/stat.
cpu_ns() { awk '{ print $1 }' "/proc/$1/schedstat"; }
# The soak's CPU counts from here, the moment before the click: what the
# clock costs while it is on, without the two programs' own start-ups, which
# differ by whichever of them found the caches cold.
on_cpu_0=$(cpu_ns "$on_pid") off_cpu_0=$(cpu_ns "$off_pid")
# The check box "Enable internet clock" at (169, 4) of the panel at (5, 306).
# Both windows get the same pointer: onto the check box, clicked in one, and
# off the window at once, so that neither shows the check box's hint.
DISPLAY=$on_display xdotool mousemove --window "$on_window" 184 320 click 1 mousemove 0 0
DISPLAY=$off_display xdotool mousemove --window "$off_window" 184 320 mousemove 0 0
# Each window's clock readouts watched for the whole soak, alike for both, so
# that the watching costs them the same.
DISPLAY=$on_display "$watch" "$on_window" $((minutes * 60 + 30)) >"$WORK/watch-on.log" 2>/dev/null &
harness_track $!
DISPLAY=$off_display "$watch" "$off_window" $((minutes * 60 + 30)) >"$WORK/watch-off.log" 2>/dev/null &
harness_track $!

rss_kib() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status"; }
wakeups() { awk '/^voluntary_ctxt_switches:/ { print $2 }' "/proc/$1/status"; }
threads() { awk '/^Threads:/ { print $2 }' "/proc/$1/status"; }
fd_count() { find "/proc/$1/fd" -mindepth 1 -maxdepth 1 | wc -l; }
fd_kind() { find "/proc/$1/fd" -mindepth 1 -maxdepth 1 -lname "$2" | wc -l; }
posix_timers() { grep -c '^ID:' "/proc/$1/timers" 2>/dev/null || true; }
requests() { grep -c '^[0-9.]* request ' "$WORK/relay.log" || true; }

declare -A last_wakeups
sample() { # MINUTE NAME PID
    local w
    w=$(wakeups "$3")
    printf '%6s %-4s %9s %5s %7s %7s %7s %7s %7s %8s %8s\n' "$1" "$2" "$(rss_kib "$3")" \
        "$(fd_count "$3")" "$(fd_kind "$3" 'socket:*')" "$(fd_kind "$3" 'anon_inode:\[timerfd\]')" \
        "$(fd_kind "$3" 'anon_inode:\[eventfd\]')" "$(posix_timers "$3")" "$(threads "$3")" \
        "$(awk -v t="$(cpu_ns "$3")" 'BEGIN { printf "%.3f", t / 1e9 }')" \
        "$((w - ${last_wakeups[$2]:-0}))"
    last_wakeups[$2]=$w
}

echo "internet clock soak: ${minutes} min; on = clock switched on, off = clock off;" \
    "server ${AHEAD_MS:-0} ms ahead"
printf '%6s %-4s %9s %5s %7s %7s %7s %7s %7s %8s %8s\n' minute run "RSS KiB" fds sockets \
    timerfd eventfd ptimers threads "CPU s" wakeups
awk -v a="$on_cpu_0" -v b="$off_cpu_0" 'BEGIN {
    printf "CPU of the start-ups, before the click: clock on %.3f s, clock off %.3f s\n", a / 1e9, b / 1e9 }'
sample 0 on "$on_pid"
sample 0 off "$off_pid"
declare -a rss_on fds_on rss_off fds_off threads_on threads_off
for minute in $(seq "$minutes"); do
    # A minute of the soak itself, not a wait for anything.
    sleep 60
    for pid in "$on_pid" "$off_pid"; do
        kill -0 "$pid" 2>/dev/null || { echo "an instance ended early" >&2; exit 1; }
    done
    sample "$minute" on "$on_pid"
    sample "$minute" off "$off_pid"
    rss_on[minute]=$(rss_kib "$on_pid"); fds_on[minute]=$(fd_count "$on_pid")
    rss_off[minute]=$(rss_kib "$off_pid"); fds_off[minute]=$(fd_count "$off_pid")
    threads_on[minute]=$(threads "$on_pid"); threads_off[minute]=$(threads "$off_pid")
    if [ "$minute" -eq 1 ]; then
        on_cpu_1=$(cpu_ns "$on_pid") off_cpu_1=$(cpu_ns "$off_pid")
    fi
    echo "       requests so far: $(requests)"
done

on_now=$(cpu_ns "$on_pid") off_now=$(cpu_ns "$off_pid")
on_cpu=$((on_now - on_cpu_0)) off_cpu=$((off_now - off_cpu_0))
on_steady=$((on_now - on_cpu_1)) off_steady=$((off_now - off_cpu_1))
echo
echo "requests that reached the relay in ${minutes} min: $(requests) (aim: exactly 1 within the half hour)"
awk -v a="$on_cpu" -v b="$off_cpu" 'BEGIN {
    printf "CPU from the click to the end: clock on %.3f s, clock off %.3f s, ratio %.3f (aim <= 1.05 on one wake a second, <= 1.3 on two)\n", a / 1e9, b / 1e9,
        (b > 0 ? a / b : 0) }'
# The click and the first query left out: minute 1 to the end.
if [ "$minutes" -gt 1 ]; then
    awk -v a="$on_steady" -v b="$off_steady" -v m="$minutes" 'BEGIN {
        printf "CPU from minute 1 to %d: clock on %.3f s, clock off %.3f s, ratio %.3f\n", m,
            a / 1e9, b / 1e9, (b > 0 ? a / b : 0) }'
fi
echo "growth after the first minute (minute 1 to minute ${minutes}):"
echo "  clock on:  RSS $((rss_on[minutes] - rss_on[1])) KiB, descriptors $((fds_on[minutes] - fds_on[1])), threads $((threads_on[minutes] - threads_on[1]))"
echo "  clock off: RSS $((rss_off[minutes] - rss_off[1])) KiB, descriptors $((fds_off[minutes] - fds_off[1])), threads $((threads_off[minutes] - threads_off[1]))"
# Each change of the local clock readout (LO HI LOCAL ...: seconds since 1970)
# happened between LO and HI; the second it shows began at LOCAL.
lateness() {
    # A line where only the internet readout changed is not the local one's.
    awk '$3 ~ /^[0-9]+$/ && NR > 1 && $3 != prev { print ($2 - $3) * 1000, ($1 - $3) * 1000 }
         { prev = $3 }' "$1" >"$WORK/lateness"
    local late early
    late=$(cut -d' ' -f1 "$WORK/lateness" | sort -n | awk '{ v[NR] = $1 } END { if (NR) printf "%.1f ms (median), %.1f ms (worst)", v[int((NR + 1) / 2)], v[NR] }')
    early=$(cut -d' ' -f2 "$WORK/lateness" | sort -n | awk '{ v[NR] = $1 } END { if (NR) printf "%.1f ms (median), %.1f ms (worst)", v[int((NR + 1) / 2)], v[NR] }')
    echo "$2: $(wc -l <"$WORK/lateness") changes after the turn of the second: at most $late; at least $early"
}
lateness "$WORK/watch-on.log" "local clock readout, clock on"
lateness "$WORK/watch-off.log" "local clock readout, clock off"
