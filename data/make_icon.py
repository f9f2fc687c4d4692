#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Draws the program's icon MAINICON: a 32 x 32 picture in a 16-colour palette.

A strip of film whose frames run together into a slit-scan smear, with the slit
itself as a bright line down the middle. Run it to rewrite lumirack.png beside it,
and the larger copies for the desktop's icon theme (lumirack-64.png and so on: every
pixel of the 32 x 32 design as a square block, so that menus and software centres
show the same picture, sharp); it uses nothing but the standard library.
"""
import os
import struct
import zlib

# Index 0 is transparent; the others are the classic 16-colour set, less one grey.
PALETTE = [
    (0, 0, 0),        # 0 transparent
    (0, 0, 0),        # 1 black
    (128, 0, 0),      # 2 maroon
    (0, 128, 0),      # 3 green
    (128, 128, 0),    # 4 olive
    (0, 0, 128),      # 5 navy
    (128, 0, 128),    # 6 purple
    (0, 128, 128),    # 7 teal
    (128, 128, 128),  # 8 grey
    (192, 192, 192),  # 9 silver
    (255, 0, 0),      # 10 red
    (0, 255, 0),      # 11 lime
    (255, 255, 0),    # 12 yellow
    (0, 0, 255),      # 13 blue
    (0, 255, 255),    # 14 aqua
    (255, 255, 255),  # 15 white
]
T, K, MAROON, GREEN, OLIVE, NAVY, PURPLE, TEAL, GREY, SILVER, RED, LIME, YELLOW, BLUE, AQUA, WHITE = range(16)

SIZE = 32
# The theme sizes besides 32; whole multiples keep the pixel art unblurred.
LARGER = (64, 128, 256)


def draw():
    px = [[T] * SIZE for _ in range(SIZE)]

    def rect(x0, y0, x1, y1, c):  # inclusive corners
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                px[y][x] = c

    # The film strip, with a dark outline.
    rect(0, 3, 31, 28, K)
    rect(0, 4, 31, 27, GREY)
    # Sprocket holes along both edges.
    for x in range(2, 32, 5):
        rect(x, 5, min(x + 2, 31), 7, WHITE)
        rect(x, 24, min(x + 2, 31), 26, WHITE)
    # The picture area: bands of colour, the way a slit-scan lays time out in x.
    rect(0, 9, 31, 22, K)
    sky = [NAVY, BLUE, BLUE, TEAL, AQUA, AQUA, TEAL, BLUE]
    ground = [GREEN, LIME, OLIVE, GREEN, LIME, YELLOW, OLIVE, GREEN]
    for x in range(1, 31):
        band = (x - 1) // 4
        horizon = 15 + (1 if band % 3 == 0 else 0) - (1 if band % 3 == 2 else 0)
        for y in range(10, 22):
            px[y][x] = sky[band % len(sky)] if y < horizon else ground[band % len(ground)]
        # A sun moving through the frames.
        if band % 4 != 3 and x % 4 in (1, 2):
            px[11 + band % 3][x] = YELLOW
    # The slit: a bright column with red marks where it meets the frame edges.
    for y in range(9, 23):
        px[y][15] = WHITE
        px[y][16] = SILVER
    for x in (14, 15, 16, 17):
        px[8][x] = RED
        px[23][x] = RED
    for x in (15, 16):
        px[0][x] = px[1][x] = px[2][x] = RED
        px[29][x] = px[30][x] = px[31][x] = RED
    return px


def scaled(px, size):
    factor = size // SIZE
    return [[c for c in row for _ in range(factor)] for row in px for _ in range(factor)]


def png(px):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    size = len(px)
    raw = bytearray()
    for row in px:
        raw.append(0)  # no filter
        for x in range(0, size, 2):
            raw.append((row[x] << 4) | row[x + 1])
    header = struct.pack(">IIBBBBB", size, size, 4, 3, 0, 0, 0)  # 4-bit indexed
    plte = b"".join(bytes(c) for c in PALETTE)
    trns = bytes([0])  # index 0 fully transparent, the rest opaque
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"PLTE", plte) +
            chunk(b"tRNS", trns) + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) +
            chunk(b"IEND", b""))


if __name__ == "__main__":
    here = os.path.dirname(os.path.abspath(__file__))
    icon = draw()
    with open(os.path.join(here, "lumirack.png"), "wb") as f:
        f.write(png(icon))
    for size in LARGER:
        with open(os.path.join(here, f"lumirack-{size}.png"), "wb") as f:
            f.write(png(scaled(icon, size)))
