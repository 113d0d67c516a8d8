#!/usr/bin/env python3
"""Writes the C++ source of the window's two fonts from Debian's console fonts.

Usage: gen_font.py CP865_8X8 CP850_8X8 DEFAULT_8X16 OUTPUT.cpp

The 8 x 8 font is code page 865, which differs from code page 437 only at
155, 157 and 175; those three come from code page 850, where the same glyphs
stand at 189, 190 and 175. The 8 x 16 font is in code page 437 order already.
"""
import gzip
import sys

PSF1_MAGIC = b"\x36\x04"
FROM_CP850 = {155: 189, 157: 190, 175: 175}


def glyphs(path, height):
    data = gzip.open(path).read()
    if data[:2] != PSF1_MAGIC:
        sys.exit(f"{path}: not a PSF1 font")
    if data[3] != height:
        sys.exit(f"{path}: glyphs are {data[3]} rows high, expected {height}")
    count = 512 if data[2] & 1 else 256
    body = data[4:4 + count * height]
    return [body[i * height:(i + 1) * height] for i in range(256)]


def table(name, rows, height):
    out = [f"const uint8_t {name}[256][{height}] = {{"]
    for code, glyph in enumerate(rows):
        out.append("    {" + ", ".join(f"0x{b:02X}" for b in glyph) + f"}},  // {code}")
    out.append("};")
    return out


def main():
    cp865, cp850, vga16, output = sys.argv[1:5]
    small = glyphs(cp865, 8)
    other = glyphs(cp850, 8)
    for code, source in FROM_CP850.items():
        small[code] = other[source]
    large = glyphs(vga16, 16)
    lines = ["// Generated at build time from the console-data fonts; do not edit.",
             '#include "platform/pixels/font.h"', "", "namespace yard {", ""]
    lines += table("kFont8x8", small, 8) + [""] + table("kFont8x16", large, 16)
    lines += ["", "}  // namespace yard", ""]
    with open(output, "w", encoding="ascii") as f:
        f.write("\n".join(lines))


if __name__ == "__main__":
    main()
