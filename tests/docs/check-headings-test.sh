#!/usr/bin/env bash
# The heading check against small pages, one case a line: which faults of a
# translation it must name, and which differences it must let pass (code
# blocks and comments that hold "#" lines, setext headings, words).
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=../../scripts/lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib.sh"
check=$(dirname "${BASH_SOURCE[0]}")/check-headings.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The original: ATX headings, a setext one, a shell comment in a code block.
printf '%s\n' '# Guide' '' 'Intro.' '' '## Setup' '' '```sh' '# not a heading' 'make' '```' '' \
    '### Linux ###' '' 'Notes' '-----' '' '| a |' '|---|' '' '## End' >"$work/en.md"

failures=0
# case NAME EXPECTED (pass, or the text the failure must hold) TRANSLATION-LINE...
case_() {
    local name=$1 expected=$2 out status
    shift 2
    printf '%s\n' "$@" >"$work/$name.md"
    set +e
    out=$(bash "$check" "$work/en.md" "$work/$name.md" 2>&1)
    status=$?
    set -e
    if [ "$expected" = pass ]; then
        [ $status -eq 0 ] && return
    elif [ $status -ne 0 ] && [[ "$out" == *"$expected"* ]]; then
        return
    fi
    echo "case $name: expected ${expected}, got status $status: $out" >&2
    failures=$((failures + 1))
}

case_ in-step pass '# 指南 <!-- en: Guide -->' '' '简介。' '' '## 设置' '' '```sh' 'make' '```' '' \
    '### Linux' '' '说明' '---' '' '## 结束 <!-- en: End -->'
case_ fenced-hash-not-heading pass '# 指南' '## 设置' '~~~' '## 代码中' '~~~' '### Linux' '说明' '--' '## 结束'
case_ commented-heading-ignored pass '# 指南' '<!--' '## 旧的' '-->' '## 设置' '### Linux' '## 说明' '## 结束'
case_ level-differs 'heading 3 differs' '# 指南' '## 设置' '## Linux' '## 说明' '## 结束'
case_ level-differs-names-both ".md:3 \"## Linux\" at level 2" '# 指南' '## 设置' '## Linux' '## 说明' '## 结束'
case_ missing-last 'heading 5, ' '# 指南' '## 设置' '### Linux' '## 说明'
case_ missing-last-names-original '"## End", has no counterpart' '# 指南' '## 设置' '### Linux' '## 说明'
case_ one-more 'heading 6, ' '# 指南' '## 设置' '### Linux' '## 说明' '## 结束' '## 附录'
case_ wrong-original-named 'which translates "End"' '# 指南' '## 设置' '### Linux' \
    '## 说明 <!-- en: End -->' '## 结束'
case_ rule-after-blank-not-heading pass '# 指南' '## 设置' '### Linux' '## 说明' '' '---' '' '## 结束'

[ $failures -eq 0 ] || fail "$failures case(s) of the heading check went wrong"
say "every case as expected"
