#!/usr/bin/env python3
"""Draws the launcher's own pictures: the demo installation's background
(demo/tools/launcher-background.png, 1280 x 800, a dusk arena) and the icon of
the desktop entry and window (dist/varkona-zelthar.png, 256 x 256).

Everything is computed from a few shapes with the standard library only
(zlib and struct write the PNG), so the output is the same on every run.
    tools/make_art.py [--out DIR]   # DIR receives both files flat; default: the repo
"""
import argparse
import math
import os
import struct
import zlib

# The launcher's palette (warm night browns and the amber accent), as RGB.
NIGHT = (16, 13, 12)
INK = (26, 19, 13)
LIGHT = (243, 236, 228)
ACCENT = (229, 181, 123)
ACCENT_HI = (240, 198, 145)
EMBER = (150, 72, 38)

# A 4 x 4 ordered-dither matrix: breaks up the banding of dark gradients
# without the noise that would make the file large.
BAYER = [[0, 8, 2, 10], [12, 4, 14, 6], [3, 11, 1, 9], [15, 7, 13, 5]]


def png_bytes(width, height, rows):
    """A truecolour PNG from `rows` (one bytes object of width * 3 per row).
    Each row gets the filter (none, sub or up) with the smallest sum, the usual
    heuristic, which keeps gradients small."""
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = bytearray()
    previous = bytes(width * 3)
    for row in rows:
        sub = row[:3] + bytes((row[i] - row[i - 3]) & 255 for i in range(3, len(row)))
        up = bytes((a - b) & 255 for a, b in zip(row, previous))
        cost = lambda data: sum(v if v < 128 else 256 - v for v in data)
        choice = min(((0, row), (1, sub), (2, up)), key=lambda c: cost(c[1]))
        raw.append(choice[0])
        raw += choice[1]
        previous = row
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


def mix(a, b, t):
    t = 0.0 if t < 0 else 1.0 if t > 1 else t
    return tuple(x + (y - x) * t for x, y in zip(a, b))


def smooth(edge0, edge1, x):
    t = (x - edge0) / (edge1 - edge0)
    t = 0.0 if t < 0 else 1.0 if t > 1 else t
    return t * t * (3 - 2 * t)


def to_row(pixels, y):
    out = bytearray()
    dither = BAYER[y % 4]
    for x, (r, g, b) in enumerate(pixels):
        d = (dither[x % 4] - 7.5) / 16.0
        out += bytes(max(0, min(255, int(c + d + 0.5))) for c in (r, g, b))
    return bytes(out)


def ridge(x, seed, scale):
    """A mountain line: a few sines of different lengths, 0..1."""
    v = (math.sin(x * 2.1 * scale + seed) * 0.5 + math.sin(x * 5.3 * scale + seed * 1.7) * 0.25 +
         math.sin(x * 11.9 * scale + seed * 2.9) * 0.12 + math.sin(x * 23.0 * scale + seed * 0.3) * 0.05)
    return 0.5 + v * 0.55


