#!/usr/bin/env bash
# Fails when a type, function or method of the program's own is not
# UpperCamel (clang-tidy's readability-identifier-naming over every product
# source: the layers' folders, main.cpp and Startup.*). Let through: a
# method that overrides its base's or shares a name with one in a direct
# base (the check skips those itself: Qt's names), and the few lowerCamel
# names listed below. The Linux sources are read with the compile commands
# of a clang configure in BUILD_DIR (build/naming by default; only the
# generated headers are built); the Qt-free ones once more as the Windows
# compiler sees them, for the Windows registry backend and the Windows
# branches. A planted file proves first that the check finds what it must.
#   naming-check.sh [BUILD_DIR]
set -euo pipefail
# shellcheck source=lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
cd "$repo"
tidy=clang-tidy-14
for tool in "$tidy" clang++-14 i686-w64-mingw32-g++-posix; do
    command -v "$tool" >/dev/null || fail "$tool is missing (scripts/setup.sh installs it)"
done
build=$(build_dir "${1:-}" "$repo/build/naming")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The suite's handler names, which the windows share with its other
# programs; TComboBox's Qt property itemHeight, whose accessors uic calls
# by Qt's names for the design's setting.
allowed='btOkClick|btModClick|btExitClick|itemHeight|setItemHeight'
product='(portable|common|db|data|platform|forms|Startup)'
config() { # header-filter
    cat <<EOF
Checks: '-*,readability-identifier-naming'
HeaderFilterRegex: '$1'
CheckOptions:
  - { key: readability-identifier-naming.FunctionCase, value: CamelCase }
  - { key: readability-identifier-naming.MethodCase, value: CamelCase }
  - { key: readability-identifier-naming.MethodIgnoredRegexp, value: '^($allowed)\$' }
  - { key: readability-identifier-naming.ClassCase, value: CamelCase }
  - { key: readability-identifier-naming.StructCase, value: CamelCase }
  - { key: readability-identifier-naming.UnionCase, value: CamelCase }
  - { key: readability-identifier-naming.EnumCase, value: CamelCase }
  - { key: readability-identifier-naming.TypedefCase, value: CamelCase }
  - { key: readability-identifier-naming.TypeAliasCase, value: CamelCase }
EOF
}
# findings KIND OUTPUT: the check's warnings or the compiler's errors, each
# once (a header is read by many sources), named from the tree's root
# (headers are reached through the build folder's links to the layers).
findings() {
    grep -E ": $1: " "$2" |
        sed -E "s#^$build/layers/[a-z]+/##; s#^$repo/##" | sort -u || true
}

# The planted file: three names the check must refuse and what it must let
# through (an override, a name from a direct base, a listed name).
# Its base stands for Qt's: a system header, as Qt's are.
mkdir "$work/system"
cat >"$work/system/qbase.h" <<'EOF'
struct QBase {
    virtual ~QBase() = default;
    virtual void paintEvent() {}
    int sizeHintForIndex() const { return 0; }
};
EOF
cat >"$work/planted.cpp" <<'EOF'
#include <qbase.h>
struct TPlanted : QBase {
    void paintEvent() override {}
    int sizeHintForIndex() const { return 1; }
    void btOkClick() {}
    void setItemHeight(int) {}
    void plantedMethod() {}
};
struct plantedType {};
void plantedFunction() {}
EOF
config "^$work/" >"$work/planted.yaml"
"$tidy" --quiet --config-file="$work/planted.yaml" "$work/planted.cpp" -- -std=c++17 -isystem "$work/system" \
    >"$work/planted.out" 2>&1 || fail "clang-tidy failed on the planted file: $(cat "$work/planted.out")"
got=$(findings warning "$work/planted.out" | grep -oE "'[A-Za-z]+'" | tr -d "'" | sort | tr '\n' ' ')
[ "$got" = "plantedFunction plantedMethod plantedType " ] ||
    fail "the planted file gave '${got}' instead of 'plantedFunction plantedMethod plantedType ': the check is broken"

cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_C_COMPILER=clang-14 \
    -DCMAKE_EXPORT_COMPILE_COMMANDS=ON "${launcher[@]}" >"$work/configure.log" 2>&1 ||
    fail "cmake could not configure $build: $(tail -20 "$work/configure.log")"
autogen=(ulvane_autogen ulvane_lib_autogen ulvane_db_autogen ulvane_data_autogen
    ulvane_platform_autogen ulvane_forms_autogen)
cmake --build "$build" -j "$jobs" --target "${autogen[@]}" >"$work/autogen.log" 2>&1 ||
    fail "the generated headers were not made: $(tail -20 "$work/autogen.log")"

# Every tracked product source is read, on Linux or as the Windows compiler
# sees it; one that is neither stops the check.
mapfile -t sources < <(git ls-files 'main.cpp' 'Startup.cpp' 'portable/*.cpp' 'common/*.cpp' \
    'db/*.cpp' 'data/*.cpp' 'platform/*.cpp' 'forms/*.cpp')
[ ${#sources[@]} -ne 0 ] || fail "git ls-files names no product source"
mapfile -t windows < <(printf '%s\n' "${sources[@]}" | grep -E '^(portable|common)/' | grep -v '^portable/posix/')
linux=()
for f in "${sources[@]}"; do
    if grep -qF "\"file\": \"$repo/$f\"" "$build/compile_commands.json"; then
        linux+=("$repo/$f")
    elif [[ $f != portable/win/* ]]; then
        fail "$f is in no compile command of $build"
    fi
done

# shellcheck disable=SC2016 # the \$ is sed's, not the shell's
quote() { printf '%s' "$1" | sed 's/[.[\*^$()+?{|]/\\&/g'; }
config "^($(quote "$repo")/|$(quote "$build")/layers/[a-z]+/)$product" >"$work/naming.yaml"
status=0
printf '%s\n' "${linux[@]}" |
    xargs -P "$jobs" -n 2 "$tidy" --quiet --config-file="$work/naming.yaml" -p "$build" \
        >"$work/linux.out" 2>&1 || status=1

# The Windows compiler's own headers, clang's before them.
mapfile -t mingw < <(echo | i686-w64-mingw32-g++-posix -E -x c++ - -v 2>&1 |
    sed -n '/^#include <...> search starts here/,/^End of search list/p' | sed -n 's/^ //p')
[ ${#mingw[@]} -ne 0 ] || fail "i686-w64-mingw32-g++-posix names no include folder"
flags=(--target=i686-w64-mingw32 -std=c++17 -nostdinc -nostdinc++
    -isystem "$(clang++-14 -print-resource-dir)/include" -I "$repo")
for d in "${mingw[@]}"; do flags+=(-isystem "$d"); done
printf '%s\n' "${windows[@]}" |
    xargs -P "$jobs" -I{} "$tidy" --quiet --config-file="$work/naming.yaml" {} -- "${flags[@]}" \
        >"$work/windows.out" 2>&1 || status=1

cat "$work/linux.out" "$work/windows.out" >"$work/all.out"
errors=$(findings error "$work/all.out")
[ -z "$errors" ] || fail "clang-tidy could not read these sources: $errors"
[ $status -eq 0 ] || fail "clang-tidy failed: $(tail -30 "$work/all.out")"
found=$(findings warning "$work/all.out")
if [ -n "$found" ]; then
    printf '%s\n' "$found" >&2
    fail "the names above are not as docs/development.md's naming rule has them"
fi
say "${#linux[@]} sources on Linux and ${#windows[@]} as for Windows keep the naming rule"
