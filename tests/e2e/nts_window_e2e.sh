#!/usr/bin/env bash
# The real window against chronyd's NTS server on loopback, inside network
# and mount namespaces of the test's own: the last NTS server of the zone
# list (this test build's name for it maps to 127.0.0.1, its certificate
# comes from a test CA that the program trusts through SSL_CERT_FILE) is
# picked, the clock switched on by a real click; the readout shows the
# server's time and the hint says the reply was authenticated. Started again
# trusting another CA only, the same server gives no time and the hint says
# why. Until the NTS server is chosen and asked, the window maps neither its
# NTS module nor the TLS and cipher libraries that come with it.
# Usage: nts_window_e2e.sh PROGRAM READOUT_READER NTS_PROBE
set -euo pipefail
program=$1 reader=$2 probe=$3
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../support/harness.sh
. "$here/../support/harness.sh"
# shellcheck source=../support/nts_server.sh
. "$here/../support/nts_server.sh"

enter_own_namespaces -n -m -- "$@"
require_loopback_only
harness_begin nts-window

make_ca ca
make_ca other-ca
make_server_cert "$NTS_TEST_NAME"
# The test build's other NTS servers resolve too, and are never asked.
use_own_hosts "$NTS_TEST_NAME" nts-0.quorvel.test nts-1.quorvel.test nts-2.quorvel.test
start_nts_server
# chronyd answers as a server only once its local reference is in use.
wait_until 60 "an authenticated reply from chronyd" \
    env SSL_CERT_FILE="$WORK/ca.pem" "$probe" "$NTS_TEST_NAME" "$NTS_KE_PORT"

start_virtual_display

# One picture of the window: the internet readout, rzldsply6 at (5, 366), in INTERNET.
take_shot() {
    import -window "$WINDOW" "$WORK/shot.png"
    INTERNET=$("$reader" "$WORK/shot.png" 5 366)
    SHOT_END=$(date +%s)
}
seconds_of() { date -d "$(echo "$1" | sed -E 's#^([0-9]+)/([0-9]+)/([0-9]+) #20\3-\1-\2 #')" +%s; }

# What of NTS the process maps: the module and the libraries it needs.
nts_libraries() {
    { grep -Eo '[^ /]*(quorvel-nts\.so|libssl\.so|libcrypto\.so|libnettle\.so)[^ ]*$' "/proc/$1/maps" ||
        true; } | sort -u | tr '\n' ' '
}

# run_window TRUSTED_CA LOG: the program trusting that CA alone, its last
# zone (the NTS server) picked and the clock switched on.
run_window() {
    SSL_CERT_FILE=$1 LC_ALL=C QT_LOGGING_RULES=quorvel.internetclock.debug=true \
        "$program" 2>"$2" &
    APP=$!
    harness_track "$APP"
    wait_for_window 120 "$APP"
    local before
    before=$(nts_libraries "$APP")
    [ -z "$before" ] || { echo "with no NTS server chosen the window maps: $before" >&2; exit 1; }
    # The zone box at (4, 4) of the panel at (5, 306): its list opens, the
    # last entry is taken; then the internet clock is switched on.
    xdotool mousemove --window "$WINDOW" 60 320 click 1
    sleep 0.5
    xdotool key End Return
    sleep 0.5
    clicked=$(date +%s)
    click_internet_clock_switch
}

stop_window() {
    stop_process_tree "$APP"
    unset 'HARNESS_PIDS[-1]'
}

run_window "$WORK/ca.pem" "$WORK/app.log"
wait_until 120 "the hint of an authenticated reply" file_has_line "$WORK/app.log" \
    "hint: $NTS_TEST_NAME \(127\.0\.0\.1\), stratum 8, round trip [0-9]+ ms, .*, authenticated \(NTS\), certificate of $NTS_TEST_NAME verified; asked "
grep -a -m1 'hint:' "$WORK/app.log"
after=$(nts_libraries "$APP")
echo "mapped once the NTS server was asked: $after"
for library in quorvel-nts.so libssl.so libcrypto.so libnettle.so; do
    [[ $after == *"$library"* ]] || { echo "the window that asked NTS does not map $library" >&2; exit 1; }
done
internet_shown() { take_shot; [ -n "$INTERNET" ]; }
wait_until 60 "the internet time" internet_shown
echo "internet readout: $INTERNET"
# chronyd serves this machine's clock: the time shown lies between the click and the picture.
shown_s=$(seconds_of "$INTERNET")
[ "$shown_s" -ge "$clicked" ] && [ "$shown_s" -le "$SHOT_END" ] ||
    { echo "the readout shows $shown_s, outside $clicked..$SHOT_END" >&2; exit 1; }
stop_window

# The program keeps what it learnt of a server in its state file; this run
# must ask afresh, as one that never met it.
rm -rf "$XDG_STATE_HOME"
run_window "$WORK/other-ca.pem" "$WORK/untrusted.log"
wait_until 120 "the hint of a refused certificate" file_has_line "$WORK/untrusted.log" \
    "hint: $NTS_TEST_NAME: NTS key exchange with $NTS_TEST_NAME failed: the certificate of $NTS_TEST_NAME is not signed by an authority this system trusts; asked " ||
    { grep -a -v XDG_RUNTIME_DIR "$WORK/untrusted.log" >&2; exit 1; }
grep -a -m1 'hint:' "$WORK/untrusted.log"
take_shot
# No time to show: the readout stays empty or shows the date of no reply.
case "$INTERNET" in
"" | 12/30/99*) ;;
*) echo "a time is shown from a server whose certificate was refused: $INTERNET" >&2; exit 1 ;;
esac
echo "NTS in the window passed"
