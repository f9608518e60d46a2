#!/usr/bin/env bash
# A static OpenSSL for Windows, cross-built with mingw-w64 from the openssl
# source package of the release this machine runs, once per machine, for the
# NTS of the Windows build.
#
#   tools/windows-openssl.sh build    build it unless the cache has it; print its folder
#   tools/windows-openssl.sh path     print its folder if it is there, else fail quietly
#   tools/windows-openssl.sh key      print the cache key (the host's version and options)
#
# The cache is the one of tools/windows-qt.sh, outside any clone; a finished
# OpenSSL appears there in one rename, as the Qt does. Only the libraries and
# headers are built and kept (libssl.a, libcrypto.a, include/): no programs,
# no tests, no manuals. The archive may no longer hold the host's own
# version, so the folder is named for the version it holds, and the key
# (which names the host's) points at it.
set -euo pipefail

HERE="$(cd "$(dirname "$0")/.." && pwd)"
CACHE_TOOL=windows-openssl
# shellcheck source=windows-cache.sh
. "$HERE/tools/windows-cache.sh"
OPTIONS=(mingw64 no-shared no-tests --cross-compile-prefix=x86_64-w64-mingw32-)
STAMP=.quorvel-openssl-complete

host_version() {
    dpkg-query -W -f='${Version}' libssl-dev 2>/dev/null ||
        { cache_say "libssl-dev is not installed: the Windows OpenSSL follows its version"; exit 1; }
}

digest() {
    { printf '%s\n' "$(host_version)" "${OPTIONS[@]}"; x86_64-w64-mingw32-gcc -dumpversion 2>/dev/null; } |
        sha256sum | cut -c1-10
}

cache_key() { echo "openssl-for-$(host_version)-mingw-w64-static-$(digest)"; }

finished() { [ -f "$1/$STAMP" ] && [ -f "$1/lib/libssl.a" ]; }

cmd_build() {
    local key final version
    command -v x86_64-w64-mingw32-gcc >/dev/null ||
        { cache_say "x86_64-w64-mingw32-gcc is missing (gcc-mingw-w64-x86-64)"; exit 1; }
    command -v dpkg-source >/dev/null || { cache_say "dpkg-source is missing (dpkg-dev)"; exit 1; }
    key=$(cache_key)
    version=$(host_version)
    cache_lock "$key"
    if cache_built_folder "$key"; then
        return 0
    fi
    # A build of an earlier script, in a folder named for the host's
    # version, whatever it held: renamed for what it holds.
    local old="$CACHE/openssl-${version%%-*}-mingw-w64-static-$(digest)"
    if finished "$old"; then
        final="$CACHE/openssl-$(awk '/^openssl / { v = $2; sub(/-.*/, "", v); print v; exit }' \
            "$old/$STAMP")-mingw-w64-static-$(digest)"
        [ "$final" = "$old" ] || { rm -rf "$final"; mv "$old" "$final"; }
        basename "$final" >"$CACHE/$key.folder"
        echo "$final"
        return 0
    fi
    cache_start_library "$key" openssl libssl-dev "$version"
    cache_say "configuring and building the libraries (a few minutes)"
    cache_make_library build_libs install_dev -- \
        ./Configure "${OPTIONS[@]}" --prefix="$LIBRARY_FINAL" --libdir=lib
    cache_finish_library "$key" "$STAMP" "openssl $FETCHED_VERSION"
}

cache_main "$@"
