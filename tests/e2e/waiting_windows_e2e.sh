#!/usr/bin/env bash
# Real windows of one user that wait for one another, through one state
# folder, against a server whose replies take a fixed time each way (the
# relay's delay):
# - crashed-asker: a window killed with SIGKILL during its request. Two
#   windows switched on just after it hold the back-off it recorded (no
#   request for 64 s from its start), say meanwhile that they wait for
#   another window's request, and once one of them asks, the other shows its
#   reply from the file within the follow interval (2 s) of its arrival.
# - seven-zones: seven windows, each on a zone of its own, switched on
#   together: the floor between any two requests holds most of them back,
#   and every window whose readout is blank a second after the clicks says
#   in its hint what it waits for.
# Usage: waiting_windows_e2e.sh MODE PROGRAM RELAY READOUT_READER PROBE PORT
# crashed-asker takes the loopback test build (zone hosts 127.0.0.1 on PORT,
# the regular timing), seven-zones the relay test build (zone hosts
# 127.0.0.1..7 on PORT, the timing 32 times faster). Runs in a network
# namespace of its own; 77 when none can be made.
set -euo pipefail
mode=$1 program=$2 relay=$3 reader=$4 probe=$5 port=$6
here=$(cd "$(dirname "$0")" && pwd)

# shellcheck source=../support/harness.sh
. "$here/../support/harness.sh"
enter_own_namespaces -n -- "$@"

