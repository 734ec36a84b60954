#!/usr/bin/env bash
# Builds the loader and the real-line guest and prints the real driver's table
# (bench/real_line.py says what it measures). Not part of the test suite.
#   bench/run_real_line.sh [--quick]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh qemu-system-x86 busybox-static udev python3
BUILD_DIR=${BUILD_DIR:-build-bench}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD_DIR" -j"$(nproc)" --target z417-load z417-sim z417-bench-least-host
guest=$(tests/realline/build-guest.sh "${Z417_REALLINE_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/z417-realline}")
exec python3 bench/real_line.py "$BUILD_DIR" "$guest" "$@"
