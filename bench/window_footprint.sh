#!/usr/bin/env bash
# The real window beside the minimal window with the same controls
# (bench/minimal_window.cpp), both under Xvfb with no window manager:
#
#  1. Start-up: RUNS starts of each, taken in turns (the order swapped every
#     run), each timed by map_timer from its fork and exec to its window being
#     mapped, a MapNotify that the watcher selected on the root window before
#     forking: the same watcher, with the same cost, for both. The peak RSS
#     (VmHWM) of each start is read HOLD_MS after the map. Medians are printed.
#  2. Steady running: both side by side for SECONDS; CPU is read from
#     /proc/PID/schedstat (nanoseconds on the processor) between SETTLE s after
#     the start and SETTLE + SECONDS s, and the peak RSS at the end.
#
#  3. NTS on demand: the loopback test build, whose NTS servers are names of
#     the tests', before and after its last zone (an NTS server) is chosen
#     and the clock switched on: which of the NTS module, libssl, libcrypto
#     and libnettle /proc/PID/maps shows, and the RSS (VmRSS). The name
#     resolves to 127.0.0.1, where no key exchange listens: the module loads
#     for the query, which then fails at once.
#
# Aims: start-up at most 1.1 times, peak RSS at most 1.05 times, steady CPU at
# most 1.0 times the minimal window's; none of the four mapped before an NTS
# server is chosen. The machine's load is printed with the figures, since the
# start-up times are only as steady as the machine. It all runs in network
# and mount namespaces of its own, so that no name is looked up outside.
#
# Usage: bench/window_footprint.sh [SECONDS] [BUILD_DIR] [RUNS]
#   QUORVEL=path runs another build of the program against the same yardstick.
set -euo pipefail
seconds=${1:-60}
build=${2:-build/default}
runs=${3:-7}
settle=5
hold_ms=${HOLD_MS:-2000}
cd "$(dirname "$0")/.."
quorvel=${QUORVEL:-"$build/app/quorvel"}
minimal="$build/bench/minimal_window"
timer="$build/bench/map_timer"
loopback="$build/tests/e2e/quorvel_loopback"
for program in "$quorvel" "$minimal" "$timer" "$loopback"; do
    [ -x "$program" ] || { echo "build first: $program is missing (cmake --build $build)" >&2; exit 1; }
done

# shellcheck source=../tests/support/harness.sh
. tests/support/harness.sh
# shellcheck source=../tests/support/nts_server.sh
. tests/support/nts_server.sh
enter_own_namespaces -n -m -- "$@"
harness_begin footprint
work=$WORK
pids=()
start_virtual_display 120 1024x768x24
# A runtime directory of their own, the same for both, and no session bus
# left over from whoever runs this.
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
unset DBUS_SESSION_BUS_ADDRESS

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }

echo "load before: $(uptime | sed 's/.*load average/load average/')"
# One start of each first, unmeasured, so that both find the libraries and
# fonts in the page cache.
"$timer" 0 "$minimal" >/dev/null 2>&1 || true
"$timer" 0 "$quorvel" >/dev/null 2>&1 || true
: >"$work/quorvel.starts"
: >"$work/minimal.starts"
for run in $(seq "$runs"); do
    if [ $((run % 2)) -eq 1 ]; then order="minimal quorvel"; else order="quorvel minimal"; fi
    for name in $order; do
        if [ "$name" = quorvel ]; then program=$quorvel; else program=$minimal; fi
        "$timer" "$hold_ms" "$program" 2>/dev/null >>"$work/$name.starts"
    done
done
q_map=$(cut -d' ' -f1 "$work/quorvel.starts" | median)
m_map=$(cut -d' ' -f1 "$work/minimal.starts" | median)
q_hwm=$(cut -d' ' -f2 "$work/quorvel.starts" | median)
m_hwm=$(cut -d' ' -f2 "$work/minimal.starts" | median)
echo "exec -> mapped, ms (${runs} runs in turns): quorvel $(cut -d' ' -f1 "$work/quorvel.starts" | tr '\n' ' ')"
echo "                                    minimal $(cut -d' ' -f1 "$work/minimal.starts" | tr '\n' ' ')"

