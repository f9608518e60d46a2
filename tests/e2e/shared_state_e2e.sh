#!/usr/bin/env bash
# One state folder shared by several real windows, against a server whose
# replies take 150 ms each way (the relay's fixed delay):
# - five windows switched on within a few milliseconds of each other, in
#   several runs each with a fresh folder: one request in all per run, and
#   every window shows the server's time within 2 s of the clicks; and the
#   same with a state folder that cannot be used, once each: its lock file a
#   directory, its lock file a symbolic link, full (a 16 KiB tmpfs) and
#   read-only (a read-only bind mount), where the windows meet in the runtime
#   folder and each hint says why the state folder was not used;
# - the lock file held by another process (flock) while a window is switched
#   on: its local clock readout turns over every second, none skipped (dated
#   from the X server's damage reports), and once the lock is free the
#   request follows and the time is shown;
# - a state folder of another user (uid 65534) holding a record that says
#   not to ask: the window does not trust it, asks the server, shows its time
#   and says in its hint why the folder was not used (root only).
# Usage: shared_state_e2e.sh PROGRAM RELAY READOUT_READER DAMAGE_WATCH PROBE PORT
# PROGRAM is the loopback test build (zone hosts 127.0.0.1 on PORT, the
# regular timing). Runs in network and mount namespaces of its own; 77 when
# none can be made. RUNS (3 by default) sets how many times the five windows
# start with a sound folder.
set -euo pipefail
program=$1 relay=$2 reader=$3 damage_watch=$4 probe=$5 port=$6
runs=${RUNS:-3}
here=$(cd "$(dirname "$0")" && pwd)

# shellcheck source=../support/harness.sh
. "$here/../support/harness.sh"
enter_own_namespaces -n -m -- "$@"

harness_begin shared-state
server_port=$((port + 1000))
start_time_server "$server_port"
wait_for_time_server "$probe" "$server_port"
"$relay" --listen 127.0.0.1 --port "$port" --upstream "$server_port" \
    --min-delay-ms 150 --max-delay-ms 150 --log "$WORK/relay.log" 2>"$WORK/relay-summary.log" &
harness_track $!
wait_until 60 "the relay listening" udp_port_bound "$port" 127.0.0.1
# Room for five windows side by side.
start_virtual_display 150 2400x600x24

requests() { grep -c ' request  host=' "$WORK/relay.log" 2>/dev/null || true; }
# The internet readout of the window at X in a picture of the whole screen.
internet_at() { "$reader" "$WORK/screen.png" $(($1 + 5)) 366; }

# Starts the program with the window put at X; its process in APPS, its
# window in WINDOWS.
APPS=() WINDOWS=()
start_window() {
    LC_ALL=C "$program" 2>>"$WORK/window-${#APPS[@]}.log" &
    local app=$! window=""
    harness_track "$app"
    window_of_app() {
        window=$(xdotool search --all --onlyvisible --pid "$app" --name "$QUORVEL_WINDOW_TITLE" \
            2>/dev/null | head -n 1)
        [ -n "$window" ] && return 0
        process_gone "$app" && return "$WAIT_NEVER"
        return 1
    }
    wait_until 120 "a window appearing" window_of_app
    xdotool windowmove --sync "$window" "$1" 0
    APPS+=("$app") WINDOWS+=("$window")
}

stop_windows() {
    for app in "${APPS[@]}"; do
        stop_process_tree "$app"
    done
    APPS=() WINDOWS=()
}

folder="$XDG_STATE_HOME/quorvel"
# Each run starts from nothing the last one left, in either place.
unmount_state() {
    umount "$folder" 2>/dev/null || true
    umount "$XDG_STATE_HOME" 2>/dev/null || true
}
harness_at_exit unmount_state
fresh_folders() {
    unmount_state
    rm -rf "$folder" "$XDG_RUNTIME_DIR/quorvel"
    mkdir -p "$XDG_STATE_HOME"
}
# The state folder as each case has it; what the hint then says.
arrange_sound() { :; }
arrange_lock_directory() { mkdir -m 0700 "$folder" && mkdir "$folder/internet-clock.lock"; }
arrange_lock_link() {
    mkdir -m 0700 "$folder"
    : >"$WORK/elsewhere"
    ln -s "$WORK/elsewhere" "$folder/internet-clock.lock"
}
arrange_full() {
    mount -t tmpfs -o size=16k,mode=0700 quorvel-full "$XDG_STATE_HOME"
    mkdir -m 0700 "$folder"
    dd if=/dev/zero of="$folder/filler" bs=1k count=64 2>/dev/null || true
}
arrange_read_only() {
    mkdir -m 0700 "$folder"
    mount --bind "$folder" "$folder"
    mount -o remount,bind,ro "$folder"
}
declare -A why=(
    [lock_directory]="internet-clock.lock is a directory"
    [lock_link]="internet-clock.lock is a symbolic link"
    [full]="quorvel: no space left on device"
    [read_only]="quorvel: read-only file system"
)

