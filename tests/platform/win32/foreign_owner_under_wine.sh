#!/bin/sh
# Runs the state file's owner test under wine against a file that belongs to
# another Unix user, which wine reports as another owner. Needs root to hand
# the file over; skipped (77) otherwise.
# Usage: foreign_owner_under_wine.sh WINE TEST_PROGRAM
set -eu
wine=$1
program=$2
if [ "$(id -u)" != 0 ]; then
    echo "handing a file to another user needs root: skipped"
    exit 77
fi
folder=$(mktemp -d "${TMPDIR:-/tmp}/quorvel-foreign-XXXXXX")
trap 'rm -rf "$folder"' EXIT
printf 'quorvel internet clock record 1\n' >"$folder/internet-clock"
chown 65534 "$folder/internet-clock"
QUORVEL_FOREIGN_STATE_FOLDER="Z:$(printf '%s' "$folder" | tr / '\\')" \
    "$wine" "$program" --gtest_filter='Win32StateFileOwnerTest.*'
