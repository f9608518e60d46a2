#!/usr/bin/env bash
# ntpsec's ntpd for the NTS tests, which run it as a server of their own:
# unpacked from the Debian package of this machine's release into the
# machine's cache, once. Its package conflicts with chrony's, so it is never
# installed; and the tests reach nothing past loopback, so they only find it
# here, never fetch it.
#
#   tools/ntpsec-server.sh fetch   unpack it unless the cache has it; print its folder
#   tools/ntpsec-server.sh path    print its folder if it is there, else fail quietly
set -euo pipefail

HERE="$(cd "$(dirname "$0")/.." && pwd)"
CACHE_TOOL=ntpsec-server
# shellcheck source=windows-cache.sh
. "$HERE/tools/windows-cache.sh"
FOLDER=$CACHE/ntpsec-server

finished() { [ -x "$FOLDER/usr/sbin/ntpd" ]; }

cmd_fetch() {
    cache_lock ntpsec-server
    if finished; then
        echo "$FOLDER"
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
    dpkg-deb -x "$work"/ntpsec_*.deb "$work/root"
    [ -x "$work/root/usr/sbin/ntpd" ] || { cache_say "ntpsec's package holds no usr/sbin/ntpd"; exit 1; }
    rm -rf "$FOLDER"
    mv "$work/root" "$FOLDER"
    rm -rf "$work"
    echo "$FOLDER"
}

case "${1:-}" in
fetch) cmd_fetch ;;
path) finished && echo "$FOLDER" ;;
*)
    echo "usage: $0 fetch|path" >&2
    exit 2
    ;;
esac
