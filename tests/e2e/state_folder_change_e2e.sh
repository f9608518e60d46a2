#!/usr/bin/env bash
# Real windows of one user whose state folder goes bad and is mended while
# they run, with the internet clock's timing 32 times faster (a spacing of
# 56.25 s and up to 3.75 s of jitter):
# - three windows switched on together ask once;
# - the state folder is made read-only (a read-only bind mount): the windows
#   move to the runtime folder, and a fourth window switched on then shows
#   the time from the terms still readable in the state folder, asking
#   nothing;
# - at the due time one of them asks, and its terms are kept in the runtime
#   folder; the state folder is mended (the mount goes), and a fifth window
#   switched on then, beside the state folder's older record, asks nothing;
#   within 30 s of the mend no window's hint still says the state folder was
#   not used (it is checked again every 10 s while it says so);
# - over the whole run no two requests are closer than the spacing, and
#   every window shows the time at the end;
# - with fresh folders, both made read-only while three more windows switch
#   on: each asks by its own memory, and once the folders are mended (4 s
#   later) the windows meet in the state folder again: the next due times
#   bring one request each, at least a spacing apart.
# Usage: state_folder_change_e2e.sh PROGRAM RELAY READOUT_READER PROBE PORT
# PROGRAM is the relay test build (zone hosts 127.0.0.1..7 on PORT). Runs in
# network and mount namespaces of its own; 77 when none can be made.
set -euo pipefail
program=$1 relay=$2 reader=$3 probe=$4 port=$5
here=$(cd "$(dirname "$0")" && pwd)

# shellcheck source=../support/harness.sh
. "$here/../support/harness.sh"
enter_own_namespaces -n -m -- "$@"

harness_begin state-folder-change
harness_keep_logs
server_port=$((port + 1000))
start_time_server "$server_port"
wait_for_time_server "$probe" "$server_port"
# The zone a window starts with is the last, 127.0.0.7 in this build.
"$relay" --listen 127.0.0.7 --port "$port" --upstream "$server_port" \
    --min-delay-ms 50 --max-delay-ms 50 --log "$WORK/relay.log" 2>"$WORK/relay-summary.log" &
harness_track $!
wait_until 60 "the relay listening" udp_port_bound "$port" 127.0.0.7
# Room for eight windows side by side.
start_virtual_display 150 3700x600x24

folder="$XDG_STATE_HOME/quorvel"
mkdir -p "$XDG_STATE_HOME"
runtime_folder="$XDG_RUNTIME_DIR/quorvel"
unmount_state() {
    umount "$folder" 2>/dev/null || true
    umount "$runtime_folder" 2>/dev/null || true
}
harness_at_exit unmount_state

requests() { grep -c ' request  host=' "$WORK/relay.log" 2>/dev/null || true; }
screen() { import -window root "$WORK/screen.png"; }
internet_of() { "$reader" "$WORK/screen.png" $(($1 * 460 + 5)) 366; }
# The latest hint window I logged, all its lines; the debug category logs
# each change, each message starting with its time.
hint_of() {
    awk '/^[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]T/ { in_hint = / hint: /; if (in_hint) hint = $0; next }
         in_hint { hint = hint "\n" $0 } END { print hint }' "$WORK/app-$1.log" 2>/dev/null || true
}

# Window I shows a server's time: its own reply, or one another window kept.
shown_in() {
    hint_of "$1" | grep -Eq 'round trip|Reply of an earlier query held' || return 1
    screen
    [ -n "$(internet_of "$1")" ]
}
# Waits S seconds, watching that no request goes meanwhile.
quiet_for() {
    local before
    before=$(requests)
    sleep "$1"
    [ "$(requests)" -eq "$before" ] || {
        echo "$2: a request went out" >&2
        cat "$WORK/relay.log" >&2
        exit 1
    }
}

for _ in 1 2 3; do start_window_in_row "$program"; done
sleep 1
click_switches_of 0 1 2
for i in 0 1 2; do wait_until 30 "the time in window $i" shown_in "$i"; done
[ "$(requests)" -eq 1 ] || { echo "$(requests) requests from three windows, not one" >&2; exit 1; }
echo "three windows: one request"

