#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for the given number of seconds (default
# 60) from its seed corpus. Any crash, leak or undefined behaviour fails the run.
#   scripts/fuzz.sh [seconds] [target...]
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
SECONDS_EACH=${1:-60}
shift || true

scripts/install-deps.sh clang-14 libclang-rt-14-dev
BUILD_DIR=${BUILD_DIR:-build-fuzz}
CC=clang-14 CXX=clang++-14 cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DZ417_FUZZ=ON -DZ417_BUILD_GUI=OFF >/dev/null
targets=("$@")
if ((${#targets[@]} == 0)); then
    mapfile -t targets < <(cd tests/fuzz && ls fuzz_*.cpp | sed 's/\.cpp$//')
fi
cmake --build "$BUILD_DIR" -j"$(nproc)" --target "${targets[@]}"

export ASAN_OPTIONS=detect_leaks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
for t in "${targets[@]}"; do
    name=${t#fuzz_}
    corpus=tests/fuzz/corpus/$name
    work=$BUILD_DIR/corpus/$name
    mkdir -p "$work"
    echo "-- $t for ${SECONDS_EACH}s"
    log=$BUILD_DIR/$t.log
    if ! (cd "$BUILD_DIR" && "./tests/fuzz/$t" -max_total_time="$SECONDS_EACH" -max_len=4096 \
            -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 "corpus/$name" "$ROOT/$corpus") >"$log" 2>&1; then
        cat "$log"
        echo "$t FAILED; the reproducer is in $BUILD_DIR" >&2
        exit 1
    fi
    grep -E "^(#[0-9]+.*DONE|stat::number_of_executed_units)" "$log" || tail -n 3 "$log"
done
