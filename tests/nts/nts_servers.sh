#!/usr/bin/env bash
# The NTS client against every NTS server this machine can run, and against
# hostile ones of the test's own, on loopback inside network and mount
# namespaces of the test's own, with a test CA the client trusts through
# SSL_CERT_FILE. No server may set the clock: chronyd runs with -x, ntpsec
# without CAP_SYS_TIME; each is ended by its PID.
#
#   nts_servers.sh CASE PROBE RELAY
#
#   servers     chronyd, then ntpsec (from the machine's cache, where
#               tools/ntpsec-server.sh put it; left out, in one line, where it
#               is not there): authenticated time from each,
#               and a table of queries, key exchanges, cookies used and refilled
#   drip        a key exchange server that sends a byte a second: the query
#               ends at the deadline and says so
#   unresolved  a key exchange that names an NTP server no one can look up: the
#               error names both hosts, and the next query exchanges keys again
#   silent      a server that takes the connection and never speaks TLS
#   named-silent
#               a key exchange that names an NTP server that never answers:
#               after two lost queries a new key exchange, which names the
#               same server; that is said in words, and the next key exchange
#               waits for four lost queries more
#   eyeballs    the name's first address black-holed: the time comes within a
#               second of what it takes with only the live address
#   forged-nak  through the relay, a forged NAK ahead of every genuine reply:
#               the genuine reply is taken, and the keys stay
#   restart     chronyd, then ntpsec, restarted with new keys between two
#               queries: chronyd refuses the old cookies with a NAK, ntpsec
#               drops them without a word; authenticated time again after at
#               most two lost queries, with one new key exchange
set -euo pipefail

readonly SKIP=77
readonly RELAY_ADDRESS=127.0.0.2
# A documentation address, routed to a device that swallows all it is given.
readonly BLACK_HOLE=2001:db8::2

case_name=${1:?case}
probe=${2:?probe}
relay=${3:-none}
here=$(cd "$(dirname "$0")" && pwd)

command -v chronyd >/dev/null || { echo "chronyd is not installed"; exit $SKIP; }
command -v openssl >/dev/null || { echo "openssl is not installed"; exit $SKIP; }

# shellcheck source=../support/harness.sh
. "$here/../support/harness.sh"
# shellcheck source=../support/nts_server.sh
. "$here/../support/nts_server.sh"
readonly NAME=$NTS_TEST_NAME

enter_own_namespaces -n -m -- "$@"
require_loopback_only
harness_begin nts-servers

field() { sed -n "s/.*$1=\([^ ]*\).*/\1/p" <<<"$2"; }
run_probe() { SSL_CERT_FILE="$WORK/ca.pem" "$probe" "$NAME" "$NTS_KE_PORT" "$@"; }
probe_succeeds() { run_probe >/dev/null 2>&1; }

start_hostile() {
    "$here/hostile_ke_server.py" --mode "$1" --port "$NTS_KE_PORT" --cert "$WORK/server.crt" \
        --key "$WORK/server.key" --log "$WORK/hostile.log" 2>>"$WORK/hostile.err" &
    harness_track $!
    wait_until 30 "the hostile server listening" ke_listening
}

# expect_error OUT WORDS: every query of OUT ended in an error that says WORDS.
expect_error() {
    local line
    while read -r line; do
        grep -qF "error=$2" <<<"$line" || { echo "not the error expected ($2): $line"; return 1; }
    done <<<"$1"
}

# table_row SERVER: ten queries of the server, each authenticated and each
# refilling the cookie it spent, on one key exchange; one row of the table.
table_row() {
    local out line
    out=$(run_probe 10) || { echo "$out"; return 1; }
    while read -r line; do
        [ "$(field usable "$line")" = 1 ] && [ "$(field authenticated "$line")" = 1 ] ||
            { echo "$1: not an authenticated sample: $line"; return 1; }
        [ "$(field key_exchanges "$line")" = 1 ] && [ "$(field cookies "$line")" = 8 ] ||
            { echo "$1: cookies not refilled on one key exchange: $line"; return 1; }
    done <<<"$out"
    printf '%-8s %7s %13s %12s %16s\n' "$1" 10 1 10 10
}

