#!/usr/bin/env bash
# The Windows program, quorvel.exe as it ships, under wine against chronyd's
# NTS server on loopback: in network and mount namespaces of the test's own,
# the last NTS server of its zone list maps to 127.0.0.1 and chronyd serves
# a certificate for that name from a test CA, which the program trusts
# through SSL_CERT_FILE. Picked and switched on by real clicks, the internet
# readout shows chronyd's time, got through Winsock with the static OpenSSL,
# and the hint says the reply was authenticated. Then the same against
# ntpsec's NTS server, from the machine's cache (tools/ntpsec-server.sh);
# where it is not there the test says so and leaves ntpsec out.
# Usage: wine_nts_e2e.sh WINE WINESERVER PROGRAM TEMPLATE_PREFIX READOUT_READER NTS_PROBE NAME
# Runs without CAP_SYS_TIME.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../../support/harness.sh
. "$here/../../support/harness.sh"
# shellcheck source=../../support/wine.sh
. "$here/../../support/wine.sh"
# shellcheck source=../../support/nts_server.sh
. "$here/../../support/nts_server.sh"
drop_clock_right "$@"
enter_own_namespaces -n -m -- "$@"
require_loopback_only
wine=$1 wineserver=$2 program=$3 template=$4 reader=$5 probe=$6 name=$7

harness_begin wine-nts
# The server's public name is this machine here; no name server is asked.
use_own_hosts "$name"
printf 'hosts: files\n' >"$WORK/nsswitch.conf"
mount --bind "$WORK/nsswitch.conf" /etc/nsswitch.conf
make_ca ca
make_server_cert "$name"
start_nts_server
wait_until 60 "an authenticated reply from chronyd" \
    env SSL_CERT_FILE="$WORK/ca.pem" "$probe" "$name" "$NTS_KE_PORT"

start_virtual_display 150 800x600x24
use_wine "$wine" "$wineserver" "$template"
take_shot() {
    import -window "$WINDOW" "$WORK/shot.png"
    INTERNET=$("$reader" "$WORK/shot.png" 5 366)
}
export LANG=en_US.UTF-8 LC_ALL=en_US.UTF-8
# authenticated_time_under_wine LOG SERVER: the program, its NTS server picked
# and switched on, shows that server's authenticated time.
authenticated_time_under_wine() {
    # A Windows path for the program, through wine's drive of the machine's root.
    start_windows_program "$1" "$program" \
        QT_LOGGING_RULES=quorvel.internetclock.debug=true "SSL_CERT_FILE=Z:$WORK/ca.pem"
    wait_for_window 300 "$APP"
    # The zone box at (4, 4) of the panel at (5, 306): its list opens and the
    # last entry is taken; then the internet clock is switched on.
    xdotool mousemove --window "$WINDOW" 60 320 click 1
    sleep 1
    xdotool key End Return
    sleep 1
    click_internet_clock_switch
    wait_until 120 "the hint of an authenticated reply from $2" file_has_line "$1" \
        "hint: $name \(127\.0\.0\.1\), stratum [0-9]+, round trip [0-9]+ ms, .*, authenticated \(NTS\), certificate of $name verified; asked " ||
        { grep -a 'hint:' "$1" >&2 || true; exit 1; }
    grep -a -m1 'hint:' "$1"
    internet_shown() { take_shot; [ -n "$INTERNET" ]; }
    wait_until 60 "the internet time" internet_shown
    echo "internet readout from $2: $INTERNET"
}
authenticated_time_under_wine "$WORK/app.log" chronyd
if ntpd=$(ntpsec_ntpd); then
    stop_process_tree "$APP"
    # The program and chronyd are the last two tracked; the program goes first.
    unset 'HARNESS_PIDS[-1]'
    stop_process_tree "$CHRONYD_PID"
    # What the program learnt of the server is chronyd's, in its folder of
    # the prefix's local application data: ask afresh.
    find "$WINEPREFIX/drive_c/users" -type d -name Quorvel -prune -exec rm -rf {} +
    start_ntpsec_server "$ntpd"
    wait_until 60 "an authenticated reply from ntpsec" \
        env SSL_CERT_FILE="$WORK/ca.pem" "$probe" "$name" "$NTS_KE_PORT"
    authenticated_time_under_wine "$WORK/ntpsec-app.log" ntpsec
fi
echo "NTS under wine passed"
