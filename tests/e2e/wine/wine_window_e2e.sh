#!/usr/bin/env bash
# The Windows program, quorvel.exe as it ships, under wine on a virtual display
# of the test's own:
#   - its window "Quorvel 1.0" maps with a client area of 447 x 485 in the
#     Obsidian look, and the local clock readout, read back from the screen,
#     shows wine's clock (the machine's) and turns over once a second;
#   - switched on with a real click against chronyd on loopback, where the
#     pool names map to 127.0.0.1, the internet readout shows chronyd's time,
#     fetched through Winsock, and the hint tells stratum 8 and the round trip;
#   - the command line: --version, an unknown option, and the elevated step
#     of the clock setting, which refuses a malformed offset and cannot set
#     the clock without the right;
#   - the sync button, clicked in a run without the right to set the clock,
#     leaves the clock as it was;
#   - a close request ends the program at once;
#   - started again with LANG=de_DE.UTF-8, the clock readouts follow the
#     German regional format;
#   - started again with the user's own short date and time formats set in
#     the regional settings (yyyy-MM-dd, HH:mm' Uhr'), the local clock shows
#     them as they were written.
# Usage: wine_window_e2e.sh WINE WINESERVER PROGRAM TEMPLATE_PREFIX LOCALES
#                           READOUT_READER SNTP_PROBE CLOSE_WINDOW CHECK_TIMES
# Runs in network and mount namespaces of its own, without CAP_SYS_TIME.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../../support/harness.sh
. "$here/../../support/harness.sh"
# shellcheck source=../../support/wine.sh
. "$here/../../support/wine.sh"
drop_clock_right "$@"
enter_own_namespaces -n -m -- "$@"
require_loopback_only
wine=$1 wineserver=$2 program=$3 template=$4 locales=$5 reader=$6 probe=$7 closer=$8 times=$9

harness_begin wine-window
pool_names_on_loopback

use_wine "$wine" "$wineserver" "$template"
start_time_server 123
wait_for_time_server "$probe" 123
start_virtual_display 150 800x600x24

# --- The command line, before any window: --version prints and ends, an
# unknown option ends with 2, and the one-shot step of the clock setting
# refuses a malformed command line at once; given a good one, it cannot set
# the clock here either, and says so in its exit code (4, not permitted).
ends_with() { # STATUS ARGS...
    local want=$1 status=0
    shift
    run_wine "$program" "$@" >"$WORK/command-line.log" 2>&1 || status=$?
    [ "$status" = "$want" ] || {
        echo "quorvel.exe $* ended with $status, not $want:" >&2
        cat "$WORK/command-line.log" >&2
        exit 1
    }
}
ends_with 0 --version
grep -q '^Quorvel 1.0' "$WORK/command-line.log" ||
    { echo "--version printed: $(cat "$WORK/command-line.log")" >&2; exit 1; }
ends_with 2 --frobnicate
ends_with 2 --adjust-clock=1e6
ends_with 2 --adjust-clock=5 --help
base_before_step=$(python3 "$times" clock-base)
ends_with 4 --adjust-clock=3600000000
python3 "$times" same-base "$base_before_step" "$(python3 "$times" clock-base)"

# The readouts inside the client area: the internet readout rzldsply6 at
# (5, 366) and the local clock rzldsply7 at (5, 428).
take_shot() {
    import -window "$WINDOW" "$WORK/shot.png"
    INTERNET=$("$reader" "$WORK/shot.png" 5 366)
    LOCAL=$("$reader" "$WORK/shot.png" 5 428)
    SHOT_END=$(date +%s.%N)
}

# --- The window, in the US format that a fresh prefix has.
export LOCPATH="$locales"
export LANG=en_US.UTF-8 LC_ALL=en_US.UTF-8
readonly LOGGING=QT_LOGGING_RULES=quorvel.internetclock.debug=true
started=$(date +%s.%N)
start_windows_program "$WORK/app.log" "$program" "$LOGGING"
wait_for_window 300 "$APP"
echo "window mapped $(python3 -c "print(round($(date +%s.%N) - $started, 2))") s after the start"

geometry=$(xwininfo -id "$WINDOW")
width=$(awk '/Width:/ { print $2 }' <<<"$geometry")
height=$(awk '/Height:/ { print $2 }' <<<"$geometry")
[ "$width" = 447 ] && [ "$height" = 485 ] ||
    { echo "the client area is $width x $height, not 447 x 485" >&2; exit 1; }

