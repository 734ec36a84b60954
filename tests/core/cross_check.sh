#!/bin/sh
# Compares the 64 KiB image that CHexImage makes of each HEX file with what srec_cat makes of it.
# Files that srec_cat refuses (no data, overlapping records, record types above 05, fields that
# are not two plain hex digits, text after an end record) are skipped and named. Exit status 77
# (skipped) when srec_cat is not installed.
# Usage: cross_check.sh DUMP_TOOL FILE...
set -u

dump=$1
shift

if ! command -v srec_cat >/dev/null 2>&1; then
    echo "cross_check: srec_cat not found (Debian package srecord); skipped"
    exit 77
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

compared=0
skipped=0
failed=0
for file in "$@"; do
    name=$(basename "$file")
    if ! srec_cat -disable-sequence-warnings "$file" -intel -fill 0xFF 0x0000 0x10000 \
        -o "$work/peer.bin" -binary 2>"$work/peer.err"; then
        echo "skipped $name: srec_cat refuses it: $(head -n 1 "$work/peer.err")"
        skipped=$((skipped + 1))
        continue
    fi
    if ! "$dump" "$file" "$work/ours.bin" 2>"$work/ours.err"; then
        echo "FAILED  $name: our reader could not load it: $(head -n 1 "$work/ours.err")"
        failed=$((failed + 1))
        continue
    fi
    if difference=$(cmp "$work/ours.bin" "$work/peer.bin" 2>&1); then
        echo "same    $name"
        compared=$((compared + 1))
    else
        echo "FAILED  $name: images differ: $difference"
        failed=$((failed + 1))
    fi
done

echo "cross_check: $compared same, $failed different, $skipped skipped"
if [ "$compared" -eq 0 ] && [ "$failed" -eq 0 ]; then
    echo "cross_check: no file was compared"
    exit 1
fi
[ "$failed" -eq 0 ]
