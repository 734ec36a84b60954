#!/usr/bin/env bash
# Builds an optimised tree and prints what --report costs four boards (bench/report_cost.py says
# what it measures). Not part of the test suite.   bench/run_report_cost.sh [--quick]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh python3
BUILD_DIR=${BUILD_DIR:-build-bench}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD_DIR" -j"$(nproc)" --target z417-load z417-sim
exec python3 bench/report_cost.py "$BUILD_DIR" "$@"
