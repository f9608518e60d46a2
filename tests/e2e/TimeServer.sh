# A time server for the tests: chronyd on loopback, started and ended by the
# test itself, never touching the clock (-x). Source this file, then:
#   start_time_server DIR PORT      returns once chronyd serves 127.0.0.1:PORT,
#                                   non-zero when it cannot
#   start_time_server_on_free_port DIR   the same on a free port, which it
#                                   puts in TIME_SERVER_PORT
#   stop_time_server DIR            ends it by the PID in its pidfile and
#                                   waits until it is gone
start_time_server() {
    local dir=$1 port=$2
    local chronyd
    chronyd=$(command -v chronyd || echo /usr/sbin/chronyd)
    cat >"$dir/chrony.conf" <<CONF
bindaddress 127.0.0.1
port $port
local stratum 8
allow 127.0.0.1
cmdport 0
pidfile $dir/chronyd.pid
driftfile $dir/chrony.drift
CONF
    rm -f "$dir/chronyd.pid"
    if timeout 10 "$chronyd" -x -u root -f "$dir/chrony.conf" -L 0 -l "$dir/chrony.log"; then
        # The pidfile is written before the socket is bound: wait for both.
        for _ in $(seq 50); do
            if [ -s "$dir/chronyd.pid" ] && ss -Huln "sport = :$port" 2>/dev/null | grep -q 127.0.0.1
            then
                return 0
            fi
            sleep 0.1
        done
    fi
    echo "chronyd did not start on port $port:" >&2
    cat "$dir/chrony.log" >&2 || true
    stop_time_server "$dir"
    return 1
}

start_time_server_on_free_port() {
    local dir=$1
    for _ in 1 2 3 4 5; do
        TIME_SERVER_PORT=$((20000 + RANDOM % 40000))
        ss -Hulan "sport = :$TIME_SERVER_PORT" 2>/dev/null | grep -q . && continue
        start_time_server "$dir" "$TIME_SERVER_PORT" 2>/dev/null && return 0
    done
    echo "chronyd did not start on any free port" >&2
    return 1
}

stop_time_server() {
    local dir=$1 pid
    pid=$(cat "$dir/chronyd.pid" 2>/dev/null || true)
    [ -n "$pid" ] || return 0
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 50); do
        kill -0 "$pid" 2>/dev/null || return 0
        sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null || true
}

# A virtual X display on a free number from FIRST (150) of SIZE (800x600x24);
# sets DISPLAY and XVFB_PID.
start_virtual_display() {
    local n=${1:-150} size=${2:-800x600x24}
    while [ -e "/tmp/.X${n}-lock" ] || [ -e "/tmp/.X11-unix/X${n}" ]; do n=$((n + 1)); done
    # No reset when the last client leaves: the accessibility bus launcher
    # connects and leaves first, and a client meeting the reset would fail.
    Xvfb ":${n}" -screen 0 "$size" -nolisten tcp -noreset >/dev/null 2>&1 &
    XVFB_PID=$!
    for _ in $(seq 50); do
        [ -e "/tmp/.X11-unix/X${n}" ] && break
        sleep 0.1
    done
    export DISPLAY=":${n}"
}

# Runs the calling script again inside namespaces of its own, with loopback
# up, so that nothing it does can reach past the machine. Takes unshare's
# namespace options, then -- and the script's arguments; exits 77 (skipped)
# where no namespace can be made.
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
