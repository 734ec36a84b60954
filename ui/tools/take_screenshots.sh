#!/usr/bin/env bash
# Takes the README's screenshots of the desktop program under Xvfb: the main window with the
# example programs listed, the Setup dialog and the About box, as PNGs in docs/.
#   ui/tools/take_screenshots.sh [BUILD_DIR]
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD_DIR=${1:-$ROOT/build}

cmake --build "$BUILD_DIR" --target z417-screenshots z417-sim >/dev/null
mkdir -p "$ROOT/docs"
# The simulated board takes one download of hello and runs it, so that the window's log shows its
# entry and the monitor pane the program's greeting.
board_out=$(mktemp)
"$BUILD_DIR/sim/z417-sim" --run --idle-timeout 60 >"$board_out" 2>/dev/null &
board=$!
trap 'kill "$board" 2>/dev/null || true; rm -f "$board_out"' EXIT
for _ in $(seq 100); do
    [[ -s $board_out ]] && break
    sleep 0.1
done
port=$(head -n 1 "$board_out")
# The X server's own display, so the pictures are what the desktop shows, at 96 dpi.
QT_QPA_PLATFORM=xcb xvfb-run --auto-servernum --server-args="-screen 0 1024x768x24 -dpi 96" \
    "$BUILD_DIR/ui/z417-screenshots" "$ROOT/examples" "$ROOT/docs" "$port"
