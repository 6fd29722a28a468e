#!/usr/bin/env python3
"""Writes a .LA file for a fixed, known analyser state, laid out field by
field from the format's table with Python's struct, independently of the
C++ writer. The test builds the same state in C++ and compares the bytes.

Usage: make_la_fixture.py OUT.LA
"""
import struct
import sys


def short_string(text, size):
    data = text.encode("ascii")
    return bytes([len(data)]) + data + bytes(size - 1 - len(data))


def channel_group(names, colours, name, collapsed, height, bus):
    out = b""
    for n in range(8):
        out += short_string(names[n], 11) + bytes([1]) + struct.pack("<I", colours[n])
    out += struct.pack("<BBHIiii", collapsed, 1, 0, 0, 25, height, 15)
    out += short_string(name, 11) + bytes([0]) + struct.pack("<I", bus)
    assert len(out) == 164
    return out


COLOURS = [0x0000FF, 0x008080, 0x800080, 0x000080, 0xFFFFFF, 0xFF0000, 0x00FFFF, 0x008000]

out = bytearray()
out += bytes([0x12]) + b"ORLO file for PX2" + bytes([0x1A]) + bytes(256 - 19)
out += struct.pack("<I", 5)
out += channel_group(["LAPOD.%d" % n for n in range(8)], COLOURS, "LAPOD", 0, 166, 0x0000FF)
# The second group: all zero but its height.
out += bytes(140) + struct.pack("<i", 166) + bytes(20)
out += bytes([0xFF, 0x12, 0x02, 0x08, 0x03, 0x00, 0xFF, 0x07])  # trigger bytes
out += bytes([0x20, 0x87])  # LAControl, LPPin
records = [(0x5A, 300), (0xA5, 0x80000), (0x01, 1)]
for i in range(4096):
    value, duration = records[i] if i < len(records) else (0, 0x7FFFF)
    out += struct.pack("<IIq", value, 0, duration)
out += struct.pack("<qqqqqq", 3, 1, 300 + 0x80000 + 1, 300, 10, 20)
for n in range(8):
    script = "H1UL1U" if n == 0 else ""
    out += short_string(script, 256) + short_string("WGPOD.%d" % n, 11) + bytes([0]) + struct.pack("<I", COLOURS[n])
out += bytes([1, 0, 1])  # WGLoop, WGAuto, WGPodSel
out += short_string("10m", 256) + short_string("9600", 256)
out += struct.pack("<IBBB", 104166, 1, 2, 1)
out += bytes([0x85, 0xF0, 0x02, 0x00]) + bytes(4) + struct.pack("<q", 1234)
assert len(out) == 68896, len(out)
with open(sys.argv[1], "wb") as f:
    f.write(out)
