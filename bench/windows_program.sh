#!/usr/bin/env bash
# The Windows program under wine beside the Linux program, on one Xvfb with
# no window manager, internet clock off:
#
#  1. Size of quorvel.exe (one file, Qt linked in) beside the Linux program.
#  2. Start-up: RUNS starts of each, taken in turns, each timed by map_timer
#     from its fork and exec to its window being mapped. wine's server is
#     kept running between the starts (as on a desktop, where it runs for the
#     whole session), so the figure is the program's start, not the server's.
#  3. Steady running: both side by side for SECONDS; CPU from
#     /proc/PID/schedstat between SETTLE s after the start and SETTLE + SECONDS
#     s, for the program and, under wine, for wine's server too.
#
# Wine adds its own cost: the figures are for the record, not an aim.
# Usage: bench/windows_program.sh [SECONDS] [RUNS]
#   WIN_BUILD (build/win64-gui) and LINUX_BUILD (build/default) name the builds.
# Runs without CAP_SYS_TIME and in a network namespace of its own.
set -euo pipefail
cd "$(dirname "$0")/.."
here=$PWD
# shellcheck source=../tests/support/harness.sh
. tests/support/harness.sh
# shellcheck source=../tests/support/wine.sh
. tests/support/wine.sh
drop_clock_right "$@"
enter_own_namespaces -n -- "$@"
seconds=${1:-60}
runs=${2:-5}
settle=5
win_build=${WIN_BUILD:-build/win64-gui}
linux_build=${LINUX_BUILD:-build/default}
exe="$here/$win_build/app/quorvel.exe"
linux="$here/$linux_build/app/quorvel"
timer="$here/$linux_build/bench/map_timer"
for program in "$exe" "$linux" "$timer"; do
    [ -f "$program" ] || { echo "build first: $program is missing" >&2; exit 1; }
done
wine=${QUORVEL_WINE:-/usr/lib/wine/wine64}
wineserver=${QUORVEL_WINESERVER:-/usr/lib/wine/wineserver64}

harness_begin windows-program
use_wine "$wine" "$wineserver" "$here/$win_build/wineprefix"
export LC_ALL=C
start_virtual_display 130 1024x768x24
export XDG_RUNTIME_DIR="$WORK/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
unset DBUS_SESSION_BUS_ADDRESS

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
size_kib() { echo $(($(stat -c %s "$1") / 1024)); }
echo "load before: $(uptime | sed 's/.*load average/load average/')"
echo "quorvel.exe: $(size_kib "$exe") KiB (stripped: $(x86_64-w64-mingw32-strip -o "$WORK/stripped.exe" "$exe" && size_kib "$WORK/stripped.exe") KiB); Linux program: $(size_kib "$linux") KiB"

# The server stays up between starts; one start of each first, unmeasured,
# finds the libraries and fonts in the page cache.
"$wineserver" -p
"$timer" 0 "$wine" "$exe" >/dev/null 2>&1 || true
"$timer" 0 "$linux" >/dev/null 2>&1 || true
: >"$WORK/wine.starts"
: >"$WORK/linux.starts"
for run in $(seq "$runs"); do
    if [ $((run % 2)) -eq 1 ]; then order="linux wine"; else order="wine linux"; fi
    for name in $order; do
        if [ "$name" = wine ]; then
            "$timer" 0 "$wine" "$exe" 2>/dev/null >>"$WORK/wine.starts"
        else
            "$timer" 0 "$linux" 2>/dev/null >>"$WORK/linux.starts"
        fi
    done
done
echo "start to window mapped, median of $runs (ms): under wine $(cut -d' ' -f1 "$WORK/wine.starts" | median)," \
     "Linux $(cut -d' ' -f1 "$WORK/linux.starts" | median)"

cpu_ns() { awk '{ print $1 }' "/proc/$1/schedstat"; }
"$wine" "$exe" 2>/dev/null &
wine_pid=$!
harness_track "$wine_pid"
"$linux" 2>/dev/null &
linux_pid=$!
harness_track "$linux_pid"
server_pid=$(pgrep -n -f "^$wineserver" || true)
sleep "$settle"
w0=$(cpu_ns "$wine_pid") l0=$(cpu_ns "$linux_pid") s0=$( [ -n "$server_pid" ] && cpu_ns "$server_pid" || echo 0)
sleep "$seconds"
w1=$(cpu_ns "$wine_pid") l1=$(cpu_ns "$linux_pid") s1=$( [ -n "$server_pid" ] && cpu_ns "$server_pid" || echo 0)
ms() { awk -v n="$1" 'BEGIN { printf "%.1f", n / 1e6 }'; }
echo "CPU over $seconds s: under wine $(ms $((w1 - w0))) ms (+ wine's server $(ms $((s1 - s0))) ms)," \
     "Linux $(ms $((l1 - l0))) ms"
echo "load after: $(uptime | sed 's/.*load average/load average/')"
