#!/usr/bin/env bash
# How late after the turn of the second each readout changes, dated from the
# X server's damage reports (no pictures, no sampling interval): the local
# clock readout on the machine's second, the internet readout on the server's,
# with the server's clock AHEAD_MS ahead (500 by default; the relay shifts
# chronyd's stamps), and `xclock -digital -update 1` beside them on the same
# display in the same run, for a yardstick. Prints, for each, the number of
# changes and their lateness: median, 90th percentile and worst.
#   bench/readout_lateness.sh [SECONDS] [BUILD_DIR]     120 s by default
# Everything runs in a network namespace of its own (unshare -n, loopback up);
# chronyd runs with -x and never touches the clock.
set -euo pipefail
seconds=${1:-120}
build=$(cd "${2:-$(dirname "$0")/../build/default}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
ahead_ms=${AHEAD_MS:-500}

# shellcheck source=../tests/support/harness.sh
. "$root/tests/support/harness.sh"
enter_own_namespaces -n -- "$seconds" "$build"
require_loopback_only

program="$build/tests/e2e/quorvel_loopback"
relay="$build/tests/e2e/impairment_relay"
probe="$build/tests/sntp/sntp_probe"
damage_watch="$build/tests/e2e/damage_watch"
for exe in "$program" "$relay" "$probe" "$damage_watch"; do
    [ -x "$exe" ] || { echo "build first (cmake --build --preset default): $exe" >&2; exit 1; }
done
command -v xclock >/dev/null || { echo "xclock is needed (package x11-apps)" >&2; exit 1; }
port=$(sed -n 's/.*kNtpPort = \([0-9]*\);/\1/p' "$build/tests/e2e/settings/BuildSettings.h")
server_port=$((port + 1000))

harness_begin lateness
start_time_server "$server_port"
wait_for_time_server "$probe" "$server_port"
"$relay" --listen 127.0.0.1 --port "$port" --upstream "$server_port" --shift-ms "$ahead_ms" \
    --log "$WORK/relay.log" 2>"$WORK/relay.summary" &
harness_track $!
wait_until 60 "the relay listening" udp_port_bound "$port" 127.0.0.1

start_virtual_display
mkdir -p "$WORK/state" "$WORK/data"
XDG_STATE_HOME="$WORK/state" XDG_DATA_HOME="$WORK/data" LC_ALL=C "$program" 2>"$WORK/app.log" &
app=$!
harness_track "$app"
wait_for_window 120 "$app"
window=$WINDOW
xclock -digital -update 1 -geometry +500+0 2>"$WORK/xclock.log" &
xclock_pid=$!
harness_track "$xclock_pid"
xclock_window() { XCLOCK_WINDOW=$(xdotool search --pid "$xclock_pid" 2>/dev/null | head -n 1); [ -n "$XCLOCK_WINDOW" ]; }
wait_until 60 "the xclock window" xclock_window

# The check box "Enable internet clock" at (169, 4) of the panel at (5, 306);
# the reply is in well within the 5 s before the watch begins.
xdotool mousemove --window "$window" 184 320 click 1 mousemove 0 0
sleep 5
# rzldsply6 at (5, 366) and rzldsply7 at (5, 428), 437 x 30; all of xclock.
"$damage_watch" "$window" "$seconds" internet 5 366 437 30 local 5 428 437 30 \
    >"$WORK/window.log" &
window_watch=$!
harness_track "$window_watch"
"$damage_watch" "$XCLOCK_WINDOW" "$seconds" xclock 0 0 10000 10000 >"$WORK/xclock-damage.log"
wait "$window_watch"
echo "lateness after the turn of the second over ${seconds} s, server ${ahead_ms} ms ahead," \
    "$(grep -c '^[0-9.]* request ' "$WORK/relay.log" || true) request(s):"
python3 "$root/tests/e2e/readout_lateness.py" "$WORK/window.log" local=0 internet="$ahead_ms"
python3 "$root/tests/e2e/readout_lateness.py" "$WORK/xclock-damage.log" xclock=0
