#!/usr/bin/env bash
# The window's Download by its Alt letter against a mouse click, on the same simulated board at
# the same rate, alternating in one run of the program (medians printed with the ratio); not
# part of the test suite.   bench/run_window_keys.sh [ROUNDS] [BAUD]
set -euo pipefail
cd "$(dirname "$0")/.."
ROUNDS=${1:-15}
BAUD=${2:-115200}
BUILD_DIR=${BUILD_DIR:-build-bench}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD_DIR" -j"$(nproc)" --target z417-sim z417-bench-window >/dev/null
WORK=$(mktemp -d)
SIM_PID=
cleanup() {
    if [ -n "$SIM_PID" ]; then kill "$SIM_PID" 2>/dev/null || true; wait "$SIM_PID" 2>/dev/null || true; fi
    rm -rf "$WORK"
}
trap cleanup EXIT
mkfifo "$WORK/sim.out"
"$BUILD_DIR/sim/z417-sim" --baud "$BAUD" --idle-timeout 120 >"$WORK/sim.out" 2>/dev/null &
SIM_PID=$!
exec 3<"$WORK/sim.out"
read -r DEVICE <&3
# The board's summary lines are read away, so that it never waits on a full pipe.
cat <&3 >/dev/null &
mkdir -p "$WORK/config"
printf '[Port]\nBaudrate=%s\nPort=%s\nDestination=2\n' "$BAUD" "$DEVICE" >"$WORK/config/z417-loader.INI"
echo "hello.hex to SRAM at $BAUD baud, $ROUNDS rounds"
(cd examples && XDG_CONFIG_HOME="$WORK/config" QT_QPA_PLATFORM=offscreen \
    "../$BUILD_DIR/bench/z417-bench-window" --keys "$ROUNDS" "$PWD/hello.hex") 2>/dev/null |
    grep '^|'  # the table; the reader's lines go to standard output too
