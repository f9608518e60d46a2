#!/usr/bin/env bash
# The pool's terms across restarts and windows: the real window is switched
# on and answered, closed, started again and switched on within the spacing,
# and a second window is opened beside it and switched on. The relay between
# them and chronyd counts the requests: one in all. The restarted window
# shows the server's time at the first refresh after its click.
# Usage: restart_e2e.sh PROGRAM RELAY READOUT_READER PROBE PORT
# PROGRAM is the loopback test build (zone hosts 127.0.0.1 on PORT, the
# regular half-hour spacing). Runs in a network namespace of its own; 77 when
# none can be made.
set -euo pipefail
program=$1 relay=$2 reader=$3 probe=$4 port=$5
here=$(cd "$(dirname "$0")" && pwd)

# shellcheck source=../support/harness.sh
. "$here/../support/harness.sh"
enter_own_namespaces -n -- "$@"

harness_begin restart
server_port=$((port + 1000))
start_time_server "$server_port"
wait_for_time_server "$probe" "$server_port"
"$relay" --listen 127.0.0.1 --port "$port" --upstream "$server_port" --log "$WORK/relay.log" \
    2>"$WORK/relay-summary.log" &
harness_track $!
wait_until 60 "the relay listening" udp_port_bound "$port" 127.0.0.1
start_virtual_display 150 1024x768x24

requests() { grep -c ' request  host=' "$WORK/relay.log" 2>/dev/null || true; }
seconds_of() { date -d "$(echo "$1" | sed -E 's#^([0-9]+)/([0-9]+)/([0-9]+) #20\3-\1-\2 #')" +%s; }

# Starts a window of the program; APP and WINDOW name it.
APP=""
start_window() {
    LC_ALL=C "$program" 2>>"$WORK/app.log" &
    APP=$!
    harness_track "$APP"
    window_of_app() {
        WINDOW=$(xdotool search --all --onlyvisible --pid "$APP" --name "$QUORVEL_WINDOW_TITLE" \
            2>/dev/null | head -n 1)
        [ -n "$WINDOW" ] && return 0
        process_gone "$APP" && return "$WAIT_NEVER"
        return 1
    }
    wait_until 120 "window $1 appearing" window_of_app
    # The second window is put beside the first, so that each is seen whole.
    xdotool windowmove --sync "$WINDOW" "$2" 0
    xdotool windowraise "$WINDOW"
    # A picture shows it once it has painted itself where it went.
    sleep 1
}

# A picture of the window: the internet readout in INTERNET, the local clock in LOCAL.
take_shot() {
    import -window "$WINDOW" "$WORK/shot.png"
    INTERNET=$("$reader" "$WORK/shot.png" 5 366)
    LOCAL=$("$reader" "$WORK/shot.png" 5 428)
    SHOT_END=$(date +%s)
}

# Clicks "Enable internet clock" and waits until the internet readout shows
# a time, counting the refreshes since; CLICKED and SHOWN tell when and what.
switch_on_and_wait() {
    take_shot
    [ -z "$INTERNET" ] || { echo "the internet readout is not empty at start: $INTERNET ($(xdotool getwindowgeometry "$WINDOW" | tr "\n" " "))" >&2; exit 1; }
    CLICKED=$(date +%s)
    click_internet_clock_switch
    take_shot
    REFRESHES=0
    local last_local=$LOCAL
    shown_or_late() {
        take_shot
        [ -n "$INTERNET" ] && return 0
        if [ "$LOCAL" != "$last_local" ]; then
            REFRESHES=$((REFRESHES + 1)) last_local=$LOCAL
        fi
        # A query's reply shows from the refresh after it; a held one at the first.
        [ "$REFRESHES" -lt "$1" ] || return "$WAIT_NEVER"
        return 1
    }
    wait_until 120 "the internet time after the click" shown_or_late "$1"
    SHOWN=$INTERNET
}

# The server serves this machine's clock: the time shown lies between the
# click and the picture.
shows_the_servers_time() {
    local shown_s
    shown_s=$(seconds_of "$SHOWN")
    if [ "$shown_s" -lt "$CLICKED" ] || [ "$shown_s" -gt "$SHOT_END" ]; then
        echo "$1 shows $SHOWN ($shown_s), outside the span from the click ($CLICKED) to" \
            "the picture ($SHOT_END)" >&2
        exit 1
    fi
}

start_window first 0
switch_on_and_wait 3
shows_the_servers_time "the first window"
echo "first window: $SHOWN, $(requests) request(s)"
stop_process_tree "$APP"

start_window restarted 0
# The click may meet the window between a refresh's local text and its
# internet one: the time is there before the local clock changed twice.
switch_on_and_wait 2
shows_the_servers_time "the restarted window"
echo "restarted window: $SHOWN after $REFRESHES refresh(es), $(requests) request(s)"

start_window second 460
switch_on_and_wait 2
shows_the_servers_time "the second window"
# A few refreshes more in both: neither asks.
sleep 5
kill -0 "$APP" || { echo "the second window ended" >&2; exit 1; }
count=$(requests)
echo "second window: $SHOWN; $count request(s) in all"
if [ "$count" -ne 1 ]; then
    echo "$count requests reached the server, not one:" >&2
    cat "$WORK/relay.log" >&2
    exit 1
fi
