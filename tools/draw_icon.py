#!/usr/bin/env python3
"""Draws the program icon (resource 100) from one geometry: a 32x32 PNG with a 256-colour
palette, a 16x16 PNG with 32 bits per pixel, and the scalable SVG.

The picture: a waveform on a blue tile, broken by a stretch of silence where a red cut
line divides it into two tracks. Run from the repository root; it rewrites
resources/icons/100/*.png and resources/varnolt.svg."""

import struct
import zlib

GRID = 32
TILE = (31, 63, 168)
WAVE = (255, 255, 255)
CUT = (230, 40, 40)
EDGE = 5  # corner radius of the tile

# Waveform bars (x, half height) on the 32-unit grid, left track then right track.
BARS = [(5, 4), (7, 7), (9, 10), (11, 6), (13, 3),
        (19, 5), (21, 9), (23, 11), (25, 7), (27, 4)]
CENTRE = 16
SILENCE = (14, 18)  # the flat stretch between the tracks
CUT_X = 16


def inside_tile(x, y):
    lo, hi = 1, GRID - 1
    if not (lo <= x < hi and lo <= y < hi):
        return False
    cx = min(max(x, lo + EDGE), hi - EDGE)
    cy = min(max(y, lo + EDGE), hi - EDGE)
    return (x - cx) ** 2 + (y - cy) ** 2 <= EDGE ** 2


def colour_at(x, y):
    """The colour of the point (x, y) in grid units, or None outside the tile."""
    if not inside_tile(x, y):
        return None
    if CUT_X - 0.5 <= x < CUT_X + 0.5 and 3 <= y < GRID - 3 and int(y) % 4 < 3:
        return CUT
    for bar_x, half in BARS:
        if bar_x - 0.5 <= x < bar_x + 1 and CENTRE - half <= y < CENTRE + half:
            return WAVE
    if SILENCE[0] - 1 <= x < SILENCE[1] + 1 and CENTRE - 0.5 <= y < CENTRE + 0.5:
        return WAVE
    return TILE


def render(size, samples):
    """RGBA rows, each pixel averaged over samples x samples points."""
    rows = []
    scale = GRID / size
    for py in range(size):
        row = []
        for px in range(size):
            total = [0, 0, 0, 0]
            for sy in range(samples):
                for sx in range(samples):
                    c = colour_at((px + (sx + 0.5) / samples) * scale,
                                  (py + (sy + 0.5) / samples) * scale)
                    if c is not None:
                        total = [total[0] + c[0], total[1] + c[1], total[2] + c[2], total[3] + 255]
            n = samples * samples
            alpha = total[3] // n
            if alpha == 0:
                row.append((0, 0, 0, 0))
            else:
                covered = total[3] // 255
                row.append((total[0] // covered, total[1] // covered, total[2] // covered, alpha))
        rows.append(row)
    return rows


def chunk(tag, data):
    body = tag + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def png_rgba(rows):
    size = len(rows)
    raw = b"".join(b"\0" + bytes(v for p in row for v in p) for row in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def png_palette(rows):
    size = len(rows)
    palette = sorted({p for row in rows for p in row})
    assert len(palette) <= 256
    index = {p: i for i, p in enumerate(palette)}
    raw = b"".join(b"\0" + bytes(index[p] for p in row) for row in rows)
    plte = b"".join(bytes(p[:3]) for p in palette)
    trns = bytes(p[3] for p in palette)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 3, 0, 0, 0))
            + chunk(b"PLTE", plte) + chunk(b"tRNS", trns)
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def svg():
    hexc = lambda c: "#%02x%02x%02x" % c
    parts = [f'<svg xmlns="http://www.w3.org/2000/svg" width="{GRID}" height="{GRID}" '
             f'viewBox="0 0 {GRID} {GRID}">',
             f'  <rect x="1" y="1" width="{GRID - 2}" height="{GRID - 2}" rx="{EDGE}" '
             f'fill="{hexc(TILE)}"/>']
    for bar_x, half in BARS:
        parts.append(f'  <rect x="{bar_x - 0.5}" y="{CENTRE - half}" width="1.5" '
                     f'height="{2 * half}" fill="{hexc(WAVE)}"/>')
    parts.append(f'  <rect x="{SILENCE[0] - 1}" y="{CENTRE - 0.5}" '
                 f'width="{SILENCE[1] - SILENCE[0] + 2}" height="1" fill="{hexc(WAVE)}"/>')
    parts.append(f'  <line x1="{CUT_X}" y1="3" x2="{CUT_X}" y2="{GRID - 3}" '
                 f'stroke="{hexc(CUT)}" stroke-width="1" stroke-dasharray="3 1"/>')
    parts.append("</svg>")
    return "\n".join(parts) + "\n"


if __name__ == "__main__":
    with open("resources/icons/100/32.png", "wb") as f:
        f.write(png_palette(render(32, 1)))
    with open("resources/icons/100/16.png", "wb") as f:
        f.write(png_rgba(render(16, 4)))
    with open("resources/varnolt.svg", "w") as f:
        f.write(svg())
