#!/usr/bin/env bash
# Checks that a translated page keeps its original's section headings: the
# same number of headings, in the same order, each at the same level, and a
# heading of the translation that names its original in a comment at its
# end (## 设置存储 <!-- en: The settings store -->) names the original's
# heading at its place. Names the first heading that differs, with its line
# in each page, and exits non-zero.
#
#   bash tests/docs/check-headings.sh ORIGINAL TRANSLATION
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=../../scripts/lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib.sh"

[ $# -eq 2 ] || fail "usage: check-headings.sh ORIGINAL TRANSLATION"
for page in "$@"; do
    [ -r "$page" ] || fail "cannot read $page"
done

# One line per heading, "line<TAB>level<TAB>heading": ATX headings (# to
# ######) and setext ones (a line of = or - under a paragraph line), not
# inside fenced code blocks (``` or ~~~, which may hold shell comments) nor
# inside HTML comments.
headings() {
    awk '
        function emit(n, level, text,    en) {
            en = ""
            if (match(text, /[ \t]*<!--[ \t]*en:[ \t]*.*-->[ \t]*$/)) {
                en = substr(text, RSTART, RLENGTH)
                text = substr(text, 1, RSTART - 1)
                sub(/^[ \t]*<!--[ \t]*en:[ \t]*/, "", en)
                sub(/[ \t]*-->[ \t]*$/, "", en)
            }
            sub(/[ \t]+#+[ \t]*$/, "", text)
            print n "\t" level "\t" text "\t" en
        }
        {
            line = $0
            sub(/\r$/, "", line)
            if (fence != "") {
                if (line ~ "^ {0,3}" fence "[`~]*[ \t]*$") fence = ""
                prev = ""; next
            }
            if (comment) {
                if (line ~ /-->/) comment = 0
                prev = ""; next
            }
            if (match(line, /^ {0,3}(```|~~~)/)) {
                fence = substr(line, RSTART + RLENGTH - 3, 3)
                prev = ""; next
            }
            if (line ~ /^ {0,3}<!--/ && line !~ /-->/) { comment = 1; prev = ""; next }
            if (match(line, /^ {0,3}#{1,6}([ \t]|$)/)) {
                text = line
                sub(/^ *#+[ \t]*/, "", text)
                level = line
                sub(/^ */, "", level)
                match(level, /^#+/)
                emit(NR, RLENGTH, text)
                prev = ""; next
            }
            if (prev != "" && line ~ /^ {0,3}(=+|-+)[ \t]*$/ && prev !~ /^ {0,3}([-*+]|[0-9]+[.)])[ \t]/) {
                emit(prevnr, line ~ /=/ ? 1 : 2, prev)
                prev = ""; next
            }
            prev = (line ~ /^[ \t]*$/ || line ~ /^ {0,3}\|/) ? "" : line
            prevnr = NR
        }' "$1"
}

mapfile -t original < <(headings "$1")
mapfile -t translation < <(headings "$2")
# describe PAGE ENTRY: "PAGE:LINE "## heading""
describe() {
    local line level text
    IFS=$'\t' read -r line level text _ <<<"$2"
    printf '%s:%s "%s %s"' "$1" "$line" "$(printf '%*s' "$level" '' | tr ' ' '#')" "$text"
}
count=${#original[@]}
[ ${#translation[@]} -gt "$count" ] && count=${#translation[@]}
for ((i = 0; i < count; i++)); do
    a=${original[i]:-}
    b=${translation[i]:-}
    if [ -z "$b" ]; then
        fail "heading $((i + 1)), $(describe "$1" "$a"), has no counterpart in $2 (it ends after ${#translation[@]} headings)"
    elif [ -z "$a" ]; then
        fail "heading $((i + 1)), $(describe "$2" "$b"), has no counterpart in $1 (it ends after ${#original[@]} headings)"
    fi
    IFS=$'\t' read -r _ level_a text_a _ <<<"$a"
    IFS=$'\t' read -r _ level_b _ names <<<"$b"
    [ "$level_a" = "$level_b" ] ||
        fail "heading $((i + 1)) differs: $(describe "$1" "$a") is at level $level_a, $(describe "$2" "$b") at level $level_b"
    [ -z "$names" ] || [ "$names" = "$text_a" ] ||
        fail "heading $((i + 1)) differs: $(describe "$1" "$a") stands against $(describe "$2" "$b"), which translates \"$names\""
done
say "${#original[@]} headings in step: $1 and $2"
