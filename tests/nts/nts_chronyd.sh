#!/usr/bin/env bash
# Checks the NTS client against chronyd's NTS server, on loopback inside
# network and mount namespaces of the test's own: a test CA made here signs
# the server's certificate, the client trusts it through SSL_CERT_FILE, and
# the server's test name maps to 127.0.0.1 in a hosts file of our own.
# chronyd never touches the clock (-x) and is ended by its PID.
#
#   nts_chronyd.sh CASE PROBE RELAY
#
#   good            three authenticated queries on one key exchange
#   wrong-name      a certificate for another name: refused, in those words
#   untrusted       a certificate from a CA the client does not trust
#   expired         a certificate whose time is over
#   flipped         through the relay, a reply with one byte flipped (in the
#                   header, in the identifier, in a cookie, in the tag): unused
#   replayed        through the relay, the first reply given again to later
#                   requests with their originate time: unused
#   cookies-run-out through the relay, a lost reply made up by the next one's
#                   cookies; two lost in a row void the cookies, and the next
#                   query makes a new key exchange and is used
set -euo pipefail

readonly SKIP=77
# The relay stands at another loopback address on the NTP port; chronyd
# names it to its clients as their NTP server.
readonly RELAY_ADDRESS=127.0.0.2

case_name=${1:?case}
probe=${2:?probe}
relay=${3:-none}

command -v chronyd >/dev/null || { echo "chronyd is not installed"; exit $SKIP; }
command -v openssl >/dev/null || { echo "openssl is not installed"; exit $SKIP; }

# shellcheck source=../support/harness.sh
. "$(cd "$(dirname "$0")" && pwd)/../support/harness.sh"
# shellcheck source=../support/nts_server.sh
. "$(cd "$(dirname "$0")" && pwd)/../support/nts_server.sh"
readonly NAME=$NTS_TEST_NAME

enter_own_namespaces -n -m -- "$@"
require_loopback_only
harness_begin nts-chronyd

start_relay() {
    "$relay" --listen "$RELAY_ADDRESS" --port 123 --upstream 123 --log "$WORK/relay.log" "$@" \
        2>>"$WORK/relay.err" &
    harness_track $!
    wait_until 30 "the relay listening" udp_port_bound 123 "$RELAY_ADDRESS"
}

stop_relay() {
    stop_process_tree "${HARNESS_PIDS[-1]}"
    unset 'HARNESS_PIDS[-1]'
}

field() { sed -n "s/.*$1=\([^ ]*\).*/\1/p" <<<"$2"; }

probe_succeeds() {
    SSL_CERT_FILE="$WORK/ca.pem" "$probe" "$NAME" "$NTS_KE_PORT" >/dev/null 2>&1
}

# chronyd answers as a server only once its local reference is in use.
wait_until_serving() {
    wait_until 60 "an authenticated reply from chronyd" probe_succeeds || {
        SSL_CERT_FILE="$WORK/ca.pem" "$probe" "$NAME" "$NTS_KE_PORT" || true
        cat "$WORK/chrony.log"
        return 1
    }
}

# expect_refusal WORDS: the probe fails with an error that says WORDS, and
# gives no time.
expect_refusal() {
    local out status=0
    out=$(SSL_CERT_FILE="${TRUST:-$WORK/ca.pem}" "$probe" "$NAME" "$NTS_KE_PORT") || status=$?
    echo "$out"
    [ "$status" -eq 2 ] || { echo "the probe ended with $status, not with an error"; return 1; }
    grep -q "usable=1" <<<"$out" && { echo "a time was taken"; return 1; }
    grep -qF "NTS key exchange with $NAME failed: $1" <<<"$out" ||
        { echo "the error does not say: $1"; return 1; }
}

# expect_unused OUT: each line of OUT is a query that took nothing and saw
# a reply that did not verify.
expect_unused() {
    local line
    while read -r line; do
        [ "$(field usable "$line")" = 0 ] && [ "$(field authenticated "$line")" = 0 ] ||
            { echo "a forged reply was used: $line"; return 1; }
        [ "$(field not_authentic "$line")" -ge 1 ] ||
            { echo "no reply was refused as not authentic: $line"; return 1; }
    done <<<"$1"
}

make_ca ca
use_own_hosts "$NAME" "$NTS_TEST_OTHER_NAME"

