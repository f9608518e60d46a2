#!/usr/bin/env bash
# The Windows installer as a user's machine meets it, under wine in a prefix
# of the test's own: a silent install (/S) puts quorvel.exe into Program
# Files with its licence, a Start-menu entry and a complete entry in Apps &
# features; the setup file and the program state their version; while the
# installed program runs, neither the uninstaller nor another install
# changes anything, and both say so in their exit code; once it is closed,
# the silent uninstall leaves the registry and the files as they were before
# the install. Last, the installer's first page at 150 % is kept as a
# screenshot.
# Usage: wine_installer_e2e.sh WINE WINESERVER INSTALLER TEMPLATE_PREFIX CLOSE_WINDOW
#        RESOURCE_READER
# Runs without CAP_SYS_TIME and in a network namespace of its own.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../../support/harness.sh
. "$here/../../support/harness.sh"
# shellcheck source=../../support/wine.sh
. "$here/../../support/wine.sh"
drop_clock_right "$@"
enter_own_namespaces -n -- "$@"
wine=$1 wineserver=$2 installer=$3 template=$4 closer=$5 reader=$6

harness_begin wine-installer
# Before any wine process: the prefix's desktop takes the display that its
# first process finds, and one made without a display never shows a window.
start_virtual_display 160 1280x1024x24
use_wine "$wine" "$wineserver" "$template"
readonly UNINSTALL_KEY='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Quorvel'
readonly INSTALL_DIR_WINDOWS='C:\Program Files\Quorvel'
install_dir=$(prefix_path "$INSTALL_DIR_WINDOWS")
start_menu=$(prefix_path 'C:\ProgramData\Microsoft\Windows\Start Menu\Programs\Quorvel')

fail() {
    echo "$*" >&2
    exit 1
}

# What the prefix holds, less wine's own folder and the temporary ones.
prefix_files() {
    (cd "$WINEPREFIX/drive_c" && find . -path ./windows -prune -o -path '*/Temp' -prune -o -print |
        LC_ALL=C sort)
}

# Both hives as reg export writes them, less what wine itself changes from
# one run to the next (registry_snapshot.py says what and why).
registry_snapshot() { # FILE
    local hive exported
    : >"$1"
    for hive in HKLM HKCU; do
        exported="$WORK/export-$hive.reg"
        rm -f "$exported"
        run_wine reg export "$hive" "Z:${exported//\//\\}" /y >/dev/null 2>&1 ||
            fail "wine could not export $hive"
        python3 "$here/registry_snapshot.py" "$exported" >>"$1"
    done
}

snapshot() { # NAME
    registry_snapshot "$WORK/$1.reg"
    prefix_files >"$WORK/$1.files"
}

same_as() { # EARLIER LATER WHAT
    local kind
    for kind in reg files; do
        if ! diff -u "$WORK/$1.$kind" "$WORK/$2.$kind" >"$WORK/diff.txt"; then
            echo "$3: the $kind changed:" >&2
            head -n 60 "$WORK/diff.txt" >&2
            exit 1
        fi
    done
}

# The settings the program is started with are the test's, not the
# installer's: in place before the first snapshot.
user_setting_added QT_FORCE_STDERR_LOGGING 1 || fail "wine could not set the environment"
timeout 120 "$WINESERVER" -w
snapshot before

# The installer ends before its last file is closed only in appearance: the
# prefix's server is idle once everything it started has ended.
run_wine "$installer" /S || fail "the silent install failed ($?)"
timeout 300 "$WINESERVER" -w

for file in quorvel.exe LICENSE.txt changelog.txt Uninstall.exe; do
    [ -f "$install_dir/$file" ] || fail "the install has no $file"
done
[ -f "$start_menu/Quorvel.lnk" ] || {
    echo "no Start-menu entry; the Start menu holds:" >&2
    find "$(dirname "$start_menu")" >&2 || true
    exit 1
}

# Apps & features: each value with the type Windows reads it as.
entry=$(run_wine reg query "$UNINSTALL_KEY" 2>/dev/null | tr -d '\r')
echo "$entry"
value_of() { # NAME TYPE
    awk -v name="$1" -v type="$2" '$1 == name && $2 == type { $1 = ""; $2 = ""; sub(/^ +/, ""); print }' <<<"$entry"
}
expect_value() { # NAME TYPE VALUE
    [ "$(value_of "$1" "$2")" = "$3" ] ||
        fail "Apps & features: $1 is not the $2 \"$3\" but: $(grep -E "^ *$1 " <<<"$entry")"
}
expect_value DisplayName REG_SZ 'Quorvel'
expect_value DisplayVersion REG_SZ '1.0.0'
expect_value Publisher REG_SZ 'Quorvel Labs'
expect_value UninstallString REG_SZ "\"$INSTALL_DIR_WINDOWS\\Uninstall.exe\""
expect_value InstallLocation REG_SZ "$INSTALL_DIR_WINDOWS"
expect_value DisplayIcon REG_SZ "$INSTALL_DIR_WINDOWS\\quorvel.exe"
expect_value URLInfoAbout REG_SZ 'https://www.quorvel.example/'
expect_value NoModify REG_DWORD 0x1
expect_value NoRepair REG_DWORD 0x1
# The size in KiB that Windows shows: what the installed files take.
size=$(value_of EstimatedSize REG_DWORD)
[ -n "$size" ] || fail "Apps & features has no EstimatedSize DWORD"
files_kib=$(find "$install_dir" -type f -printf '%s\n' | awk '{ sum += $1 } END { print int(sum / 1024) }')
if [ $((size)) -lt $((files_kib - 2)) ] || [ $((size)) -gt $((files_kib + 2)) ]; then
    fail "EstimatedSize is $((size)) KiB, the files take $files_kib KiB"
fi

