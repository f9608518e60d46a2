#!/usr/bin/env bash
# The real window against a server whose clock is half a second ahead of the
# machine's (the relay shifts chronyd's stamps): each readout turns over on
# its own clock's second. The changes are dated from the X server's damage
# reports, with no pictures; on the server's turn for the internet readout,
# on the local turn for the local clock's.
# Usage: servers_second_e2e.sh PROGRAM RELAY DAMAGE_WATCH READER PROBE PORT
# PROGRAM is the relay test build: zone hosts 127.0.0.1..7 on PORT. Runs in a
# network namespace of its own; 77 when none can be made.
set -euo pipefail
program=$1 relay=$2 damage_watch=$3 reader=$4 probe=$5 port=$6
here=$(cd "$(dirname "$0")" && pwd)
# How far the server's clock is ahead, how long the relay holds each datagram
# either way, and how long the changes are watched.
shift_ms=${SHIFT_MS:-500} delay_ms=${DELAY_MS:-0} watch_s=${WATCH_SECONDS:-20}
# A change is this late at most, in milliseconds. The window aims at under
# 20; on this 2-core machine under a load of about 18 (other builds), 120
# changes of each readout over four runs came at most 57 ms late, dated by a
# watcher that is itself scheduled late at times. The bound leaves room for a
# busier machine and still fails a readout that turns on the wrong clock's
# second (up to a second late) or misses one.
bound_ms=${LATENESS_BOUND_MS:-250}

# shellcheck source=../support/harness.sh
. "$here/../support/harness.sh"
enter_own_namespaces -n -- "$@"

harness_begin servers-second

server_port=$((port + 1000))
start_time_server "$server_port"
wait_for_time_server "$probe" "$server_port"
"$relay" --listen 127.0.0.1,127.0.0.2,127.0.0.3,127.0.0.4,127.0.0.5,127.0.0.6,127.0.0.7 \
    --port "$port" --upstream "$server_port" --shift-ms "$shift_ms" \
    --min-delay-ms "$delay_ms" --max-delay-ms "$delay_ms" --log "$WORK/relay.log" \
    2>"$WORK/relay-summary.log" &
harness_track $!
wait_until 60 "the relay listening" udp_port_bound "$port" 127.0.0.7

start_virtual_display
mkdir -p "$WORK/state" "$WORK/data"
# The hint goes to the log too, as the program writes it when asked to.
XDG_STATE_HOME="$WORK/state" XDG_DATA_HOME="$WORK/data" TZ=UTC LC_ALL=C \
    QT_LOGGING_RULES="quorvel.internetclock.debug=true" "$program" 2>"$WORK/app.log" &
app=$!
harness_track "$app"
wait_for_window 120 "$app"

click_internet_clock_switch
internet_shown() {
    import -window "$WINDOW" "$WORK/shot.png"
    local text
    text=$("$reader" "$WORK/shot.png" 5 366)
    [ -n "$text" ] && [ "$text" != "12/30/99" ]
}
wait_until 120 "the internet time after the click" internet_shown
# The reply is in: from the next turn on, the internet readout follows the
# server's second. rzldsply6 at (5, 366) and rzldsply7 at (5, 428), 437 x 30.
"$damage_watch" "$WINDOW" "$watch_s" internet 5 366 437 30 local 5 428 437 30 \
    >"$WORK/damage.log" 2>"$WORK/damage-errors.log"
kill -0 "$app" || { echo "the window ended" >&2; exit 1; }

python3 "$here/readout_lateness.py" --check "$bound_ms" --seconds "$watch_s" \
    "$WORK/damage.log" local=0 internet="$shift_ms"
requests=$(grep -c '^[0-9.]* request ' "$WORK/relay.log" || true)
[ "$requests" -eq 1 ] || { echo "$requests requests, one wanted" >&2; exit 1; }
# The server is ahead: the local clock is slow by about the shift, and the
# hint of the query says how sure that is (the words while waiting come first).
hint=$(grep -a -m1 'hint: .*stratum' "$WORK/app.log" || true)
echo "$hint"
grep -Eq 'local clock 0\.(4[5-9]|5[0-5])[0-9] s slow \(± [0-9]+\.[0-9]{3} s\)' <<<"$hint" ||
    { echo "the hint does not give the offset of the server ${shift_ms} ms ahead with its bound" >&2; exit 1; }
