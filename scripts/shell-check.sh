#!/usr/bin/env bash
# Fails when shellcheck finds anything in a tracked shell script (every *.sh
# that git knows, so a new one is checked without being listed here), or when
# a finding is switched off without a reason: a disable directive carries its
# reason after it on the same line ("# shellcheck disable=SC2015 # why").
set -euo pipefail
# shellcheck source=lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
cd "$repo"
command -v shellcheck >/dev/null || fail "shellcheck is missing (scripts/setup.sh installs it)"
mapfile -t files < <(git ls-files '*.sh')
[ ${#files[@]} -ne 0 ] || fail "git ls-files names no shell script"
status=0
# -x -P SCRIPTDIR: a script's "source=lib.sh" is read beside the script.
shellcheck -x -P SCRIPTDIR "${files[@]}" || status=1
if grep -nE '^[[:space:]]*#[[:space:]]*shellcheck[[:space:]].*disable=[A-Z0-9,]+[[:space:]]*$' "${files[@]}"; then
    echo "$script_name: the disables above give no reason (# shellcheck disable=SCnnnn # why)" >&2
    status=1
fi
[ $status -eq 0 ] || fail "see the findings above"
say "${#files[@]} scripts pass shellcheck"
