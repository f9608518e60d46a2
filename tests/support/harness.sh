# shellcheck shell=bash
# The set-up the end-to-end tests, the benchmarks and `build.sh run` share.
# Source it, then call harness_begin once; everything started through it is
# ended by its PID when the script exits, however it exits.
#
#   harness_begin NAME             makes WORK, a folder of its own under the
#                                  system's temporary folder, and the traps that
#                                  end what was started and remove WORK; the
#                                  program's state and data folders
#                                  (XDG_STATE_HOME, XDG_DATA_HOME) are WORK/state
#                                  and WORK/data, shared by the runs of one script;
#                                  the system bus is none (DBUS_SYSTEM_BUS_ADDRESS),
#                                  its runtime folder (XDG_RUNTIME_DIR) WORK/xdg-runtime
#   harness_track PID              ends PID (and what it started) at exit, the
#                                  last tracked first, and waits until it is gone
#   harness_keep_logs              at exit, copies WORK's logs to KEEP_E2E_LOGS
#                                  where that names a folder
#   harness_at_exit COMMAND        runs COMMAND at exit, once all that was started
#                                  is gone and before WORK is removed (so logs are
#                                  complete); HARNESS_STATUS holds the exit status
#   wait_until GUARD WHAT CMD...   polls CMD until it succeeds; GUARD seconds are
#                                  only a guard against a hang: past it, says
#                                  that WHAT did not happen and returns 1. CMD
#                                  returns WAIT_NEVER when it can tell that the
#                                  event will not come, which ends the wait at once
#   file_has_line FILE REGEX       (for wait_until) a line of FILE matches REGEX
#   udp_port_bound PORT [ADDR]     (for wait_until) a datagram socket is bound there
#   process_gone PID               (for wait_until) PID ended (or is a zombie)
#   wait_for_window GUARD [PID]    waits until the program's window is mapped and
#                                  puts its id in WINDOW; fails at once if PID ends
#   stop_process_tree PID          ends PID and every process below it, deepest
#                                  first, and waits until they are gone
#   start_time_server PORT [ADDR]  chronyd on 127.0.0.1:PORT (files in WORK),
#                                  returns once it serves there; TIME_SERVER_PID.
#                                  Given ADDR (127.0.0.1 or ::1), on that address
#                                  and its family alone
#   start_time_server_on_free_port the same on a free port: TIME_SERVER_PORT
#   wait_for_time_server PROBE PORT [ADDR]  until chronyd gives a usable reply
#   start_virtual_display [FIRST] [SIZE]  Xvfb on a free number from FIRST,
#                                  returns once it accepts clients; sets DISPLAY
#                                  and XVFB_PID
#   enter_own_namespaces OPTS -- ARGS  runs the calling script again inside
#                                  namespaces of its own with loopback up
#   require_loopback_only          fails where a route leaves the machine
#   require_no_clock_right PID     fails unless the kernel shows CAP_SYS_TIME in
#                                  none of PID's capability sets
#   start_window_without_clock_right LOG USER PROGRAM [VAR=VALUE...]
#                                  PROGRAM as setpriv starts it, with CAP_SYS_TIME in none
#                                  of its sets, as USER (empty: as the script's own), in
#                                  UTC, the C locale and with the internet clock's debug
#                                  lines, VAR=VALUE in its environment, its messages
#                                  appended to LOG; returns once its window is mapped and
#                                  the kernel shows it without the right. APP is its PID
#   start_window_in_row PROGRAM    PROGRAM's window, the next of a row 460 px
#                                  apart, in UTC, the C locale and with the
#                                  internet clock's debug lines (time-stamped)
#                                  in WORK/app-I.log; its process and window
#                                  are appended to APPS and WINDOWS
#   click_switches_of I...         clicks "Enable internet clock" of the
#                                  windows WINDOWS[I] in one xdotool
#   click_internet_clock_switch [WIN]  clicks the check box "Enable internet clock"
#                                  of WIN (WINDOW by default)
#   click_sync_button [WIN]        clicks the button that sets the clock
#   switch_on_and_wait_for_reply LOG  switches the internet clock of WINDOW on and
#                                  waits until LOG has the hint of its first reply
#   sync_outcomes LOG              the lines of LOG that say what came of a sync
#                                  click, not those said on the way
#
# Guards are generous on purpose: a machine whose cores are all busy may take
# many times the usual span, and a guard that fires there reports a hang that
# is not one. What a test checks is the event, never how soon it came.

