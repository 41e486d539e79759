# shellcheck shell=bash disable=SC2034 # its variables are for the scripts that source it
# Sourced by the scripts (bash) for what they all begin with: repo, the
# tree's root; jobs, the parallel jobs of a build; cache, where what is
# built once is kept between runs; say and fail, messages that start with
# the script's name; build_dir, a build folder made and named absolutely;
# launcher, the cmake options that put the compiler cache before each
# compiler.

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=$(nproc 2>/dev/null || echo 2)
script_name=$(basename "${BASH_SOURCE[1]:-$0}" .sh)
if [ -n "${ULVANE_CACHE:-}" ]; then
    cache=$ULVANE_CACHE
elif [ -n "${XDG_CACHE_HOME:-}" ] || [ -n "${HOME:-}" ]; then
    cache=${XDG_CACHE_HOME:-$HOME/.cache}/ulvane
else
    cache=/var/cache/ulvane-build
fi

# Compiled objects are kept in the cache (ccache) and shared by every clone
# of the tree: paths below the tree are hashed relative to it, so a fresh
# clone elsewhere still finds them.
launcher=()
if command -v ccache >/dev/null; then
    export CCACHE_DIR=${CCACHE_DIR:-$cache/ccache}
    export CCACHE_BASEDIR=$repo CCACHE_NOHASHDIR=1
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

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
