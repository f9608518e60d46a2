#!/usr/bin/env bash
# Runs a Windows test program under wine as nobody, with CAP_SYS_TIME gone
# from every capability set, so that a clock setting the program makes can
# never reach the machine. Skips (77) when that cannot be arranged or proven.
#   run_without_clock_right.sh WINE WINESERVER PREFIX PROGRAM [ARGS...]
set -euo pipefail
wine=$1 wineserver=$2 prefix=$3
shift 3
readonly SKIP=77
readonly CAP_SYS_TIME=25

if ! command -v setpriv >/dev/null; then
    echo "setpriv (util-linux) is missing: skipped"
    exit $SKIP
fi
if [ "$(id -u)" -ne 0 ]; then
    echo "switching to nobody without CAP_SYS_TIME needs root: skipped"
    exit $SKIP
fi
drop=(setpriv --reuid=nobody --regid=nogroup --clear-groups --inh-caps=-all
      --bounding-set=-sys_time --no-new-privs)

# Trust only what the kernel reports for a process started exactly so.
if ! status=$("${drop[@]}" cat /proc/self/status 2>&1); then
    echo "setpriv could not drop the right ($status): skipped"
    exit $SKIP
fi
for field in CapInh CapPrm CapEff CapBnd CapAmb; do
    mask=$(awk -v f="$field:" '$1 == f { print $2 }' <<<"$status")
    if [ -z "$mask" ] || (( (16#$mask >> CAP_SYS_TIME) & 1 )); then
        echo "$field of the dropped process still holds CAP_SYS_TIME (or is unreadable): skipped"
        exit $SKIP
    fi
done

# Wine insists on a prefix of the user's own; this one serves only these runs.
mkdir -p "$prefix"
chown -R nobody:nogroup "$prefix"
run_dropped() {
    "${drop[@]}" env HOME="$prefix" WINEPREFIX="$prefix" WINEDEBUG=-all \
        WINEDLLOVERRIDES="mscoree,mshtml=d" "$@"
}
# Any server of this prefix was started by an earlier run like this one; a
# fresh one, started below by the dropped process, is the only one we rely on.
run_dropped "$wineserver" -k 2>/dev/null || true
status=0
run_dropped "$wine" "$@" || status=$?
run_dropped "$wineserver" -k 2>/dev/null || true
exit $status
