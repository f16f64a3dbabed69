#!/usr/bin/env python3
"""Writes the program's pictures into ui/resources/:
download.bmp: btn_download's 19x19 24-bit picture, a green arrow pointing
down into a tray; its bottom-left pixel (magenta) is the see-through colour.
download_large.bmp: the same drawing at 76x76 (four times the size), from
which the window makes the picture smoothly at display scales above 100 %.
qiro_download.ico: the program icon (16, 32 and 48 pixels, 32-bit), a blue
disc with the same white arrow."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.dirname(HERE)

KEY = (255, 0, 255)
GREEN = (0, 128, 0)
DARK = (0, 90, 0)


def arrow_cell(x, y, size):
    """True where the down arrow with its tray covers the cell (size x size grid)."""
    s = size / 19.0
    cx = (size - 1) / 2.0
    # shaft
    if abs(x - cx) <= 2.0 * s and 2 * s <= y <= 9 * s:
        return True
    # head: a triangle from row 9 to row 14
    if 9 * s <= y <= 14 * s and abs(x - cx) <= (14 * s - y) * 1.2:
        return True
    # tray: a U at the bottom
    if 15 * s <= y <= 16.5 * s and 2 * s <= x <= size - 1 - 2 * s:
        return True
    if 12 * s <= y <= 16.5 * s and (2 * s <= x <= 3.5 * s or size - 1 - 3.5 * s <= x <= size - 1 - 2 * s):
        return True
    return False


def write_bmp(path, size):
    width = height = size
    stride = (width * 3 + 3) & ~3
    rows = []
    for y in range(height - 1, -1, -1):  # bottom-up
        row = bytearray()
        for x in range(width):
            if y == height - 1 and x == 0:
                colour = KEY
            elif arrow_cell(x, y, width):
                colour = GREEN if y < 15 * size / 19.0 else DARK
            else:
                colour = KEY
            row += bytes((colour[2], colour[1], colour[0]))
        row += b"\0" * (stride - len(row))
        rows.append(bytes(row))
    pixels = b"".join(rows)
    header = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    file_header = struct.pack("<2sIHHI", b"BM", 14 + len(header) + len(pixels), 0, 0, 14 + len(header))
    with open(path, "wb") as out:
        out.write(file_header + header + pixels)


def icon_image(size):
    """A 32-bit BMP-in-ICO image: header, bottom-up BGRA pixels, AND mask."""
    pixels = bytearray()
    c = (size - 1) / 2.0
    r = size / 2.0 - 0.5
    for y in range(size - 1, -1, -1):
        for x in range(size):
            d = ((x - c) ** 2 + (y - c) ** 2) ** 0.5
            if d > r:
                pixels += bytes((0, 0, 0, 0))
            elif arrow_cell(x * 19.0 / size, y * 19.0 / size, 19):
                pixels += bytes((255, 255, 255, 255))
            else:
                pixels += bytes((150, 115, 41, 255))  # (41, 115, 150) as BGR
    mask_stride = ((size + 31) // 32) * 4
    mask = b"\0" * (mask_stride * size)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, len(pixels) + len(mask), 0, 0, 0, 0)
    return header + bytes(pixels) + mask


def write_ico(path):
    sizes = (16, 32, 48)
    images = [icon_image(s) for s in sizes]
    out = struct.pack("<HHH", 0, 1, len(sizes))
    offset = 6 + 16 * len(sizes)
    for size, image in zip(sizes, images):
        out += struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    with open(path, "wb") as f:
        f.write(out + b"".join(images))


if __name__ == "__main__":
    write_bmp(os.path.join(OUT, "download.bmp"), 19)
    write_bmp(os.path.join(OUT, "download_large.bmp"), 76)
    write_ico(os.path.join(OUT, "qiro_download.ico"))