case "$case_name" in
good)
    make_server_cert "$NAME"
    start_nts_server
    wait_until_serving
    out=$(SSL_CERT_FILE="$WORK/ca.pem" "$probe" "$NAME" "$NTS_KE_PORT" 3)
    echo "$out"
    while read -r line; do
        [ "$(field usable "$line")" = 1 ] && [ "$(field authenticated "$line")" = 1 ] ||
            { echo "not an authenticated sample: $line"; exit 1; }
        # One exchange serves every query: each reply brings its cookie back.
        [ "$(field key_exchanges "$line")" = 1 ] && [ "$(field cookies "$line")" = 8 ] ||
            { echo "cookies were not renewed: $line"; exit 1; }
        # The server is this machine's clock: the offset lies within half the round trip.
        awk -v a="$(field adjustment_s "$line")" -v d="$(field delay_s "$line")" \
            'BEGIN { if (a < 0) a = -a; exit !(a <= d / 2 + 0.000002) }' ||
            { echo "offset beyond half the round trip: $line"; exit 1; }
    done <<<"$out"
    ;;
wrong-name)
    make_server_cert "$NTS_TEST_OTHER_NAME"
    start_nts_server
    expect_refusal "the certificate of $NAME is made out to another name"
    ;;
untrusted)
    make_server_cert "$NAME"
    make_ca other-ca
    start_nts_server
    TRUST="$WORK/other-ca.pem" expect_refusal \
        "the certificate of $NAME is not signed by an authority this system trusts"
    ;;
expired)
    make_server_cert "$NAME" expired
    start_nts_server
    expect_refusal "the certificate of $NAME has expired"
    ;;
flipped | replayed | cookies-run-out)
    [ "$relay" != none ] || { echo "no impairment relay in this build"; exit $SKIP; }
    make_server_cert "$NAME"
    start_nts_server "$RELAY_ADDRESS"
    # Through a relay that changes nothing, every reply is used: what the
    # relay then changes is what is refused.
    start_relay
    wait_until_serving
    stop_relay
    case "$case_name" in
    flipped)
        # In the header (the transmit time, covered as associated data), in
        # the identifier's field header and body, in the authenticator's
        # nonce, and the last byte of its ciphertext.
        for offset in 40 48 60 96 -1; do
            start_relay --flip-byte "$offset"
            out=$(SSL_CERT_FILE="$WORK/ca.pem" "$probe" "$NAME" "$NTS_KE_PORT") || true
            echo "flipped byte $offset: $out"
            expect_unused "$out"
            stop_relay
        done
        ;;
    replayed)
        start_relay --replay-first
        out=$(SSL_CERT_FILE="$WORK/ca.pem" "$probe" "$NAME" "$NTS_KE_PORT" 3) || true
        echo "$out"
        [ "$(field usable "$(head -n 1 <<<"$out")")" = 1 ] ||
            { echo "the first reply was not used"; exit 1; }
        expect_unused "$(tail -n +2 <<<"$out")"
        ;;
    cookies-run-out)
        # A reply after a lost one brings back every cookie spent: the
        # request's placeholders ask for them.
        start_relay --drop-first 1
        out=$(SSL_CERT_FILE="$WORK/ca.pem" "$probe" "$NAME" "$NTS_KE_PORT" 2) || true
        echo "$out"
        line=$(sed -n 2p <<<"$out")
        [ "$(field usable "$line")" = 1 ] && [ "$(field cookies "$line")" = 8 ] &&
            [ "$(field key_exchanges "$line")" = 1 ] ||
            { echo "the cookie of a lost reply was not made up: $line"; exit 1; }
        stop_relay
        # Two lost in a row: the cookies are taken to be void, and the third
        # query makes a new key exchange rather than spend the rest.
        start_relay --drop-first 2
        out=$(SSL_CERT_FILE="$WORK/ca.pem" "$probe" "$NAME" "$NTS_KE_PORT" 3) || true
        echo "$out"
        for query in 1 2; do
            line=$(sed -n "${query}p" <<<"$out")
            [ "$(field usable "$line")" = 0 ] && [ "$(field key_exchanges "$line")" = 1 ] ||
                { echo "query $query: $line"; exit 1; }
        done
        grep -qF "note: no reply that verified to 2 queries in a row" <<<"$(sed -n 2p <<<"$out")" ||
            { echo "the void cookies were not said"; exit 1; }
        line=$(sed -n 3p <<<"$out")
        [ "$(field key_exchanges "$line")" = 2 ] && [ "$(field usable "$line")" = 1 ] &&
            [ "$(field authenticated "$line")" = 1 ] ||
            { echo "no new key exchange after two lost replies: $line"; exit 1; }
        ;;
    esac
    ;;
*)
    echo "usage: $0 good|wrong-name|untrusted|expired|flipped|replayed|cookies-run-out PROBE RELAY" >&2
    exit 2
    ;;
esac
echo "NTS against chronyd: $case_name passed"
