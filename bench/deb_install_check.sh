#!/usr/bin/env bash
# Installs the Debian package with apt-get into a scratch Debian 12 root, as a
# user would on a fresh machine, and starts it there on a virtual display.
# The root is made once with debootstrap from Debian's mirror and kept under
# build/chroot; each run installs into a fresh copy of it. Needs root.
# Usage: bench/deb_install_check.sh [PACKAGE.deb]   (default: cpack of build/default)
set -euo pipefail
cd "$(dirname "$0")/.."
[ "$(id -u)" -eq 0 ] || { echo "run as root: debootstrap and chroot need it" >&2; exit 2; }
mirror=${DEBIAN_MIRROR:-http://deb.debian.org/debian}
cache=$PWD/build/chroot
base=$cache/bookworm-base
root=$cache/bookworm-run
# shellcheck source=../tests/support/harness.sh
. tests/support/harness.sh

deb=${1:-}
if [ -z "$deb" ]; then
    cmake --build --preset default >/dev/null
    (cd build/default && cpack -B "$cache/package" >/dev/null)
    deb=$(ls "$cache"/package/quorvel_*.deb)
fi
deb=$(realpath "$deb")

mounted() { grep -q " $1 " /proc/mounts; }
passed=""
harness_begin deb-install
# Runs once the harness has ended the program and the display.
unmount_root() {
    for m in "$root/tmp/.X11-unix" "$root/proc"; do
        if mounted "$m"; then umount "$m" || umount -l "$m"; fi
    done
    # A failed run keeps its root for a look inside; a passed one frees the space.
    if [ -n "$passed" ] && ! mounted "$root/proc" && ! mounted "$root/tmp/.X11-unix"; then
        rm -rf "$root"
    fi
}
harness_at_exit unmount_root

if [ ! -e "$base/.complete" ]; then
    echo "Making the Debian 12 root with debootstrap (once; cached in $base)"
    rm -rf "$base"
    debootstrap --variant=minbase bookworm "$base" "$mirror" >"$cache/debootstrap.log" 2>&1 ||
        { tail -20 "$cache/debootstrap.log" >&2; exit 1; }
    touch "$base/.complete"
fi

# A fresh copy for each run, never while anything is mounted inside the old one.
for m in "$root/tmp/.X11-unix" "$root/proc"; do
    if mounted "$m"; then echo "$m is still mounted; unmount it first" >&2; exit 1; fi
done
rm -rf "$root"
cp -a "$base" "$root"
cp /etc/resolv.conf "$root/etc/resolv.conf"
mount -t proc proc "$root/proc"
cp "$deb" "$root/tmp/"
in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive "$@"; }

echo "Installing $(basename "$deb") with apt-get"
started=$(date +%s)
in_root apt-get update -qq
in_root apt-get install -y -qq --no-install-recommends "/tmp/$(basename "$deb")" >"$cache/apt.log" 2>&1 ||
    { tail -30 "$cache/apt.log" >&2; exit 1; }
echo "installed in $(($(date +%s) - started)) s: $(in_root dpkg-query -W -f='${Package} ${Version} ${Status}' quorvel)"
for f in /usr/bin/quorvel /usr/share/applications/quorvel.desktop \
    /usr/share/icons/hicolor/256x256/apps/quorvel.png /usr/share/metainfo/example.quorvel.Quorvel.metainfo.xml; do
    [ -e "$root$f" ] || { echo "FAIL: $f is not installed" >&2; exit 1; }
done

# The display runs outside; the root reaches it through the socket folder.
start_virtual_display 190
mkdir -p "$root/tmp/.X11-unix"
mount --bind /tmp/.X11-unix "$root/tmp/.X11-unix"
timeout 600 chroot "$root" env -i PATH=/usr/bin:/bin DISPLAY="$DISPLAY" LC_ALL=C.UTF-8 \
    HOME=/root quorvel >"$cache/quorvel.log" 2>&1 &
app=$!
harness_track "$app"
if ! wait_for_window 120 "$app"; then
    echo "FAIL: the installed program showed no window" >&2
    cat "$cache/quorvel.log" >&2
    exit 1
fi
reader=build/default/tests/e2e/readout_reader
# The picture once the local clock shows a text, where the reader is built.
clock_shown() {
    import -window "$WINDOW" "$cache/installed-window.png" 2>/dev/null || return 1
    [ ! -x "$reader" ] || [ -n "$("$reader" "$cache/installed-window.png" 5 428 2>/dev/null)" ]
}
wait_until 60 "the local clock showing a text" clock_shown || true
eval "$(xdotool getwindowgeometry --shell "$WINDOW")"
echo "the installed program runs: window ${WIDTH} x ${HEIGHT}, screenshot $cache/installed-window.png"
if [ -x "$reader" ]; then
    echo "its local clock reads: $("$reader" "$cache/installed-window.png" 5 428 2>/dev/null)"
fi
kill -0 "$app" 2>/dev/null || { echo "FAIL: the program ended by itself" >&2; exit 1; }
passed=1
echo "PASS"
