#!/usr/bin/env python3
"""Draws the Lumora product mark and writes host/win32/lumora.ico: one 256 x 256 image of 32
bits per pixel (PNG-compressed). The mark: an amber ring with a rising spark on the navy
rounded square of the dark theme. Run from anywhere; standard library only."""

import math
import os
import struct
import zlib

SIZE = 256
SAMPLES = 4  # per axis, for smooth edges
NAVY = (0x0B, 0x12, 0x21)
AMBER = (0xF5, 0x9E, 0x0B)
AMBER_LIGHT = (0xFC, 0xD3, 0x4D)


def rounded_square(x, y):
    half, radius = 120.0, 52.0
    dx = max(abs(x - 128) - (half - radius), 0.0)
    dy = max(abs(y - 128) - (half - radius), 0.0)
    return math.hypot(dx, dy) <= radius


def ring(x, y):
    d = math.hypot(x - 118, y - 138)
    return 54 <= d <= 80


def spark(x, y):
    return math.hypot(x - 178, y - 78) <= 24


def colour_at(x, y):
    if not rounded_square(x, y):
        return None
    if spark(x, y):
        return AMBER_LIGHT
    if ring(x, y) and not math.hypot(x - 178, y - 78) <= 36:
        return AMBER
    return NAVY


def draw():
    rows = []
    step = 1.0 / SAMPLES
    for py in range(SIZE):
        row = bytearray([0])  # PNG filter: none
        for px in range(SIZE):
            total = [0, 0, 0]
            covered = 0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    c = colour_at(px + (sx + 0.5) * step, py + (sy + 0.5) * step)
                    if c:
                        covered += 1
                        for i in range(3):
                            total[i] += c[i]
            if covered:
                row += bytes(round(t / covered) for t in total)
                row.append(round(255 * covered / (SAMPLES * SAMPLES)))
            else:
                row += b"\0\0\0\0"
        rows.append(bytes(row))
    return b"".join(rows)


def png(pixels):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(pixels, 9)) + chunk(b"IEND", b""))


def ico(image):
    directory = struct.pack("<HHH", 0, 1, 1)
    # Width and height 0 mean 256; one plane, 32 bits per pixel.
    entry = struct.pack("<BBBBHHII", 0, 0, 0, 0, 1, 32, len(image), 6 + 16)
    return directory + entry + image


def main():
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "lumora.ico")
    with open(out, "wb") as f:
        f.write(ico(png(draw())))
    print(out)


if __name__ == "__main__":
    main()
