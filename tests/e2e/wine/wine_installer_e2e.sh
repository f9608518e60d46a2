#!/usr/bin/env bash
# The Windows installer as a user's machine meets it, under wine in a prefix
# of the test's own: a silent install (/S) puts quorvel.exe into Program
# Files with its licence, a Start-menu entry and an entry in Apps & features
# (name, version, publisher, uninstaller); the installed program starts and
# maps its window; the uninstaller, silent too, takes every file and key away.
# Usage: wine_installer_e2e.sh WINE WINESERVER INSTALLER TEMPLATE_PREFIX CLOSE_WINDOW
# Runs without CAP_SYS_TIME and in a network namespace of its own.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../../support/harness.sh
. "$here/../../support/harness.sh"
# shellcheck source=../../support/wine.sh
. "$here/../../support/wine.sh"
drop_clock_right "$@"
enter_own_namespaces -n -- "$@"
wine=$1 wineserver=$2 installer=$3 template=$4 closer=$5

harness_begin wine-installer
# Before any wine process: the prefix's desktop takes the display that its
# first process finds, and one made without a display never shows a window.
start_virtual_display 160 800x600x24
use_wine "$wine" "$wineserver" "$template"
readonly UNINSTALL_KEY='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Quorvel'
install_dir=$(prefix_path 'C:\Program Files\Quorvel')
start_menu=$(prefix_path 'C:\ProgramData\Microsoft\Windows\Start Menu\Programs\Quorvel')

# What the prefix holds before, less wine's own folder and the temporary ones.
prefix_files() {
    (cd "$WINEPREFIX/drive_c" && find . -path ./windows -prune -o -path '*/Temp' -prune -o -print |
        LC_ALL=C sort)
}
prefix_files >"$WORK/before.txt"

# The installer ends before its last file is closed only in appearance: the
# prefix's server is idle once everything it started has ended.
run_wine "$installer" /S
timeout 300 "$WINESERVER" -w

for file in quorvel.exe LICENSE.txt changelog.txt Uninstall.exe; do
    [ -f "$install_dir/$file" ] || { echo "the install has no $file" >&2; exit 1; }
done
[ -f "$start_menu/Quorvel.lnk" ] || {
    echo "no Start-menu entry; the Start menu holds:" >&2
    find "$(dirname "$start_menu")" >&2 || true
    exit 1
}
entry=$(run_wine reg query "$UNINSTALL_KEY" 2>/dev/null | tr -d '\r')
echo "$entry"
for field in 'DisplayName.*Quorvel 1\.0' 'DisplayVersion.*1\.0\.0' 'Publisher.*Quorvel Labs' \
             'UninstallString.*Uninstall\.exe'; do
    grep -Eq "$field" <<<"$entry" || { echo "Apps & features lacks $field" >&2; exit 1; }
done

# The installed program starts and shows its window.
start_windows_program "$WORK/app.log" "$install_dir/quorvel.exe"
wait_for_window 300 "$APP"
"$closer" "$WINDOW"
wait_until 60 "the installed program ending" process_gone "$APP"
wait "$APP" || true
timeout 120 "$WINESERVER" -w

# The uninstaller copies itself to the temporary folder and runs from there,
# so that it can remove its own file: the server going idle is its end.
run_wine "$install_dir/Uninstall.exe" /S
timeout 300 "$WINESERVER" -w

[ ! -e "$install_dir" ] || { echo "the uninstall left:" >&2; find "$install_dir" >&2; exit 1; }
[ ! -e "$start_menu" ] || { echo "the uninstall left the Start-menu folder" >&2; exit 1; }
if run_wine reg query "$UNINSTALL_KEY" >/dev/null 2>&1; then
    echo "the uninstall left the Apps & features entry" >&2
    exit 1
fi
prefix_files >"$WORK/after.txt"
if ! diff "$WORK/before.txt" "$WORK/after.txt" >"$WORK/left.txt"; then
    echo "the uninstall left files behind:" >&2
    cat "$WORK/left.txt" >&2
    exit 1
fi
echo "installed, started, uninstalled: nothing left"
