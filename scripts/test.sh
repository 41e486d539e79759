#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the format, shell
# and naming checks, the suite, the same suite under AddressSanitizer and
# UndefinedBehaviorSanitizer, the Windows parts under Wine, and the Debian
# package. Exits non-zero when any fails.
set -uo pipefail
# shellcheck source=lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
cd "$repo" || exit 1
failed=()

bash scripts/setup.sh || exit 1

# What the test programs share, made once before any of them starts: they
# only look the user up, since creating it from programs run in parallel races.
if [ "$(id -u)" -eq 0 ]; then
    sh tests/support/test-user.sh || exit 1
fi

echo "=== format: clang-format check"
bash scripts/format-check.sh || failed+=("format")
echo "=== shell: shellcheck on every tracked script"
bash scripts/shell-check.sh || failed+=("shellcheck")
echo "=== names: clang-tidy's naming check on the program's sources"
bash scripts/naming-check.sh build/naming || failed+=("names")

run_suite() { # name build-dir cmake-options...
    local name=$1 dir=$2
    shift 2
    echo "=== $name: build"
    if ! bash scripts/build.sh "$dir" "$@"; then
        failed+=("$name (build)")
        return
    fi
    echo "=== $name: tests"
    ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 600 || failed+=("$name")
}

# The benchmark programs are built too, so that a change they do not follow
# fails here rather than at the next measurement.
run_suite "suite" build/ci -DULVANE_BUILD_BENCH=ON

# In a folder every user may read: some tests run programs as another user.
shim=$(mktemp -d /tmp/ulvane-shim.XXXXXX)
chmod 755 "$shim"
cc -shared -fPIC -o "$shim/libnodlclose.so" tests/nodlclose.c || failed+=("sanitizers (shim)")
chmod 644 "$shim/libnodlclose.so"
export LD_PRELOAD=$shim/libnodlclose.so
# intercept_tls_get_addr=0: GCC 12's runtime takes a dynamic TLS block that
# malloc placed 16 bytes past a page boundary for one with a pre-2.25 glibc
# header, reads a bogus range from before it and crashes the leak check
# (libjpeg's TLS, loaded with the splash, lands there in some runs). On this
# glibc those blocks are heap chunks reached through the thread's DTV, so the
# check still scans them; tests/sanitizers proves a planted leak still fails.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1:verify_asan_link_order=0:intercept_tls_get_addr=0
export LSAN_OPTIONS=suppressions=$repo/tests/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
run_suite "sanitizers" build/ci-asan -DULVANE_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
unset LD_PRELOAD ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS
rm -rf "$shim"

echo "=== windows: cross-built tests under Wine"
bash scripts/wine-tests.sh || failed+=("windows")
# The 32-bit Windows program: Qt for it is built on the first run only
# (about 20 minutes on two cores), then taken from the cache; the
# screenshots go beside the suite's. The 64-bit build is not tested (a
# second Qt build would not fit the time of a fresh run).
echo "=== windows program: 32-bit, built with its own Qt, installed and driven under Wine"
ULVANE_ARTEFACTS=$repo/build/ci/test-artefacts bash tests/windows/windows-test.sh build/windows ||
    failed+=("windows program")
echo "=== package: build, install and start the .deb"
bash scripts/deb-test.sh build/deb || failed+=("package")

if [ ${#failed[@]} -ne 0 ]; then
    echo "FAILED: ${failed[*]}"
    exit 1
fi
echo "All test runs passed."
