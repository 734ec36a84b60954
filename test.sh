#!/usr/bin/env bash
# Installs what is missing, builds everything with warnings as errors and runs the whole test suite
# with ctest.
set -euo pipefail
cd "$(dirname "$0")"

scripts/install-deps.sh
BUILD_DIR=${BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZ417_WERROR=ON
cmake --build "$BUILD_DIR" -j"$(nproc)"
ctest --test-dir "$BUILD_DIR" --output-on-failure -j"$(nproc)" "$@"
