#!/usr/bin/env bash
# The real-line tests: the loader through the guest kernel's own USB serial (ftdi_sio) and UART
# (8250) drivers, in a QEMU guest (TCG) whose emulated adapters lead to simulated boards on this
# machine (tests/realline/scenarios.py says what each scenario asserts). Installs what it needs,
# builds the project and the guest (kept in the cache directory), runs the scenarios and ends with
# "N passed, N failed"; exits non-zero when any failed.
#   scripts/test-real-line.sh [SCENARIO...]
# BUILD_DIR (default build) is the build it tests; Z417_REALLINE_CACHE (default
# ~/.cache/z417-realline) keeps the guest.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh qemu-system-x86 busybox-static udev setserial python3

BUILD_DIR=${BUILD_DIR:-build}
if [ ! -f "$BUILD_DIR/build.ninja" ]; then
    cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
targets=(z417-load z417-sim)
# The Setup dialog's port list, where the desktop program is built.
if cmake --build "$BUILD_DIR" --target help | grep -q '^z417-setup-ports:'; then
    targets+=(z417-setup-ports)
fi
cmake --build "$BUILD_DIR" -j"$(nproc)" --target "${targets[@]}"

cache=${Z417_REALLINE_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/z417-realline}
guest=$(tests/realline/build-guest.sh "$cache")
work=$(mktemp -d /tmp/z417-realline.XXXXXX)
status=0
# Each scenario has its own time limits; this one ends a rig that hangs regardless.
timeout --kill-after=30 900 python3 tests/realline/scenarios.py "$BUILD_DIR" "$guest" "$work" "$@" ||
    status=$?
if [ "$status" -eq 0 ]; then
    rm -rf "$work"
else
    echo "the guest's console, QEMU's trace and the boards' logs are kept in $work"
fi
exit "$status"
