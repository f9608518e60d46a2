#!/usr/bin/env bash
# The shipping program, whose zone hosts are public pool names, switched on
# where the name server never answers: one box reports the failed lookup and
# the window goes on ticking.
# Usage: silent_resolver_e2e.sh PROGRAM SILENT_SERVER READOUT_READER
# SILENT_SERVER is the impairment relay, here losing every datagram: it reads
# the lookups on 127.0.0.1:53, logs them and answers none.
# All of it runs in network and mount namespaces of its own: only loopback
# exists, so no lookup and no request can leave the machine, and the name
# service files are bind-mounted there: hosts knows only localhost, the
# resolver asks 127.0.0.1 (2 s a try, two tries, to keep the run short).
set -euo pipefail
program=$1 silent=$2 reader=$3
here=$(cd "$(dirname "$0")" && pwd)

# shellcheck source=../support/harness.sh
. "$here/../support/harness.sh"
enter_own_namespaces -n -m -- "$@"
require_loopback_only

harness_begin silent-resolver
printf '127.0.0.1 localhost\n::1 localhost\n' >"$WORK/hosts"
printf 'nameserver 127.0.0.1\noptions timeout:2 attempts:2\n' >"$WORK/resolv.conf"
printf 'hosts: files dns\n' >"$WORK/nsswitch.conf"
for file in hosts resolv.conf nsswitch.conf; do
    mount --bind "$WORK/$file" "/etc/$file"
done
getent hosts pool.ntp.org europe.pool.ntp.org >/dev/null 2>&1 &&
    { echo "a pool name resolves here" >&2; exit 1; }

"$silent" --listen 127.0.0.1 --port 53 --upstream 9 --loss 1 --log "$WORK/lookups.log" \
    2>/dev/null &
harness_track $!
wait_until 60 "the silent name server listening" udp_port_bound 53 127.0.0.1

start_virtual_display
LC_ALL=C "$program" 2>"$WORK/app.log" &
app=$!
harness_track "$app"
wait_for_window 120 "$app"
titled() { xdotool search --onlyvisible --name "$QUORVEL_WINDOW_TITLE" 2>/dev/null | wc -l; }
local_clock() {
    import -window "$WINDOW" "$WORK/shot.png"
    "$reader" "$WORK/shot.png" 5 428
}

# The check box "Enable internet clock" at (169, 4) of the panel at (5, 306).
xdotool mousemove --window "$WINDOW" 184 320 click 1
# The lookup gives up after the resolver's two tries of 2 s; the guard only
# ends a window that never reports it.
boxes=0
box_shown() {
    boxes=$(($(titled) - 1))
    [ "$boxes" -ge 1 ]
}
wait_until 120 "an error box for the failed lookup" box_shown || true
lookups=$(grep -c '^[0-9.]* request ' "$WORK/lookups.log" || true)
echo "lookups that reached the silent name server: $lookups; error boxes: $boxes"
[ "$lookups" -ge 1 ] || { echo "no lookup reached the silent name server" >&2; exit 1; }
[ "$boxes" -eq 1 ] || { echo "expected one error box, found $boxes" >&2; exit 1; }

# Three refreshes on, long enough for a second report to show had there been
# one, the window still shows one box and still ticks.
first=$(local_clock)
seen=$first changes=0
refreshed_three_times() {
    local now
    now=$(local_clock)
    if [ "$now" != "$seen" ]; then
        changes=$((changes + 1)) seen=$now
    fi
    [ "$changes" -ge 3 ]
}
wait_until 120 "three refreshes of the local clock" refreshed_three_times ||
    { echo "the window stopped ticking" >&2; exit 1; }
second=$seen
boxes=$(($(titled) - 1))
echo "local clock readout: $first, three refreshes later $second; error boxes now: $boxes"
[ "$boxes" -eq 1 ] || { echo "the failure was reported in $boxes boxes" >&2; exit 1; }
[ -n "$first" ] && [ "$first" != "$second" ] || { echo "the window stopped ticking" >&2; exit 1; }
kill -0 "$app" || { echo "the window ended" >&2; exit 1; }
