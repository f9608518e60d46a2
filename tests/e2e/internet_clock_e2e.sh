#!/usr/bin/env bash
# The real window, switched on by a real click, against chronyd on loopback:
# at the first refreshes after the click the internet readout shows the
# server's time, and it ticks on.
# Usage: internet_clock_e2e.sh PROGRAM READOUT_READER SNTP_PROBE PORT
set -euo pipefail
program=$1 reader=$2 probe=$3 port=$4
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../support/harness.sh
. "$here/../support/harness.sh"

harness_begin internet-clock
start_time_server "$port"
wait_for_time_server "$probe" "$port"

start_virtual_display
LC_ALL=C "$program" 2>"$WORK/app.log" &
app=$!
harness_track "$app"
wait_for_window 120 "$app"

# One picture of the window: the internet readout, rzldsply6 at (5, 366), in
# INTERNET; the local clock, rzldsply7 at (5, 428), in LOCAL; and the wall
# clock just after it was read, in SHOT_END (whole seconds, as the readouts
# show them).
take_shot() {
    import -window "$WINDOW" "$WORK/shot.png"
    INTERNET=$("$reader" "$WORK/shot.png" 5 366)
    LOCAL=$("$reader" "$WORK/shot.png" 5 428)
    SHOT_END=$(date +%s)
}
seconds_of() { date -d "$(echo "$1" | sed -E 's#^([0-9]+)/([0-9]+)/([0-9]+) #20\3-\1-\2 #')" +%s; }

take_shot
[ -z "$INTERNET" ] || { echo "the readout is not empty at start" >&2; exit 1; }

clicked=$(date +%s)
click_internet_clock_switch

# The query runs at the first refresh that follows the click and its reply
# sets the readout in that refresh. Counted in refreshes, not seconds, so that
# a busy machine that refreshes late is no failure: the click may meet the
# window between a refresh's local text and its query, and a picture between
# the local text and the internet one of the next refresh, so the time must
# be there before the local clock has changed three times.
take_shot
refreshes=0 last_local=$LOCAL
internet_shown_or_late() {
    take_shot
    [ -n "$INTERNET" ] && return 0
    if [ "$LOCAL" != "$last_local" ]; then
        refreshes=$((refreshes + 1)) last_local=$LOCAL
    fi
    if [ "$refreshes" -ge 3 ]; then
        echo "no internet time after $refreshes refreshes since the click" >&2
        return "$WAIT_NEVER"
    fi
    return 1
}
wait_until 120 "the internet time after the click" internet_shown_or_late
shown=$INTERNET first_end=$SHOT_END
echo "internet readout: $shown (local clock $LOCAL)"
# chronyd serves this machine's clock: the time shown was the server's time
# at some moment after the click and no later than the picture.
shown_s=$(seconds_of "$shown")
if [ "$shown_s" -lt "$clicked" ] || [ "$shown_s" -gt "$first_end" ]; then
    echo "the readout shows $shown_s, outside the span from the click ($clicked) to" \
        "the picture ($first_end)" >&2
    exit 1
fi

# Two refreshes later the time has moved on, by no more than the wall clock
# did since the click.
later_local=$LOCAL changes=0
two_refreshes_later() {
    take_shot
    if [ "$LOCAL" != "$later_local" ]; then
        changes=$((changes + 1)) later_local=$LOCAL
    fi
    [ "$changes" -ge 2 ]
}
wait_until 120 "two refreshes after the first internet time" two_refreshes_later
later=$INTERNET
echo "two refreshes later: $later"
[ -n "$later" ] || { echo "the internet readout went empty" >&2; exit 1; }
advance=$(($(seconds_of "$later") - shown_s))
elapsed=$((SHOT_END - clicked))
if [ "$advance" -lt 1 ] || [ "$advance" -gt $((elapsed + 1)) ]; then
    echo "the readout did not tick on: $advance s in $elapsed s of wall clock" >&2
    exit 1
fi