# The window's title, the same in every build.
readonly QUORVEL_WINDOW_TITLE='^Quorvel 1\.0$'

WORK=""
HARNESS_STATUS=0
HARNESS_PIDS=()
HARNESS_EXIT_HOOKS=()

harness_begin() {
    WORK=$(mktemp -d --tmpdir "quorvel-${1:-test}.XXXXXX")
    # The program keeps what it learnt of the zone servers in the user's state
    # folder: a script's runs get one of their own and never see the user's.
    export XDG_STATE_HOME="$WORK/state" XDG_DATA_HOME="$WORK/data"
    # Nor the machine's system bus: its time service is never asked, not
    # even for its properties. A test that wants one starts its own bus.
    export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$WORK/no-system-bus"
    # Where the state file goes when the state folder cannot be used: the
    # script's own too, never the user's runtime folder.
    export XDG_RUNTIME_DIR="$WORK/xdg-runtime"
    mkdir -m 0700 "$XDG_RUNTIME_DIR"
    trap harness_cleanup EXIT
    # A signal (a test time-out, a closed pipe) still ends everything that was started.
    trap 'exit 1' INT TERM HUP PIPE
}

harness_track() {
    HARNESS_PIDS+=("$1")
}

harness_at_exit() {
    HARNESS_EXIT_HOOKS+=("$1")
}

harness_keep_logs() {
    harness_at_exit harness_copy_logs
}

