#!/usr/bin/env python3
"""Writes a Kestrel firmware file (S1 records) and the image it holds, for the Wine flash test.

The image is random bytes with the identity 000A and the base number 50012 where the S-record
reader looks for them, so the simulated Kestrel takes it; the binary is the oracle that the
simulator's dump is compared with. Usage: sample_kestrel.py SIZE OUT.mot OUT.bin
"""
import os
import sys


def record(kind, address, data):
    count = len(data) + 3
    body = bytes([count, address >> 8 & 0xFF, address & 0xFF]) + data
    checksum = ~sum(body) & 0xFF
    return "S%s%s%02X\n" % (kind, body.hex().upper(), checksum)


def main():
    size, mot, binary = int(sys.argv[1]), sys.argv[2], sys.argv[3]
    image = bytearray(os.urandom(size))
    image[0xFF0:0xFF5] = b"50012"
    image[0xFFE:0x1000] = b"\x00\x0A"
    lines = [record("0", 0, b"WINETEST")]
    lines += [record("1", at, bytes(image[at:at + 32])) for at in range(0, size, 32)]
    lines.append(record("9", 0, b""))
    with open(mot, "w") as out:
        out.writelines(lines)
    with open(binary, "wb") as out:
        out.write(image)


if __name__ == "__main__":
    main()
