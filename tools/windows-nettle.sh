#!/usr/bin/env bash
# A static Nettle for Windows, cross-built with mingw-w64 from the nettle
# source package of the release this machine runs, once per machine, for the
# AES-SIV of the Windows build's NTS.
#
#   tools/windows-nettle.sh build    build it unless the cache has it; print its folder
#   tools/windows-nettle.sh path     print its folder if it is there, else fail quietly
#   tools/windows-nettle.sh key      print the cache key (the host's version and options)
#
# The cache is the one of tools/windows-qt.sh, outside any clone; a finished
# Nettle appears there in one rename. Only the symmetric library and its
# headers are built and kept (lib/libnettle.a, include/nettle/): without the
# public-key half there is no hogweed and so no GMP to build first.
set -euo pipefail

HERE="$(cd "$(dirname "$0")/.." && pwd)"
CACHE_TOOL=windows-nettle
# shellcheck source=windows-cache.sh
. "$HERE/tools/windows-cache.sh"
OPTIONS=(--host=x86_64-w64-mingw32 --disable-public-key --disable-shared --enable-static
         --disable-documentation --disable-openssl)
STAMP=.quorvel-nettle-complete

host_version() {
    dpkg-query -W -f='${Version}' nettle-dev 2>/dev/null ||
        { cache_say "nettle-dev is not installed: the Windows Nettle follows its version"; exit 1; }
}

digest() {
    { printf '%s\n' "$(host_version)" "${OPTIONS[@]}"; x86_64-w64-mingw32-gcc -dumpversion 2>/dev/null; } |
        sha256sum | cut -c1-10
}

cache_key() { echo "nettle-for-$(host_version)-mingw-w64-static-$(digest)"; }

finished() { [ -f "$1/$STAMP" ] && [ -f "$1/lib/libnettle.a" ] && [ -f "$1/include/nettle/siv-cmac.h" ]; }

cmd_build() {
    local key version
    command -v x86_64-w64-mingw32-gcc >/dev/null ||
        { cache_say "x86_64-w64-mingw32-gcc is missing (gcc-mingw-w64-x86-64)"; exit 1; }
    command -v dpkg-source >/dev/null || { cache_say "dpkg-source is missing (dpkg-dev)"; exit 1; }
    command -v m4 >/dev/null || { cache_say "m4 is missing, which Nettle's build needs"; exit 1; }
    key=$(cache_key)
    version=$(host_version)
    cache_lock "$key"
    if cache_built_folder "$key"; then
        return 0
    fi
    cache_start_library "$key" nettle nettle-dev "$version"
    local src=$LIBRARY_SRC final=$LIBRARY_FINAL
    # The unpacked sources' times are those of the patches: the generated
    # files made newer than what they are made from, so that make does not
    # ask for autoconf's tools to make them again.
    touch "$src/aclocal.m4"
    touch "$src/configure" "$src/config.h.in" "$src/stamp-h.in"
    cache_say "configuring and building the library (a few minutes)"
    cache_make_library libnettle.a "install-headers install-static" -- \
        ./configure "${OPTIONS[@]}" --prefix="$final" --libdir="$final/lib"
    cache_finish_library "$key" "$STAMP" "nettle $FETCHED_VERSION"
}

cache_main "$@"
