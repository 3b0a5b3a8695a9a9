#!/usr/bin/env python3
"""Draws the 16x16 light icon of the built-in pack (data/icon_light.png): a glowing yellow-white
disc with a soft halo on a transparent background. Uses only the standard library."""
import math
import struct
import sys
import zlib

SIZE = 16


def pixel(x, y):
    # Distance of the pixel centre from the icon centre, in pixels.
    d = math.hypot(x + 0.5 - SIZE / 2, y + 0.5 - SIZE / 2)
    core = 4.0   # solid bright disc
    halo = 7.8   # where the glow has faded out
    if d <= core:
        t = d / core
        r, g, b = 255, 255, int(235 - 90 * t)  # white centre turning warm yellow
        a = 255
    elif d < halo:
        t = (d - core) / (halo - core)
        r, g, b = 255, int(230 - 40 * t), int(120 - 80 * t)
        a = int(255 * (1.0 - t) ** 1.6)
    else:
        r = g = b = a = 0
    return bytes((r, g, b, a))


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def main(path):
    rows = b"".join(b"\x00" + b"".join(pixel(x, y) for x in range(SIZE)) for y in range(SIZE))
    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0))  # 8-bit RGBA
    png += chunk(b"IDAT", zlib.compress(rows, 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "data/icon_light.png")
