#!/usr/bin/env bash
# Quorvel's three set-up commands:
#   ./build.sh run      install what is missing, build, and start the program
#   ./build.sh test     install what is missing, build, and run every test
#   ./build.sh windows  install what is missing, build Qt for Windows once (cached),
#                       quorvel.exe, its installer and zip, and run their tests under wine
set -euo pipefail
cd "$(dirname "$0")"

BUILD_PACKAGES=(cmake ninja-build g++ pkg-config qt6-base-dev libgl-dev libgtest-dev libssl-dev nettle-dev locales
                fonts-dejavu-core fonts-liberation2 ccache)
RUN_PACKAGES=(xvfb xauth imagemagick x11-utils)
# systemd and polkitd for the real time service (systemd-timedated) and the
# right it asks polkit for, run by the sync tests on a bus of their own;
# systemd never runs as process 1 there.
TEST_PACKAGES=(clang libclang-rt-14-dev chrony ntpsec-ntpdig openssl xdotool iproute2 util-linux
               libcap2-bin at-spi2-core dbus python3-pyatspi desktop-file-utils appstream
               lintian dpkg-dev debootstrap valgrind python3 libxcb1-dev weston qt6-wayland
               systemd polkitd faketime clang-format)
WINDOWS_PACKAGES=(g++-mingw-w64-x86-64 wine64 googletest dpkg-dev m4)
# What the whole Windows program needs beyond the core's cross build: the Qt
# sources' unpacking, the installer's maker, and its end-to-end tests' tools.
WINDOWS_PROGRAM_PACKAGES=(dpkg-dev xz-utils nsis chrony xdotool x11-utils util-linux iproute2
                          libxcb1-dev python3)

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

install_missing() {
    local missing=()
    for pkg in "$@"; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" ||
            missing+=("$pkg")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    as_root apt-get update -qq
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
        "${missing[@]}"
}

# Every build goes through ccache, its cache in the user's cache folder: a
# fresh clone, on a machine that built the project before, compiles only what
# changed. Paths under the clone are hashed relative to it, so that clones in
# different folders share the cache (their debug information then names the
# folder of whichever clone compiled a file first).
use_compiler_cache() {
    command -v ccache >/dev/null || return 0
    export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
    export CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=true
}

build_preset() {
    cmake --preset "$1" >/dev/null
    cmake --build --preset "$1"
}

cmd_run() {
    install_missing "${BUILD_PACKAGES[@]}" "${RUN_PACKAGES[@]}"
    use_compiler_cache
    build_preset default
    local exe=build/default/app/quorvel
    if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
        exec "$exe"
    fi
    # A small virtual screen, so that a screenshot of it is a picture of the window.
    . tests/support/harness.sh
    harness_begin run
    start_virtual_display 99 640x560x24
    "$exe" &
    local app=$!
    harness_track "$app"
    # Ctrl+C is how this run is meant to end.
    trap 'exit 0' INT TERM
    wait_for_window 120 "$app"
    # After the first refreshes: the local clock shows a text and has changed once.
    local reader=build/default/tests/e2e/readout_reader first=""
    clock_ticked() {
        import -window "$WINDOW" "$WORK/shot.png" 2>/dev/null || return 1
        local now
        now=$("$reader" "$WORK/shot.png" 5 428 2>/dev/null) || return 1
        [ -n "$now" ] || return 1
        [ -n "$first" ] || first=$now
        [ "$now" != "$first" ]
    }
    if [ -x "$reader" ]; then
        wait_until 60 "the first refreshes" clock_ticked || true
    fi
    local shot="$PWD/build/default/quorvel-screenshot.png"
    import -window root "$shot"
    echo "No display here: Quorvel runs on the virtual display $DISPLAY."
    echo "Screenshot after the first refreshes: $shot"
    echo "Press Ctrl+C to stop."
    wait "$app"
}

