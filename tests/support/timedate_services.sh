# The real systemd-timedated and polkitd on a system bus of the test's own,
# with a stand-in for the service manager that timedated asks about its NTP
# units. Source it after harness.sh, inside the test's own mount namespace,
# after harness_begin. Neither timedated nor anything it starts holds
# CAP_SYS_TIME: a real setting fails with EPERM. Where a case needs the
# service's setting to succeed, the file $WORK/shim-on makes timedated
# preload the test's clock_settime, which returns 0 and writes down the
# target (in $WORK/shim.log) without touching the clock.
#
#   timedate_services_begin SHIM   the bus, and timedated as the bus starts it
#   start_manager MANAGER          the service manager's stand-in; the NTP unit's
#                                  state is read from (and written back to)
#                                  $WORK/ntp-unit, a fault it is to show from
#                                  $WORK/manager-fault (start-fails, silent,
#                                  not-found; none where the file is missing)
#   stop_timedated                 ends timedated (the bus starts it again)
#   start_polkit [RESULT [ACTION]] polkitd, with a rule that gives RESULT (YES,
#                                  NO) for ACTION (default: set-time)
#   stop_polkit
#   program_for_other_users PROGRAM
#                                  a copy of PROGRAM that another user can run
#                                  wherever the clone lies; prints its path

readonly timedated=/lib/systemd/systemd-timedated polkitd=/usr/lib/polkit-1/polkitd

# Skips the test (77) where the machine cannot run the real services.
require_timedate_services() {
    local tool
    for tool in "$timedated" "$polkitd"; do
        [ -x "$tool" ] || { echo "$tool is missing (Debian's systemd and polkitd): skipped"; exit 77; }
    done
    for tool in setpriv dbus-daemon dbus-monitor busctl; do
        command -v "$tool" >/dev/null || { echo "$tool is missing: skipped"; exit 77; }
    done
    [ "$(id -u)" -eq 0 ] || { echo "the real services need root to run: skipped"; exit 77; }
    getent passwd polkitd >/dev/null || { echo "no polkitd user: skipped"; exit 77; }
}

bus_address=""
timedate_services_begin() {
    local shim=$1
    # A system bus as the machine's own is made: method calls denied unless a
    # service's policy file allows them, replies to what was asked allowed.
    local bus_socket=$WORK/system_bus_socket
    bus_address=unix:path=$bus_socket
    mkdir -p "$WORK/services"
    cat >"$WORK/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>$bus_address</listen>
  <auth>EXTERNAL</auth>
  <servicedir>$WORK/services</servicedir>
  <policy context="default">
    <allow user="*"/>
    <deny own="*"/>
    <deny send_type="method_call"/>
    <allow send_type="signal"/>
    <allow send_requested_reply="true" send_type="method_return"/>
    <allow send_requested_reply="true" send_type="error"/>
    <allow receive_type="method_call"/>
    <allow receive_type="method_return"/>
    <allow receive_type="error"/>
    <allow receive_type="signal"/>
    <allow send_destination="org.freedesktop.DBus" send_interface="org.freedesktop.DBus"/>
    <allow send_destination="org.freedesktop.DBus"
           send_interface="org.freedesktop.DBus.Introspectable"/>
  </policy>
  <policy user="root">
    <allow eavesdrop="true"/>
    <allow send_destination="org.freedesktop.DBus" send_interface="org.freedesktop.DBus.Monitoring"/>
  </policy>
  <includedir>/usr/share/dbus-1/system.d</includedir>
</busconfig>
CONF
    # timedated as the bus starts it, without CAP_SYS_TIME in any set; with
    # the test's clock_settime where the file shim-on says so.
    cat >"$WORK/timedated-wrapper" <<WRAPPER
#!/bin/sh
echo \$\$ >"$WORK/timedated.pid"
export DBUS_SYSTEM_BUS_ADDRESS="$bus_address"
if [ -e "$WORK/shim-on" ]; then
    export LD_PRELOAD="$shim" QUORVEL_SHIM_LOG="$WORK/shim.log"
fi
exec setpriv --inh-caps=-sys_time --ambient-caps=-sys_time --bounding-set=-sys_time -- \
    "$timedated" 2>>"$WORK/timedated.log"
WRAPPER
    chmod 755 "$WORK/timedated-wrapper"
    cat >"$WORK/services/org.freedesktop.timedate1.service" <<SERVICE
[D-BUS Service]
Name=org.freedesktop.timedate1
Exec=$WORK/timedated-wrapper
User=root
SERVICE
    dbus-daemon --config-file="$WORK/bus.conf" --nofork --nopidfile 2>>"$WORK/bus.log" &
    harness_track $!
    wait_until 60 "the test's system bus" test -S "$bus_socket"
    export DBUS_SYSTEM_BUS_ADDRESS=$bus_address
    [ -e "$WORK/ntp-unit" ] || echo inactive >"$WORK/ntp-unit"
    # polkitd reads its rules from /etc/polkit-1/rules.d: the test's own
    # folder is mounted there, in this mount namespace alone.
    polkit_rules=$WORK/rules
    install -d -o polkitd -m 0700 "$polkit_rules"
    mount --bind "$polkit_rules" /etc/polkit-1/rules.d
}

manager_pid=""
start_manager() {
    : >"$WORK/manager.log"
    "$1" --address "$bus_address" --state "$WORK/ntp-unit" --log "$WORK/manager.log" \
        --fault "$WORK/manager-fault" 2>>"$WORK/manager-errors.log" &
    manager_pid=$!
    harness_track "$manager_pid"
    wait_until 60 "the service manager's stand-in serving" file_has_line "$WORK/manager.log" '^serving$'
}
stop_timedated() {
    local pid
    [ -s "$WORK/timedated.pid" ] || return 0
    pid=$(cat "$WORK/timedated.pid")
    # Taken away first: a client may have the bus start the next one at once,
    # and its PID must stay.
    rm -f "$WORK/timedated.pid"
    stop_process_tree "$pid"
}

polkit_rules=""
polkit_pid=""
start_polkit() {
    rm -f "$polkit_rules"/*.rules
    if [ -n "${1:-}" ]; then
        cat >"$polkit_rules/10-quorvel-test.rules" <<RULE
polkit.addRule(function(action, subject) {
    if (action.id == "org.freedesktop.timedate1.${2:-set-time}") { return polkit.Result.$1; }
});
RULE
        chown polkitd "$polkit_rules/10-quorvel-test.rules"
    fi
    # Started as root, it becomes its own user before it takes the name. Its
    # log says when an agent has registered.
    "$polkitd" >>"$WORK/polkitd.log" 2>&1 &
    polkit_pid=$!
    harness_track "$polkit_pid"
    wait_until 60 "polkitd on the bus" polkit_on_bus
}
polkit_on_bus() {
    busctl --address="$bus_address" list 2>/dev/null | grep -q '^org\.freedesktop\.PolicyKit1 '
}
stop_polkit() {
    [ -n "$polkit_pid" ] && stop_process_tree "$polkit_pid"
    polkit_pid=""
}

# The clone may lie where another user cannot enter (root's home, mode
# 0700): such a user runs a copy in the test's own folder.
program_for_other_users() {
    local copy
    mkdir -p "$WORK/bin"
    chmod 755 "$WORK" "$WORK/bin"
    copy=$WORK/bin/$(basename "$1")
    cp "$1" "$copy"
    chmod 755 "$copy"
    echo "$copy"
}
