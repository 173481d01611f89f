#!/usr/bin/env bash
# Formats the C and C++ sources with the repository's .clang-format.
#
#   scripts/format.sh                    rewrite the formatted folders in place
#   scripts/format.sh --check            fail, showing each difference, on any
#                                        file that does not follow the style
#   scripts/format.sh [--check] PATH...  the same for other files or folders
#
# Uses $CLANG_FORMAT, else clang-format-14, else clang-format: versions lay
# code out differently, so the check is meant for version 14.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# The folders held to the style: every folder of the repository that holds
# C or C++ sources. A new such folder joins this list.
formatted=(include src tests fuzz bench examples)

check=false
if [ "${1:-}" = "--check" ]; then
  check=true
  shift
fi
paths=("$@")
[ ${#paths[@]} -eq 0 ] && paths=("${formatted[@]/#/$root/}")

tool="${CLANG_FORMAT:-}"
if [ -z "$tool" ]; then
  tool=clang-format-14
  command -v "$tool" >/dev/null || tool=clang-format
fi
command -v "$tool" >/dev/null || { echo "format.sh: $tool not found" >&2; exit 2; }

mapfile -t files < <(find "${paths[@]}" -type f \
  \( -name '*.c' -o -name '*.h' -o -name '*.cpp' -o -name '*.hpp' \) | sort)
[ ${#files[@]} -gt 0 ] || { echo "format.sh: no C or C++ sources under ${paths[*]}" >&2; exit 2; }

if $check; then
  "$tool" --style=file --dry-run --Werror "${files[@]}"
  echo "format.sh: ${#files[@]} files follow .clang-format"
else
  "$tool" --style=file -i "${files[@]}"
fi
