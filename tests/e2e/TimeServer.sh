# A time server for the tests: chronyd on loopback, started and ended by the
# test itself, never touching the clock (-x). Source this file, then:
#   start_time_server DIR PORT    ends only when chronyd has written its PID
#   stop_time_server DIR          ends it by that PID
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
    "$chronyd" -x -u root -f "$dir/chrony.conf" -L 0 -l "$dir/chrony.log"
    for _ in $(seq 50); do
        [ -s "$dir/chronyd.pid" ] && return 0
        sleep 0.1
    done
    echo "chronyd did not start:" >&2
    cat "$dir/chrony.log" >&2 || true
    return 1
}

stop_time_server() {
    local dir=$1
    if [ -s "$dir/chronyd.pid" ]; then
        kill "$(cat "$dir/chronyd.pid")" 2>/dev/null || true
    fi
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
