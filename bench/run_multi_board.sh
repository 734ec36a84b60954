#!/usr/bin/env bash
# Builds an optimised tree and prints the several-boards table (bench/multi_board.py says what it
# measures). Not part of the test suite.   bench/run_multi_board.sh [--quick]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh python3
BUILD_DIR=${BUILD_DIR:-build-bench}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD_DIR" -j"$(nproc)" --target z417-load z417-sim z417-bench-least-host
exec python3 bench/multi_board.py "$BUILD_DIR" "$@"