# A probe whose queries go one at a time, each when step asks for it.
start_stepped_probe() {
    mkfifo "$WORK/steps"
    QUORVEL_PROBE_STEPPED=1 SSL_CERT_FILE="$WORK/ca.pem" "$probe" "$NAME" "$NTS_KE_PORT" "$1" \
        <"$WORK/steps" >"$WORK/probe.out" 2>&1 &
    harness_track $!
    exec 3>"$WORK/steps"
}
results() { grep -c '^query=' "$WORK/probe.out" || true; }
results_past() { [ "$(results)" -gt "$1" ]; }
step() {
    local before
    before=$(results)
    echo >&3
    wait_until 30 "query $((before + 1)) of the probe" results_past "$before"
}

# check_restart SERVER: of the probe's lines, the first two authenticated on
# one key exchange, then at most two lost, then authenticated to the end on
# one key exchange more.
check_restart() {
    local line n=0 lost=0 after=0 last=""
    while read -r line; do
        n=$((n + 1))
        last=$line
        if [ "$n" -le 2 ]; then
            [ "$(field authenticated "$line")" = 1 ] ||
                { echo "$1: no time before the restart: $line"; return 1; }
        elif [ "$(field authenticated "$line")" = 1 ]; then
            after=$((after + 1))
        elif [ "$after" -eq 0 ]; then
            lost=$((lost + 1))
        else
            echo "$1: time lost again after it came back: $line"
            return 1
        fi
    done < <(grep '^query=' "$WORK/probe.out")
    echo "$1: $lost lost quer$([ "$lost" = 1 ] && echo y || echo ies) after new keys, then $after authenticated, $(field key_exchanges "$last") key exchanges"
    [ "$lost" -le 2 ] && [ "$after" -ge 2 ] && [ "$(field key_exchanges "$last")" = 2 ] ||
        { cat "$WORK/probe.out"; return 1; }
}

make_ca ca
make_server_cert "$NAME"
use_own_hosts "$NAME" "$NTS_TEST_OTHER_NAME"

case "$case_name" in
servers)
    printf '%-8s %7s %13s %12s %16s\n' server queries key-exchanges cookies-used cookies-refilled
    start_nts_server
    wait_until 60 "an authenticated reply from chronyd" probe_succeeds
    table_row chronyd
    stop_process_tree "${HARNESS_PIDS[-1]}"
    unset 'HARNESS_PIDS[-1]'
    if ntpd=$(ntpsec_ntpd); then
        start_ntpsec_server "$ntpd"
        wait_until 60 "an authenticated reply from ntpsec" probe_succeeds ||
            { run_probe || true; cat "$WORK/ntpsec/ntpd.log"; exit 1; }
        table_row ntpsec
    fi
    ;;
drip)
    start_hostile drip
    out=$(run_probe) || true
    echo "$out"
    expect_error "$out" "NTS key exchange with $NAME failed: no complete answer within 4 s"
    elapsed=$(field elapsed_ms "$out")
    # The deadline, and what a busy machine adds to ending at it.
    [ "$elapsed" -ge 3900 ] && [ "$elapsed" -le 5500 ] ||
        { echo "the exchange took $elapsed ms, not its deadline of 4000 ms"; exit 1; }
    ;;
unresolved)
    start_hostile unresolved
    out=$(run_probe 2) || true
    echo "$out"
    expect_error "$out" \
        "the NTP server nowhere.quorvel.test named by the key exchange of $NAME could not be found"
    [ "$(grep -c connection "$WORK/hostile.log")" = 2 ] ||
        { echo "the second query did not exchange keys again"; cat "$WORK/hostile.log"; exit 1; }
    ;;
silent)
    start_hostile silent
    out=$(run_probe) || true
    echo "$out"
    expect_error "$out" "NTS key exchange with $NAME failed: no complete answer within 4 s (during the TLS handshake)"
    [ "$(field elapsed_ms "$out")" -le 5500 ] || { echo "past the deadline"; exit 1; }
    ;;
named-silent)
    start_hostile named-silent
    out=$(run_probe 6) || true
    echo "$out"
    grep -qF "note: no reply that verified to 2 queries in a row from the NTP server $NTS_TEST_OTHER_NAME that $NAME named: the next query makes a new key exchange" <<<"$out" ||
        { echo "the void cookies were not said"; exit 1; }
    grep -qF "note: the NTP server $NTS_TEST_OTHER_NAME that $NAME named does not answer, with new keys either" <<<"$out" ||
        { echo "the silent NTP server was not said"; exit 1; }
    exchanges=$(grep -c connection "$WORK/hostile.log")
    echo "6 queries of a silent NTP server: $exchanges key exchanges"
    [ "$exchanges" = 2 ] || { echo "not two key exchanges"; cat "$WORK/hostile.log"; exit 1; }
    ;;
