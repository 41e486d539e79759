#!/usr/bin/env bash
# Builds the libFuzzer targets from the Qt-free sources with clang-14 and runs
# them. Not part of CI: a full run takes minutes of many cores.
#
#   scripts/fuzz.sh [run] [TARGET...]   fuzz (default: all targets)
#   scripts/fuzz.sh coverage [TARGET...] line/region coverage of the corpus
#   scripts/fuzz.sh build
#
# Targets: decode_str (DecodeStr, EncodeStr round trip), store_parse (the
# settings store file parser and writer).
# Environment: RUNS (executions per target, default 10000000), JOBS (parallel
# processes per target, default 4), MAX_TOTAL_TIME (seconds per job, default
# 3600), BUILD (default build-fuzz). New inputs go to $BUILD/corpus/TARGET;
# the committed seeds in fuzz/corpus/TARGET are only read. Crashes, leaks and
# hangs are written as $BUILD/artifacts/TARGET/{crash,leak,timeout}-*.
set -euo pipefail
# shellcheck source=lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
build=${BUILD:-$repo/build-fuzz}
runs=${RUNS:-10000000}
jobs=${JOBS:-4}
max_time=${MAX_TOTAL_TIME:-3600}
cxx=${CXX_FUZZ:-clang++-14}
all_targets=(decode_str store_parse)

mode=run
case "${1:-}" in run | build | coverage) mode=$1; shift ;; esac
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=("${all_targets[@]}")

command -v "$cxx" >/dev/null || { echo "fuzz: $cxx not found (scripts/setup.sh installs it)" >&2; exit 1; }

sources=("$repo"/common/*.cpp "$repo"/portable/*.cpp "$repo"/portable/posix/*.cpp)

main_of() {
    case "$1" in
    decode_str) echo "$repo/fuzz/FuzzDecodeStr.cpp" ;;
    store_parse) echo "$repo/fuzz/FuzzStoreParse.cpp" ;;
    *) echo "fuzz: unknown target $1" >&2; exit 2 ;;
    esac
}

# build TARGET FLAVOUR(fuzz|cov)
build_target() {
    local t=$1 flavour=$2 out flags
    if [ "$flavour" = fuzz ]; then
        out=$build/bin/$t
        # shellcheck disable=SC2054 # the commas are the compiler's, in one option
        flags=(-O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
            -fno-omit-frame-pointer)
    else
        out=$build/cov/$t
        flags=(-O0 -g -fsanitize=fuzzer -fprofile-instr-generate -fcoverage-mapping)
    fi
    mkdir -p "$(dirname "$out")"
    "$cxx" -std=c++17 -Wall -Wextra "${flags[@]}" -I"$repo" \
        -DULVANE_HKLM_DEFAULT=\"/nonexistent/hklm.reg\" \
        "$(main_of "$t")" "${sources[@]}" -o "$out"
}

for t in "${targets[@]}"; do build_target "$t" fuzz; done
[ "$mode" = build ] && exit 0

if [ "$mode" = coverage ]; then
    for t in "${targets[@]}"; do
        build_target "$t" cov
        mkdir -p "$build/corpus/$t"
        rm -f "$build/cov/$t.profraw"
        LLVM_PROFILE_FILE="$build/cov/$t.profraw" "$build/cov/$t" -runs=0 \
            "$build/corpus/$t" "$repo/fuzz/corpus/$t" >/dev/null 2>&1
        llvm-profdata-14 merge -sparse "$build/cov/$t.profraw" -o "$build/cov/$t.profdata"
        echo "=== $t: coverage of the corpus"
        llvm-cov-14 report "$build/cov/$t" -instr-profile="$build/cov/$t.profdata" \
            "$(main_of "$t")" "${sources[@]}"
    done
    exit 0
fi

status=0
pids=()
start=$(date +%s)
for t in "${targets[@]}"; do
    work=$build/corpus/$t art=$build/artifacts/$t logs=$build/logs/$t
    mkdir -p "$work" "$art" "$logs"
    rm -f "$logs"/fuzz-*.log
    (
        cd "$logs"
        # Each job runs its share of the executions; they share the corpus.
        "$build/bin/$t" -jobs="$jobs" -workers="$jobs" -runs=$(((runs + jobs - 1) / jobs)) \
            -max_total_time="$max_time" -timeout=10 -rss_limit_mb=2048 -max_len=4096 \
            -detect_leaks=1 -print_final_stats=1 -artifact_prefix="$art/" \
            "$work" "$repo/fuzz/corpus/$t" >"$logs/driver.log" 2>&1
    ) &
    pids+=($!)
done
for p in "${pids[@]}"; do wait "$p" || status=1; done
elapsed=$(($(date +%s) - start))

for t in "${targets[@]}"; do
    logs=$build/logs/$t
    execs=$(cat "$logs"/fuzz-*.log | sed -n 's/^stat::number_of_executed_units: *//p' |
        awk '{s += $1} END {print s + 0}')
    cov=$(cat "$logs"/fuzz-*.log | grep -o 'cov: [0-9]*' | awk '{if ($2 > m) m = $2} END {print m + 0}')
    ft=$(cat "$logs"/fuzz-*.log | grep -o 'ft: [0-9]*' | awk '{if ($2 > m) m = $2} END {print m + 0}')
    found=$(find "$build/artifacts/$t" -type f | wc -l)
    echo "$t: executions=$execs seconds=$elapsed jobs=$jobs edges(cov)=$cov features(ft)=$ft" \
        "corpus=$(find "$build/corpus/$t" -type f | wc -l) artifacts=$found"
    if [ "$found" -ne 0 ] || grep -qE 'ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error' \
        "$logs"/fuzz-*.log; then
        echo "$t: FAILED, see $logs and $build/artifacts/$t" >&2
        status=1
    fi
done
exit $status
