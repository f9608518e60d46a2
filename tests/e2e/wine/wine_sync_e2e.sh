#!/usr/bin/env bash
# The sync button of the Windows program under wine, run without the right to
# set the clock, against chronyd seen through a relay that puts its time 2 s
# ahead (so the setting is one that needs the right): the window's own
# setting fails, it starts its elevated step (wine starts it at once, with no
# prompt, its token elevated), whose setting fails too, and the window says
# in words that the clock was not set. The clock stays as it was.
# Usage: wine_sync_e2e.sh WINE WINESERVER PROGRAM TEMPLATE_PREFIX RELAY READOUT_READER PROBE
#                         CHECK_TIMES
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
wine=$1 wineserver=$2 program=$3 template=$4 relay=$5 reader=$6 probe=$7 times=$8

harness_begin wine-sync
pool_names_on_loopback

use_wine "$wine" "$wineserver" "$template"
start_time_server 1123
wait_for_time_server "$probe" 1123
"$relay" --listen 127.0.0.1 --port 123 --upstream 1123 --shift-ms 2000 \
    --log "$WORK/relay.log" 2>"$WORK/relay-summary.log" &
harness_track $!
wait_until 60 "the relay listening" udp_port_bound 123 127.0.0.1
start_virtual_display 151 800x600x24

# The shell's own trace of what it is asked to start (wine's channel "exec")
# shows the elevated step's command line; the window's messages show what
# came of it.
export WINEDEBUG=-all,+exec
start_windows_program "$WORK/app.log" "$program" QT_LOGGING_RULES=quorvel.internetclock.debug=true
wait_for_window 300 "$APP"
# Clicked once the first refresh has painted: the local clock rzldsply7 at
# (5, 428) shows a text.
clock_lit() {
    import -window "$WINDOW" "$WORK/shot.png"
    [ -n "$("$reader" "$WORK/shot.png" 5 428)" ]
}
wait_until 120 "the local clock readout lit" clock_lit

# "Enable internet clock" at (169, 4) of the panel at (5, 306); the hint
# tells the server's time 2 s ahead.
click_internet_clock_switch
ahead_logged() { file_has_line "$WORK/app.log" 'hint: .*local clock (1\.9|2\.0)[0-9]* s slow'; }
wait_until 120 "the hint with the clock 2 s slow" ahead_logged
grep -a -m1 'hint:' "$WORK/app.log"

before=$(python3 "$times" clock-base)
# "Sync pc with internet" at (303, 4) of the panel.
xdotool mousemove --window "$WINDOW" 373 320 click 1
not_set_logged() { file_has_line "$WORK/app.log" 'sync: Not set: permission refused'; }
wait_until 60 "the sync's message" not_set_logged || {
    tr -d '\0' <"$WORK/app.log" | grep -a 'sync:' >&2 || true
    exit 1
}
grep -a -m1 'sync:' "$WORK/app.log"
python3 "$times" same-base "$before" "$(python3 "$times" clock-base)"
# The step was this same program, asked for with "runas" and exactly the
# offset, about 2 s, in microseconds.
step_started() {
    file_has_line "$WORK/app.log" \
        'verb=L"runas" file=L"[^"]*quorvel\.exe" parm=L"--adjust-clock=(19|20)[0-9]{5}"'
}
step_started || {
    echo "no elevated step with the offset was started:" >&2
    tr -d '\0' <"$WORK/app.log" | grep -a 'trace:exec' >&2 || true
    exit 1
}
tr -d '\0' <"$WORK/app.log" | grep -a -m1 -o 'verb=L"runas".*parm=L"[^"]*"'
