#!/usr/bin/env bash
# The stored terms hold whatever the local clock does and whatever version
# wrote the state file, through the real window:
# - a window asks and closes; new windows on a local clock 10 s, then 120 s
#   ahead (libfaketime, the tick count running true, as after a sync) show
#   the reply held and send no request; the same after the server's RATE
#   kiss (a stand-in that answers every request so), where they stay silent;
# - a record of version 1, as the earlier program wrote it, is taken as this
#   boot's: the reply held is shown and nothing is asked;
# - a record of version 4 is left untouched: the window asks on its own, and
#   its hint says why the file was not used;
# - a reply dated 1 January 1970 in the user's own file is never shown.
# Usage: stored_terms_e2e.sh PROGRAM RELAY READOUT_READER PROBE PORT FAKETIME_LIBRARY KISS_SERVER
# PROGRAM is the loopback test build (zone hosts 127.0.0.1 on PORT, the
# regular half-hour spacing). Runs in a network namespace of its own; 77 when
# none can be made or libfaketime is missing.
set -euo pipefail
program=$1 relay=$2 reader=$3 probe=$4 port=$5 faketime=$6 kiss_server=$7
here=$(cd "$(dirname "$0")" && pwd)
[ -f "$faketime" ] || { echo "no libfaketime at $faketime: skipped"; exit 77; }

# shellcheck source=../support/harness.sh
. "$here/../support/harness.sh"
enter_own_namespaces -n -- "$@"

harness_begin stored-terms
export TZ=UTC LC_ALL=C
server_port=$((port + 1000))
start_time_server "$server_port"
wait_for_time_server "$probe" "$server_port"
start_virtual_display 150 1024x768x24
folder="$XDG_STATE_HOME/quorvel"
record="$folder/internet-clock"

RELAY=""
start_relay() {
    "$relay" --listen 127.0.0.1 --port "$port" --upstream "$server_port" \
        --log "$WORK/relay.log" 2>>"$WORK/relay-summary.log" &
    RELAY=$!
    harness_track "$RELAY"
    wait_until 60 "the relay listening" udp_port_bound "$port" 127.0.0.1
}
requests() {
    cat "$WORK/relay.log" "$WORK/kiss.log" 2>/dev/null | grep -Ec ' request  host=| request from ' ||
        true
}

# Starts a window, its local clock shifted by the libfaketime offset given
# (none: the real clock); APP and WINDOW name it, its log is WORK/app.log.
APP=""
start_window() {
    : >"$WORK/app.log"
    if [ -n "$1" ]; then
        # A sanitised build insists on its runtime coming first; libfaketime
        # only wraps the clock calls, so the order does not matter here.
        QT_LOGGING_RULES="quorvel.internetclock.debug=true" LD_PRELOAD="$faketime" \
            ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0" \
            FAKETIME="$1" FAKETIME_DONT_FAKE_MONOTONIC=1 "$program" 2>>"$WORK/app.log" &
    else
        QT_LOGGING_RULES="quorvel.internetclock.debug=true" "$program" 2>>"$WORK/app.log" &
    fi
    APP=$!
    harness_track "$APP"
    wait_for_window 120 "$APP"
    xdotool windowmove --sync "$WINDOW" 0 0
    sleep 1
}
internet_text() {
    import -window "$WINDOW" "$WORK/shot.png"
    "$reader" "$WORK/shot.png" 5 366
}
shown() { [ -n "$(internet_text)" ]; }
switch_on() { click_internet_clock_switch; }

# Switched on: no request, a few refreshes long; and, where the file held a
# reply, it is shown.
switched_on_asks_nothing() {
    local what=$1 expect_shown=$2 before
    before=$(requests)
    switch_on
    if [ "$expect_shown" = shown ]; then
        wait_until 10 "$what: the reply held shown" shown
    fi
    sleep 4
    local count=$(($(requests) - before))
    echo "$what: $count request(s)${expect_shown:+, readout: $(internet_text)}"
    if [ "$count" -ne 0 ]; then
        echo "$what: $count request(s) where the stored terms allow none" >&2
        cat "$WORK/app.log" >&2
        exit 1
    fi
}

