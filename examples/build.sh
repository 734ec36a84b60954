#!/bin/sh
# Rebuilds the example HEX files from their C sources with SDCC. The HEX files are committed, so
# this is only needed after a source changes; without SDCC it says so and changes nothing.
set -eu

cd "$(dirname "$0")"

if ! command -v sdcc >/dev/null 2>&1 || ! command -v packihx >/dev/null 2>&1; then
    echo "build.sh: sdcc (with packihx) is not on PATH; the committed HEX files are left as they are."
    exit 0
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for source in blink.c hello.c fade.c; do
    name=${source%.c}
    sdcc -mmcs51 -o "$work/$name.ihx" "$source"
    # packihx writes the records in address order, 16 data bytes each, with the end record last.
    packihx "$work/$name.ihx" >"$name.hex" 2>/dev/null
    echo "build.sh: $name.hex"
done
