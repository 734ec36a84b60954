#!/usr/bin/env bash
# Builds with ThreadSanitizer and runs the tests whose threads meet:
# - the sessions, the command-line loader and the simulated board: the tests of several boards
#   at once and of the station, in the test's own process over in-process boards, and as the
#   real z417-load against simulated boards, signals included;
# - the desktop window: its download thread and its monitor's thread against the GUI thread,
#   offscreen in the test's own process, and the real program under an X server (Xvfb) driven
#   with X input events.
# Any data race fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh >/dev/null
BUILD_DIR=${BUILD_DIR:-build-tsan}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZ417_TSAN=ON \
    -DZ417_BUILD_GUI=ON
cmake --build "$BUILD_DIR" -j"$(nproc)" --target session_tests cli_tests z417-load z417-sim \
    ui_tests z417-loader ui_real_x_window_test ui_monitor_pane_x_test
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 exitcode=66"
ctest --test-dir "$BUILD_DIR" --output-on-failure -j"$(nproc)" \
    -R '^(MultiBoardRun|Station|BoardSession|MultiPortTest|StationTest|SignalTest)\.'

# The window's tests start the simulated board and the program as child processes, which the
# sanitizer allows once told; Qt's own libraries are not built with it (see the suppressions).
export TSAN_OPTIONS="$TSAN_OPTIONS die_after_fork=0 suppressions=$PWD/scripts/tsan-qt.supp"
ctest --test-dir "$BUILD_DIR" --output-on-failure -j"$(nproc)" \
    -R '^ui\.(MainWindowTest|MonitorPaneTest|MonitorChoiceTest|SimDownloadTest|WindowBehaviourTest|MenuCommandsTest|RealX\..*|MonitorPaneX\..*)$'