# The folder goes bad, its record still readable.
mount --bind "$folder" "$folder"
mount -o remount,bind,ro "$folder"
sleep 2
start_window_in_row "$program"
sleep 1
click_switches_of 3
wait_until 30 "the time in the fourth window" shown_in 3
quiet_for 3 "the fourth window, in the runtime folder beside a readable state folder"
wait_until 30 "the fourth window saying why" file_has_line "$WORK/app-3.log" \
    "The state folder was not used: .*read-only file system; the file is kept in $XDG_RUNTIME_DIR/quorvel"
echo "the state folder read-only: a fourth window showed the time and asked nothing"

# One request at the due time, kept in the runtime folder.
wait_until 120 "the request at the due time" sh -c "[ \$(grep -c ' request  host=' '$WORK/relay.log') -ge 2 ]"
sleep 2
umount "$folder"
mended_s=$(date +%s)
echo "a request at the due time in the runtime folder; the state folder mended"
# No stale words: each hint loses its line soon after the mend.
no_stale_line() { ! hint_of "$1" | grep -q 'The state folder was not used'; }
for i in 0 1 2 3; do
    wait_until 120 "window $i's hint without the line" no_stale_line "$i"
done
said_s=$(($(date +%s) - mended_s))
echo "no hint says the state folder was not used, $said_s s after the mend"
# The line goes at the next check, within 10 s; 30 s leaves a busy machine its time.
[ "$said_s" -le 30 ] || { echo "the line stayed $said_s s after the mend" >&2; exit 1; }
start_window_in_row "$program"
sleep 1
click_switches_of 4
wait_until 30 "the time in the fifth window" shown_in 4
quiet_for 3 "the fifth window, beside the state folder's older record"
no_stale_line 4 || { echo "the fifth window says the state folder was not used" >&2; exit 1; }
echo "a fifth window beside the mended folder's older record asked nothing"

# The next due time, and a little more: still one request a spacing.
wait_until 120 "the request at the next due time" sh -c "[ \$(grep -c ' request  host=' '$WORK/relay.log') -ge 3 ]"
sleep 5
screen
for i in 0 1 2 3 4; do
    [ -n "$(internet_of "$i")" ] || { echo "window $i shows no time" >&2; exit 1; }
done
python3 - "$WORK/relay.log" <<'EOF'
import sys
# Each request's wall-clock second, as the relay logged it.
times = [float(line.split()[0]) for line in open(sys.argv[1]) if " request  host=" in line]
gaps = [b - a for a, b in zip(times, times[1:])]
print(f"{len(times)} requests, {', '.join(f'{g:.1f}' for g in gaps)} s apart")
# The spacing is 56.25 s; the floor after a request counts from its end.
if len(times) != 3 or any(gap < 56 for gap in gaps):
    sys.exit("the windows asked more often than the spacing allows")
EOF

# Both places unusable while three more windows switch on, then mended.
for app in "${APPS[@]}"; do stop_process_tree "$app"; done
rm -rf "$folder" "$runtime_folder"
mkdir -m 0700 "$folder" "$runtime_folder"
for place in "$folder" "$runtime_folder"; do
    mount --bind "$place" "$place"
    mount -o remount,bind,ro "$place"
done
before=$(requests)
for _ in 5 6 7; do start_window_in_row "$program"; done
sleep 1
outage_s=$(date +%s)
click_switches_of 5 6 7
for i in 5 6 7; do wait_until 30 "the time in window $i" shown_in "$i"; done
alone=$(($(requests) - before))
echo "neither place usable: $alone request(s) from three windows, each by its memory"
until [ "$(date +%s)" -ge $((outage_s + 4)) ]; do sleep 0.2; done
unmount_state
for i in 5 6 7; do
    wait_until 120 "window $i's hint without the line" no_stale_line "$i"
done
wait_until 200 "two requests at the next due times" sh -c \
    "[ \$(grep -c ' request  host=' '$WORK/relay.log') -ge $((before + alone + 2)) ]"
sleep 5
python3 - "$WORK/relay.log" "$((before + alone))" <<'EOF'
import sys
times = [float(line.split()[0]) for line in open(sys.argv[1]) if " request  host=" in line]
# From the last request of the outage on: once mended, one window asks for all.
after = times[int(sys.argv[2]) - 1:]
gaps = [b - a for a, b in zip(after, after[1:])]
print(f"after the outage: {len(after) - 1} requests, {', '.join(f'{g:.1f}' for g in gaps)} s apart")
if len(after) != 3 or any(gap < 56 for gap in gaps):
    sys.exit("the windows did not coordinate again once the places were mended")
EOF
