#!/usr/bin/env bash
# The Windows program, quorvel.exe as it ships, under wine where the pool's
# names have IPv6 addresses alone: the first, 2001:db8::1, is routed but
# never answers; the second, ::1, is chronyd's, which serves on ::1 alone.
# Switched on with a real click, the window asks both through Winsock, in
# the system's order, within one query: the internet readout shows chronyd's
# time and the hint names [::1].
# Usage: wine_ipv6_e2e.sh WINE WINESERVER PROGRAM TEMPLATE_PREFIX READOUT_READER SNTP_PROBE
# Runs in network and mount namespaces of its own, without CAP_SYS_TIME.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../../support/harness.sh
. "$here/../../support/harness.sh"
# shellcheck source=../../support/wine.sh
. "$here/../../support/wine.sh"
drop_clock_right "$@"
enter_own_namespaces -n -m -- "$@"
wine=$1 wineserver=$2 program=$3 template=$4 reader=$5 probe=$6
[ -f /etc/gai.conf ] || { echo "no /etc/gai.conf to stand in for: skipped"; exit 77; }

harness_begin wine-ipv6
# An address of the documentation prefix on loopback routes 2001:db8::/64
# here: a datagram to 2001:db8::1 leaves without an error and is never
# answered. The system would put ::1 first; the address selection table
# (the defaults of RFC 3484 and the prefix above them) puts it second.
ip -6 addr add 2001:db8::2/64 dev lo nodad
require_loopback_only
names="africa.pool.ntp.org asia.pool.ntp.org europe.pool.ntp.org north-america.pool.ntp.org"
names="$names oceania.pool.ntp.org south-america.pool.ntp.org pool.ntp.org"
printf '127.0.0.1 localhost\n2001:db8::1 %s\n::1 %s\n' "$names" "$names" >"$WORK/hosts"
printf 'nameserver 127.0.0.1\noptions timeout:1 attempts:1\n' >"$WORK/resolv.conf"
printf 'hosts: files\n' >"$WORK/nsswitch.conf"
cat >"$WORK/gai.conf" <<'CONF'
precedence ::1/128 50
precedence ::/0 40
precedence 2002::/16 30
precedence ::/96 20
precedence ::ffff:0:0/96 10
precedence 2001:db8::/32 60
CONF
for file in hosts resolv.conf nsswitch.conf gai.conf; do
    mount --bind "$WORK/$file" "/etc/$file"
done
order=$(python3 -c 'import socket
print(" ".join(dict.fromkeys(a[4][0] for a in socket.getaddrinfo("pool.ntp.org", 123, 0, socket.SOCK_DGRAM))))')
[ "$order" = "2001:db8::1 ::1" ] ||
    { echo "the system orders the addresses $order, not 2001:db8::1 ::1" >&2; exit 1; }

use_wine "$wine" "$wineserver" "$template"
start_time_server 123 ::1
wait_for_time_server "$probe" 123 ::1
start_virtual_display 150 800x600x24

export LANG=en_US.UTF-8 LC_ALL=en_US.UTF-8
start_windows_program "$WORK/app.log" "$program" QT_LOGGING_RULES=quorvel.internetclock.debug=true
wait_for_window 300 "$APP"
clock_lit() {
    import -window "$WINDOW" "$WORK/shot.png"
    [ -n "$("$reader" "$WORK/shot.png" 5 428)" ]
}
wait_until 120 "the local clock readout lit" clock_lit

ipv6_sent() { awk '$1 == "Udp6OutDatagrams" { print $2 }' /proc/net/snmp6 2>/dev/null || echo 0; }
before=$(ipv6_sent)
click_internet_clock_switch
wait_until 120 "a hint naming [::1]" file_has_line "$WORK/app.log" 'hint: .*\(\[::1\]\), stratum 8'
grep -a -m1 'hint:' "$WORK/app.log"
internet=""
internet_shown() {
    import -window "$WINDOW" "$WORK/shot.png"
    internet=$("$reader" "$WORK/shot.png" 5 366)
    [ -n "$internet" ] && [ "$internet" != "12/30/1899" ] && [ "$internet" != "12/30/99" ]
}
wait_until 120 "the internet time in the readout" internet_shown
echo "internet readout: $internet"
# Both requests went out over IPv6: to 2001:db8::1 first, then to ::1.
sent=$(($(ipv6_sent) - before))
echo "IPv6 datagrams sent since the click: $sent"
[ "$sent" -ge 2 ] || { echo "the window did not ask 2001:db8::1 before ::1" >&2; exit 1; }
