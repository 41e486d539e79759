#!/usr/bin/env bash
# Load run: 1,000 renames back and forth on a 1,000,000-row lib_people through
# the rename operation, then every row checked; prints time and resident
# memory first and last. Not part of CI (minutes).
#   scripts/load-test.sh [BUILD_DIR] [--engine SQLite|PostgreSQL] [--rows N] [--renames N]
set -euo pipefail
# shellcheck source=lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
dir=$repo/build-rel
if [ $# -gt 0 ] && [ "${1#--}" = "$1" ]; then dir=$1; shift; fi
[ -x "$dir/tests/reliability/reliability_load" ] || bash "$repo/scripts/build.sh" "$dir"
cmake --build "$dir" --target reliability_load
start=$(date +%s)
QT_QPA_PLATFORM=offscreen "$dir/tests/reliability/reliability_load" "$@"
echo "load run took $(($(date +%s) - start)) s"