# A usable reply held, then a clock stepped ahead.
start_relay
start_window ""
switch_on
wait_until 30 "the first window's time" shown
[ "$(requests)" -eq 1 ] || { echo "the first window sent $(requests) requests" >&2; exit 1; }
stop_process_tree "$APP"
for step in +10s +120s; do
    start_window "$step"
    switched_on_asks_nothing "local clock $step after a reply" shown
    stop_process_tree "$APP"
done

# The server's RATE kiss, then a clock stepped ahead.
stop_process_tree "$RELAY"
rm -rf "$folder"
"$kiss_server" "$port" "$WORK/kiss.log" &
KISS=$!
harness_track "$KISS"
wait_until 60 "the kiss server listening" udp_port_bound "$port" 127.0.0.1
start_window ""
switch_on
wait_until 30 "the RATE kiss taken" file_has_line "$WORK/app.log" "RATE"
stop_process_tree "$APP"
for step in +10s +120s; do
    start_window "$step"
    switched_on_asks_nothing "local clock $step after a RATE kiss" ""
    stop_process_tree "$APP"
done
grep -c request "$WORK/kiss.log" | grep -qx 1 || { echo "the kiss server was asked again" >&2; exit 1; }
stop_process_tree "$KISS"
start_relay

# Records as other versions wrote them.
write_record() {
    mkdir -p -m 0700 "$folder"
    python3 - "$1" "$record" <<'PY'
import sys, time
version, path = sys.argv[1], sys.argv[2]
wall_ms = time.clock_gettime_ns(time.CLOCK_REALTIME) // 1_000_000
tick_ms = time.clock_gettime_ns(time.CLOCK_BOOTTIME) // 1_000_000
day_ms = 86_400_000
# The earlier program's start of the system: the wall clock (ms since 30
# December 1899) less the tick count.
boot = wall_ms + 25_569 * day_ms - tick_ms
reply_days = (wall_ms - 1_000) / day_ms + 25_569
lines = {
    "1": ["quorvel internet clock record 1", f"boot {boot}"],
    "4": ["quorvel internet clock record 4", "boot-of-version-4 x"],
    "1970": ["quorvel internet clock record 2",
             "boot-id " + open("/proc/sys/kernel/random/boot_id").read().strip()],
}[version]
if version == "1970":
    reply_days = 25_569.0
lines += [f"written {tick_ms}", f"last-request {tick_ms - 1_000}", "host 127.0.0.1",
          f"changed {tick_ms - 1_000}", "latest usable",
          f"reply {reply_days!r} {reply_days!r} {tick_ms - 1_000}", "rate-limited 0",
          "refused 0", "spacing 1800000", "back-off 64000", f"due {tick_ms + 1_799_000}"]
if version != "1":
    lines.append("asking -")
lines.append("end")
with open(path, "w") as out:
    out.write("\n".join(lines) + "\n")
PY
    chmod 0600 "$record"
}

rm -rf "$folder"
write_record 1
start_window ""
switched_on_asks_nothing "a record of version 1" shown

stop_process_tree "$APP"
rm -rf "$folder"
write_record 4
cp "$record" "$WORK/version-4"
before=$(requests)
start_window ""
switch_on
wait_until 30 "the time beside a record of version 4" shown
wait_until 10 "the hint saying why" file_has_line "$WORK/app.log" \
    "The state folder was used, its record read, not replaced: .*newer version"
sleep 2
stop_process_tree "$APP"
count=$(($(requests) - before))
echo "a record of version 4: $count request(s), the file $(cmp -s "$record" "$WORK/version-4" && echo untouched || echo changed)"
[ "$count" -eq 1 ] || { echo "$count requests beside a record of version 4, not one" >&2; exit 1; }
cmp -s "$record" "$WORK/version-4" || { echo "the record of version 4 was replaced" >&2; exit 1; }

rm -rf "$folder"
write_record 1970
start_window ""
switch_on
for _ in 1 2 3 4 5 6; do
    text=$(internet_text)
    case "$text" in
    01/01/70*) echo "a reply of 1970 is shown: $text" >&2; exit 1 ;;
    esac
    sleep 0.5
done
echo "a reply of 1970 in the file: not shown (readout: '${text}')"
