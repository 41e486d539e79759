# shellcheck shell=bash disable=SC2034
# Sourced by the scripts (bash) for what they all begin with: repo, the
# tree's root; jobs, the parallel jobs of a build; say and fail, messages
# that start with the script's name; build_dir, a build folder made and
# named absolutely.

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=$(nproc 2>/dev/null || echo 2)
script_name=$(basename "${BASH_SOURCE[1]:-$0}" .sh)

say() {
    echo "$script_name: $*"
}
fail() {
    echo "$script_name: FAILED: $*" >&2
    exit 1
}

# build_dir DIR DEFAULT: DIR (DEFAULT when DIR is empty), created when
# missing, as an absolute path.
build_dir() {
    local dir=${1:-$2}
    mkdir -p "$dir"
    (cd "$dir" && pwd)
}
