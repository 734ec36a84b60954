#!/usr/bin/env bash
# Builds the sessions, the command-line loader and the simulated board with ThreadSanitizer and
# runs the tests of several boards at once and of the station: in the test's own process over
# in-process boards, and as the real z417-load against simulated boards, signals included. Any
# data race fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
BUILD_DIR=${BUILD_DIR:-build-tsan}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZ417_TSAN=ON \
    -DZ417_BUILD_GUI=OFF
cmake --build "$BUILD_DIR" -j"$(nproc)" --target session_tests cli_tests z417-load z417-sim
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 exitcode=66"
ctest --test-dir "$BUILD_DIR" --output-on-failure -j"$(nproc)" \
    -R '^(MultiBoardRun|Station|BoardSession|MultiPortTest|StationTest|SignalTest)\.'
