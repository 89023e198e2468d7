#!/usr/bin/env python3
"""Prints the advance widths of a TrueType font for U+0020..U+007E and U+00A0..U+00FF, in font
units, as the rows of a C++ table. Used with Liberation Sans (metric-compatible with Arial) to
make the character-width table of column autofit (xls/model/autofit.cpp)."""
import struct
import sys


def tables(data):
    count = struct.unpack_from(">H", data, 4)[0]
    out = {}
    for i in range(count):
        tag, _, offset, length = struct.unpack_from(">4sIII", data, 12 + 16 * i)
        out[tag.decode()] = (offset, length)
    return out


def cmap4(data, offset):
    n = struct.unpack_from(">H", data, offset + 2)[0]
    for i in range(n):
        platform, encoding, sub = struct.unpack_from(">HHI", data, offset + 4 + 8 * i)
        if platform == 3 and encoding == 1:
            at = offset + sub
            assert struct.unpack_from(">H", data, at)[0] == 4
            segs = struct.unpack_from(">H", data, at + 6)[0] // 2
            ends = struct.unpack_from(">%dH" % segs, data, at + 14)
            starts = struct.unpack_from(">%dH" % segs, data, at + 16 + 2 * segs)
            deltas = struct.unpack_from(">%dh" % segs, data, at + 16 + 4 * segs)
            ro_at = at + 16 + 6 * segs
            ros = struct.unpack_from(">%dH" % segs, data, ro_at)

            def glyph(c):
                for s in range(segs):
                    if starts[s] <= c <= ends[s]:
                        if ros[s] == 0:
                            return (c + deltas[s]) & 0xFFFF
                        g = struct.unpack_from(">H", data, ro_at + 2 * s + ros[s] + 2 * (c - starts[s]))[0]
                        return (g + deltas[s]) & 0xFFFF if g else 0
                return 0
            return glyph
    raise SystemExit("no Unicode BMP cmap")


def main():
    data = open(sys.argv[1], "rb").read()
    t = tables(data)
    units = struct.unpack_from(">H", data, t["head"][0] + 18)[0]
    metrics = struct.unpack_from(">H", data, t["hhea"][0] + 34)[0]
    glyph = cmap4(data, t["cmap"][0])

    def advance(c):
        g = glyph(c)
        g = min(g, metrics - 1)
        return struct.unpack_from(">H", data, t["hmtx"][0] + 4 * g)[0]
    print("// units per em:", units)
    for lo, hi in ((0x20, 0x7F), (0xA0, 0x100)):
        row = [advance(c) for c in range(lo, hi)]
        print("// U+%04X..U+%04X" % (lo, hi - 1))
        for i in range(0, len(row), 16):
            print("    " + ", ".join(str(v) for v in row[i:i + 16]) + ",")


main()
