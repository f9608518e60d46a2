#!/usr/bin/env bash
# A staged install holds what a desktop expects, and the freedesktop and
# AppStream validators accept it.
# Usage: install_validation.sh BUILD_DIR PROJECT_VERSION [NTS_MODULE_FROM_BIN]
set -euo pipefail
build=$1 version=$2 nts_module=${3:-}
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
cmake --install "$build" --prefix "$stage" >/dev/null
status=0
fail() { echo "FAIL: $*" >&2; status=1; }

[ -x "$stage/bin/quorvel" ] || fail "no program at bin/quorvel"
[ -s "$stage/share/man/man1/quorvel.1.gz" ] || fail "no manual page"
# The program finds NTS at this path from its own folder, and nowhere else.
if [ -n "$nts_module" ]; then
    module="$stage/bin/$nts_module"
    if [ ! -f "$module" ]; then
        fail "no NTS module at bin/$nts_module"
    elif ! nm -D --defined-only "$module" | grep -q ' QuorvelNtsModuleFactory$'; then
        fail "bin/$nts_module is not the NTS module"
    fi
fi

for size in 256 128 96 72 64 48 32 24 16; do
    icon="$stage/share/icons/hicolor/${size}x${size}/apps/quorvel.png"
    if [ ! -s "$icon" ]; then
        fail "no ${size}x${size} icon"
    elif [ "$(identify -format '%wx%h' "$icon")" != "${size}x${size}" ]; then
        fail "the ${size}x${size} icon is $(identify -format '%wx%h' "$icon")"
    fi
done

desktop="$stage/share/applications/quorvel.desktop"
desktop-file-validate "$desktop" || fail "desktop-file-validate rejects quorvel.desktop"
entry() { sed -n "s/^$1=//p" "$desktop"; }
[ "$(entry Exec)" = quorvel ] || fail "Exec is '$(entry Exec)', not the bare program"
[ "$(entry Icon)" = quorvel ] || fail "Icon is '$(entry Icon)', not the icon's name"
categories=";$(entry Categories);"
for category in Utility Clock; do
    [[ $categories == *";$category;"* ]] || fail "Categories '$(entry Categories)' lack $category"
done

metainfo=$(ls "$stage"/share/metainfo/*.metainfo.xml)
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli rejects $(basename "$metainfo")"
# The tree check ties the component to its installed desktop entry.
appstreamcli validate-tree --no-net "$stage" || fail "appstreamcli rejects the installed tree"
grep -q "<launchable type=\"desktop-id\">quorvel.desktop</launchable>" "$metainfo" ||
    fail "the component does not launch quorvel.desktop"
grep -q "<release version=\"$version\" date=\"[0-9-]*\"" "$metainfo" ||
    fail "no dated release $version"
grep -Eq '<image type="source"[^>]*>https://[^<]+\.png</image>' "$metainfo" ||
    fail "no https screenshot"
exit $status
