#!/usr/bin/env bash
# A static Qt for Windows, cross-built with mingw-w64 from the qt6-base source
# package of the release this machine runs, once per machine.
#
#   tools/windows-qt.sh build    build it unless the cache has it; print its folder
#   tools/windows-qt.sh path     print its folder if it is there, else fail quietly
#   tools/windows-qt.sh key      print the cache key (Qt version and options)
#
# The cache lives outside any clone, in ${QUORVEL_CACHE:-${XDG_CACHE_HOME:-~/.cache}/quorvel},
# so every clone on the machine shares it. A finished Qt appears there in one
# rename, so an interrupted or failed build never leaves a folder that a later
# run would take for a finished one.
set -euo pipefail

HERE="$(cd "$(dirname "$0")/.." && pwd)"
CACHE_TOOL=windows-qt
# shellcheck source=windows-cache.sh
. "$HERE/tools/windows-cache.sh"
TOOLCHAIN="$HERE/cmake/toolchains/x86_64-w64-mingw32.cmake"

# Only what the program uses: Core, Gui, Widgets and Test, the Windows platform
# plugin and styles, accessibility. OpenGL stays on but dynamic, since the
# Windows plugin of 6.4 does not compile without it and then links no GL library;
# tablet events are off because Debian's repack drops the wintab header.
QT_OPTIONS=(
    -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF
    -DQT_QMAKE_TARGET_MKSPEC=win32-g++ -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF
    -DBUILD_WITH_PCH=OFF
    -DFEATURE_network=OFF -DFEATURE_sql=OFF -DFEATURE_printsupport=OFF -DFEATURE_dbus=OFF
    -DFEATURE_opengl=ON -DFEATURE_opengl_dynamic=ON -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF
    -DFEATURE_tabletevent=OFF -DFEATURE_accessibility=ON -DFEATURE_icu=OFF
    -DFEATURE_use_gold_linker_alias=OFF
    -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_freetype=OFF
    -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_jpeg=OFF -DFEATURE_system_png=OFF
)

host_qt_version() {
    dpkg-query -W -f='${Version}' qt6-base-dev 2>/dev/null ||
        { cache_say "qt6-base-dev is not installed: the host tools must be of the same version"; exit 1; }
}

cache_key() {
    local version upstream digest
    version=$(host_qt_version)
    upstream=${version%%+*}
    # The options and the compiler decide what is built, so they are in the key.
    digest=$( { printf '%s\n' "$version" "${QT_OPTIONS[@]}"; x86_64-w64-mingw32-g++-posix -dumpversion 2>/dev/null; } |
             sha256sum | cut -c1-10)
    echo "qt-$upstream-mingw-w64-static-$digest"
}

finished() { [ -f "$1/.quorvel-qt-complete" ] && [ -f "$1/lib/cmake/Qt6/qt.toolchain.cmake" ]; }

cmd_build() {
    local key version final work staging
    command -v x86_64-w64-mingw32-g++-posix >/dev/null ||
        { cache_say "x86_64-w64-mingw32-g++-posix is missing (g++-mingw-w64-x86-64)"; exit 1; }
    command -v dpkg-source >/dev/null || { cache_say "dpkg-source is missing (dpkg-dev)"; exit 1; }
    key=$(cache_key)
    version=$(host_qt_version)
    final="$CACHE/$key"
    # One build at a time per cache: a second run waits, then finds it done.
    cache_lock "$key"
    if finished "$final"; then
        echo "$final"
        return 0
    fi
    # What an interrupted run left is taken up again only from a step it
    # finished: the sources once unpacked whole, the build once configured
    # (Ninja itself knows which of its steps are done). Anything else is
    # started afresh.
    work="$CACHE/$key.work"
    rm -rf "$final" "$work/staging"
    [ -f "$work/.sources-ready" ] || rm -rf "$work"
    mkdir -p "$work"
    local started=$SECONDS
    if [ ! -f "$work/.sources-ready" ]; then
        fetch_debian_source "$work" qt6-base qt6-base-dev "$version"
        # The host's tools build for this Qt alone: no other version will do.
        [ "$FETCHED_VERSION" = "$version" ] ||
            { cache_say "qt6-base $version itself is needed for the host's tools"; exit 1; }
        touch "$work/.sources-ready"
    else
        cache_say "taking up the sources unpacked by an earlier run"
    fi
    local src
    src=$(find "$work/src" -mindepth 1 -maxdepth 1 -type d -name 'qt6-base-*' | head -n1)
    [ -n "$src" ] || { cache_say "the source package unpacked to no qt6-base folder"; exit 1; }

    if [ ! -f "$work/.configured" ]; then
        rm -rf "$work/build"
        cache_say "configuring (about two minutes)"
        cmake -S "$src" -B "$work/build" -G Ninja \
            -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" \
            -DCMAKE_INSTALL_PREFIX="$final" \
            -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
            "${QT_OPTIONS[@]}" >"$work/configure.log" 2>&1 ||
            { cache_say "configure failed; see $work/configure.log"; tail -n 30 "$work/configure.log" >&2; exit 1; }
        touch "$work/.configured"
    fi

    cache_say "building (about 1,100 steps; the better part of an hour on two cores)"
    # Ninja's own counter says how far it has got; a line every 50 steps.
    local status=0
    NINJA_STATUS="[%f/%t %es] " cmake --build "$work/build" -j "$(nproc)" >"$work/build.log" 2>&1 &
    QT_BUILDER=$!
    # Ended with the script, however the script ends.
    trap 'kill "$QT_BUILDER" 2>/dev/null || true' EXIT
    while kill -0 "$QT_BUILDER" 2>/dev/null; do
        sleep 30
        progress=$(grep -o '^\[[0-9]*/[0-9]*' "$work/build.log" | tail -n1 | tr -d '[' || true)
        [ -z "$progress" ] || cache_say "step $progress, $(((SECONDS - started) / 60)) min"
    done
    wait "$QT_BUILDER" || status=$?
    trap - EXIT
    if [ "$status" -ne 0 ]; then
        cache_say "build failed; see $work/build.log"
        grep -m5 -B2 -A8 'error' "$work/build.log" >&2 || true
        exit 1
    fi

    # Installed into a staging root first, so the cache folder appears whole.
    staging="$work/staging"
    DESTDIR="$staging" cmake --install "$work/build" >"$work/install.log" 2>&1 ||
        { cache_say "install failed; see $work/install.log"; exit 1; }
    cache_publish "$staging$final" "$final" .quorvel-qt-complete \
        "qt6-base $version
built $(date -u +%FT%TZ) in $((SECONDS - started)) s"
    rm -rf "$work"
    cache_say "done in $(((SECONDS - started) / 60)) min: $final ($(du -sh "$final" | cut -f1))"
    echo "$final"
}

cmd_path() {
    local final
    final="$CACHE/$(cache_key 2>/dev/null)" || exit 1
    finished "$final" || exit 1
    echo "$final"
}

cache_main "$@"
