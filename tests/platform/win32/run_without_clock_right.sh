#!/usr/bin/env bash
# Runs a Windows test program under wine as nobody, with CAP_SYS_TIME gone
# from every capability set, so that a clock setting the program makes can
# never reach the machine. Skips (77) when that cannot be arranged or proven.
#   run_without_clock_right.sh WINE WINESERVER PROGRAM [ARGS...]
# nobody cannot enter a tree cloned into a private folder such as root's
# home, so the wine prefix is not in the build tree but a folder of its own
# under the system's temporary folder, made for this run and removed after it.
set -euo pipefail
wine=$1 wineserver=$2
shift 2
program=$1
shift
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

# Wine insists on a prefix of the user's own; this one serves only this run.
work=$(mktemp -d --tmpdir quorvel-nobody.XXXXXX)
prefix="$work/wineprefix"
run_dropped() {
    (cd "$work" && "${drop[@]}" env HOME="$prefix" WINEPREFIX="$prefix" WINEDEBUG=-all \
        WINEDLLOVERRIDES="mscoree,mshtml=d" "$@")
}
cleanup() {
    local status=$?
    # The server of this prefix outlives the program by a few seconds: it is
    # ended, and gone, before its folder is removed.
    run_dropped "$wineserver" -k 2>/dev/null || true
    run_dropped timeout 60 "$wineserver" -w 2>/dev/null || true
    rm -rf "$work"
    exit "$status"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP PIPE
mkdir "$prefix"
chown nobody:nogroup "$work" "$prefix"
if ! "${drop[@]}" test -w "$prefix"; then
    echo "nobody cannot write to $prefix under the temporary folder: skipped"
    exit $SKIP
fi
# The program is linked statically: the one file is all it needs. Where
# nobody cannot read it in the build tree, it runs from a copy.
if ! "${drop[@]}" test -r "$program"; then
    cp "$program" "$work/"
    program="$work/$(basename "$program")"
    chown nobody:nogroup "$program"
fi
status=0
run_dropped "$wine" "$program" "$@" || status=$?
exit $status
