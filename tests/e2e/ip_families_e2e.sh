#!/usr/bin/env bash
# The shipping window, switched on by a real click, on networks of each kind
# that the pool's names may meet, each made in network and mount namespaces
# of the test's own where the pool names map to loopback addresses and
# chronyd serves on port 123:
#   ipv6-only    the names map to ::1 alone, chronyd serves on ::1 alone;
#   broken-ipv6  the names map to 2001:db8::1 first, an address the machine
#                routes but that never answers, and to 127.0.0.1 second;
#   no-ipv6      IPv6 is switched off on every interface, the names map to
#                ::1 and 127.0.0.1 (the system puts the address it cannot
#                reach last, but the window still has both to try).
# Each time the internet readout shows chronyd's time, and the hint (from
# the program's log) names the address that answered.
# Usage: ip_families_e2e.sh CASE PROGRAM READOUT_READER SNTP_PROBE
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../support/harness.sh
. "$here/../support/harness.sh"
enter_own_namespaces -n -m -- "$@"
kind=$1 program=$2 reader=$3 probe=$4

harness_begin ip-families
names="africa.pool.ntp.org asia.pool.ntp.org europe.pool.ntp.org north-america.pool.ntp.org"
names="$names oceania.pool.ntp.org south-america.pool.ntp.org pool.ntp.org"
case $kind in
ipv6-only)
    server=::1 answered='\[::1\]'
    addresses=(::1)
    ;;
broken-ipv6)
    # An address of the documentation prefix on loopback gives the machine
    # a route to 2001:db8::/64: a datagram to 2001:db8::1 leaves without an
    # error and is never answered, as on a network whose IPv6 is broken.
    ip -6 addr add 2001:db8::2/64 dev lo nodad
    server=127.0.0.1 answered='127\.0\.0\.1'
    addresses=(2001:db8::1 127.0.0.1)
    ;;
no-ipv6)
    # net.ipv6.conf.{all,default}.disable_ipv6, this namespace's own.
    for scope in all default; do
        echo 1 >"/proc/sys/net/ipv6/conf/$scope/disable_ipv6"
    done
    ip -6 addr show | grep -q inet6 && { echo "IPv6 is still there" >&2; exit 1; }
    server=127.0.0.1 answered='127\.0\.0\.1'
    addresses=(::1 127.0.0.1) expected_order="127.0.0.1 ::1"
    ;;
*)
    echo "unknown case $kind" >&2
    exit 2
    ;;
esac
require_loopback_only

# The pool's names are this machine; no name server is asked.
{
    echo "127.0.0.1 localhost"
    for address in "${addresses[@]}"; do
        echo "$address $names"
    done
} >"$WORK/hosts"
printf 'nameserver 127.0.0.1\noptions timeout:1 attempts:1\n' >"$WORK/resolv.conf"
printf 'hosts: files\n' >"$WORK/nsswitch.conf"
for file in hosts resolv.conf nsswitch.conf; do
    mount --bind "$WORK/$file" "/etc/$file"
done
# The system's own order is what the window follows: the broken case means
# nothing unless the first address is the one that does not answer.
order=$(python3 -c 'import socket
print(" ".join(dict.fromkeys(a[4][0] for a in socket.getaddrinfo("pool.ntp.org", 123, 0, socket.SOCK_DGRAM))))')
echo "pool.ntp.org: $order"
expected_order=${expected_order:-${addresses[*]}}
[ "$order" = "$expected_order" ] ||
    { echo "the system orders the addresses $order, not $expected_order" >&2; exit 1; }

start_time_server 123 "$server"
wait_for_time_server "$probe" 123 "$server"

start_virtual_display
LC_ALL=C TZ=UTC QT_LOGGING_RULES="quorvel.internetclock.debug=true" "$program" \
    2>"$WORK/app.log" &
app=$!
harness_track "$app"
wait_for_window 120 "$app"

# Datagrams this namespace sent over IPv6: chronyd and the probe send none.
ipv6_sent() { awk '$1 == "Udp6OutDatagrams" { print $2 }' /proc/net/snmp6 2>/dev/null || echo 0; }
ipv6_before=$(ipv6_sent)

clicked=$(date +%s)
click_internet_clock_switch
wait_until 120 "a hint naming the address that answered" \
    file_has_line "$WORK/app.log" "hint: .*\($answered\), stratum 8"
grep -a -m1 'hint:' "$WORK/app.log"
if [ "$kind" = broken-ipv6 ] && [ "$(ipv6_sent)" -le "$ipv6_before" ]; then
    echo "the window never asked the IPv6 address that came first" >&2
    exit 1
fi

# The readout rzldsply6 at (5, 366) shows the server's time: chronyd serves
# this machine's clock, so it lies between the click and the picture.
INTERNET=""
internet_shown() {
    import -window "$WINDOW" "$WORK/shot.png"
    INTERNET=$("$reader" "$WORK/shot.png" 5 366)
    [ -n "$INTERNET" ] && [ "$INTERNET" != "12/30/99" ]
}
wait_until 120 "the internet time in the readout" internet_shown
shot_end=$(date +%s)
echo "internet readout: $INTERNET"
shown=$(date -u -d "$(sed -E 's#^([0-9]+)/([0-9]+)/([0-9]+) #20\3-\1-\2 #' <<<"$INTERNET")" +%s)
if [ "$shown" -lt "$clicked" ] || [ "$shown" -gt "$shot_end" ]; then
    echo "the readout shows $shown, outside the click ($clicked) to the picture ($shot_end)" >&2
    exit 1
fi
