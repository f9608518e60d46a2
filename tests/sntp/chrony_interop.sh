#!/usr/bin/env bash
# Checks the SNTP client against a real server: a chronyd of our own that
# never touches the clock (-x), on loopback only, ended by the PID in its
# pidfile whatever happens.
#
#   chrony_interop.sh plain  PROBE   chronyd on a free port of 127.0.0.1
#   chrony_interop.sh ntpdig PROBE   chronyd on port 123 inside a network
#                                    namespace of our own (ntpdig has no port
#                                    option), compared with what ntpdig says
set -euo pipefail

readonly SKIP=77
readonly MAX_OFFSET_GAP_S=0.002
readonly MAX_DELAY_S=0.05

mode=${1:?mode}
probe=${2:?probe}

command -v chronyd >/dev/null || { echo "chronyd is not installed"; exit $SKIP; }

# shellcheck source=../e2e/TimeServer.sh
. "$(cd "$(dirname "$0")" && pwd)/../e2e/TimeServer.sh"

workdir=""

cleanup() {
    if [ -n "$workdir" ]; then
        stop_time_server "$workdir"
        rm -rf "$workdir"
    fi
}

field() { sed -n "s/.*$1=\([^ ]*\).*/\1/p" <<<"$2"; }
abs_le() { awk -v a="$1" -v b="$2" 'BEGIN { exit !((a < 0 ? -a : a) <= b) }'; }

check_probe() {
    local out=$1 adjustment delay
    adjustment=$(field adjustment_s "$out")
    delay=$(field delay_s "$out")
    abs_le "$adjustment" "$MAX_OFFSET_GAP_S" ||
        { echo "offset to a server on this machine is $adjustment s"; return 1; }
    awk -v d="$delay" -v m="$MAX_DELAY_S" 'BEGIN { exit !(d >= 0 && d <= m) }' ||
        { echo "round trip over loopback took $delay s"; return 1; }
}

run_plain() {
    start_time_server_on_free_port "$workdir" || exit 1
    local port=$TIME_SERVER_PORT
    echo "chronyd $(cat "$workdir/chronyd.pid") on 127.0.0.1:$port"
    local out
    for _ in 1 2 3; do
        out=$(timeout 10 "$probe" 127.0.0.1 "$port") || { echo "no usable reply: $out"; exit 1; }
        echo "$out"
        check_probe "$out"
    done
}

run_ntpdig_inside() {
    command -v ntpdig >/dev/null || { echo "ntpdig is not installed"; exit $SKIP; }
    ip link set lo up
    start_time_server "$workdir" 123 || exit 1
    echo "chronyd $(cat "$workdir/chronyd.pid") on 127.0.0.1:123 in a namespace of its own"
    # ntpdig only reports here: without -s or -S it sets nothing.
    local ours theirs our_offset their_offset our_time their_time
    ours=$(timeout 10 "$probe" 127.0.0.1 123) || { echo "no usable reply: $ours"; exit 1; }
    theirs=$(timeout 10 ntpdig -j -t 2 127.0.0.1)
    echo "ours:   $ours"
    echo "ntpdig: $theirs"
    check_probe "$ours"
    our_offset=$(field adjustment_s "$ours")
    their_offset=$(sed -n 's/.*"offset":\([-0-9.e+]*\).*/\1/p' <<<"$theirs")
    [ -n "$their_offset" ] || { echo "ntpdig gave no offset"; exit 1; }
    abs_le "$(awk -v a="$our_offset" -v b="$their_offset" 'BEGIN { print a - b }')" \
        "$MAX_OFFSET_GAP_S" || { echo "offsets differ by more than 2 ms"; exit 1; }
    our_time=$(field datetime_unix_s "$ours")
    their_time=$(date -d "$(sed -n 's/.*"time":"\([^"]*\)".*/\1/p' <<<"$theirs")" +%s.%N)
    # The two queries run one after the other, well within a second.
    abs_le "$(awk -v a="$our_time" -v b="$their_time" 'BEGIN { print a - b }')" 1 ||
        { echo "server times differ: $our_time and $their_time"; exit 1; }
}

case "$mode" in
plain | ntpdig-inside)
    workdir=$(mktemp -d)
    trap cleanup EXIT
    trap 'exit 1' INT TERM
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
