#!/usr/bin/env bash
# ntpsec's ntpd for the NTS tests, which run it as a server of their own:
# unpacked from the Debian package of this machine's release into the
# machine's cache, once. Its package conflicts with chrony's, so it is never
# installed; and the tests reach nothing past loopback, so they only find it
# here, never fetch it.
#
#   tools/ntpsec-server.sh fetch   unpack it unless the cache has it; print the ntpd program
#   tools/ntpsec-server.sh path    print the ntpd program if it is there, else fail quietly
set -euo pipefail

HERE="$(cd "$(dirname "$0")/.." && pwd)"
CACHE_TOOL=ntpsec-server
# shellcheck source=windows-cache.sh
. "$HERE/tools/windows-cache.sh"
FOLDER=$CACHE/ntpsec-server
# Where the package puts the program, within the folder it is unpacked into.
readonly NTPD_IN_PACKAGE=usr/sbin/ntpd

finished() { [ -x "$FOLDER/$NTPD_IN_PACKAGE" ]; }

cmd_fetch() {
    cache_lock ntpsec-server
    if finished; then
        echo "$FOLDER/$NTPD_IN_PACKAGE"
        return 0
    fi
    local work=$CACHE/ntpsec-server.work
    rm -rf "$work"
    mkdir -p "$work"
    if ! (cd "$work" && timeout 300 apt-get download -qq ntpsec >/dev/null 2>&1); then
        rm -rf "$work"
        cache_say "ntpsec's package could not be downloaded (apt-get download ntpsec)"
        exit 1
    fi
    dpkg-deb -x "$work"/ntpsec_*.deb "$work/unpacked"
    [ -x "$work/unpacked/$NTPD_IN_PACKAGE" ] ||
        { cache_say "ntpsec's package holds no $NTPD_IN_PACKAGE"; exit 1; }
    rm -rf "$FOLDER"
    mv "$work/unpacked" "$FOLDER"
    rm -rf "$work"
    echo "$FOLDER/$NTPD_IN_PACKAGE"
}

case "${1:-}" in
fetch) cmd_fetch ;;
path) finished && echo "$FOLDER/$NTPD_IN_PACKAGE" ;;
*)
    echo "usage: $0 fetch|path" >&2
    exit 2
    ;;
esac
