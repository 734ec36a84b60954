#!/usr/bin/env bash
# Makes the Wine prefix for the windows-labelled tests and keeps a wineserver running for it, so
# that no test waits for Wine's first start, and no wine process starts a server of its own that
# would hold the test's output pipes. With stop, ends that server.
# Usage: wine_prefix.sh start|stop WINE64 WINESERVER PROGRAM DEFAULT_PREFIX
set -euo pipefail
action=$1 wine64=$2 wineserver=$3 program=$4
export WINEPREFIX=${WINEPREFIX:-$5}
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if [[ $action == stop ]]; then
    "$wineserver" -k 2>/dev/null || true
    exit 0
fi
mkdir -p "$WINEPREFIX"
log="$WINEPREFIX/wineserver.log"
# Output to the log, never to the caller's pipes: the server, and the services Wine starts with a
# new prefix, outlive this script and would hold them open. A server already running stays.
"$wineserver" -p >>"$log" 2>&1 </dev/null || true
# Unrandomised, as the tests start Wine: with its heap placed at random, Wine now and then fails to
# start a program (status 1, no word under WINEDEBUG=-all).
setarch "$(uname -m)" -R "$wine64" "$program" --version >>"$log" 2>&1 </dev/null