cases=()
for run in $(seq "$runs"); do cases+=(sound); done
cases+=(lock_directory lock_link full read_only)
run=0
for case in "${cases[@]}"; do
    run=$((run + 1))
    fresh_folders
    "arrange_$case"
    rm -f "$WORK"/window-*.log
    [ "$case" = sound ] || export QT_LOGGING_RULES="quorvel.internetclock.debug=true"
    before=$(requests)
    for i in 0 1 2 3 4; do
        start_window $((i * 460))
    done
    unset QT_LOGGING_RULES
    # Each has painted itself where it went.
    sleep 1
    # All five clicks from one xdotool, a few milliseconds apart.
    clicks=()
    for window in "${WINDOWS[@]}"; do
        clicks+=(mousemove --window "$window" 184 320 click 1)
    done
    clicked_ms=$(date +%s%3N)
    xdotool "${clicks[@]}"
    # One picture of the screen 2 s after the clicks (and 100 ms for the
    # paint to reach the X server and the picture to be taken): every window
    # shows the server's time in it.
    until [ "$(date +%s%3N)" -ge $((clicked_ms + 2100)) ]; do sleep 0.01; done
    shot_ms=$(date +%s%3N)
    import -window root "$WORK/screen.png"
    blank=()
    for i in 0 1 2 3 4; do
        [ -n "$(internet_at $((i * 460)))" ] || blank+=("$i")
    done
    # A few refreshes more: no window asks again.
    sleep 3
    count=$(($(requests) - before))
    echo "run $run ($case): picture $((shot_ms - clicked_ms)) ms after the clicks, windows" \
        "without the time: ${blank[*]:-none}; $count request(s)"
    if [ "$count" -ne 1 ]; then
        echo "$count requests reached the server in run $run, not one:" >&2
        cat "$WORK/relay.log" >&2
        exit 1
    fi
    if [ "${#blank[@]}" -gt 0 ]; then
        cp "$WORK/screen.png" "${TMPDIR:-/tmp}/quorvel-shared-state-run$run.png" 2>/dev/null || true
        echo "run $run: windows ${blank[*]} showed no time 2 s after the clicks" >&2
        exit 1
    fi
    if [ "$case" != sound ]; then
        said=$(grep -l "The state folder was not used: .*${why[$case]}; the file is kept in $XDG_RUNTIME_DIR/quorvel" \
            "$WORK"/window-*.log | wc -l)
        echo "run $run ($case): $said of 5 windows say why"
        if [ "$said" -lt 5 ]; then
            cat "$WORK"/window-*.log >&2 || true
            echo "run $run: not every window said why the state folder was not used" >&2
            exit 1
        fi
    fi
    stop_windows
done
fresh_folders

# The lock held elsewhere for the whole switch-on.
rm -rf "$XDG_STATE_HOME/quorvel"
mkdir -m 0700 -p "$XDG_STATE_HOME/quorvel"
lock="$XDG_STATE_HOME/quorvel/internet-clock.lock"
: >"$lock"
chmod 0600 "$lock"
flock "$lock" sleep 600 &
holder=$!
harness_track "$holder"
wait_until 10 "the lock taken" sh -c "! flock -n '$lock' true"
before=$(requests)
start_window 0
sleep 1
watch_s=8
"$damage_watch" "${WINDOWS[0]}" "$watch_s" local 5 428 437 30 \
    >"$WORK/damage.log" 2>"$WORK/damage-errors.log" &
watcher=$!
click_internet_clock_switch "${WINDOWS[0]}"
wait "$watcher"
python3 - "$WORK/damage.log" "$watch_s" <<'EOF'
import sys
# Each change of the local clock readout, as the X server took it in: one
# every second, none skipped while the window met the lock again and again.
times = [float(line.split()[0]) for line in open(sys.argv[1]) if line.split()[1:] == ["local"]]
seconds = sorted({int(t) for t in times})
span = int(sys.argv[2])
print(f"local readout changed in {len(seconds)} distinct seconds of {span}")
gaps = [b - a for a, b in zip(seconds, seconds[1:])]
if len(seconds) < span - 1 or any(gap > 1 for gap in gaps):
    sys.exit(f"a second of the local clock was skipped: {seconds}")
EOF
[ "$(($(requests) - before))" -eq 0 ] || { echo "a request went out without the lock" >&2; exit 1; }
# Its child holds the lock too.
stop_process_tree "$holder"
shown_in_first() {
    import -window root "$WORK/screen.png"
    [ -n "$(internet_at 0)" ]
}
wait_until 10 "the internet time once the lock is free" shown_in_first
count=$(($(requests) - before))
echo "lock held: no request meanwhile; $count request(s) once it was free"
[ "$count" -eq 1 ] || { echo "$count requests once the lock was free, not one" >&2; exit 1; }
stop_windows

# A folder another user owns decides nothing, whatever it holds.
if [ "$(id -u)" = 0 ]; then
    cp -a "$XDG_STATE_HOME/quorvel" "$WORK/kept"
    chown -R 65534 "$XDG_STATE_HOME/quorvel"
    before=$(requests)
    export QT_LOGGING_RULES="quorvel.internetclock.debug=true"
    start_window 0
    unset QT_LOGGING_RULES
    sleep 1
    click_internet_clock_switch "${WINDOWS[0]}"
    wait_until 10 "the internet time from a folder not trusted" shown_in_first
    count=$(($(requests) - before))
    echo "folder of another user: $count request(s)"
    [ "$count" -eq 1 ] || { echo "$count requests with the folder not trusted, not one" >&2; exit 1; }
    wait_until 10 "the hint saying why" file_has_line "$WORK/window-0.log" \
        "The state folder was not used: .*quorvel belongs to another user"
    stop_windows
    if ! cmp -s "$WORK/kept/internet-clock" "$XDG_STATE_HOME/quorvel/internet-clock"; then
        echo "the file of another user was written" >&2
        exit 1
    fi
fi
