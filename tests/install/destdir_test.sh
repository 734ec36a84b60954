#!/usr/bin/env bash
# `cmake --install` into a scratch directory gives programs that run from where they landed: the
# installed z417-load prints its version, dry-runs an installed example, and downloads it into the
# installed simulated board.
# Usage: destdir_test.sh BUILD_DIR SCRATCH_DIR VERSION
set -euo pipefail
build=$1
scratch=$2
version=$3

rm -rf "$scratch"
mkdir -p "$scratch/home"
root=$scratch/root
DESTDIR=$root timeout 30 cmake --install "$build" --prefix /usr >"$scratch/install.log"
bin=$root/usr/bin
examples=$root/usr/share/doc/z417-load/examples

# A profile of the tester's own must not steer the installed programs.
export HOME=$scratch/home XDG_CONFIG_HOME=$scratch/home/.config

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

for program in z417-load z417-sim; do
    [[ -x $bin/$program ]] || fail "$program was not installed to bin/"
done
[[ $(timeout 10 "$bin/z417-load" --version) == "z417-load $version" ]] ||
    fail "installed z417-load --version does not print 'z417-load $version'"
[[ $(timeout 10 "$bin/z417-sim" --version) == "z417-sim $version" ]] ||
    fail "installed z417-sim --version does not print 'z417-sim $version'"

# The dry run of an installed example: the HEX reader's line on standard output, status 0.
cd "$examples"
out=$(timeout 10 "$bin/z417-load" --dry-run hello.hex 2>"$scratch/dry-run.err") ||
    fail "the dry run of hello.hex failed: $(cat "$scratch/dry-run.err")"
grep -q '^   Loaded [0-9]* bytes between: ' <<<"$out" ||
    fail "the dry run printed no 'Loaded' line: $out"

# A real download between the two installed programs, over the board's pseudo-terminal.
coproc SIM { exec timeout 20 "$bin/z417-sim" --once --idle-timeout 10; }
sim_pid=$SIM_PID
# Bash forgets the coproc's descriptors once it has ended (after --once), so keep a copy.
exec {sim_out}<&"${SIM[0]}"
trap 'kill "$sim_pid" 2>/dev/null || true' EXIT
read -r -t 10 device <&"$sim_out" || fail "the installed z417-sim named no device"
timeout 20 "$bin/z417-load" -q -p "$device" -b 115200 hello.hex >"$scratch/download.out" ||
    fail "the download into the installed z417-sim failed"
read -r -t 10 summary <&"$sim_out" || fail "the installed z417-sim printed no summary"
[[ $summary == "dialogue complete: "*" mode 2, "* ]] || fail "unexpected summary: $summary"
wait "$sim_pid" || fail "the installed z417-sim ended with a failure"
trap - EXIT
echo "installed programs run: $summary"
