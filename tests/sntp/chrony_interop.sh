#!/usr/bin/env bash
# Checks the SNTP client against a real server: a chronyd of our own that
# never touches the clock (-x), on loopback only, ended by its PID whatever
# happens.
#
#   chrony_interop.sh plain  PROBE   chronyd on a free port of 127.0.0.1
#   chrony_interop.sh ntpdig PROBE   chronyd on port 123 inside a network
#                                    namespace of our own (ntpdig has no port
#                                    option), compared with what ntpdig says
#
# Every bound follows from what the exchange itself measured. chronyd serves
# this machine's own clock, so the true offset is zero, and an offset measured
# over a round trip d can only be known to within d/2: the request's and the
# reply's share of d cannot be told apart.
#
# Our resolution: the probe's four timestamps are date-time values as fine as
# the system clock and the value allow (its stamp_step_s, under a microsecond
# today), T1 and T4 as the clock is read, T2 and T3 as the reply's are
# decoded, each within half a step of the moment. The round trip and twice the
# offset each sum two differences of stamps, so each is within two steps of
# the true one: |offset| <= d/2 + 2 steps, and the round trip lies within two
# steps of one that fits in the span the probe measured around the whole
# query. With d itself bounded by that span, |offset| <= span/2 + 2 steps too,
# which a stamp biased by a cut millisecond breaks.
set -euo pipefail

readonly SKIP=77
# Queries in the run whose mean offset is checked.
readonly MANY_QUERIES=100
# ntpdig's stamps are of the NTP format's own fine grain, printed to 1 us:
# its offset and the round trip worked out from its printed stamps are each
# within a few microseconds of its own.
readonly NTPDIG_RESOLUTION_S=0.000005
# Our server time is printed to the microsecond, ntpdig's t3 likewise.
readonly PRINTED_TIMES_RESOLUTION_S=0.000002

mode=${1:?mode}
probe=${2:?probe}

command -v chronyd >/dev/null || { echo "chronyd is not installed"; exit $SKIP; }

# shellcheck source=../support/harness.sh
. "$(cd "$(dirname "$0")" && pwd)/../support/harness.sh"

field() { sed -n "s/.*$1=\([^ ]*\).*/\1/p" <<<"$2"; }
# holds CONDITION NAME=VALUE...: the awk CONDITION over the values named.
holds() {
    local condition=$1 assignments=()
    shift
    for pair in "$@"; do assignments+=(-v "$pair"); done
    awk "${assignments[@]}" "function abs(x) { return x < 0 ? -x : x } BEGIN { exit !($condition) }"
}

# Each line of the probe's output against the bounds above; r is two steps
# of the stamps and a nanosecond of printing.
check_probe() {
    local out=$1 line adjustment delay elapsed r
    while read -r line; do
        adjustment=$(field adjustment_s "$line")
        delay=$(field delay_s "$line")
        elapsed=$(field elapsed_s "$line")
        r=$(awk -v s="$(field stamp_step_s "$line")" 'BEGIN { printf "%.9f", 2 * s + 1e-9 }')
        holds "abs(a) <= d / 2 + r" a="$adjustment" d="$delay" r="$r" ||
            { echo "offset to a server on this machine is $adjustment s, over a round trip of" \
                  "$delay s: more than half of it plus $r s"; return 1; }
        holds "abs(a) <= e / 2 + r" a="$adjustment" e="$elapsed" r="$r" ||
            { echo "offset to a server on this machine is $adjustment s in a query that took" \
                  "$elapsed s: more than half of it plus $r s"; return 1; }
        holds "d >= -r && d <= e + r" d="$delay" e="$elapsed" r="$r" ||
            { echo "round trip of $delay s in a query that took $elapsed s (resolution $r s)"
              return 1; }
    done <<<"$out"
}

# The mean offset of many queries: each lies within half its query's span of
# zero, so the mean lies within half the mean span. On an idle machine that is
# a few tens of microseconds; a busy one stretches the spans, and the bound
# with them.
check_mean_offset() {
    local out=$1 summary
    summary=$(awk '{ for (i = 1; i <= NF; i++) { split($i, kv, "="); v[kv[1]] = kv[2] }
                     a += v["adjustment_s"]; e += v["elapsed_s"]; d += v["delay_s"]
                     x = v["delay_s"] - v["elapsed_s"]; if (n == 0 || x > mx) mx = x
                     if (2 * v["stamp_step_s"] > r) r = 2 * v["stamp_step_s"]; n++ }
                   END { printf "n=%d mean_offset_s=%.9f mean_delay_s=%.9f mean_elapsed_s=%.9f " \
                                "max_round_trip_excess_s=%.9f resolution_s=%.9f\n",
                                n, a / n, d / n, e / n, mx, r + 1e-9 }' <<<"$out")
    echo "$summary"
    [ "$(field n "$summary")" -eq "$MANY_QUERIES" ] ||
        { echo "the probe gave $(field n "$summary") results for $MANY_QUERIES queries"; return 1; }
    holds "abs(a) <= e / 2 + r" a="$(field mean_offset_s "$summary")" \
        e="$(field mean_elapsed_s "$summary")" r="$(field resolution_s "$summary")" ||
        { echo "mean offset over $MANY_QUERIES queries is beyond half their mean span"; return 1; }
}

