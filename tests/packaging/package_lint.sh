#!/usr/bin/env bash
# The Debian package of the build: its dependencies found by dpkg-shlibdeps,
# and no lintian errors (its warnings and notes are printed).
# Usage: package_lint.sh BUILD_DIR [NTS_MODULE_FROM_BIN]
set -euo pipefail
build=$1 nts_module=${2:-}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
cpack --config "$build/CPackConfig.cmake" -B "$out" >"$out/cpack.log" 2>&1 ||
    { cat "$out/cpack.log" >&2; exit 1; }
deb=$(ls "$out"/quorvel_*.deb)
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
libraries="libc6 libqt6core6 libqt6gui6 libqt6widgets6 libstdc++6 fonts-liberation2"
# The NTS module where the program looks for it, and its own libraries.
if [ -n "$nts_module" ]; then
    libraries="$libraries libssl3 libnettle8"
    module=$(realpath -m "/usr/bin/$nts_module")
    dpkg-deb -c "$deb" >"$out/contents"
    grep -q " \.$module\$" "$out/contents" ||
        { echo "FAIL: the package does not carry the NTS module at $module" >&2; exit 1; }
fi
for library in $libraries; do
    case ", $depends," in
    *", $library "* | *", $library,"*) ;;
    *) echo "FAIL: the package does not depend on $library" >&2; exit 1 ;;
    esac
done
lint_status=0
lintian --fail-on error --display-level '>=pedantic' "$deb" >"$out/lintian.log" 2>&1 || lint_status=$?
grep -v '^running with root privileges' "$out/lintian.log" || true
if [ "$lint_status" -ne 0 ]; then
    echo "FAIL: lintian reports errors (status $lint_status)" >&2
    exit 1
fi
