# shellcheck shell=bash
# A desktop session of the test's own: a session D-Bus and the accessibility
# bus with its registry, all started by the test and ended by the harness at
# exit. Source this file after harness.sh, then:
#   start_session_bus         sets DBUS_SESSION_BUS_ADDRESS and SESSION_BUS_PID
#   start_accessibility_bus   sets A11Y_LAUNCHER_PID and A11Y_REGISTRY_PID

start_session_bus() {
    # Our own address in the work folder, so that no other session's bus is reached.
    local address="unix:path=$WORK/session-bus"
    dbus-daemon --session --fork --address="$address" --print-pid=1 >"$WORK/session-bus.pid"
    SESSION_BUS_PID=$(cat "$WORK/session-bus.pid")
    harness_track "$SESSION_BUS_PID"
    export DBUS_SESSION_BUS_ADDRESS="$address"
    # Qt and the registry look up their runtime folder here; keep it private too.
    export XDG_RUNTIME_DIR="$WORK/runtime"
    mkdir -p -m 700 "$XDG_RUNTIME_DIR"
}

accessibility_bus_answers() {
    dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus \
        org.a11y.Bus.GetAddress >/dev/null 2>&1
}

start_accessibility_bus() {
    /usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
    A11Y_LAUNCHER_PID=$!
    harness_track "$A11Y_LAUNCHER_PID"
    wait_until 60 "the accessibility bus answering" accessibility_bus_answers
    # The registry is started here rather than by bus activation, which would
    # leave it a child of no one that we could end by its PID.
    /usr/libexec/at-spi2-registryd >/dev/null 2>&1 &
    A11Y_REGISTRY_PID=$!
    harness_track "$A11Y_REGISTRY_PID"
}