run_plain() {
    start_time_server_on_free_port || exit 1
    local port=$TIME_SERVER_PORT
    echo "chronyd $TIME_SERVER_PID on 127.0.0.1:$port"
    wait_for_time_server "$probe" "$port"
    local out
    for _ in 1 2 3; do
        out=$(timeout 60 "$probe" 127.0.0.1 "$port") || { echo "no usable reply: $out"; exit 1; }
        echo "$out"
        check_probe "$out"
    done
    # One client, one socket, many queries in a row: a bias of the stamps
    # shows in the mean, where the spread of single queries averages out.
    out=$(timeout 60 "$probe" 127.0.0.1 "$port" "$MANY_QUERIES") ||
        { echo "a query of $MANY_QUERIES got no usable reply:"; echo "$out"; exit 1; }
    check_probe "$out"
    check_mean_offset "$out"
}

# ntpdig's stamp N (t1..t4) from its debug lines, seconds since 1970.
# Its hexadecimal lines come first; the decimal ones are told by their width.
ntpdig_stamp() { grep -Eo "t$1: [0-9]{9,}\.[0-9]+" <<<"$2" | head -n 1 | cut -d' ' -f2; }

run_ntpdig_inside() {
    command -v ntpdig >/dev/null || { echo "ntpdig is not installed"; exit $SKIP; }
    ip link set lo up
    start_time_server 123 || exit 1
    echo "chronyd $TIME_SERVER_PID on 127.0.0.1:123 in a namespace of its own"
    wait_for_time_server "$probe" 123
    # ntpdig only reports here: without -s or -S it sets nothing. Its JSON
    # carries no round trip; its debug lines, printed before it, give the four
    # stamps it took.
    local ours theirs debug began ended
    began=$(date +%s.%N)
    ours=$(timeout 60 "$probe" 127.0.0.1 123) || { echo "no usable reply: $ours"; exit 1; }
    debug=$(timeout 60 ntpdig -j -d -t 10 127.0.0.1)
    ended=$(date +%s.%N)
    theirs=$(grep '^{' <<<"$debug" | tail -n 1)
    echo "ours:   $ours"
    echo "ntpdig: $theirs"
    check_probe "$ours"

    local t1 t2 t3 t4 their_delay their_offset our_offset our_delay
    t1=$(ntpdig_stamp 1 "$debug") t2=$(ntpdig_stamp 2 "$debug")
    t3=$(ntpdig_stamp 3 "$debug") t4=$(ntpdig_stamp 4 "$debug")
    [ -n "$t1" ] && [ -n "$t2" ] && [ -n "$t3" ] && [ -n "$t4" ] ||
        { echo "ntpdig gave no timestamps:"; echo "$debug"; exit 1; }
    their_delay=$(awk -v a="$t1" -v b="$t2" -v c="$t3" -v d="$t4" \
        'BEGIN { printf "%.6f", (d - a) - (c - b) }')
    their_offset=$(sed -n 's/.*"offset":\([-0-9.e+]*\).*/\1/p' <<<"$theirs")
    [ -n "$their_offset" ] || { echo "ntpdig gave no offset"; exit 1; }
    our_offset=$(field adjustment_s "$ours")
    our_delay=$(field delay_s "$ours")
    echo "ntpdig's round trip: $their_delay s"
    # Each offset lies within its own half round trip of the true one.
    local gap bound
    gap=$(awk -v a="$our_offset" -v b="$their_offset" 'BEGIN { d = a - b; print d < 0 ? -d : d }')
    bound=$(awk -v a="$our_delay" -v b="$their_delay" -v r="$(field stamp_step_s "$ours")" \
        -v s="$NTPDIG_RESOLUTION_S" 'BEGIN { printf "%.6f", a / 2 + b / 2 + 2 * r + s }')
    holds "g <= b" g="$gap" b="$bound" ||
        { echo "offsets differ by $gap s, more than the half round trips allow ($bound s)"; exit 1; }

    # Both took the server's transmit time between the first query's start
    # and the second's end; ours is printed to the microsecond. ntpdig's is
    # its t3 stamp: the "time" of its JSON is no moment of the exchange.
    local our_time their_time span
    our_time=$(field datetime_unix_s "$ours")
    their_time=$t3
    span=$(awk -v a="$began" -v b="$ended" 'BEGIN { printf "%.6f", b - a }')
    holds "abs(a - b) <= s + r" a="$our_time" b="$their_time" s="$span" \
        r="$PRINTED_TIMES_RESOLUTION_S" ||
        { echo "server times differ: $our_time and $their_time, queried within $span s"; exit 1; }
}

case "$mode" in
plain | ntpdig-inside)
    harness_begin chrony-interop
    if [ "$mode" = plain ]; then run_plain; else run_ntpdig_inside; fi
    echo "interop with chronyd passed"
    ;;
ntpdig)
    unshare -n true 2>/dev/null || { echo "cannot make a network namespace here"; exit $SKIP; }
    exec unshare -n "$0" ntpdig-inside "$probe"
    ;;
*)
    echo "usage: $0 plain|ntpdig PROBE" >&2
    exit 2
    ;;
esac
