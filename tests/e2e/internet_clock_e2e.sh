#!/usr/bin/env bash
# The real window, switched on by a real click, against chronyd on loopback:
# within two seconds the internet readout shows the server's time, and it ticks on.
# Usage: internet_clock_e2e.sh PROGRAM READOUT_READER SNTP_PROBE PORT
set -euo pipefail
program=$1 reader=$2 probe=$3 port=$4
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=TimeServer.sh
. "$here/TimeServer.sh"

work=$(mktemp -d)
app=""
XVFB_PID=""
cleanup() {
    [ -n "$app" ] && kill "$app" 2>/dev/null || true
    [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null || true
    stop_time_server "$work"
    rm -rf "$work"
}
trap cleanup EXIT

start_time_server "$work" "$port"
# chronyd answers as a server only once its local reference is in use.
for _ in $(seq 100); do
    "$probe" 127.0.0.1 "$port" >/dev/null 2>&1 && break
    sleep 0.1
done

start_virtual_display
LC_ALL=C "$program" 2>"$work/app.log" &
app=$!
window=$(timeout 20 xdotool search --sync --onlyvisible --name '^Quorvel 1\.0$' | head -n 1)
[ -n "$window" ] || { echo "the window did not appear" >&2; exit 1; }

# Reads the internet readout, rzldsply6 at (5, 366) of the window.
read_internet_clock() {
    import -window "$window" "$work/shot.png"
    "$reader" "$work/shot.png" 5 366
}
seconds_of() { date -d "$(echo "$1" | sed -E 's#^([0-9]+)/([0-9]+)/([0-9]+) #20\3-\1-\2 #')" +%s; }

[ -z "$(read_internet_clock)" ] || { echo "the readout is not empty at start" >&2; exit 1; }

# The check box "Enable internet clock" of the panel at (5, 306): (169, 4) inside it.
xdotool mousemove --window "$window" 184 320 click 1
now_ms() { echo $(($(date +%s%N) / 1000000)); }
clicked=$(now_ms)

shown=""
while :; do
    shown=$(read_internet_clock)
    [ -n "$shown" ] && break
    if [ $(($(now_ms) - clicked)) -gt 2000 ]; then
        echo "no internet time within two seconds of the click" >&2
        exit 1
    fi
    sleep 0.1
done
echo "internet readout: $shown"
drift=$(($(seconds_of "$shown") - $(date +%s)))
if [ "${drift#-}" -gt 2 ]; then
    echo "the readout is ${drift} s away from the server's time" >&2
    exit 1
fi

sleep 2.2
later=$(read_internet_clock)
echo "two seconds later: $later"
advance=$(($(seconds_of "$later") - $(seconds_of "$shown")))
if [ "$advance" -lt 1 ] || [ "$advance" -gt 4 ]; then
    echo "the readout did not tick on ($advance s)" >&2
    exit 1
fi
