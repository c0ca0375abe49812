#!/usr/bin/env python3
"""Draws Zolmar's icon and writes every file the program and its bundles use.

    python3 icons/gen_icon.py

Writes, next to this script:
  32x32.rgba        raw 32 x 32 RGBA, row by row from the top: the window icon built into the program
  32x32.png, 128x128.png, 128x128@2x.png (256 x 256)
  icon.ico          PNG images of 32, 128 and 256 pixels

Standard library only, and nothing random: running it again gives the same bytes, so the files in the
tree can always be checked against it.
"""

import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))

BACKGROUND = (15, 7, 14)

# The rounded square at 32 pixels: an opaque core whose corners have this radius, and an edge that fades
# out over RAMP pixels beyond it. The icon tests pin the 32-pixel outline (16 clear pixels and 76
# partly clear ones), and these two numbers sit in the middle of the narrow range that gives it.
CORE_RADIUS_32 = 8.9
RAMP = 1.15
# Coverage samples per pixel side for the outline. They start at the pixel's top-left corner rather than
# sitting centred, which is what makes the four corners come out as they do at 32 pixels.
OUTLINE_SAMPLES = 8
# Colour samples per pixel side, centred.
COLOUR_SAMPLES = 4

GLOW_CENTRE = (0.5, 0.56)
GLOW_COLOUR = (255, 122, 38)

FLAME_BASE = (0.5, 0.58)  # centre of the round bottom of the flame
FLAME_RADIUS = 0.11
FLAME_HEIGHT = 0.32  # from the base centre up to the tip
FLAME_LEAN = 0.025

EMBER_Y = 0.775
EMBER_HALF_LENGTH = 0.2
EMBER_THICKNESS = 0.034
EMBER_COLOUR = (104, 52, 28)

# (x, y, radius, colour, strength): faint sparks drifting in the upper half.
SPECKS = [
    (0.25, 0.24, 0.026, (255, 178, 64), 0.55),  # amber
    (0.76, 0.19, 0.024, (64, 200, 188), 0.5),  # teal
    (0.19, 0.44, 0.022, (150, 112, 232), 0.5),  # violet
    (0.81, 0.40, 0.025, (236, 112, 172), 0.5),  # pink
    (0.66, 0.11, 0.018, (255, 178, 64), 0.35),  # a smaller amber one, higher up
]


def mix(a, b, t):
    return tuple(x + (y - x) * t for x, y in zip(a, b))


def smoothstep(edge0, edge1, x):
    t = min(1.0, max(0.0, (x - edge0) / (edge1 - edge0)))
    return t * t * (3 - 2 * t)


def flame_distance(x, y):
    """0 at the hottest point, 1 on the flame's edge, above 1 outside."""
    bx, by = FLAME_BASE
    dx = x - bx
    if y >= by:
        return math.hypot(dx, y - by) / FLAME_RADIUS
    s = (by - y) / FLAME_HEIGHT  # 0 at the base centre, 1 at the tip
    dx -= FLAME_LEAN * s * s  # the tip drifts a little, as if in a draught
    if s >= 1:
        return 1 + math.hypot(dx / FLAME_RADIUS, s - 1) * 8
    # The width narrows towards the tip with a slight belly, like a candle flame.
    width = FLAME_RADIUS * (1 - s) ** 0.75
    return math.hypot(dx / width, s)


def flame_colour(q):
    # q is the flame distance: white-hot at the core, yellow, then orange at the rim.
    stops = [
        (0.0, (255, 252, 240)),
        (0.3, (255, 240, 170)),
        (0.55, (255, 204, 64)),
        (0.8, (255, 138, 28)),
        (1.0, (222, 78, 18)),
    ]
    for (q0, c0), (q1, c1) in zip(stops, stops[1:]):
        if q <= q1:
            return mix(c0, c1, (q - q0) / (q1 - q0))
    return stops[-1][1]