# Nanoseconds a process has spent on a processor, and its peak RSS in KiB.
cpu_ns() { awk '{ print $1 }' "/proc/$1/schedstat"; }
peak_rss_kib() { awk '/^VmHWM:/ { print $2 }' "/proc/$1/status"; }

"$quorvel" 2>/dev/null &
pids+=($!)
harness_track $!
"$minimal" 2>/dev/null &
pids+=($!)
harness_track $!
# Spans of the measurement itself, not waits for an event.
sleep "$settle"
q_cpu0=$(cpu_ns "${pids[0]}")
m_cpu0=$(cpu_ns "${pids[1]}")
sleep "$seconds"
q_cpu=$(( $(cpu_ns "${pids[0]}") - q_cpu0 )); q_rss=$(peak_rss_kib "${pids[0]}")
m_cpu=$(( $(cpu_ns "${pids[1]}") - m_cpu0 )); m_rss=$(peak_rss_kib "${pids[1]}")
echo "load after:  $(uptime | sed 's/.*load average/load average/')"

printf '%-16s %12s %18s %14s %18s\n' program "mapped ms" "start peak KiB" "CPU s (${seconds} s)" "peak RSS KiB"
printf '%-16s %12s %18s %14.3f %18s\n' quorvel "$q_map" "$q_hwm" "$(awk -v n="$q_cpu" 'BEGIN { print n / 1e9 }')" "$q_rss"
printf '%-16s %12s %18s %14.3f %18s\n' minimal_window "$m_map" "$m_hwm" "$(awk -v n="$m_cpu" 'BEGIN { print n / 1e9 }')" "$m_rss"
awk -v qm="$q_map" -v mm="$m_map" -v qr="$q_rss" -v mr="$m_rss" -v qc="$q_cpu" -v mc="$m_cpu" 'BEGIN {
    printf "start-up ratio %.2f (aim <= 1.10)%s\n", qm / mm, (qm / mm <= 1.10 ? "" : "  MISSED")
    printf "peak RSS ratio %.3f (aim <= 1.05)%s\n", qr / mr, (qr / mr <= 1.05 ? "" : "  MISSED")
    printf "steady CPU ratio %.2f (aim <= 1.00)%s\n", (mc > 0 ? qc / mc : 0), (mc > 0 && qc / mc <= 1.0 ? "" : "  MISSED")
}'

# What of NTS a process maps, and its resident memory now.
nts_libraries() {
    { grep -Eo '[^ /]*(quorvel-nts\.so|libssl\.so|libcrypto\.so|libnettle\.so)[^ ]*$' "/proc/$1/maps" ||
        true; } | sort -u | tr '\n' ' '
}
rss_kib() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status"; }
nts_mapped() { grep -q 'quorvel-nts\.so' "/proc/$1/maps"; }

use_own_hosts nts.quorvel.test nts-0.quorvel.test nts-1.quorvel.test nts-2.quorvel.test
"$loopback" 2>/dev/null &
nts_window=$!
harness_track "$nts_window"
wait_for_window 120 "$nts_window"
sleep "$settle"
before_libraries=$(nts_libraries "$nts_window")
before_rss=$(rss_kib "$nts_window")
# The zone box at (4, 4) of the panel at (5, 306): its last entry, then the switch.
xdotool mousemove --window "$WINDOW" 60 320 click 1
sleep 0.5
xdotool key End Return
sleep 0.5
click_internet_clock_switch
wait_until 60 "the NTS module loaded" nts_mapped "$nts_window"
sleep "$settle"
echo "NTS on demand (the loopback build), mapped of the NTS module, libssl, libcrypto, libnettle:"
echo "  before an NTS server is chosen: ${before_libraries:-none}; RSS $before_rss KiB"
echo "  after it is chosen and asked:   $(nts_libraries "$nts_window"); RSS $(rss_kib "$nts_window") KiB"
if [ -z "$before_libraries" ]; then
    echo "none mapped before (aim)"
else
    echo "mapped before an NTS server was chosen  MISSED"
fi