harness_copy_logs() {
    if [ -n "${KEEP_E2E_LOGS:-}" ]; then
        cp "$WORK"/*.log "$KEEP_E2E_LOGS"/ 2>/dev/null || true
    fi
}

harness_cleanup() {
    HARNESS_STATUS=$?
    trap '' INT TERM HUP PIPE
    # Whatever fails in here, the rest is still ended and removed.
    set +e
    local hook i
    # The last started first: a program goes before the display and the
    # server it uses, so none of them sees the other vanish under it.
    for ((i = ${#HARNESS_PIDS[@]} - 1; i >= 0; i--)); do
        stop_process_tree "${HARNESS_PIDS[i]}"
    done
    for hook in "${HARNESS_EXIT_HOOKS[@]}"; do
        eval "$hook" || true
    done
    # Only once all is gone: chronyd, for one, writes into WORK as it ends.
    if [ -n "$WORK" ]; then
        rm -rf "$WORK"
    fi
    exit "$HARNESS_STATUS"
}

readonly WAIT_NEVER=100
wait_until() {
    local guard=$1 what=$2 status
    shift 2
    local end=$((SECONDS + guard))
    while :; do
        status=0
        "$@" || status=$?
        [ "$status" -eq 0 ] && return 0
        if [ "$status" -eq "$WAIT_NEVER" ]; then
            echo "$what: it will not happen" >&2
            return 1
        fi
        if [ "$SECONDS" -ge "$end" ]; then
            echo "$what: not within the guard of $guard s" >&2
            return 1
        fi
        sleep 0.05
    done
}

file_has_line() {
    [ -f "$1" ] && grep -Eq -- "$2" "$1"
}

udp_port_bound() {
    ss -Huln "sport = :$1" 2>/dev/null | grep -q "${2:-127.0.0.1}"
}

process_gone() {
    ! kill -0 "$1" 2>/dev/null || [ "$(ps -o stat= -p "$1" 2>/dev/null | cut -c1)" = Z ]
}

stop_process_tree() {
    local pid=$1 child
    [ -n "$pid" ] || return 0
    for child in $(ps -o pid= --ppid "$pid" 2>/dev/null); do
        stop_process_tree "$child"
    done
    kill "$pid" 2>/dev/null || return 0
    # Gone before the caller removes the files it may still be writing. One
    # that ignores the request for 30 s is ended outright.
    if ! wait_until 30 "process $pid ending" process_gone "$pid" 2>/dev/null; then
        kill -KILL "$pid" 2>/dev/null || true
        wait_until 30 "process $pid ending after SIGKILL" process_gone "$pid" || true
    fi
    # Our own child is reaped here, so that its PID is not reused meanwhile.
    if process_gone "$pid"; then
        wait "$pid" 2>/dev/null || true
    fi
}

WINDOW=""
window_mapped() {
    WINDOW=$(xdotool search --onlyvisible --name "$QUORVEL_WINDOW_TITLE" 2>/dev/null | head -n 1)
    [ -n "$WINDOW" ]
}
window_mapped_while_alive() {
    window_mapped && return 0
    process_gone "$1" && return "$WAIT_NEVER"
    return 1
}

wait_for_window() {
    local guard=$1 pid=${2:-}
    if [ -n "$pid" ]; then
        wait_until "$guard" "the window appearing" window_mapped_while_alive "$pid"
    else
        wait_until "$guard" "the window appearing" window_mapped
    fi
}

APP=""
start_window_without_clock_right() {
    local log=$1 user=$2 program=$3 as=()
    shift 3
    if [ -n "$user" ]; then
        as=(--reuid="$user" --regid="$(id -gn "$user")" --clear-groups)
    fi
    setpriv ${as[@]+"${as[@]}"} --bounding-set=-sys_time --inh-caps=-sys_time -- \
        env TZ=UTC LC_ALL=C QT_LOGGING_RULES="quorvel.internetclock.debug=true" "$@" "$program" \
        2>>"$log" &
    APP=$!
    harness_track "$APP"
    wait_for_window 120 "$APP"
    # Trust only what the kernel says of the program itself.
    require_no_clock_right "$APP"
}

APPS=() WINDOWS=()
start_window_in_row() {
    local i=${#APPS[@]} app window
    QT_LOGGING_RULES="quorvel.internetclock.debug=true" \
        QT_MESSAGE_PATTERN="%{time yyyy-MM-ddTHH:mm:ss.zzz} %{message}" LC_ALL=C TZ=UTC "$1" \
        2>>"$WORK/app-$i.log" &
    app=$!
    harness_track "$app"
    window=$(timeout 120 xdotool search --sync --all --onlyvisible --pid "$app" \
        --name "$QUORVEL_WINDOW_TITLE" 2>/dev/null | head -n 1) || true
    [ -n "$window" ] || { echo "window $i did not appear" >&2; exit 1; }
    xdotool windowmove --sync "$window" $((i * 460)) 0
    APPS+=("$app") WINDOWS+=("$window")
}

click_switches_of() {
    local clicks=() i
    for i in "$@"; do
        clicks+=(mousemove --window "${WINDOWS[$i]}" 184 320 click 1)
    done
    xdotool "${clicks[@]}"
}

# The check box "Enable internet clock" at (169, 4) and the button at
# (303, 4), 130 x 20, of the panel at (5, 306) of the window.
# shellcheck disable=SC2120 # some scripts name a window of several
click_internet_clock_switch() {
    xdotool mousemove --window "${1:-$WINDOW}" 184 320 click 1
}
click_sync_button() {
    xdotool mousemove --window "${1:-$WINDOW}" 368 320 click 1
}
switch_on_and_wait_for_reply() {
    click_internet_clock_switch
    wait_until 120 "the first reply's hint" file_has_line "$1" 'hint: .*round trip'
}
sync_outcomes() {
    grep -a 'sync: ' "$1" | grep -av 'sync: waiting for\|sync: the window closed' || true
}

# A time server for the tests: chronyd on loopback, started and ended by the
# test itself, never touching the clock (-x).
TIME_SERVER_PID=""
chronyd_serving() {
    [ -s "$WORK/chronyd.pid" ] && udp_port_bound "$1" "$2" && return 0
    process_gone "$3" && return "$WAIT_NEVER"
    return 1
}

# chronyd in the foreground (-d), as a child of the script: a test ended
# outright, by its time-out, takes it along rather than leaving a daemon.
# Its messages go to WORK/chrony.log; CHRONYD_PID is its PID, tracked.
CHRONYD_PID=""
start_chronyd_in_foreground() {
    rm -f "$WORK/chronyd.pid"
    "${CHRONYD:-$(command -v chronyd || echo /usr/sbin/chronyd)}" -d "$@" -x -u root \
        -f "$WORK/chrony.conf" -L 0 2>"$WORK/chrony.log" &
    CHRONYD_PID=$!
    harness_track "$CHRONYD_PID"
}

start_time_server() {
    local port=$1 address=${2:-127.0.0.1} family=()
    # Without an address chronyd serves IPv6 on every address as well.
    if [ -n "${2:-}" ]; then
        case $address in
        *:*) family=(-6) ;;
        *) family=(-4) ;;
        esac
    fi
    cat >"$WORK/chrony.conf" <<CONF
bindaddress $address
port $port
local stratum 8
allow $address
cmdport 0
pidfile $WORK/chronyd.pid
driftfile $WORK/chrony.drift
CONF
    TIME_SERVER_PID=""
    start_chronyd_in_foreground "${family[@]}"
    # The pidfile is written before the socket is bound: wait for both.
    if wait_until 60 "chronyd serving $address port $port" chronyd_serving "$port" "$address" \
        "$CHRONYD_PID"; then
        TIME_SERVER_PID=$CHRONYD_PID
        return 0
    fi
    echo "chronyd did not start on port $port:" >&2
    cat "$WORK/chrony.log" >&2 || true
    stop_process_tree "$CHRONYD_PID"
    return 1
}

start_time_server_on_free_port() {
    for _ in 1 2 3 4 5; do
        TIME_SERVER_PORT=$((20000 + RANDOM % 40000))
        ss -Hulan "sport = :$TIME_SERVER_PORT" 2>/dev/null | grep -q . && continue
        start_time_server "$TIME_SERVER_PORT" 2>/dev/null && return 0
    done
    echo "chronyd did not start on any free port" >&2
    return 1
}

time_server_answers() {
    "$1" "${3:-127.0.0.1}" "$2" >/dev/null 2>&1
}

# chronyd answers as a server only once its local reference is in use.
wait_for_time_server() {
    wait_until 60 "a usable reply from chronyd on port $2" time_server_answers "$1" "$2" "${3:-}"
}

# A virtual X display on a free number from FIRST (150) of SIZE (800x600x24).
XVFB_PID=""
xvfb_settled() {
    [ -s "$1" ] || process_gone "$2"
}

start_virtual_display() {
    local n=${1:-150} size=${2:-800x600x24} ready pid
    for _ in $(seq 100); do
        if [ -e "/tmp/.X${n}-lock" ] || [ -e "/tmp/.X11-unix/X${n}" ]; then
            n=$((n + 1))
            continue
        fi
        ready="$WORK/xvfb-$n.ready"
        # No reset when the last client leaves: the accessibility bus launcher
        # connects and leaves first, and a client meeting the reset would fail.
        # Xvfb writes the number to the -displayfd descriptor once it accepts
        # clients; it ends at once where another server took the number first.
        Xvfb ":${n}" -screen 0 "$size" -nolisten tcp -noreset -displayfd 3 \
            3>"$ready" >/dev/null 2>"$WORK/xvfb-$n.log" &
        pid=$!
        wait_until 60 "Xvfb :$n starting" xvfb_settled "$ready" "$pid" || return 1
        if [ -s "$ready" ]; then
            # shellcheck disable=SC2034 # for the scripts that source this
            XVFB_PID=$pid
            harness_track "$pid"
            export DISPLAY=":${n}"
            return 0
        fi
        wait "$pid" 2>/dev/null || true
        n=$((n + 1))
    done
    echo "no virtual display could be started" >&2
    return 1
}

# Runs the calling script again inside namespaces of its own, with loopback
# up, so that nothing it does can reach past the machine. Takes unshare's
# namespace options, then -- and the script's arguments; exits 77 (skipped)
# where no namespace can be made. Call it before harness_begin, so that the
# work folder and the traps belong to the run inside.
enter_own_namespaces() {
    local options=()
    while [ "$1" != -- ]; do
        options+=("$1")
        shift
    done
    shift
    if [ "${QUORVEL_E2E_INSIDE:-}" != 1 ]; then
        unshare "${options[@]}" true 2>/dev/null || {
            echo "cannot make namespaces of its own: skipped"
            exit 77
        }
        exec unshare "${options[@]}" -- env QUORVEL_E2E_INSIDE=1 "$0" "$@"
    fi
    ip link set lo up
}

require_loopback_only() {
    local routes
    routes=$({ ip -4 route show table all; ip -6 route show table all; } | grep -v ' dev lo ' || true)
    [ -z "$routes" ] || { echo "a route leaves the machine here: $routes" >&2; exit 1; }
}

require_no_clock_right() {
    local field mask
    for field in CapEff CapPrm CapBnd CapInh; do
        mask=$(awk -v f="$field:" '$1 == f { print $2 }' "/proc/$1/status")
        # Bit 25 is CAP_SYS_TIME.
        if [ -z "$mask" ] || (((16#$mask >> 25) & 1)); then
            echo "the program holds CAP_SYS_TIME ($field $mask): refusing to click" >&2
            exit 1
        fi
    done
}
