#!/usr/bin/env bash
# A static OpenSSL for Windows, cross-built with mingw-w64 from the openssl
# source package of the release this machine runs, once per machine, for the
# NTS of the Windows build.
#
#   tools/windows-openssl.sh build    build it unless the cache has it; print its folder
#   tools/windows-openssl.sh path     print its folder if it is there, else fail quietly
#   tools/windows-openssl.sh key      print the cache key (version and options)
#
# The cache is the one of tools/windows-qt.sh, outside any clone; a finished
# OpenSSL appears there in one rename, as the Qt does. Only the libraries and
# headers are built and kept (libssl.a, libcrypto.a, include/): no programs,
# no tests, no manuals.
set -euo pipefail

HERE="$(cd "$(dirname "$0")/.." && pwd)"
CACHE="${QUORVEL_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/quorvel}"
OPTIONS=(mingw64 no-shared no-tests --cross-compile-prefix=x86_64-w64-mingw32-)

say() { echo "windows-openssl: $*" >&2; }
BUILT_VERSION=""

host_version() {
    dpkg-query -W -f='${Version}' libssl-dev 2>/dev/null ||
        { say "libssl-dev is not installed: the Windows OpenSSL follows its version"; exit 1; }
}

cache_key() {
    local version digest
    version=$(host_version)
    digest=$( { printf '%s\n' "$version" "${OPTIONS[@]}"; x86_64-w64-mingw32-gcc -dumpversion 2>/dev/null; } |
             sha256sum | cut -c1-10)
    echo "openssl-${version%%-*}-mingw-w64-static-$digest"
}

finished() { [ -f "$1/.quorvel-openssl-complete" ] && [ -f "$1/lib/libssl.a" ]; }

debian_origin() {
    apt-cache policy libssl-dev |
        awk '/^ \*\*\*/ {mine=1; next} mine && /http/ {print $2, $3; exit}'
}

# The source package through a sources list and index folders of our own,
# so that the machine's apt settings stay as they are.
fetch_sources() {
    local work=$1 version=$2 origin uri suite
    origin=$(debian_origin)
    uri=${origin% *}
    suite=${origin#* }
    suite=${suite%%/*}
    if [ -z "$uri" ] || [ -z "$suite" ]; then
        say "cannot tell which Debian mirror libssl-dev came from (apt-cache policy)"
        exit 1
    fi
    mkdir -p "$work/apt/lists/partial" "$work/apt/cache/archives/partial" "$work/src"
    # The security archive's pool may no longer hold the very version the
    # machine runs; the release's own archive is asked too.
    {
        echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $uri $suite main"
        echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg]" \
            "http://deb.debian.org/debian ${suite%%-*} main"
    } >"$work/apt/sources.list"
    local apt_private=(-o "Dir::Etc::SourceList=$work/apt/sources.list"
                       -o "Dir::Etc::SourceParts=/dev/null"
                       -o "Dir::State::Lists=$work/apt/lists"
                       -o "Dir::Cache=$work/apt/cache"
                       -o "APT::Sandbox::User=root")
    say "fetching the source index of $suite from $uri"
    apt-get -qq "${apt_private[@]}" update
    say "fetching and unpacking openssl $version"
    local candidate
    for candidate in "$version" $(apt-cache "${apt_private[@]}" showsrc openssl 2>/dev/null |
        awk '/^Version:/ { print $2 }' | sort -rV); do
        rm -rf "${work:?}/src"/*
        if (cd "$work/src" && apt-get -qq "${apt_private[@]}" source "openssl=$candidate" \
            >/dev/null 2>&1); then
            [ "$candidate" = "$version" ] ||
                say "openssl $version is not to be had; took $candidate, the newest there is"
            BUILT_VERSION=$candidate
            return 0
        fi
    done
    say "no source of openssl could be fetched"
    exit 1
}

cmd_build() {
    local key version final work staging src
    command -v x86_64-w64-mingw32-gcc >/dev/null ||
        { say "x86_64-w64-mingw32-gcc is missing (gcc-mingw-w64-x86-64)"; exit 1; }
    command -v dpkg-source >/dev/null || { say "dpkg-source is missing (dpkg-dev)"; exit 1; }
    key=$(cache_key)
    version=$(host_version)
    final="$CACHE/$key"
    mkdir -p "$CACHE"
    exec 9>"$CACHE/$key.lock"
    if ! flock -n 9; then
        say "another build of $key is running; waiting for it"
        flock 9
    fi
    if finished "$final"; then
        echo "$final"
        return 0
    fi
    work="$CACHE/$key.work"
    rm -rf "$final" "$work"
    mkdir -p "$work"
    local started=$SECONDS
    fetch_sources "$work" "$version"
    src=$(find "$work/src" -mindepth 1 -maxdepth 1 -type d -name 'openssl-*' | head -n1)
    [ -n "$src" ] || { say "the source package unpacked to no openssl folder"; exit 1; }
    say "configuring and building the libraries (a few minutes)"
    (cd "$src" && ./Configure "${OPTIONS[@]}" --prefix="$final" --libdir=lib \
        >"$work/configure.log" 2>&1) ||
        { say "configure failed; see $work/configure.log"; exit 1; }
    make -C "$src" -j "$(nproc)" build_libs >"$work/build.log" 2>&1 ||
        { say "build failed; see $work/build.log"; tail -n 30 "$work/build.log" >&2; exit 1; }
    staging="$work/staging"
    make -C "$src" DESTDIR="$staging" install_dev >"$work/install.log" 2>&1 ||
        { say "install failed; see $work/install.log"; exit 1; }
    printf 'openssl %s\nbuilt %s in %d s\n' "$BUILT_VERSION" "$(date -u +%FT%TZ)" "$((SECONDS - started))" \
        >"$staging$final/.quorvel-openssl-complete"
    mv "$staging$final" "$final"
    rm -rf "$work"
    say "done in $((SECONDS - started)) s: $final ($(du -sh "$final" | cut -f1))"
    echo "$final"
}

cmd_path() {
    local final
    final="$CACHE/$(cache_key 2>/dev/null)" || exit 1
    finished "$final" || exit 1
    echo "$final"
}

case "${1:-}" in
build) cmd_build ;;
path) cmd_path ;;
key) cache_key ;;
*)
    echo "usage: $0 build|path|key" >&2
    exit 2
    ;;
esac