# What Explorer shows of the setup file and of the program: one version.
resources_of() { # WINDOWS_PROGRAM
    run_wine "$reader" "$1" | tr -d '\r'
}
expect_resources() { # WHAT TEXT PATTERN...
    local what=$1 text=$2 pattern
    shift 2
    for pattern in "$@"; do
        grep -Eq -- "$pattern" <<<"$text" || {
            echo "$what lacks $pattern; it has:" >&2
            echo "$text" | cut -c1-300 >&2
            exit 1
        }
    done
}
common=('^FixedFileVersion=1\.0\.0\.0$' '^FixedProductVersion=1\.0\.0\.0$' '^FileVersion=1\.0\.0$'
        '^ProductVersion=1\.0\.0$' '^CompanyName=Quorvel Labs$' '^ProductName=Quorvel$'
        '^LegalCopyright=Copyright \(c\) [0-9]{4} Quorvel Labs$')
expect_resources "the setup file" "$(resources_of "$installer")" "${common[@]}" \
    '^FileDescription=Quorvel Setup$' '<dpiAware[^>]*>true</dpiAware>'
expect_resources "the installed program" "$(resources_of "$install_dir/quorvel.exe")" \
    "${common[@]}" '^OriginalFilename=quorvel\.exe$'

# The installed program runs. Whatever it wrote itself by now is the state
# that the refused runs below must leave as it is.
start_windows_program "$WORK/app.log" "$install_dir/quorvel.exe"
wait_for_window 300 "$APP"
running_window=$WINDOW
snapshot running

still_running() { # WHAT
    process_gone "$APP" && fail "$1: the program no longer runs"
    xdotool getwindowname "$running_window" >/dev/null 2>&1 || fail "$1: the window went"
    return 0
}

# Uninstalling as Apps & features does (the uninstaller hands over to a copy
# of itself and ends at once), then in place (_?=), which waits and gives
# the uninstaller's own exit code.
# While the program runs the prefix's server never goes idle: the copy's end
# is that of the last process of this prefix that runs from an NSIS folder.
uninstaller_copy_gone() {
    local process
    for process in /proc/[0-9]*; do
        tr '\0' '\n' 2>/dev/null <"$process/environ" | grep -qxF "WINEPREFIX=$WINEPREFIX" || continue
        tr '\0' ' ' 2>/dev/null <"$process/cmdline" | grep -q '~nsu' && return 1
    done
    return 0
}
run_wine "$install_dir/Uninstall.exe" /S || true
wait_until 120 "the uninstaller's copy ending" uninstaller_copy_gone
still_running "the uninstall"
snapshot refused-uninstall
same_as running refused-uninstall "an uninstall while the program runs"
status=0
# NSIS takes _?= only unquoted, and wine quotes an argument with blanks: cmd
# gets the line in pieces without blanks and runs it as it stands.
read -ra dir_words <<<"$INSTALL_DIR_WINDOWS"
run_wine cmd /c cd /d "${dir_words[@]}" '&&' Uninstall.exe /S "_?=${dir_words[0]}" "${dir_words[@]:1}" ||
    status=$?
[ "$status" -ne 0 ] || fail "the uninstall while the program runs says it succeeded"
still_running "the uninstall in place"
snapshot refused-uninstall-in-place
same_as running refused-uninstall-in-place "an uninstall in place while the program runs"

# Installing over the running copy: refused the same way.
status=0
run_wine "$installer" /S || status=$?
[ "$status" -ne 0 ] || fail "an install over the running program says it succeeded"
still_running "the install over it"
snapshot refused-install
same_as running refused-install "an install over the running program"

"$closer" "$running_window"
wait_until 60 "the installed program ending" process_gone "$APP"
wait "$APP" || true
timeout 120 "$WINESERVER" -w

# Upgrading, once it is closed: the installed copy makes way for the new one.
run_wine "$installer" /S || fail "the install over a closed copy failed ($?)"
timeout 300 "$WINESERVER" -w
[ -f "$install_dir/quorvel.exe" ] || fail "the upgrade left no program"

# The uninstaller copies itself to the temporary folder and runs from there,
# so that it can remove its own file: the server going idle is its end.
run_wine "$install_dir/Uninstall.exe" /S
timeout 300 "$WINESERVER" -w

[ ! -e "$install_dir" ] || { echo "the uninstall left:" >&2; find "$install_dir" >&2; exit 1; }
[ ! -e "$start_menu" ] || fail "the uninstall left the Start-menu folder"
snapshot after
same_as before after "the uninstall"
echo "installed, refused while running, upgraded, uninstalled: nothing left"

# The first page at 150 %: wine takes the scale from the user's LogPixels.
run_wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 144 /f >/dev/null
timeout 120 "$WINESERVER" -w
"$WINE" "$installer" 2>"$WORK/setup.log" &
setup=$!
harness_track "$setup"
setup_window() {
    WINDOW=$(xdotool search --onlyvisible --name '^Quorvel Setup$' 2>/dev/null | head -n 1)
    [ -n "$WINDOW" ] || { process_gone "$setup" && return "$WAIT_NEVER"; return 1; }
}
wait_until 300 "the installer's first page" setup_window
sleep 2 # its controls are painted after the window maps
geometry=$(xwininfo -id "$WINDOW")
width=$(awk '/Width:/ { print $2 }' <<<"$geometry")
height=$(awk '/Height:/ { print $2 }' <<<"$geometry")
echo "the installer's first page at 150 %: ${width} x ${height}"
if [ -n "${QUORVEL_WINE_INSTALLER_SHOT:-}" ]; then
    import -window "$WINDOW" "$QUORVEL_WINE_INSTALLER_SHOT"
    echo "screenshot: $QUORVEL_WINE_INSTALLER_SHOT"
fi
