#!/usr/bin/env bash
# The real window against NTS servers that misbehave, inside network and
# mount namespaces of the test's own, the test CA trusted through
# SSL_CERT_FILE:
#
#   drip         the NTS zone's key exchange server sends a byte a second: the
#                hint names the time-out once the deadline passes, and a
#                switch to a plain zone while it drips (off, the zone, on) has
#                that zone's reply by the next refresh, not held by the exchange;
#                nor, once the exchange failed, by the NTS server's floor,
#                which is not the pool's
#   broken-auth  every reply of chronyd's NTS server has its authenticator
#                broken on the way: the hint says they failed authentication
#
# Usage: nts_window_hostile_e2e.sh CASE PROGRAM READOUT_READER SNTP_PROBE NTP_PORT RELAY
set -euo pipefail
case_name=$1 program=$2 reader=$3 sntp_probe=$4 ntp_port=$5 relay=$6
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../support/harness.sh
. "$here/../support/harness.sh"
# shellcheck source=../support/nts_server.sh
. "$here/../support/nts_server.sh"
readonly RELAY_ADDRESS=127.0.0.2

enter_own_namespaces -n -m -- "$@"
require_loopback_only
harness_begin nts-window-hostile

make_ca ca
make_server_cert "$NTS_TEST_NAME"
use_own_hosts "$NTS_TEST_NAME" nts-0.quorvel.test nts-1.quorvel.test nts-2.quorvel.test
start_virtual_display

now_ms() { date +%s%3N; }

run_window() {
    SSL_CERT_FILE="$WORK/ca.pem" LC_ALL=C QT_LOGGING_RULES=quorvel.internetclock.debug=true \
        "$program" 2>"$1" &
    APP=$!
    harness_track "$APP"
    wait_for_window 120 "$APP"
}

# pick_zone KEY: the zone box at (4, 4) of the panel at (5, 306) opens, and
# KEY (Home: the first, a plain zone; End: the last, the NTS server) is taken.
pick_zone() {
    xdotool mousemove --window "$WINDOW" 60 320 click 1
    sleep 0.5
    xdotool key "$1" Return
}
switch_on() { click_internet_clock_switch; }

