#!/usr/bin/env bash
# The loader and libudev: it loads the library only for the ports' facts and the hot-plug events.
# With the library there, a download through a named port never loads it; with the library
# hidden (in a mount namespace of its own, skipped where none can be made) the loader starts,
# downloads through a named port and words a missing one, and says that the ports cannot be
# listed where a list is needed.
#   without_udev_test.sh Z417_LOAD Z417_SIM HEX_FILE [Z417_LOADER]
set -uo pipefail
load=$1 sim=$2 hex=$3 window=${4:-}
skip=77
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

scratch=$(mktemp -d)
board=
cleanup() {
    [[ -n $board ]] && kill "$board" 2>/dev/null && wait "$board" 2>/dev/null
    rm -rf "$scratch"
}
trap cleanup EXIT
export XDG_CONFIG_HOME=$scratch Z417_PORT= Z417_BAUD= Z417_DESTINATION=

start_board() {  # a simulated board for one download; its device in $device
    "$sim" --once --idle-timeout 20 >"$scratch/board" 2>/dev/null &
    board=$!
    for _ in $(seq 100); do
        [[ -s $scratch/board ]] && break
        sleep 0.1
    done
    device=$(head -n 1 "$scratch/board")
}
end_board() {
    wait "$board"
    board=
}

# No program names libudev among the libraries the dynamic linker loads before main.
for program in "$load" $window; do
    readelf -dW "$program" | grep -q 'NEEDED.*libudev' && fail "$program needs libudev at start"
done

library=$(ldconfig -p | awk '$1 == "libudev.so.1" { print $NF; exit }')
if [[ -z $library ]]; then
    echo "this machine has no libudev.so.1: the loader runs without it here anyway"
    hidden=()
else
    # The dynamic linker's record of the files it loads: a download through a named port asks
    # for no port facts, a port list does (which shows that the record sees the loading).
    loaded() {  # loaded NAME ARGS...: whether the loader, run with ARGS, loaded libudev
        local name=$1
        shift
        LD_DEBUG=files LD_DEBUG_OUTPUT=$scratch/$name.ld timeout 30 "$load" "$@" >/dev/null 2>&1
        grep -q 'file=libudev\.so' "$scratch/$name.ld".*
    }
    start_board
    loaded plain -q -p "$device" -b 115200 "$hex" && fail "a download through $device loaded libudev"
    end_board
    loaded list --list-ports || fail "--list-ports did not load libudev, or the check cannot see it"

    library=$(readlink -f "$library")
    namespace=(unshare -m)
    [[ $(id -u) == 0 ]] || namespace=(unshare -rm)
    if ! "${namespace[@]}" true 2>/dev/null; then
        echo "SKIP: no mount namespace can be made here to hide libudev"
        exit $((failures > 0 ? 1 : skip))
    fi
    hidden=("${namespace[@]}" sh -c 'mount --bind /dev/null "$0" && exec "$@"' "$library")
fi

run() {  # run NAME ARGS...: the loader without libudev; its streams and status in $scratch/NAME.*
    local name=$1
    shift
    timeout 30 "${hidden[@]}" "$load" "$@" >"$scratch/$name.out" 2>"$scratch/$name.err"
    echo $? >"$scratch/$name.status"
}
status() { cat "$scratch/$1.status"; }
err() { cat "$scratch/$1.err"; }

run version --version
[[ $(status version) == 0 && $(cat "$scratch/version.out") == "z417-load "* ]] ||
    fail "--version without libudev: status $(status version): $(err version)"

start_board
run download -q -p "$device" -b 115200 "$hex"
[[ $(status download) == 0 ]] || fail "a download through $device without libudev: $(err download)"
end_board

run missing -p /dev/z417-no-such-port "$hex"
[[ $(status missing) == 1 ]] && grep -q "there is no device /dev/z417-no-such-port" "$scratch/missing.err" ||
    fail "a missing port without libudev: status $(status missing): $(err missing)"

if [[ ${#hidden[@]} -gt 0 ]]; then
    run list --list-ports
    [[ $(status list) == 1 && $(err list) == "z417-load: the serial ports could not be listed" ]] ||
        fail "--list-ports without libudev: status $(status list): $(err list)"
    run pattern -n -p serial:Z417NONE "$hex"
    [[ $(status pattern) == 1 ]] && grep -q "serial:Z417NONE" "$scratch/pattern.err" ||
        fail "a serial-number pattern without libudev: status $(status pattern): $(err pattern)"
fi
exit $((failures > 0))
