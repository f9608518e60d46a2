# shellcheck shell=bash
# Windows programs under wine for the end-to-end tests. Source it after
# harness.sh, then:
#   drop_clock_right ARGS...       runs the calling script again with CAP_SYS_TIME
#                                  gone from its bounding, inheritable and effective
#                                  sets, and checks that it is; wine hands a clock
#                                  setting on to the machine, and this way not even
#                                  a stray click can set it. Call it first of all.
#   use_wine WINE WINESERVER TEMPLATE
#                                  a wine prefix of this run's own in WORK, copied
#                                  from the TEMPLATE prefix (made once by the build),
#                                  its server ended at exit. Start the virtual
#                                  display first: the prefix's desktop keeps the
#                                  display its first program found.
#   pool_names_on_loopback         in a mount namespace of the script's own, the
#                                  pool's names are 127.0.0.1 and no name server
#                                  is asked (after harness_begin)
#   run_wine PROGRAM ARGS...       runs a Windows program in that prefix
#   start_windows_program LOG EXE [QT_NAME=VALUE...]  starts EXE under wine with
#                                  those settings, its standard error in LOG; APP
#                                  holds the PID of what ends with it

readonly CAP_SYS_TIME_BIT=25

clock_right_held() {
    local field mask
    for field in CapInh CapPrm CapEff CapBnd CapAmb; do
        mask=$(awk -v f="$field:" '$1 == f { print $2 }' /proc/self/status)
        [ -n "$mask" ] || return 0
        if (((16#$mask >> CAP_SYS_TIME_BIT) & 1)); then
            return 0
        fi
    done
    return 1
}

drop_clock_right() {
    if [ "${QUORVEL_CLOCK_RIGHT_DROPPED:-}" != 1 ]; then
        command -v setpriv >/dev/null || { echo "setpriv (util-linux) is missing: skipped"; exit 77; }
        exec setpriv --bounding-set=-sys_time --inh-caps=-sys_time -- \
            env QUORVEL_CLOCK_RIGHT_DROPPED=1 "$0" "$@"
    fi
    # Trust only what the kernel says of this very process.
    if clock_right_held; then
        echo "CAP_SYS_TIME is still held after dropping it: refusing to run wine" >&2
        exit 1
    fi
}

WINE=""
WINESERVER=""
wine_server_ended() {
    [ -n "${WINEPREFIX:-}" ] || return 0
    "$WINESERVER" -k 2>/dev/null || true
    timeout 60 "$WINESERVER" -w 2>/dev/null || true
}

use_wine() {
    WINE=$1 WINESERVER=$2
    local template=$3
    [ -n "$WORK" ] || { echo "use_wine needs harness_begin first" >&2; return 1; }
    [ -f "$template/system.reg" ] || { echo "no wine prefix to copy at $template" >&2; return 1; }
    # A copy of a ready prefix starts in a second; a new one takes half a
    # minute. Its system folder (630 MB of DLLs that wine only ever reads) is
    # linked rather than copied; everything a program may write is a copy.
    local system32=drive_c/windows/system32
    mkdir "$WORK/wineprefix"
    tar -C "$template" --exclude="./$system32" -cf - . | tar -C "$WORK/wineprefix" -xf -
    cp -al "$template/$system32" "$WORK/wineprefix/$system32" 2>/dev/null ||
        cp -a "$template/$system32" "$WORK/wineprefix/$system32"
    export WINEPREFIX="$WORK/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=d"
    # Nothing of the machine's user leaks in, nothing of the run leaks out.
    export HOME="$WORK/home" XDG_STATE_HOME="$WORK/state" XDG_DATA_HOME="$WORK/data"
    export XDG_CONFIG_HOME="$WORK/config" XDG_CACHE_HOME="$WORK/cache"
    mkdir -p "$HOME" "$XDG_STATE_HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME"
    harness_at_exit wine_server_ended
}

pool_names_on_loopback() {
    {
        echo "127.0.0.1 localhost"
        for zone in africa asia europe north-america oceania south-america; do
            echo "127.0.0.1 $zone.pool.ntp.org"
        done
        echo "127.0.0.1 pool.ntp.org"
    } >"$WORK/hosts"
    printf 'nameserver 127.0.0.1\noptions timeout:1 attempts:1\n' >"$WORK/resolv.conf"
    printf 'hosts: files\n' >"$WORK/nsswitch.conf"
    local file
    for file in hosts resolv.conf nsswitch.conf; do
        mount --bind "$WORK/$file" "/etc/$file"
    done
}

run_wine() {
    "$WINE" "$@"
}

APP=""
# Wine hands a Windows program none of the environment's QT_ variables (they
# are meant for the machine's own Qt); the settings the test wants go where
# Windows keeps a user's own, which every program the user starts takes in.
user_setting_added() { # NAME VALUE
    "$WINE" reg add 'HKCU\Environment' /v "$1" /d "$2" /f >"$WORK/reg-add.log" 2>&1
}
start_windows_program() {
    local log=$1 exe=$2 setting
    shift 2
    for setting in QT_FORCE_STDERR_LOGGING=1 "$@"; do
        # Right after a program ends, wine's server may be going down as
        # this starts; once more then, and what wine said if that fails too.
        if ! user_setting_added "${setting%%=*}" "${setting#*=}"; then
            sleep 1
            user_setting_added "${setting%%=*}" "${setting#*=}" || {
                echo "wine could not set ${setting%%=*}:" >&2
                cat "$WORK/reg-add.log" >&2
                return 1
            }
        fi
    done
    "$WINE" "$exe" 2>"$log" &
    APP=$!
    harness_track "$APP"
}

# The path of a file of the prefix's C: drive, from its Windows path.
prefix_path() {
    local windows=${1#[Cc]:\\}
    echo "$WINEPREFIX/drive_c/${windows//\\//}"
}
