#!/usr/bin/env bash
# The README's CI recipe, run as its text stands, so that the text cannot rot: the code block after
# the README's marker is run with the built z417-sim and z417-load first on PATH and an example as
# the project's firmware. It must pass with a firmware that greets and fail with one that does not
# or is missing, under `bash -e` as CI runners start scripts and under plain bash; and however it
# ends, no z417-sim or s51 it started may be left running and nothing left in its TMPDIR.
# Usage: readme_recipe_test.sh README Z417_SIM Z417_LOAD EXAMPLES_DIR
set -uo pipefail
readme=$1
sim=$2
load=$3
examples=$4
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

recipe=$(awk '/<!-- tests\/e2e\/readme_recipe_test.sh runs the next block/ { marked = 1; next }
              marked && /^```sh$/ { inside = 1; next }
              inside && /^```$/ { exit }
              inside { print }' "$readme")
if [[ -z $recipe ]]; then
    echo "FAIL: no code block after the marker in $readme" >&2
    exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
ln -s "$(realpath "$sim")" "$work/bin/z417-sim"
ln -s "$(realpath "$load")" "$work/bin/z417-load"
printf '%s\n' "$recipe" >"$work/recipe.sh"

# The processes that still carry a case's mark in their environment: the board and s51 inherit it.
marked() {
    grep -lzx "Z417_RECIPE_MARK=$1" /proc/[0-9]*/environ 2>/dev/null | cut -d/ -f3
}

# shell | firmware (an example, or none) | exit status the recipe must give
cases=(
    "bash -e|hello.hex|0"
    "bash -e|blink.hex|1"
    "bash|hello.hex|0"
    "bash|none|1"
)
n=0
for entry in "${cases[@]}"; do
    IFS='|' read -r shell firmware expected <<<"$entry"
    n=$((n + 1))
    name="$shell with $firmware"
    dir=$work/case$n
    mkdir -p "$dir/build" "$dir/tmp"
    if [[ $firmware != none ]]; then
        cp "$examples/$firmware" "$dir/build/firmware.hex"
    fi
    mark=$$-$n
    (cd "$dir" && env Z417_RECIPE_MARK="$mark" TMPDIR="$dir/tmp" PATH="$work/bin:$PATH" \
        timeout 60 $shell "$work/recipe.sh" >"$dir/out" 2>"$dir/err")
    status=$?
    [[ $status == "$expected" ]] ||
        fail "$name: exit status $status, not $expected"$'\n'"$(cat "$dir/out" "$dir/err")"
    # The board ends at once on SIGTERM; give it a moment on a busy machine.
    for _ in $(seq 50); do
        [[ -z $(marked "$mark") ]] && break
        sleep 0.1
    done
    left=$(marked "$mark")
    if [[ -n $left ]]; then
        fail "$name: left running: $(ps -o pid=,args= -p "${left//$'\n'/,}")"
        kill $left 2>/dev/null
    fi
    [[ -z $(ls -A "$dir/tmp") ]] || fail "$name: left in TMPDIR: $(ls -A "$dir/tmp")"
done

if ((failures > 0)); then
    echo "$failures problem(s) with the README's CI recipe" >&2
    exit 1
fi
echo "the README's CI recipe passes and fails as it should and leaves nothing behind (${#cases[@]} cases)"
