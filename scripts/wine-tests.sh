#!/usr/bin/env bash
# Cross-compiles the Qt-free part and its tests for 64-bit Windows with
# mingw-w64 and runs them under Wine, against Wine's real registry. 64-bit
# although the program is 32-bit: the registry code is the same at both
# widths, and only 64-bit Wine denies creating a key below a parent the
# process may only read (32-bit Wine allows it, unlike Windows), so only
# there can KeyThatCannotBeCreatedRaisesAndWritesNothing fail.
#
#   bash scripts/wine-tests.sh [build-dir]      (default: build-win)
#
# The Wine prefix lives in the build folder, so the machine's own ~/.wine is
# never touched. Exits non-zero when anything fails.
set -euo pipefail

# shellcheck source=lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
build=$(build_dir "${1:-}" "$repo/build-win")

for tool in x86_64-w64-mingw32-g++-posix wine cmake ctest; do
    command -v "$tool" >/dev/null || fail "$tool is missing (see scripts/packages/windows.txt)"
done
[ -f /usr/src/googletest/CMakeLists.txt ] || fail "/usr/src/googletest is missing (package googletest)"

export WINEPREFIX=$build/wineprefix
export WINEDEBUG=-all
export WINEARCH=win64
# No Mono or Gecko prompt: the tests need neither.
export WINEDLLOVERRIDES="mscoree,mshtml="
# The prefix is ours alone: tests may clear the settings keys a crashed run left.
export ULVANE_TEST_MAY_CLEAR_REGISTRY=1
# The tests open no window; Wine must not look for an X server.
unset DISPLAY

toolchain=$repo/cmake/mingw-w64.cmake

stop_wine() { wineserver -k >/dev/null 2>&1 || true; }
trap stop_wine EXIT

start=$SECONDS

# GoogleTest from Debian's source package, built once with the same toolchain.
gtest=$build/googletest-install
if [ ! -f "$gtest/lib/cmake/GTest/GTestConfig.cmake" ]; then
    echo "== building GoogleTest for Windows"
    cmake -S /usr/src/googletest -B "$build/googletest" -DCMAKE_TOOLCHAIN_FILE="$toolchain" "${launcher[@]}" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$gtest" -DBUILD_GMOCK=OFF \
        -DINSTALL_GTEST=ON -Dgtest_disable_pthreads=OFF >"$build/googletest.log" 2>&1 ||
        { cat "$build/googletest.log"; fail "configuring GoogleTest"; }
    cmake --build "$build/googletest" -j "$jobs" --target install >>"$build/googletest.log" 2>&1 ||
        { cat "$build/googletest.log"; fail "building GoogleTest"; }
fi

echo "== preparing the Wine prefix"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    wineboot --init >"$build/wineboot.log" 2>&1 || { cat "$build/wineboot.log"; fail "wineboot"; }
fi
# One server for the whole run: each test program then starts in well under
# a second. Wine's background services start now, with no output: started by
# a test, they would hold ctest's output pipe open.
wineserver -w
wineserver -p || fail "starting wineserver"
wine cmd /c exit >/dev/null 2>&1 </dev/null || true

echo "== configuring and building"
cmake -S "$repo" -B "$build/tree" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Debug "${launcher[@]}" \
    -DULVANE_PORTABLE_ONLY=ON -DGTest_DIR="$gtest/lib/cmake/GTest" >"$build/configure.log" 2>&1 ||
    { cat "$build/configure.log"; fail "configuring"; }
cmake --build "$build/tree" -j "$jobs" >"$build/build.log" 2>&1 ||
    { tail -n 80 "$build/build.log"; fail "building"; }

echo "== running the tests under Wine"
# One registry for all: the tests share its keys, so they run one at a time.
# System code page 936, as on the suite's machines (Wine takes it from the
# locale's name; the locale need not be installed).
if ! LC_ALL=zh_CN.GBK ctest --test-dir "$build/tree" --output-on-failure --timeout 120; then
    fail "some tests failed under Wine ($((SECONDS - start)) s)"
fi
echo "wine-tests: all passed under Wine in $((SECONDS - start)) s"
