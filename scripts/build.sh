#!/usr/bin/env bash
# Configures and builds into a folder; what follows "--" goes to the build
# (for instance "--target ulvane").
#   build.sh BUILD_DIR [cmake options...] [-- build options...]
set -euo pipefail
# shellcheck source=lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
dir=${1:?usage: build.sh BUILD_DIR [cmake options...] [-- build options...]}
shift
configure=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
    configure+=("$1")
    shift
done
[ $# -gt 0 ] && shift
cmake -S "$repo" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" "${configure[@]}"
cmake --build "$dir" -j "$jobs" "$@"
