#!/usr/bin/env bash
# Every C++ source of the tree is as clang-format (the tree's .clang-format)
# leaves it; names the files that are not, with the first lines it would
# change.
#   source_format.sh CLANG_FORMAT SOURCE_DIR
set -euo pipefail
clang_format=${1:?clang-format} source_dir=${2:?source folder}
cd "$source_dir"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    mapfile -t files < <(git ls-files -- '*.cpp' '*.h')
else
    mapfile -t files < <(find . -path ./build -prune -o -type f \( -name '*.cpp' -o -name '*.h' \) -print)
fi
[ ${#files[@]} -gt 0 ] || { echo "no C++ sources found under $source_dir" >&2; exit 1; }
if ! out=$("$clang_format" --dry-run --Werror "${files[@]}" 2>&1); then
    echo "not formatted as clang-format would (run clang-format -i on them):" >&2
    grep -o '^[^ :]*\.\(cpp\|h\):' <<<"$out" | sort -u >&2
    head -n 20 <<<"$out" >&2
    exit 1
fi
echo "${#files[@]} C++ sources formatted"