case "$case_name" in
drip)
    start_time_server "$ntp_port"
    wait_for_time_server "$sntp_probe" "$ntp_port"
    "$here/../nts/hostile_ke_server.py" --mode drip --port "$NTS_KE_PORT" \
        --cert "$WORK/server.crt" --key "$WORK/server.key" --log "$WORK/hostile.log" &
    harness_track $!
    wait_until 30 "the dripping server listening" ke_listening

    run_window "$WORK/first.log"
    pick_zone End
    sleep 0.5
    on_ms=$(now_ms)
    switch_on
    wait_until 60 "the hint of the time-out" file_has_line "$WORK/first.log" \
        "hint: $NTS_TEST_NAME: NTS key exchange with $NTS_TEST_NAME failed: no complete answer within 4 s" ||
        { grep -a -v XDG_RUNTIME_DIR "$WORK/first.log" >&2; exit 1; }
    hint_ms=$(now_ms)
    grep -a -m1 'hint:' "$WORK/first.log"
    began_ms=$(sed -n 's/.*at_ms=\([0-9]*\).*/\1/p' "$WORK/hostile.log" | head -n1)
    echo "the time-out was told $((hint_ms - began_ms)) ms after the exchange began," \
        "$((hint_ms - on_ms)) ms after the switch-on"
    # The deadline, and what a busy machine adds to it.
    [ $((hint_ms - began_ms)) -le 5500 ] || { echo "told past the deadline" >&2; exit 1; }
    # The failure was at the NTS server's operator: the pool's zones keep a
    # floor of their own, so the plain zone asks by the next refresh rather
    # than 15 s after the failed request. The failure's box is closed first.
    box_shown() { [ "$(xdotool search --onlyvisible --name "$QUORVEL_WINDOW_TITLE" | wc -l)" -ge 2 ]; }
    if wait_until 10 "the error box" box_shown; then
        xdotool key Return
        sleep 0.5
    fi
    switch_on
    xdotool key Tab Home shift+Tab
    sleep 0.5
    picked_ms=$(now_ms)
    xdotool key space
    wait_until 30 "the plain zone's time after the failed exchange" file_has_line \
        "$WORK/first.log" "hint: 127\.0\.0\.1 \(127\.0\.0\.1\), stratum" ||
        { grep -a -v XDG_RUNTIME_DIR "$WORK/first.log" >&2; exit 1; }
    shown_ms=$(now_ms)
    echo "after the failed exchange, the plain zone's reply came $((shown_ms - picked_ms)) ms" \
        "after the switch-on"
    # As below: the next refresh asks; held by the NTS server's floor, 10 s more.
    [ $((shown_ms - picked_ms)) -le 2500 ] || {
        echo "the failed exchange held the pool's zone back" >&2
        grep -a -v XDG_RUNTIME_DIR "$WORK/first.log" >&2
        exit 1
    }
    stop_process_tree "$APP"
    unset 'HARNESS_PIDS[-1]'

    # Again from nothing: while the server drips, another zone is picked.
    rm -rf "$XDG_STATE_HOME"
    run_window "$WORK/second.log"
    pick_zone End
    sleep 0.5
    switch_on
    wait_until 30 "the second key exchange begun" \
        eval '[ "$(grep -c connection "$WORK/hostile.log")" -ge 2 ]'
    # The zone box is locked while the clock is on: off, the plain zone, on.
    # Keys after the click, not clicks on a list that may not be open yet: a
    # busy machine handles them in order however late. All of it comes early
    # in the exchange's 4 s, so that a query held by it would wait 3 s more.
    switch_on
    xdotool key Tab Home shift+Tab
    sleep 0.5
    picked_ms=$(now_ms)
    xdotool key space
    wait_until 30 "the plain zone's time" file_has_line "$WORK/second.log" \
        "hint: 127\.0\.0\.1 \(127\.0\.0\.1\), stratum" ||
        { grep -a -v XDG_RUNTIME_DIR "$WORK/second.log" >&2; cat "$WORK/hostile.log" >&2; exit 1; }
    shown_ms=$(now_ms)
    echo "the plain zone's reply came $((shown_ms - picked_ms)) ms after the switch-on"
    # Measured: 0.9 s on an idle machine (the next refresh asks), 1.7 s on a
    # busy one; held by the exchange, 3 s more.
    [ $((shown_ms - picked_ms)) -le 2500 ] || {
        echo "the dripping exchange held the other zone back" >&2
        grep -a -v XDG_RUNTIME_DIR "$WORK/second.log" >&2
        cat "$WORK/hostile.log" >&2
        exit 1
    }
    ;;
broken-auth)
    start_nts_server "$RELAY_ADDRESS"
    "$relay" --listen "$RELAY_ADDRESS" --port 123 --upstream 123 --log "$WORK/relay.log" \
        --flip-byte -1 2>>"$WORK/relay.err" &
    harness_track $!
    wait_until 30 "the relay listening" udp_port_bound 123 "$RELAY_ADDRESS"
    run_window "$WORK/app.log"
    pick_zone End
    sleep 0.5
    switch_on
    wait_until 120 "the hint of replies that failed authentication" file_has_line "$WORK/app.log" \
        "hint: [0-9]+ repl(y|ies) from $NTS_TEST_NAME \(127\.0\.0\.2\) failed authentication" ||
        { grep -a -v XDG_RUNTIME_DIR "$WORK/app.log" >&2; exit 1; }
    grep -a -m1 'hint:' "$WORK/app.log"
    ;;
*)
    echo "usage: $0 drip|broken-auth PROGRAM READOUT_READER SNTP_PROBE NTP_PORT RELAY" >&2
    exit 2
    ;;
esac
echo "NTS window against a hostile server: $case_name passed"