# The core and its tests as Windows programs: cross-built with mingw-w64 and
# run under wine, in a wine prefix inside the build tree. Where the packages
# cannot be installed the step is left out with a note, not failed.
run_windows_tests() {
    if ! install_missing "${WINDOWS_PACKAGES[@]}"; then
        echo "NOTE: ${WINDOWS_PACKAGES[*]} could not be installed;" \
             "the Windows build and its tests under wine were left out." >&2
        return 0
    fi
    # With NTS where the machine's cache has the OpenSSL and Nettle for Windows.
    QUORVEL_WINDOWS_OPENSSL=$(tools/windows-openssl.sh path 2>/dev/null || true) \
        QUORVEL_WINDOWS_NETTLE=$(tools/windows-nettle.sh path 2>/dev/null || true) \
        cmake --workflow --preset win64
}

# The whole Windows program: quorvel.exe against the static Qt for Windows in
# the machine's cache, its widget tests, installer and zip, and its end-to-end
# tests under wine.
windows_program_workflow() {
    # The tools the build and the tests run on this machine come from the
    # native build where there is one, else the preset builds them itself.
    local host=""
    [ -x build/default/tests/e2e/readout_reader ] && host="$PWD/build/default"
    QUORVEL_WINDOWS_QT=$1 QUORVEL_HOST_BUILD_DIR=$host \
        QUORVEL_WINDOWS_OPENSSL=$(tools/windows-openssl.sh path 2>/dev/null || true) \
        QUORVEL_WINDOWS_NETTLE=$(tools/windows-nettle.sh path 2>/dev/null || true) \
        cmake --workflow --preset win64-gui
    echo "Windows program: build/win64-gui/app/quorvel.exe;" \
         "installer and zip: build/win64-gui/packages/"
}

# In the test run, only where the cached Qt is there: building it takes the
# better part of an hour, which no test run should impose.
run_windows_program_tests() {
    local qt
    if ! qt=$(tools/windows-qt.sh path 2>/dev/null); then
        echo "NOTE: no cached Qt for Windows; the Windows program's tests were left out" \
             "(./build.sh windows builds it once)." >&2
        return 0
    fi
    install_missing "${WINDOWS_PROGRAM_PACKAGES[@]}"
    windows_program_workflow "$qt"
}

cmd_windows() {
    install_missing "${BUILD_PACKAGES[@]}" "${RUN_PACKAGES[@]}" "${WINDOWS_PACKAGES[@]}" \
        "${WINDOWS_PROGRAM_PACKAGES[@]}"
    use_compiler_cache
    local qt
    qt=$(tools/windows-qt.sh build)
    # NTS for Windows: a static OpenSSL and Nettle, built once like the Qt
    # (a few minutes).
    tools/windows-openssl.sh build >/dev/null
    tools/windows-nettle.sh build >/dev/null
    QUORVEL_WINDOWS_OPENSSL=$(tools/windows-openssl.sh path) \
        QUORVEL_WINDOWS_NETTLE=$(tools/windows-nettle.sh path) cmake --workflow --preset win64
    windows_program_workflow "$qt"
}

cmd_test() {
    install_missing "${BUILD_PACKAGES[@]}" "${RUN_PACKAGES[@]}" "${TEST_PACKAGES[@]}"
    use_compiler_cache
    # ntpsec's NTS server for the NTS tests, which themselves fetch nothing.
    tools/ntpsec-server.sh fetch >/dev/null ||
        echo "NOTE: ntpsec could not be had; the NTS tests leave it out." >&2
    # Each workflow configures, builds and runs the tests of one preset.
    local preset
    for preset in default asan fuzz; do
        cmake --workflow --preset "$preset"
    done
    run_windows_tests
    run_windows_program_tests
}

case "${1:-}" in
run) cmd_run ;;
test) cmd_test ;;
windows) cmd_windows ;;
*)
    echo "usage: $0 run|test|windows" >&2
    exit 2
    ;;
esac
