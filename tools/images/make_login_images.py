#!/usr/bin/env python3
"""Draws the login page's pictures (plain shapes and gradients) as PNG files
with the standard library only, into assets/images/."""
import math
import os
import struct
import sys
import zlib


def write_png(path, width, height, pixel):
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        for x in range(width):
            rows.extend(pixel(x, y))
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(rows), 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def mix(a, b, t):
    t = max(0.0, min(1.0, t))
    return tuple(int(round(a[i] + (b[i] - a[i]) * t)) for i in range(len(a)))


def background(x, y, w=640, h=400):
    base = mix((232, 239, 248), (205, 220, 240), (x / w + y / h) / 2)
    # soft diagonal bands
    band = 0.5 + 0.5 * math.sin((x + y) / 60.0)
    return mix(base, (245, 248, 252), band * 0.25) + (255,)


def banner(x, y, w=345, h=580):
    c = mix((11, 42, 91), (31, 119, 201), y / h)
    for cx, cy, r in ((60, 480, 160), (300, 120, 110)):
        if (x - cx) ** 2 + (y - cy) ** 2 < r * r:
            c = mix(c, (255, 255, 255), 0.08)
    return c + (255,)


def logo(x, y):
    # a rounded mark on the left, three bars for the word beside it
    if (x - 50) ** 2 + (y - 50) ** 2 < 38 ** 2:
        inside_t = (30 <= x <= 70 and 30 <= y <= 40) or (45 <= x <= 55 and 30 <= y <= 72)
        return (31, 119, 201, 255) if inside_t else (255, 255, 255, 255)
    for top, length in ((34, 140), (48, 110), (62, 125)):
        if 100 <= x <= 100 + length and top <= y <= top + 6:
            return (255, 255, 255, 235)
    return (0, 0, 0, 0)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..", "assets", "images")
    write_png(os.path.join(out, "login_bg.png"), 640, 400, background)
    write_png(os.path.join(out, "login_banner.png"), 345, 580, banner)
    write_png(os.path.join(out, "tessaro.png"), 250, 100, logo)


if __name__ == "__main__":
    main()
