#!/usr/bin/env bash
# The shipping program, whose zone hosts are public pool names, switched on
# where the name server never answers. The lookup hangs on a thread of its
# own: for 30 s after switching on, the local clock readout changes every
# second, at most one error box opens, and a close request ends the program
# within a second (or as soon as the same program ends with nothing pending)
# while the lookup still hangs.
# Usage: silent_resolver_e2e.sh PROGRAM SILENT_SERVER READOUT_WATCH CLOSE_WINDOW
# SILENT_SERVER is the impairment relay, here losing every datagram: it reads
# the lookups on 127.0.0.1:53, logs them and answers none.
# All of it runs in network and mount namespaces of its own: only loopback
# exists, so no lookup and no request can leave the machine, and the name
# service files are bind-mounted there: hosts knows only localhost, the
# resolver asks 127.0.0.1, 30 s a try and two tries, so that the lookup
# outlasts the whole run.
set -euo pipefail
program=$1 silent=$2 watch=$3 closer=$4
here=$(cd "$(dirname "$0")" && pwd)

# shellcheck source=../support/harness.sh
. "$here/../support/harness.sh"
enter_own_namespaces -n -m -- "$@"
require_loopback_only

harness_begin silent-resolver
printf '127.0.0.1 localhost\n::1 localhost\n' >"$WORK/hosts"
printf 'nameserver 127.0.0.1\noptions timeout:30 attempts:2\n' >"$WORK/resolv.conf"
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
lookups() { grep -c '^[0-9.]* request ' "$WORK/lookups.log" || true; }

click_internet_clock_switch
lookup_asked() { [ "$(lookups)" -ge 1 ]; }
wait_until 120 "a lookup reaching the silent name server" lookup_asked
asked_at=$(date +%s.%N)
# Every change of the clock readouts for 30 s, with the time it was seen.
"$watch" "$WINDOW" 30 >"$WORK/watch.log" 2>"$WORK/watch-errors.log"
boxes=$(($(titled) - 1))

echo "lookups so far: $(lookups); error boxes before the close request: $boxes"
"$closer" "$WINDOW"
close_asked=$(date +%s.%N)
if ! wait_until 120 "the program ending" process_gone "$app"; then
    echo "windows still shown: $(titled); lookups: $(lookups)" >&2
    tail -5 "$WORK/app.log" >&2
    exit 1
fi
ended=$(date +%s.%N)
wait "$app" 2>/dev/null || true

failed=0
# The local clock readout (the third field, in seconds since 1970) must move
# on by one second at each change: no second skipped while the lookup hangs.
awk -v asked="$asked_at" '
    $3 ~ /^[0-9]+$/ {
        if (previous != "" && $3 != previous + 1) { skipped++; print "skipped from " previous " to " $3 }
        previous = $3; changes++
    }
    END {
        printf "local clock readout: %d changes in 30 s, %d skips\n", changes, skipped
        exit (changes >= 28 && skipped == 0) ? 0 : 1
    }' "$WORK/watch.log" || failed=1
echo "error boxes: $boxes"
[ "$boxes" -le 1 ] || { echo "the failure was reported in $boxes boxes" >&2; failed=1; }

# What ending costs this build on this machine now with nothing pending (a
# sanitizer's leak check at exit takes long on busy cores): the same program
# started again with the internet clock off, and closed the same way.
"$program" 2>>"$WORK/app.log" &
idle=$!
harness_track "$idle"
wait_for_window 120 "$idle"
"$closer" "$WINDOW"
idle_asked=$(date +%s.%N)
wait_until 120 "the idle program ending" process_gone "$idle"
idle_ended=$(date +%s.%N)
wait "$idle" 2>/dev/null || true

# Within a second of the request, give or take how late this busy machine
# was seen to let the program answer its own timer (the latest change of the
# local clock readout after its second began, HI minus LOCAL), or how long
# the idle program took to end, whichever is longer. The hanging lookup
# would hold the program for most of a minute.
awk -v a="$close_asked" -v e="$ended" -v ia="$idle_asked" -v ie="$idle_ended" \
    -v watch="$WORK/watch.log" 'BEGIN {
        while ((getline line < watch) > 0) {
            split(line, f, " ")
            if (f[3] ~ /^[0-9]+$/ && f[2] - f[3] > late) late = f[2] - f[3]
        }
        if (ie - ia > late) late = ie - ia
        took = e - a
        printf "the program ended %.0f ms after the close request (allowed %.0f ms; idle: %.0f ms)\n",
            took * 1000, (1 + late) * 1000, (ie - ia) * 1000
        exit (took <= 1 + late) ? 0 : 1
    }' || { echo "the close request was not answered within a second" >&2; failed=1; }
# A lookup of two tries of 30 s was still hanging: the program did not wait for it.
awk -v asked="$asked_at" -v e="$ended" 'BEGIN { exit (e - asked < 60) ? 0 : 1 }' ||
    { echo "the program ended only once the lookup could have ended" >&2; failed=1; }
exit "$failed"
