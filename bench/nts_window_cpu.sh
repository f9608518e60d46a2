#!/usr/bin/env bash
# The window's processor time with an NTS server selected beside the same
# window with a pool zone, each switched on by a real click on a virtual
# display of its own, over SECONDS (90 by default) after both showed the
# time: chronyd (-x) serves both on 127.0.0.1, NTS with a test CA's
# certificate that the windows trust through SSL_CERT_FILE, the pool zone
# through the impairment relay on the test build's port. Aim: the NTS window
# at most 1.05 times the pool window.
#   bench/nts_window_cpu.sh [SECONDS] [BUILD_DIR]
# In network and mount namespaces of its own; build the default preset first.
set -euo pipefail
seconds=${1:-90}
build=$(cd "${2:-$(dirname "$0")/../build/default}" && pwd)
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=../tests/support/harness.sh
. "$root/tests/support/harness.sh"
# shellcheck source=../tests/support/nts_server.sh
. "$root/tests/support/nts_server.sh"
enter_own_namespaces -n -m -- "$seconds" "$build"
require_loopback_only

program="$build/tests/e2e/quorvel_loopback"
relay="$build/tests/e2e/impairment_relay"
probe="$build/tests/nts/nts_probe"
for exe in "$program" "$relay" "$probe"; do
    [ -x "$exe" ] || { echo "build first (cmake --build --preset default): $exe" >&2; exit 1; }
done
port=$(sed -n 's/.*kNtpPort = \([0-9]*\);/\1/p' "$build/tests/e2e/settings/BuildSettings.h")

harness_begin nts-window-cpu
make_ca ca
make_server_cert "$NTS_TEST_NAME"
use_own_hosts "$NTS_TEST_NAME" nts-0.quorvel.test nts-1.quorvel.test nts-2.quorvel.test
start_nts_server
wait_until 60 "chronyd serving" env SSL_CERT_FILE="$WORK/ca.pem" \
    "$probe" "$NTS_TEST_NAME" "$NTS_KE_PORT"
"$relay" --listen 127.0.0.1 --port "$port" --upstream 123 --log "$WORK/relay.log" \
    2>"$WORK/relay.err" &
harness_track $!
wait_until 30 "the relay listening" udp_port_bound "$port"

# start_window NAME PICK_LAST: a window on a display of its own, switched on;
# with PICK_LAST, the last zone (the NTS server) is picked first. Sets PID_NAME.
start_window() {
    start_virtual_display 160
    SSL_CERT_FILE="$WORK/ca.pem" LC_ALL=C QT_LOGGING_RULES=quorvel.internetclock.debug=true \
        XDG_STATE_HOME="$WORK/state-$1" "$program" 2>"$WORK/$1.log" &
    local pid=$!
    harness_track "$pid"
    wait_for_window 120 "$pid"
    if [ "$2" = yes ]; then
        xdotool mousemove --window "$WINDOW" 60 320 click 1
        sleep 0.5
        xdotool key End Return
        sleep 0.5
    fi
    xdotool mousemove --window "$WINDOW" 184 320 click 1
    printf -v "PID_$1" '%s' "$pid"
}
start_window nts yes
start_window pool no
wait_until 120 "the NTS window's authenticated reply" file_has_line "$WORK/nts.log" \
    'hint: .*authenticated \(NTS\)'
wait_until 120 "the pool window's reply" file_has_line "$WORK/pool.log" \
    'hint: .*not authenticated \(plain NTP\)'

# The time a process has run on a processor, in nanoseconds: the clock
# ticks of /proc/PID/stat are too coarse for a window that runs 0.04 s a minute.
cpu_ns() { awk '{ print $1 }' "/proc/$1/schedstat"; }
nts_start=$(cpu_ns "$PID_nts") pool_start=$(cpu_ns "$PID_pool")
sleep "$seconds"
nts_used=$(($(cpu_ns "$PID_nts") - nts_start))
pool_used=$(($(cpu_ns "$PID_pool") - pool_start))
awk -v n="$nts_used" -v p="$pool_used" -v s="$seconds" 'BEGIN {
    ratio = p > 0 ? n / p : 0
    printf("over %d s: NTS window %.4f s of CPU, pool window %.4f s, ratio %.3f (aim: at most 1.05)\n",
           s, n / 1e9, p / 1e9, ratio) }'
