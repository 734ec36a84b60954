#!/usr/bin/env bash
# The bash completion for z417-load offers what the program takes: its options exactly as its
# --help lists them, the destination words after -d, the formats after --format, serial devices
# after -p, and program files (HEX, S-records, binary).
# Usage: completion_test.sh COMPLETION_FILE PROGRAM SCRATCH_DIR
set -uo pipefail
completion=$1
program=$2
scratch=$3

# shellcheck source=/dev/null
source "$completion"
complete -p z417-load | grep -q -- '-F _z417_load' || {
    echo "FAIL: $completion does not register _z417_load for z417-load" >&2
    exit 1
}

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# The replies for a command line whose last word is the one being completed, sorted, one line.
complete_line() {
    COMP_WORDS=("$@")
    COMP_CWORD=$(($# - 1))
    COMPREPLY=()
    _z417_load
    printf '%s\n' "${COMPREPLY[@]}" | sed '/^$/d' | sort | paste -sd' '
}

rm -rf "$scratch"
mkdir -p "$scratch/sub"
touch "$scratch/a.hex" "$scratch/B.HEX" "$scratch/notes.txt" "$scratch/c.s19" "$scratch/D.SREC" \
    "$scratch/e.bin" "$scratch/f.ihx" "$scratch/map.txt"
cd "$scratch" || exit 1

# The options: every name in the option column of --help, and no other.
help_options=$(timeout 10 "$program" --help </dev/null | grep -E '^[[:space:]]+-' |
    awk '{ print $1 }' | tr ',' '\n' | sed 's/=.*//' | sort | paste -sd' ')
[[ -n $help_options ]] || fail "no option found in $program --help"

while IFS='|' read -r words expected; do
    read -r -a line <<<"$words"
    [[ $words == *' ' ]] && line+=("")
    got=$(complete_line "${line[@]}")
    [[ $got == "$expected" ]] || fail "completing '$words': got '$got', want '$expected'"
done <<EOF_CASES
z417-load -|$help_options
z417-load --dest|--destination
z417-load -d |eeprom sram
z417-load --destination e|eeprom
z417-load --destination = |eeprom sram
z417-load -q -d s|sram
z417-load |B.HEX D.SREC a.hex c.s19 e.bin f.ihx sub
z417-load -n a|a.hex
z417-load --format |bin hex srec
z417-load --format s|srec
z417-load --format bin --offset |
z417-load -p /dev/pt|
EOF_CASES

# -p: serial devices that exist, as paths, or as names under /dev/ for a word without a '/'.
for word in "" /dev/tty tty; do
    for reply in $(complete_line z417-load -p "$word"); do
        [[ $reply =~ ^(/dev/)?tty(S|USB|ACM)[0-9]+$ ]] || fail "-p '$word' offers $reply"
        [[ -e /dev/${reply#/dev/} ]] || fail "-p '$word' offers $reply, which does not exist"
        [[ $word == tty && $reply == /* ]] && fail "-p 'tty' offers the path $reply, not a name"
    done
done
if [[ -e /dev/ttyS0 ]]; then
    [[ " $(complete_line z417-load --port /dev/ttyS) " == *" /dev/ttyS0 "* ]] ||
        fail "--port /dev/ttyS does not offer /dev/ttyS0"
fi

if ((failures > 0)); then
    echo "$failures problem(s) in $completion" >&2
    exit 1
fi
echo "$completion: options, destinations, ports and files complete as z417-load takes them"
