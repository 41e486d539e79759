#!/usr/bin/env bash
# Fails when a tracked C or C++ file differs from what clang-format makes of it
# with the root .clang-format; `clang-format -i FILE` mends one.
set -euo pipefail
cd "$(dirname "$0")/.."
command -v clang-format >/dev/null || { echo "format-check: clang-format is missing" >&2; exit 1; }
mapfile -t files < <(git ls-files '*.cpp' '*.h' '*.c')
if ! clang-format --dry-run -Werror "${files[@]}"; then
    echo "format-check: the files above need clang-format -i" >&2
    exit 1
fi
echo "format-check: ${#files[@]} files as .clang-format wants them"
