#!/usr/bin/env python3
"""Writes InstallerIcon.ico: our own picture of the installer (an arrow down into a keyboard)
as 32x32 and 16x16 images in 16 colours and a 48x48 image in 256 colours.

Usage: MakeInstallerIcon.py [OUTPUT]   (default: InstallerIcon.ico beside this script)
"""
import os
import struct
import sys

# The usual 16-colour palette, in its usual order.
VGA16 = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
BLACK, NAVY, SILVER, GRAY, YELLOW, BLUE, WHITE = 0, 4, 7, 8, 11, 12, 15
GRADIENT_FIRST, GRADIENT_STEPS = 16, 32


def inside_rounded_square(u, v, lo=0.04, hi=0.96, radius=0.18):
    if not (lo <= u <= hi and lo <= v <= hi):
        return False
    cx = min(max(u, lo + radius), hi - radius)
    cy = min(max(v, lo + radius), hi - radius)
    return (u - cx) ** 2 + (v - cy) ** 2 <= radius ** 2


def picture(u, v):
    """What lies at (u, v) of the unit square, v growing downwards: None is transparent."""
    if not inside_rounded_square(u, v):
        return None
    # Keyboard: five white keys with dark gaps, four black keys on their upper half.
    if 0.14 <= u <= 0.86 and 0.60 <= v <= 0.88:
        key = (u - 0.14) / 0.72 * 5
        if 0.60 <= v <= 0.76 and any(abs(key - k) < 0.28 for k in (1, 2, 3, 4)):
            return "black_key"
        if min(key % 1, 1 - key % 1) < 0.06:
            return "gap"
        return "white_key"
    # Arrow pointing down into the keyboard.
    if 0.42 <= u <= 0.58 and 0.10 <= v <= 0.34:
        return "arrow"
    if 0.32 <= v <= 0.55 and abs(u - 0.5) <= (0.55 - v) / 0.23 * 0.24:
        return "arrow"
    return "background"


def colour_index(part, v, deep):
    if part == "background":
        if deep:
            step = min(GRADIENT_STEPS - 1, max(0, int((v - 0.04) / 0.92 * GRADIENT_STEPS)))
            return GRADIENT_FIRST + step
        return BLUE if v < 0.5 else NAVY
    return {"black_key": BLACK, "gap": GRAY, "white_key": WHITE, "arrow": YELLOW}[part]


def palette(deep):
    colours = list(VGA16)
    if deep:
        top, bottom = (40, 90, 220), (10, 20, 90)
        for i in range(GRADIENT_STEPS):
            t = i / (GRADIENT_STEPS - 1)
            colours.append(tuple(round(a + (b - a) * t) for a, b in zip(top, bottom)))
        colours += [(0, 0, 0)] * (256 - len(colours))
    return colours


def image(size, deep):
    """One icon image: BITMAPINFOHEADER, palette, colour rows and mask rows, bottom-up."""
    bits = 8 if deep else 4
    colours = palette(deep)
    rows, mask_rows = [], []
    for y in range(size):
        indices, mask = [], []
        for x in range(size):
            part = picture((x + 0.5) / size, (y + 0.5) / size)
            mask.append(1 if part is None else 0)
            indices.append(0 if part is None else colour_index(part, (y + 0.5) / size, deep))
        rows.append(pack_row(indices, bits))
        mask_rows.append(pack_row(mask, 1))
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, bits, 0,
                         len(rows[0]) * size + len(mask_rows[0]) * size, 0, 0, len(colours), 0)
    table = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in colours)
    return header + table + b"".join(reversed(rows)) + b"".join(reversed(mask_rows))


def pack_row(values, bits):
    data, acc, filled = bytearray(), 0, 0
    for value in values:
        acc = (acc << bits) | value
        filled += bits
        if filled == 8:
            data.append(acc)
            acc, filled = 0, 0
    if filled:
        data.append(acc << (8 - filled))
    while len(data) % 4:
        data.append(0)
    return bytes(data)


def icon_file(entries):
    images = [image(size, deep) for size, deep in entries]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for (size, deep), data in zip(entries, images):
        out += struct.pack("<BBBBHHII", size, size, 0 if deep else 16, 0, 1, 8 if deep else 4,
                           len(data), offset)
        offset += len(data)
    return out + b"".join(images)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    target = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "InstallerIcon.ico")
    with open(target, "wb") as f:
        f.write(icon_file([(32, False), (16, False), (48, True)]))


if __name__ == "__main__":
    main()