harness_begin "waiting-$mode"
keep_logs() {
    if [ -n "${KEEP_E2E_LOGS:-}" ]; then
        cp "$WORK"/*.log "$KEEP_E2E_LOGS"/ 2>/dev/null || true
    fi
}
harness_at_exit keep_logs

case $mode in
crashed-asker) windows=3 hosts=127.0.0.1 delay_ms=300 ;;
seven-zones) windows=7 hosts=127.0.0.1,127.0.0.2,127.0.0.3,127.0.0.4,127.0.0.5,127.0.0.6,127.0.0.7
    delay_ms=150 ;;
*) echo "unknown mode $mode" >&2; exit 2 ;;
esac
server_port=$((port + 1000))
start_time_server "$server_port"
wait_for_time_server "$probe" "$server_port"
"$relay" --listen "$hosts" --port "$port" --upstream "$server_port" \
    --min-delay-ms "$delay_ms" --max-delay-ms "$delay_ms" --log "$WORK/relay.log" \
    2>"$WORK/relay-summary.log" &
harness_track $!
wait_until 60 "the relay listening" udp_port_bound "$port" "${hosts##*,}"
start_virtual_display 150 $((windows * 460))x600x24

requests() { grep -c ' request  host=' "$WORK/relay.log" 2>/dev/null || true; }
# The wall-clock second (of the relay's log) of the Nth line that matches.
# Empty when there is none yet.
logged_at() { { grep -- "$1" "$WORK/relay.log" 2>/dev/null || true; } | sed -n "${2}p" | cut -d' ' -f1; }
now_s() { date +%s.%N; }
later() { python3 -c "import sys; print(f'{float(sys.argv[1]) - float(sys.argv[2]):.3f}')" "$1" "$2"; }
# Whether the first number is below the second.
below() { python3 -c "import sys; sys.exit(not float(sys.argv[1]) < float(sys.argv[2]))" "$1" "$2"; }
screen() { import -window root "$WORK/screen.png"; }
# The internet readout of window I in the latest picture of the screen.
internet_of() { "$reader" "$WORK/screen.png" $(($1 * 460 + 5)) 366; }
# The latest hint window I logged; the debug category logs each change.
hint_of() { { grep -o 'hint: .*' "$WORK/app-$1.log" 2>/dev/null || true; } | tail -n 1 | cut -c7-; }

for _ in $(seq "$windows"); do
    start_window_in_row "$program"
done
sleep 1

if [ "$mode" = seven-zones ]; then
    # Zone I for window I: a click on its up-time readout gives it the
    # keyboard, the focus stays on the check box, Tab goes to the zone list,
    # Home picks the first zone and each Down the next.
    for i in $(seq 0 $((windows - 1))); do
        keys=(Tab Home)
        for _ in $(seq "$i"); do keys+=(Down); done
        xdotool mousemove --window "${WINDOWS[$i]}" 100 150 click 1 key "${keys[@]}"
    done
    sleep 0.5
    clicked=$(now_s)
    click_switches_of $(seq 0 $((windows - 1)))
    wait_until 60 "a request to every zone" sh -c \
        "[ \$(grep -c ' request  host=' '$WORK/relay.log') -ge $windows ]"
    for i in $(seq 0 $((windows - 1))); do
        grep -q " request  host=127.0.0.$((i + 1)) " "$WORK/relay.log" ||
            { echo "zone $i was never asked" >&2; cat "$WORK/relay.log" >&2; exit 1; }
    done
    sleep 2
    # Every hint each window logged since the clicks, with its time: none
    # empty, while it waits and once it shows its zone's time, from the
    # switch-on on. That is the window's next refresh after the click, within
    # a second of it; one more second is for a busy machine.
    python3 - "$clicked" "$windows" "$WORK" <<'EOF'
import datetime, re, sys
clicked, windows, work = float(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
line = re.compile(r"^(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}) .*?hint: ?(.*)$")
spaced = 0
for i in range(windows):
    hints = []
    for text in open(f"{work}/app-{i}.log", errors="replace"):
        match = line.match(text.rstrip("\n"))
        if match:
            at = datetime.datetime.fromisoformat(match[1]).replace(tzinfo=datetime.timezone.utc)
            hints.append((at.timestamp() - clicked, match[2]))
    hints = [h for h in hints if h[0] >= -0.5]
    if not hints or hints[0][0] > 2.0:
        sys.exit(f"window {i}: no words within a second of its switch-on: {hints[:1]}")
    if any(not text for _, text in hints):
        sys.exit(f"window {i}: an empty hint while switched on: {hints}")
    spaced += any("requests to the pool are spaced" in text for _, text in hints)
    print(f"window {i}: words after {hints[0][0]:.3f} s: " +
          " | ".join(text[:58] for _, text in hints[:3]))
if spaced < windows - 2:
    sys.exit(f"only {spaced} windows were told that requests are spaced")
EOF
    exit 0
fi

# crashed-asker: window 0 asks; it is killed once its request reaches the
# relay, well before the reply comes back through it.
click_switches_of 0
wait_until 10 "window 0's request" file_has_line "$WORK/relay.log" ' request  host='
kill -KILL "${APPS[0]}"
killed=$(now_s)
asked=$(logged_at ' request  host=' 1)
click_switches_of 1 2
wait_until 10 "window 0 ending" process_gone "${APPS[0]}"
delivered=$(logged_at ' deliver  host=' 1)
if [ -n "$delivered" ] && below "$delivered" "$killed"; then
    echo "window 0 had its reply before it was killed" >&2
    exit 1
fi
# Past the follow of its request, the two still say what they wait for.
sleep 5
for i in 1 2; do
    hint=$(hint_of "$i")
    echo "window $i meanwhile: ${hint:-(none)}"
    case $hint in
    "waiting for another window's request (since "*) ;;
    *) echo "window $i does not say it waits for another window's request" >&2; exit 1 ;;
    esac
done
wait_until 120 "a request after the back-off" sh -c \
    "[ \$(grep -c ' request  host=' '$WORK/relay.log') -ge 2 ]"
asked_again=$(logged_at ' request  host=' 2)
# The reply to it: the crashed window's was delivered too, to no one.
reply_to_second() {
    arrived=$(awk -v t="$asked_again" '$2 == "deliver" && $1 > t { print $1; exit }' \
        "$WORK/relay.log")
    [ -n "$arrived" ]
}
wait_until 10 "its reply" reply_to_second
shown_in_both() {
    screen
    [ -n "$(internet_of 1)" ] && [ -n "$(internet_of 2)" ]
}
wait_until 10 "the reply shown in both windows" shown_in_both
second=$(later "$asked_again" "$asked")
echo "second request $second s after the crashed window's"
# The back-off it recorded, 64 s, less a margin for the wall clock read by
# the relay and the tick count read by the windows.
below 62 "$second" || { echo "a request went out within the crashed window's back-off" >&2; exit 1; }
# When each window's hint first told of the reply (the asker's of its query,
# the other's of the reply held from the file), after its arrival; the
# readout shows it at the same time.
python3 - "$arrived" "$WORK" <<'EOF'
import datetime, re, sys
arrived, work = float(sys.argv[1]), sys.argv[2]
line = re.compile(r"^(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}) .*?hint: ?(.*)$")
waiting = ("waiting for", "reading the state file", "the next request may go", "the state file is")
for i in (1, 2):
    told = None
    for text in open(f"{work}/app-{i}.log", errors="replace"):
        match = line.match(text.rstrip("\n"))
        if not match:
            continue
        at = datetime.datetime.fromisoformat(match[1]).replace(tzinfo=datetime.timezone.utc)
        if at.timestamp() >= arrived - 0.5 and match[2] and not match[2].startswith(waiting):
            told = at.timestamp() - arrived
            print(f"window {i} told of the reply {told:.3f} s after it came: {match[2][:60]}")
            break
    # The follow interval of 2 s, and half a second for a busy machine.
    if told is None or told > 2.5:
        sys.exit(f"window {i} did not tell of the reply within the follow interval: {told}")
EOF
sleep 3
[ "$(requests)" -eq 2 ] || { echo "$(requests) requests in all, not 2" >&2; cat "$WORK/relay.log" >&2; exit 1; }
