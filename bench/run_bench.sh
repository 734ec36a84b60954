#!/usr/bin/env bash
# Builds an optimised tree and prints the benchmark tables (bench/run_bench.py says what they
# measure). Not part of the test suite.   bench/run_bench.sh [--quick]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh python3 hyperfine valgrind
BUILD_DIR=${BUILD_DIR:-build-bench}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD_DIR" -j"$(nproc)" --target z417-load z417-sim z417-bench-window
exec python3 bench/run_bench.py "$BUILD_DIR" "$@"
