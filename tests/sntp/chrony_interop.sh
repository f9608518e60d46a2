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
# Our resolution: the probe's four timestamps are date-time values to the
# millisecond, each cut down to it: T1 and T4 as the local clock is read
# (T1 may lose one more in its round trip through the NTP format), T2 and T3
# as the reply's are decoded. With e1..e4 >= 0 what each lost, the offset the
# probe reports, less half the round trip it reports, is the true one's less
# the true half round trip plus (e4 - e3); the offset plus half the round trip
# is the true sum plus (e1 - e2). The true values lie within +-d/2 of zero,
# so |offset| <= delay/2 + 1 ms with the figures the probe itself reports:
# the stamps' losses move offset and round trip together, and only one
# stamp's millisecond is left over on either side. A few microseconds more
# cover the double arithmetic on date-time values and the printing to 1 us.
# The round trip itself lies within [d - 2 ms, d + 3 ms], and d within the
# span the probe measured around the whole query.
set -euo pipefail

readonly SKIP=77
readonly OUR_RESOLUTION_S=0.001005
# ntpdig's stamps are of the NTP format's own fine grain, printed to 1 us:
# its offset and the round trip worked out from its printed stamps are each
# within a few microseconds of its own.
readonly NTPDIG_RESOLUTION_S=0.000005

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

check_probe() {
    local out=$1 adjustment delay elapsed
    adjustment=$(field adjustment_s "$out")
    delay=$(field delay_s "$out")
    elapsed=$(field elapsed_s "$out")
    holds "abs(a) <= d / 2 + r" a="$adjustment" d="$delay" r="$OUR_RESOLUTION_S" ||
        { echo "offset to a server on this machine is $adjustment s, over a round trip of" \
              "$delay s: more than half of it plus $OUR_RESOLUTION_S s"; return 1; }
    holds "d >= -2 * r && d <= e + 3 * r" d="$delay" e="$elapsed" r="$OUR_RESOLUTION_S" ||
        { echo "round trip of $delay s in a query that took $elapsed s"; return 1; }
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
    bound=$(awk -v a="$our_delay" -v b="$their_delay" -v r="$OUR_RESOLUTION_S" \
        -v s="$NTPDIG_RESOLUTION_S" 'BEGIN { printf "%.6f", a / 2 + b / 2 + r + s }')
    holds "g <= b" g="$gap" b="$bound" ||
        { echo "offsets differ by $gap s, more than the half round trips allow ($bound s)"; exit 1; }

    # Both took the server's transmit time between the first query's start
    # and the second's end; ours is cut to the millisecond. ntpdig's is its
    # t3 stamp: the "time" of its JSON is no moment of the exchange.
    local our_time their_time span
    our_time=$(field datetime_unix_s "$ours")
    their_time=$t3
    span=$(awk -v a="$began" -v b="$ended" 'BEGIN { printf "%.6f", b - a }')
    holds "abs(a - b) <= s + r" a="$our_time" b="$their_time" s="$span" r="$OUR_RESOLUTION_S" ||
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
