#!/usr/bin/env python3
"""Writes a fuzz seed of a small grey TIFF page in old-style LZW (codes packed
least significant bit first, the code width growing one code later than in
TIFF LZW), which no installed tool writes:
    fuzz/old-lzw-seed.py OUT_FILE
The seed starts with the fuzz target's two control bytes: file id 1501 and
byte 1 = 0x43 (bit 6 sets extended reading, the position saved at line 3)."""
import struct
import sys

WIDTH, HEIGHT = 24, 20


def old_style_lzw(data):
    table = {bytes([i]): i for i in range(256)}
    codes, widths = [], []
    state = {"width": 9, "free": 258}

    def emit(code):
        # The width grows after a code is written once the next entry would
        # not fit, one code later than TIFF LZW's early change.
        codes.append(code)
        widths.append(state["width"])
        if state["free"] >= (1 << state["width"]) and state["width"] < 12:
            state["width"] += 1

    emit(256)
    current = b""
    for b in data:
        s = current + bytes([b])
        if s in table:
            current = s
            continue
        emit(table[current])
        table[s] = state["free"]
        state["free"] += 1
        current = bytes([b])
    emit(table[current])
    emit(257)
    bits = held = 0
    out = bytearray()
    for code, w in zip(codes, widths):
        bits |= code << held
        held += w
        while held >= 8:
            out.append(bits & 0xFF)
            bits >>= 8
            held -= 8
    if held:
        out.append(bits & 0xFF)
    return bytes(out)


def tiff(strip):
    entries = [(256, 3, 1, WIDTH), (257, 3, 1, HEIGHT), (258, 3, 1, 8), (259, 3, 1, 5),
               (262, 3, 1, 1), (273, 4, 1, 0), (277, 3, 1, 1), (278, 3, 1, HEIGHT),
               (279, 4, 1, len(strip))]
    ifd_at = 8
    data_at = ifd_at + 2 + 12 * len(entries) + 4
    entries[5] = (273, 4, 1, data_at)
    out = bytearray(b"II*\0" + struct.pack("<I", ifd_at) + struct.pack("<H", len(entries)))
    for tag, kind, count, value in entries:
        packed = struct.pack("<HH", value, 0) if kind == 3 else struct.pack("<I", value)
        out += struct.pack("<HHI", tag, kind, count) + packed
    return bytes(out + struct.pack("<I", 0) + strip)


pixels = bytes((x * 11 + y * 5 + (x * y) % 7) & 0xFF for y in range(HEIGHT) for x in range(WIDTH))
with open(sys.argv[1], "wb") as f:
    f.write(b"\x00\x43" + tiff(old_style_lzw(pixels)))
