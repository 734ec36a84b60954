#!/usr/bin/env bash
# Tests the Windows loader under Wine: builds z417-load.exe (scripts/build-windows.sh), builds the
# Linux side (the simulated board and the test driver) with the Windows program named, makes a
# fresh Wine prefix with its wineserver running, and runs the tests labelled windows in it.
# Usage: scripts/test-windows.sh [ctest options]
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh wine64
scripts/build-windows.sh
BUILD_DIR=${BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DZ417_WINDOWS_LOADER="$PWD/${WINDOWS_BUILD_DIR:-build-windows}/z417-load.exe"
cmake --build "$BUILD_DIR" -j"$(nproc)" --target windows_loader_tests z417-sim

export WINEPREFIX="$PWD/$BUILD_DIR/wine-prefix"
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
wine64=$(command -v wine64 || echo /usr/lib/wine/wine64)
rm -rf "$WINEPREFIX"
mkdir -p "$WINEPREFIX"
log="$WINEPREFIX/wineserver.log"
# The server first, and its output and that of the first start to a log: a server or a service
# that Wine starts on its own keeps the output pipes of the process that started it, and whoever
# reads them (a test, the CI log) then waits for it to go.
"$wineserver" -p >"$log" 2>&1 </dev/null
trap '"$wineserver" -k 2>/dev/null || true' EXIT
start=$(date +%s%N)
# Unrandomised, as the tests start Wine: with its heap placed at random, Wine now and then fails to
# start a program (status 1, no word under WINEDEBUG=-all).
setarch "$(uname -m)" -R "$wine64" "${WINDOWS_BUILD_DIR:-build-windows}/z417-load.exe" --version \
    >>"$log" 2>&1 </dev/null
echo "Wine's first start in the new prefix: $((($(date +%s%N) - start) / 1000000)) ms"
ctest --test-dir "$BUILD_DIR" -L windows --output-on-failure -j"$(nproc)" "$@"
