# A desktop session of the test's own: a session D-Bus and the accessibility
# bus with its registry, all started and ended by the test. Source this file
# after TimeServer.sh, then:
#   start_session_bus DIR         sets DBUS_SESSION_BUS_ADDRESS and SESSION_BUS_PID
#   start_accessibility_bus       sets A11Y_LAUNCHER_PID and A11Y_REGISTRY_PID
#   stop_process_tree PID         ends PID and every process below it, deepest
#                                 first, and waits (up to 2.5 s each) until they are gone

start_session_bus() {
    local dir=$1
    # Our own address in the test's folder, so that no other session's bus is reached.
    local address="unix:path=$dir/session-bus"
    dbus-daemon --session --fork --address="$address" --print-pid=1 >"$dir/session-bus.pid"
    SESSION_BUS_PID=$(cat "$dir/session-bus.pid")
    export DBUS_SESSION_BUS_ADDRESS="$address"
    # Qt and the registry look up their runtime folder here; keep it private too.
    export XDG_RUNTIME_DIR="$dir/runtime"
    mkdir -p -m 700 "$XDG_RUNTIME_DIR"
}

start_accessibility_bus() {
    /usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
    A11Y_LAUNCHER_PID=$!
    # The registry is started here rather than by bus activation, which would
    # leave it a child of no one that we could end by its PID.
    for _ in $(seq 50); do
        dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus \
            org.a11y.Bus.GetAddress >/dev/null 2>&1 && break
        sleep 0.1
    done
    /usr/libexec/at-spi2-registryd >/dev/null 2>&1 &
    A11Y_REGISTRY_PID=$!
}

stop_process_tree() {
    local pid=$1 child
    [ -n "$pid" ] || return 0
    for child in $(ps -o pid= --ppid "$pid" 2>/dev/null); do
        stop_process_tree "$child"
    done
    kill "$pid" 2>/dev/null || return 0
    # Gone before the caller removes the files it may still be writing.
    for _ in $(seq 50); do
        kill -0 "$pid" 2>/dev/null || return 0
        [ "$(ps -o stat= -p "$pid" 2>/dev/null | cut -c1)" = Z ] && return 0
        sleep 0.05
    done
}
