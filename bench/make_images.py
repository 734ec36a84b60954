#!/usr/bin/env python3
"""Writes the HEX files the benchmarks load into the given directory:
full8k.hex   every byte of 0000-1FFF holds data, so every run of the scan is sent
empty.hex    the end record alone
full64k.hex  a full 64 KiB image in 16-byte records
overwrite.hex 1,000,000 records of 16 bytes that overwrite the same 4 KiB again and again
"""
import os
import sys


def record(address, data, rtype=0):
    body = bytes([len(data), address >> 8, address & 0xFF, rtype]) + bytes(data)
    checksum = (-sum(body)) & 0xFF
    return ":" + body.hex().upper() + f"{checksum:02X}\n"


END = ":00000001FF\n"


def write(path, lines):
    with open(path, "w", newline="\n") as out:
        out.writelines(lines)
        out.write(END)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    # Values below FF, so that no byte is mistaken for empty.
    value = lambda a: (a * 7 + (a >> 8)) % 0xFF
    write(f"{out}/full8k.hex",
          (record(a, [value(a + i) for i in range(16)]) for a in range(0, 0x2000, 16)))
    write(f"{out}/empty.hex", [])
    write(f"{out}/full64k.hex",
          (record(a, [value(a + i) for i in range(16)]) for a in range(0, 0x10000, 16)))
    write(f"{out}/overwrite.hex",
          (record((n * 16) & 0x0FFF, [(n + i) & 0xFF for i in range(16)])
           for n in range(1_000_000)))


if __name__ == "__main__":
    main()