eyeballs)
    # The NTP server is named by address, so that only the key exchange
    # meets the black hole.
    start_nts_server 127.0.0.1
    wait_until 60 "an authenticated reply from chronyd" probe_succeeds
    best_of() {
        local best=999999 i out ms
        for i in 1 2 3; do
            out=$(run_probe) || { echo "$out" >&2; return 1; }
            ms=$(field elapsed_ms "$out")
            [ "$ms" -lt "$best" ] && best=$ms
        done
        echo "$best"
    }
    live=$(best_of)
    # A tunnel no one reads: what is routed to it is never heard of again.
    ip tuntap add mode tun dev quorvel-hole
    ip link set quorvel-hole up
    ip -6 address add 2001:db8::1/64 dev quorvel-hole nodad
    printf '%s %s\n127.0.0.1 localhost %s\n' "$BLACK_HOLE" "$NAME" "$NAME" >"$WORK/hosts"
    holed=$(best_of)
    echo "first query: $live ms with the live address alone, $holed ms behind a black hole"
    [ "$holed" -le $((live + 1000)) ] ||
        { echo "the black-holed address cost more than a second"; exit 1; }
    ;;
forged-nak)
    [ "$relay" != none ] || { echo "no impairment relay in this build"; exit $SKIP; }
    start_nts_server "$RELAY_ADDRESS"
    "$relay" --listen "$RELAY_ADDRESS" --port 123 --upstream 123 --log "$WORK/relay.log" \
        --forge-nak 2>>"$WORK/relay.err" &
    harness_track $!
    wait_until 30 "the relay listening" udp_port_bound 123 "$RELAY_ADDRESS"
    wait_until 60 "an authenticated reply from chronyd" probe_succeeds
    out=$(run_probe 3)
    echo "$out"
    while read -r line; do
        [ "$(field usable "$line")" = 1 ] && [ "$(field authenticated "$line")" = 1 ] &&
            [ "$(field not_authentic "$line")" -ge 1 ] && [ "$(field key_exchanges "$line")" = 1 ] ||
            { echo "the forged NAK cost the time or the keys: $line"; exit 1; }
    done <<<"$out"
    grep -q "forged   nak" "$WORK/relay.log" || { echo "the relay forged nothing"; exit 1; }
    ;;
restart)
    start_nts_server
    wait_until 60 "an authenticated reply from chronyd" probe_succeeds
    start_stepped_probe 6
    step && step
    # chronyd keeps its keys in its dump folder across a restart: without
    # them it makes new ones, and the cookies it gave are void.
    stop_process_tree "$CHRONYD_PID"
    rm -rf "$WORK/ntsdump"
    start_nts_server
    wait_until 60 "chronyd answering again" probe_succeeds
    for _ in 1 2 3 4; do step; done
    exec 3>&-
    check_restart chronyd
    stop_process_tree "$CHRONYD_PID"
    if ntpd=$(ntpsec_ntpd); then
        rm -f "$WORK/steps" "$WORK/probe.out"
        start_ntpsec_server "$ntpd"
        ntpsec_pid=${HARNESS_PIDS[-1]}
        wait_until 60 "an authenticated reply from ntpsec" probe_succeeds ||
            { run_probe || true; cat "$WORK/ntpsec/ntpd.log"; exit 1; }
        start_stepped_probe 6
        step && step
        # Its cookie key file is what keeps the old cookies good.
        stop_process_tree "$ntpsec_pid"
        rm -f "$WORK/ntpsec/cookies"
        start_ntpsec_server "$ntpd"
        wait_until 60 "ntpsec answering again" probe_succeeds
        for _ in 1 2 3 4; do step; done
        exec 3>&-
        check_restart ntpsec
    fi
    ;;
*)
    echo "usage: $0 servers|drip|unresolved|silent|named-silent|eyeballs|forged-nak|restart PROBE RELAY" >&2
    exit 2
    ;;
esac
echo "NTS servers: $case_name passed"
