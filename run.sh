#!/usr/bin/env bash
# The main job on the simulated board, no hardware needed: builds the tools, starts z417-sim on a
# pseudo-terminal, running each program it receives on the 8051 simulator, downloads an example
# program to it and shows what the program says. With a display (or with --gui), opens the
# desktop program in examples/ instead, its port pointed at the simulated board, and echoes the
# board's P1 lines and the program's output here. Without a display it ends by itself.
#   ./run.sh [--cli|--gui] [example.hex]
set -euo pipefail
cd "$(dirname "$0")"
ROOT=$PWD

mode=auto
case "${1:-}" in
    --cli) mode=cli; shift ;;
    --gui) mode=gui; shift ;;
esac
EXAMPLE=${1:-examples/hello.hex}

# Without a display the window would never open: it is not built then.
if [[ $mode == auto && -z ${DISPLAY:-}${WAYLAND_DISPLAY:-} ]]; then
    mode=cli
fi

scripts/install-deps.sh
BUILD_DIR=${BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD_DIR" -j"$(nproc)" --target z417-sim z417-load $( [[ $mode != cli ]] && echo z417-loader ) >/dev/null

SIM=$BUILD_DIR/sim/z417-sim
LOAD=$BUILD_DIR/cli/z417-load
GUI=$BUILD_DIR/ui/z417-loader
WORK=$(mktemp -d)
SIM_PID=
GUI_PID=
cleanup() {
    if [[ -n $GUI_PID ]]; then
        kill "$GUI_PID" 2>/dev/null || true
    fi
    if [[ -n $SIM_PID ]]; then
        kill "$SIM_PID" 2>/dev/null || true
        wait "$SIM_PID" 2>/dev/null || true
    fi
    rm -rf "$WORK"
}
trap cleanup EXIT

if [[ $mode == auto ]]; then
    if [[ -n ${DISPLAY:-}${WAYLAND_DISPLAY:-} && -x $GUI ]]; then mode=gui; else mode=cli; fi
fi

# The simulated board: its first line names the device to open. It runs every program it
# receives; its standard output then carries the P1 lines and the program's output.
coproc SIMPROC {
    exec "$SIM" --run --echo-output --idle-timeout 600 --ram "$WORK/ram.bin" --eeprom "$WORK/eeprom.bin"
}
SIM_PID=$SIMPROC_PID
read -r DEVICE <&"${SIMPROC[0]}"
echo "Simulated Z417 board on $DEVICE"

if [[ $mode == gui ]]; then
    # A profile of its own, so the user's settings stay untouched.
    export XDG_CONFIG_HOME=$WORK/config
    mkdir -p "$XDG_CONFIG_HOME"
    # The window watches the program after each download, at the 9600 baud the examples talk at.
    printf '[Port]\nBaudrate=19200\nPort=%s\nDestination=2\n[Window]\nMonitor=1\nMonitorBaud=9600\n' \
        "$DEVICE" >"$XDG_CONFIG_HOME/z417-loader.INI"
    echo "Pick a program, read its description and press Download. The board runs each program"
    echo "it receives; the window shows what the program says and sends it what you type there."
    echo "The board's P1 lines and the program's output appear here too."
    (cd examples && "$ROOT/$GUI") &
    GUI_PID=$!
    while kill -0 "$GUI_PID" 2>/dev/null; do
        if read -r -t 1 line <&"${SIMPROC[0]}"; then echo "board: $line"; fi
    done
    # The window's own exit status: a window that crashed is no success.
    status=0
    wait "$GUI_PID" || status=$?
    GUI_PID=
    exit "$status"
fi

# The download at 19200 baud, then the loader stays on the line at the 9600 baud the examples talk
# at. The hello example must greet within 15 seconds (status 1 otherwise); another example is
# watched for 3 seconds.
monitor=(--monitor --monitor-baud 9600 --timeout 3)
if [[ $(basename "$EXAMPLE") == hello.hex ]]; then
    monitor=(--monitor --monitor-baud 9600 --expect "Hello from the Z417!" --timeout 15)
fi
args=(-p "$DEVICE" -b 19200 -d sram "${monitor[@]}" "$EXAMPLE")
printf '$ z417-load'; printf ' %q' "${args[@]}"; echo
"$LOAD" "${args[@]}" </dev/null
echo
# What the board said meanwhile: the download's summary, P1's changes, the program's lines.
end=$((SECONDS + 2))
while ((SECONDS < end)) && read -r -t 1 line <&"${SIMPROC[0]}"; do
    echo "board: $line"
done