def background(width=1280, height=800):
    """Dusk over a mountain arena: a low amber sun right of centre, three
    ridges, two gate posts and a stone floor whose lines run to the horizon.
    The Game page's banner shows the right three quarters of the band from 5 %
    to 57 % of the height: the sun sits there clear of the banner's texts, and
    the posts stay below its title."""
    horizon = 0.60
    sun_x, sun_y, sun_r = 0.60, 0.36, 0.085
    ridges = ((1.3, 0.47, 0.10, 1.0, (92, 46, 34)),  # seed, base, height, width scale, colour; far to near
              (4.1, 0.52, 0.09, 1.6, (58, 30, 24)),
              (7.7, 0.57, 0.06, 2.3, (34, 20, 17)))
    xs = [px / width for px in range(width)]
    tops = [[base - amp * ridge(x, seed, scale) for x in xs] for seed, base, amp, scale, _ in ridges]
    rows = []
    for py in range(height):
        y = py / height
        sky = mix(mix(NIGHT, (58, 30, 26), smooth(0.0, 0.35, y)), EMBER, smooth(0.25, horizon, y) * 0.85)
        t = (y - horizon) / (1 - horizon)
        floor = mix((44, 26, 20), (12, 9, 8), t)
        # the floor's rings: one line every 0.6 of inverse depth
        ring = smooth(0.47, 0.5, abs((1 / max(t, 1e-3)) * 0.6 % 1 - 0.5)) * 0.12
        row = []
        for px, x in enumerate(xs):
            if y > horizon:
                c = mix(floor, ACCENT, ring)
                # spokes from the vanishing point under the sun
                spoke = (x - sun_x) / max(t, 1e-3)
                c = mix(c, ACCENT, smooth(0.06, 0.0, abs(spoke * 6 - round(spoke * 6))) * 0.20 * t)
            else:
                # sun disc and glow (distance in units of the picture's height)
                dx, dy = (x - sun_x) * width / height, y - sun_y
                d = math.sqrt(dx * dx + dy * dy)
                c = mix(sky, ACCENT_HI, math.exp(-d * 7.0) * 0.55)
                c = mix(c, ACCENT_HI, smooth(sun_r + 0.004, sun_r - 0.004, d))
                for (_, _, _, _, colour), top in zip(ridges, tops):
                    c = mix(c, colour, smooth(top[px] - 0.002, top[px] + 0.002, y))
            # two gate posts framing the arena
            for cx in (0.07, 0.93):
                off = abs(x - cx)
                if off > 0.06 or y < 0.39:
                    continue
                half = 0.03
                inside = smooth(half + 0.002, half - 0.002, off) * smooth(0.42, 0.422, y)
                cap = smooth(half + 0.013, half + 0.011, off) * smooth(0.40, 0.402, y) * smooth(0.44, 0.438, y)
                c = mix(c, (20, 13, 11), max(inside, cap))
                c = mix(c, ACCENT, smooth(0.003, 0.0, abs(off - half)) * 0.25 * inside)
            row.append(c)
        rows.append(to_row(row, py))
    return png_bytes(width, height, rows)


def capsule(px, py, ax, ay, bx, by):
    """Distance from a point to the segment a-b."""
    vx, vy = bx - ax, by - ay
    t = ((px - ax) * vx + (py - ay) * vy) / (vx * vx + vy * vy)
    t = 0.0 if t < 0 else 1.0 if t > 1 else t
    return math.hypot(px - ax - vx * t, py - ay - vy * t)


def icon(size=256):
    """A dark rounded tile with an amber sun ring and a bold light V whose
    right stroke runs on like a blade: Varkona's initial."""
    rows = []
    half = size / 2
    for py in range(size):
        row = []
        for px in range(size):
            x, y = px + 0.5, py + 0.5
            # rounded square, anti-aliased over one pixel
            qx, qy = max(abs(x - half) - (half - 40), 0), max(abs(y - half) - (half - 40), 0)
            tile = math.hypot(qx, qy) - 32
            c = mix((62, 36, 26), INK, y / size)
            ring = abs(math.hypot(x - half, y - half * 0.92) - 76) - 7
            c = mix(c, ACCENT, smooth(1.0, -1.0, ring))
            v = min(capsule(x, y, 70, 62, 124, 196, ), capsule(x, y, 124, 196, 198, 40)) - 15
            c = mix(c, INK, smooth(5.0, 2.0, v))  # a dark rim lifts the letter off the ring
            c = mix(c, LIGHT, smooth(1.0, -1.0, v))
            edge = smooth(1.0, -1.0, tile)
            border = smooth(1.0, -1.0, abs(tile + 4) - 2)
            c = mix(mix(NIGHT, c, edge), ACCENT, border * 0.6)
            row.append(c)
        rows.append(to_row(row, py))
    return png_bytes(size, size, rows)


def main():
    repo = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", help="write both pictures into this folder instead of the repo")
    args = parser.parse_args()
    targets = [(os.path.join("demo", "tools", "launcher-background.png"), background),
               (os.path.join("dist", "varkona-zelthar.png"), icon)]
    for relative, draw in targets:
        path = os.path.join(args.out, os.path.basename(relative)) if args.out else os.path.join(repo, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(draw())
        print(path)


if __name__ == "__main__":
    main()