def colour_at(x, y):
    """The colour at a point of the unit square, (0, 0) being the top-left corner."""
    colour = BACKGROUND

    gx, gy = GLOW_CENTRE
    glow = math.exp(-((math.hypot(x - gx, (y - gy) * 0.9) / 0.24) ** 2))
    colour = mix(colour, GLOW_COLOUR, 0.42 * glow)

    ember_fade = smoothstep(EMBER_HALF_LENGTH, EMBER_HALF_LENGTH * 0.55, abs(x - 0.5))
    ember = ember_fade * smoothstep(EMBER_THICKNESS, EMBER_THICKNESS * 0.35, abs(y - EMBER_Y))
    colour = mix(colour, EMBER_COLOUR, 0.85 * ember)

    for sx, sy, radius, speck_colour, strength in SPECKS:
        d = math.hypot(x - sx, y - sy)
        colour = mix(colour, speck_colour, strength * smoothstep(radius, radius * 0.3, d))

    q = flame_distance(x, y)
    colour = mix(colour, flame_colour(min(q, 1.0)), smoothstep(1.08, 0.9, q))
    return colour


def outline_alpha(size):
    """Coverage of the rounded square per pixel, 0..255, row by row."""
    scale = size / 32
    core = CORE_RADIUS_32 * scale
    n = OUTLINE_SAMPLES
    reach = math.ceil(core + RAMP)  # pixels further in than this are inside the core whatever the corner

    def sample(x, y):
        cx = min(max(x, core), size - core)
        cy = min(max(y, core), size - core)
        if cx == x or cy == y:
            return 1.0
        outside = math.hypot(x - cx, y - cy) - core
        return 1.0 if outside <= 0 else max(0.0, 1 - outside / RAMP)

    alpha = []
    for j in range(size):
        for i in range(size):
            near_x = i < reach or i >= size - reach
            near_y = j < reach or j >= size - reach
            if not (near_x and near_y):
                alpha.append(255)
                continue
            total = sum(sample(i + a / n, j + b / n) for a in range(n) for b in range(n))
            alpha.append(round(255 * total / (n * n)))
    return alpha


def render(size):
    alpha = outline_alpha(size)
    n = COLOUR_SAMPLES
    out = bytearray()
    for j in range(size):
        for i in range(size):
            r = g = b = 0.0
            for sj in range(n):
                for si in range(n):
                    c = colour_at((i + (si + 0.5) / n) / size, (j + (sj + 0.5) / n) / size)
                    r += c[0]
                    g += c[1]
                    b += c[2]
            count = n * n
            # Clear pixels keep their colour too, so a scaler that ignores alpha does not drag in black.
            out += bytes(
                (
                    min(255, round(r / count)),
                    min(255, round(g / count)),
                    min(255, round(b / count)),
                    alpha[j * size + i],
                )
            )
    return bytes(out)


def png(size, rgba):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    stride = size * 4
    raw = b"".join(b"\x00" + rgba[row * stride : (row + 1) * stride] for row in range(size))
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (
        b"\x89PNG\r\n\x1a\n"
        + chunk(b"IHDR", header)
        + chunk(b"IDAT", zlib.compress(raw, 9))
        + chunk(b"IEND", b"")
    )


def ico(images):
    """An icon file holding PNG images, listed as (size, png bytes)."""
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = len(header) + 16 * len(images)
    entries = b""
    data = b""
    for size, payload in images:
        side = 0 if size >= 256 else size  # 0 stands for 256 in an icon directory
        entries += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(payload), offset + len(data))
        data += payload
    return header + entries + data


def write(name, data):
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(data)


def main():
    pngs = {}
    for size in (32, 128, 256):
        rgba = render(size)
        if size == 32:
            write("32x32.rgba", rgba)
        pngs[size] = png(size, rgba)
    write("32x32.png", pngs[32])
    write("128x128.png", pngs[128])
    write("128x128@2x.png", pngs[256])
    write("icon.ico", ico([(size, pngs[size]) for size in (32, 128, 256)]))


if __name__ == "__main__":
    main()