# Lit once the first refresh has painted: the local clock shows a text.
clock_lit() { take_shot; [ -n "$LOCAL" ]; }
wait_until 120 "the local clock readout lit" clock_lit
cp "$WORK/shot.png" "${QUORVEL_WINE_SHOT:-$WORK/first.png}"
# The Obsidian look: the window's face is the dark grey (83, 83, 83).
face=$(convert "$WORK/shot.png" -format '%[pixel:p{2,300}]' info:)
case "$face" in
*"83,83,83"* | "#535353"*) ;;
*) echo "the window's face is $face, not the Obsidian grey" >&2; exit 1 ;;
esac
python3 "$times" near-now en "$LOCAL" "$SHOT_END" 2
[ -z "$INTERNET" ] || { echo "the internet readout is not empty at start: $INTERNET" >&2; exit 1; }

# Turns over once a second: three changes, each one second on.
previous=$LOCAL changes=0
next_second() {
    take_shot
    [ "$LOCAL" != "$previous" ] || return 1
    python3 "$times" one-later en "$previous" "$LOCAL"
    previous=$LOCAL changes=$((changes + 1))
    [ "$changes" -ge 3 ]
}
wait_until 60 "the local clock turning over three times" next_second

# --- The internet clock.
clicked=$(date +%s.%N)
click_internet_clock_switch
internet_shown() { take_shot; [ -n "$INTERNET" ]; }
wait_until 120 "the internet time after the click" internet_shown
echo "internet readout: $INTERNET (local clock $LOCAL)"
# chronyd serves this machine's clock: the time shown lies between the click
# and the picture.
python3 "$times" within en "$INTERNET" "$clicked" "$SHOT_END"
hint_logged() { file_has_line "$WORK/app.log" 'hint: .*stratum 8, round trip [0-9]+ ms'; }
wait_until 60 "the hint with the stratum and the round trip" hint_logged
grep -a -m1 'hint:' "$WORK/app.log"

# --- The sync button at (303, 4) of the panel: a sync without the right
# leaves the clock where it was. The realtime clock less the boot-time clock
# moves only when somebody sets the clock.
clock_base() { python3 "$times" clock-base; }
before=$(clock_base)
xdotool mousemove --window "$WINDOW" 373 320 click 1
# So soon after a usable reply the sync sets the clock from it, on a worker,
# without asking again: it is done well within this.
sleep 5
after=$(clock_base)
python3 "$times" same-base "$before" "$after"

# --- A close request ends the program at once.
"$closer" "$WINDOW"
close_asked=$(date +%s.%N)
wait_until 60 "the program ending after the close request" process_gone "$APP"
wait "$APP" || true
echo "ended $(python3 -c "print(round($(date +%s.%N) - $close_asked, 2))") s after the close request"

# --- The German regional format.
export LANG=de_DE.UTF-8 LC_ALL=de_DE.UTF-8
start_windows_program "$WORK/app-de.log" "$program" "$LOGGING"
wait_for_window 300 "$APP"
wait_until 120 "the local clock readout lit" clock_lit
echo "local clock in German: $LOCAL"
python3 "$times" near-now de "$LOCAL" "$SHOT_END" 2
"$closer" "$WINDOW"
wait_until 60 "the program ending after the close request" process_gone "$APP"
wait "$APP" || true

# --- The user's own formats, where Windows keeps them. Wine takes them as
# long as the locale stays the one they were set for: German, as above.
timeout 120 "$WINESERVER" -w
run_wine reg add 'HKCU\Control Panel\International' /v sShortDate /d 'yyyy-MM-dd' /f >/dev/null
run_wine reg add 'HKCU\Control Panel\International' /v sTimeFormat /d "HH:mm' Uhr'" /f >/dev/null
start_windows_program "$WORK/app-own.log" "$program" "$LOGGING"
wait_for_window 300 "$APP"
wait_until 120 "the local clock readout lit" clock_lit
echo "local clock in the user's own format: $LOCAL"
python3 "$times" near-now own "$LOCAL" "$SHOT_END" 2
"$closer" "$WINDOW"
wait_until 60 "the program ending after the close request" process_gone "$APP"
wait "$APP" || true
