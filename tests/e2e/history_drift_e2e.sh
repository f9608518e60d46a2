#!/usr/bin/env bash
# The history against a server whose clock gains a known rate: chronyd behind
# the impairment relay, which moves each reply's stamps by a shift that grows
# by GAIN_PPM millionths of the time since it started. The real window (the
# 1/32-timings test build, each zone its own loopback address) is switched on
# and then moved through every zone, one switch-off, change and switch-on at
# a time: each switch is one request and one measurement in the history
# file, at least a floor apart. The hint then tells that the local clock
# loses that rate against the server; started again, the window tells it
# from the history file before it asks anything.
# Usage: history_drift_e2e.sh PROGRAM RELAY PROBE PORT
# Runs in a network namespace of its own; 77 when none can be made.
set -euo pipefail
program=$1 relay=$2 probe=$3 port=$4
here=$(cd "$(dirname "$0")" && pwd)
gain_ppm=${GAIN_PPM:-10000}
# The test build's floor between two requests: 15 s over 32.
floor_ms=468

# shellcheck source=../support/harness.sh
. "$here/../support/harness.sh"
enter_own_namespaces -n -- "$@"

harness_begin history-drift
server_port=$((port + 1000))
start_time_server "$server_port"
wait_for_time_server "$probe" "$server_port"
zones=7
listen=$(seq -s, -f '127.0.0.%g' 1 "$zones")
"$relay" --listen "$listen" --port "$port" --upstream "$server_port" --gain-ppm "$gain_ppm" \
    --log "$WORK/relay.log" 2>"$WORK/relay-summary.log" &
harness_track $!
wait_until 60 "the relay listening" udp_port_bound "$port" 127.0.0.7
start_virtual_display 170 1024x768x24
history="$XDG_STATE_HOME/quorvel/history"
tell_on_failure() {
    [ "$HARNESS_STATUS" -eq 0 ] && return 0
    grep -a 'hint\|this clock' "$WORK"/app-*.log | tail -n 30 >&2 || true
    cat "$history" >&2 2>/dev/null || true
}
harness_at_exit tell_on_failure

APP=""
start_window() {
    TZ=UTC LC_ALL=C QT_LOGGING_RULES="quorvel.internetclock.debug=true" "$program" \
        2>>"$WORK/app-$1.log" &
    APP=$!
    harness_track "$APP"
    wait_for_window 120 "$APP"
}
replies_of() { grep -ac "hint: 127\.0\.0\.$2 (.*round trip" "$WORK/app-$1.log" || true; }
reply_of_zone() { [ "$(replies_of first "$1")" -ge 1 ]; }
requests() { grep -c ' request  host=' "$WORK/relay.log" || true; }
# The latest drift the window's hint told, "PPM UNCERTAINTY", or nothing.
told_drift() {
    grep -a 'this clock loses' "$WORK/app-$1.log" | tail -n 1 |
        sed -nE 's/.*\(([0-9.]+) ± ([0-9.]+) ppm\).*/\1 \2/p'
}
# The gain lies within the uncertainty told, give or take the figures' rounding.
tells_the_gain() {
    local told
    told=$(told_drift "$1")
    [ -n "$told" ] && echo "$told" | awk -v gain="$gain_ppm" \
        '{ d = $1 - gain; if (d < 0) d = -d; exit !(d <= $2 + 1) }'
}

start_window first
# The window starts on the last zone, 127.0.0.7.
click_internet_clock_switch
wait_until 120 "the reply of zone $zones" reply_of_zone "$zones"
for zone in $(seq $((zones - 1)) -1 1); do
    click_internet_clock_switch
    # The focus stays on the check box: Tab goes to the zone list, Up picks the zone above.
    xdotool key Tab Up
    click_internet_clock_switch
    wait_until 120 "the reply of zone $zone" reply_of_zone "$zone"
done
count=$(requests)
[ "$count" -eq "$zones" ] || { echo "$count requests for $zones switches" >&2; exit 1; }
wait_until 60 "the hint telling the drift" tells_the_gain first
echo "first window: $(grep -a 'this clock loses' "$WORK/app-first.log" | tail -n 1)"

# One measurement a switch, each of its own zone, at least a floor apart.
[ -f "$history" ] || { echo "no history at $history" >&2; exit 1; }
awk -v zones="$zones" -v floor="$floor_ms" '
    $1 == "host" { hosts[$2] = $3 }
    $1 == "m" {
        n++
        seen[hosts[$5]]++
        if (n > 1 && $3 - last < floor) { printf "measurements %d ms apart\n", $3 - last; bad = 1 }
        last = $3
    }
    END {
        if (n != zones) { printf "%d measurements for %d switches\n", n, zones; bad = 1 }
        for (h in seen) if (seen[h] != 1) { printf "%s measured %d times\n", h, seen[h]; bad = 1 }
        exit bad
    }' "$history" >&2 || { cat "$history" >&2; exit 1; }
stop_process_tree "$APP"

# Started again and switched on: the hint tells the drift from the file,
# before any reply of its own.
start_window restarted
click_internet_clock_switch
wait_until 60 "the restarted window's hint telling the drift" tells_the_gain restarted
echo "restarted window: $(grep -a 'this clock loses' "$WORK/app-restarted.log" | head -n 1)"
first_told=$(grep -an 'this clock loses' "$WORK/app-restarted.log" | head -n 1 | cut -d: -f1)
first_reply=$(grep -an 'hint: .*round trip' "$WORK/app-restarted.log" | head -n 1 | cut -d: -f1 || true)
if [ -n "$first_reply" ] && [ "$first_reply" -lt "$first_told" ]; then
    echo "the restarted window told the drift only after a reply of its own" >&2
    exit 1
fi
