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

# shellcheck source=TimeServer.sh
. "$here/TimeServer.sh"
enter_own_namespaces -n -m -- "$@"
routes=$({ ip -4 route show table all; ip -6 route show table all; } | grep -v ' dev lo ' || true)
[ -z "$routes" ] || { echo "a route leaves the machine here: $routes" >&2; exit 1; }

work=$(mktemp -d)
pids=()
XVFB_PID=""
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

printf '127.0.0.1 localhost\n::1 localhost\n' >"$work/hosts"
printf 'nameserver 127.0.0.1\noptions timeout:2 attempts:2\n' >"$work/resolv.conf"
printf 'hosts: files dns\n' >"$work/nsswitch.conf"
for file in hosts resolv.conf nsswitch.conf; do
    mount --bind "$work/$file" "/etc/$file"
done
getent hosts pool.ntp.org europe.pool.ntp.org >/dev/null 2>&1 &&
    { echo "a pool name resolves here" >&2; exit 1; }

"$silent" --listen 127.0.0.1 --port 53 --upstream 9 --loss 1 --log "$work/lookups.log" \
    2>/dev/null &
pids+=($!)

start_virtual_display
LC_ALL=C "$program" 2>"$work/app.log" &
app=$!
pids+=("$app")
window=$(timeout 20 xdotool search --sync --onlyvisible --name '^Quorvel 1\.0$' | head -n 1)
[ -n "$window" ] || { echo "the window did not appear" >&2; exit 1; }
titled() { xdotool search --onlyvisible --name '^Quorvel 1\.0$' 2>/dev/null | wc -l; }
local_clock() {
    import -window "$window" "$work/shot.png"
    "$reader" "$work/shot.png" 5 428
}

# The check box "Enable internet clock" at (169, 4) of the panel at (5, 306).
xdotool mousemove --window "$window" 184 320 click 1
boxes=0
for _ in $(seq 150); do
    boxes=$(($(titled) - 1))
    [ "$boxes" -ge 1 ] && break
    sleep 0.1
done
lookups=$(grep -c '^[0-9.]* request ' "$work/lookups.log" || true)
echo "lookups that reached the silent name server: $lookups; error boxes: $boxes"
[ "$lookups" -ge 1 ] || { echo "no lookup reached the silent name server" >&2; exit 1; }
[ "$boxes" -eq 1 ] || { echo "expected one error box, found $boxes" >&2; exit 1; }

first=$(local_clock)
sleep 3
second=$(local_clock)
boxes=$(($(titled) - 1))
echo "local clock readout: $first, 3 s later $second; error boxes now: $boxes"
[ "$boxes" -eq 1 ] || { echo "the failure was reported in $boxes boxes" >&2; exit 1; }
[ -n "$first" ] && [ "$first" != "$second" ] || { echo "the window stopped ticking" >&2; exit 1; }
kill -0 "$app" || { echo "the window ended" >&2; exit 1; }
