#!/usr/bin/python3
"""Draws the preview toolbar's 16 x 16 glyphs (0 to 24) into one strip and writes it as a
gzip-compressed 24-bit bitmap, the form the resource table reads (the time field holds the
data's Adler-32, high byte first, as a zlib trailer would). The background colour
(magenta, also the strip's bottom-left pixel) is transparent.

    make_preview_buttons.py PreviewButtons.bmp.gz
"""
import struct
import zlib
import sys

W, H, N = 16, 16, 25
BG = (255, 0, 255)
INK = (32, 32, 32)
BLUE = (40, 80, 200)
PAPER = (250, 250, 250)
YELLOW = (230, 190, 40)
GREEN = (40, 150, 60)
RED = (200, 40, 40)
GREY = (140, 140, 140)

strip = [[BG] * (W * N) for _ in range(H)]


def px(i, x, y, c):
    if 0 <= x < W and 0 <= y < H:
        strip[y][i * W + x] = c


def rect(i, x1, y1, x2, y2, c, fill=None):
    for y in range(y1, y2 + 1):
        for x in range(x1, x2 + 1):
            edge = x in (x1, x2) or y in (y1, y2)
            if edge:
                px(i, x, y, c)
            elif fill:
                px(i, x, y, fill)


def line(i, x1, y1, x2, y2, c):
    n = max(abs(x2 - x1), abs(y2 - y1), 1)
    for k in range(n + 1):
        px(i, round(x1 + (x2 - x1) * k / n), round(y1 + (y2 - y1) * k / n), c)


def tri(i, x, y, d, c):
    """A filled arrow head of height 7 pointing left (d=-1) or right (d=1) with its tip at x."""
    for k in range(4):
        for yy in range(y - k, y + k + 1):
            px(i, x - d * k, yy, c)


def page(i):
    rect(i, 3, 1, 12, 14, INK, PAPER)


def circle(i, cx, cy, r, c):
    for y in range(H):
        for x in range(W):
            d = ((x - cx) ** 2 + (y - cy) ** 2) ** 0.5
            if abs(d - r) < 0.6:
                px(i, x, y, c)


# 0 open: a folder
rect(0, 1, 4, 14, 13, INK, YELLOW); rect(0, 1, 3, 6, 4, INK, YELLOW)
# 1 save: a disk
rect(1, 1, 1, 14, 14, INK, BLUE); rect(1, 4, 2, 11, 6, INK, PAPER); rect(1, 4, 10, 11, 14, INK, GREY)
# 2 print: a printer with a sheet
rect(2, 4, 1, 11, 6, INK, PAPER); rect(2, 1, 6, 14, 12, INK, GREY); rect(2, 4, 10, 11, 14, INK, PAPER)
px(2, 12, 8, GREEN)
# 3 export: a page with an arrow out
page(3); line(3, 6, 8, 14, 8, GREEN); tri(3, 15, 8, 1, GREEN)
# 4 find: a magnifier
circle(4, 6, 6, 4, INK); line(4, 9, 9, 14, 14, INK); line(4, 10, 9, 14, 13, INK)
# 5 thumbnails: four small pages
for x, y in ((1, 1), (9, 1), (1, 9), (9, 9)):
    rect(5, x, y, x + 5, y + 5, INK, PAPER)
# 6 page: a plain page
page(6)
# 7 page settings: a page with a ruler
page(7); line(7, 5, 12, 10, 12, BLUE); line(7, 5, 11, 5, 13, BLUE); line(7, 10, 11, 10, 13, BLUE)
# 8 first, 9 prior, 10 next, 11 last
line(8, 4, 4, 4, 12, INK); tri(8, 6, 8, -1, INK); tri(8, 10, 8, -1, INK)
tri(9, 7, 8, -1, INK)
tri(10, 9, 8, 1, INK)
tri(11, 6, 8, 1, INK); tri(11, 10, 8, 1, INK); line(11, 11, 4, 11, 12, INK)
# 12 outline: a tree
for y in (2, 7, 12):
    rect(12, 6, y - 1, 13, y + 1, INK, PAPER)
line(12, 3, 2, 3, 12, INK); line(12, 3, 7, 5, 7, INK); line(12, 3, 12, 5, 12, INK); rect(12, 1, 1, 4, 3, INK, BLUE)
# 13 collapse (minus box), 14 expand (plus box)
rect(13, 3, 3, 12, 12, INK, PAPER); line(13, 5, 7, 10, 7, INK)
rect(14, 3, 3, 12, 12, INK, PAPER); line(14, 5, 7, 10, 7, INK); line(14, 7, 5, 7, 10, INK)
# 15 zoom plus, 16 zoom minus
for i in (15, 16):
    circle(i, 6, 6, 5, INK); line(i, 10, 10, 14, 14, INK); line(i, 4, 6, 8, 6, INK)
line(15, 6, 4, 6, 8, INK)
# 17 one page, 18 page width, 19 two pages, 20 close
page(17)
rect(18, 1, 3, 14, 12, INK, PAPER); tri(18, 2, 7, -1, BLUE); tri(18, 13, 7, 1, BLUE)
rect(19, 1, 2, 7, 13, INK, PAPER); rect(19, 8, 2, 14, 13, INK, PAPER)
line(20, 3, 3, 12, 12, RED); line(20, 12, 3, 3, 12, RED); line(20, 4, 3, 12, 11, RED); line(20, 11, 3, 3, 11, RED)
# 21 designer: a page with a pencil
page(21); line(21, 6, 12, 13, 5, BLUE); line(21, 7, 12, 14, 5, BLUE)
# 22 full screen: four corners
for x, y, dx, dy in ((1, 1, 1, 1), (14, 1, -1, 1), (1, 14, 1, -1), (14, 14, -1, -1)):
    line(22, x, y, x + 4 * dx, y, INK); line(22, x, y, x, y + 4 * dy, INK)
# 23 e-mail: an envelope
rect(23, 1, 3, 14, 12, INK, PAPER); line(23, 1, 3, 7, 8, INK); line(23, 14, 3, 8, 8, INK)
# 24 PDF: a page with a red band
page(24); rect(24, 4, 6, 11, 9, RED, RED)

# 24-bit bitmap, rows bottom-up, each row padded to 4 bytes.
width = W * N
row = width * 3
pad = (4 - row % 4) % 4
pixels = bytearray()
for y in range(H - 1, -1, -1):
    for (r, g, b) in strip[y]:
        pixels += bytes((b, g, r))
    pixels += b"\0" * pad
header = struct.pack("<2sIHHI", b"BM", 54 + len(pixels), 0, 0, 54)
info = struct.pack("<IiiHHIIiiII", 40, width, H, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
data = header + info + bytes(pixels)
# gzip as the report library writes it: file name "1", the data's Adler-32 in the time field.
deflate = zlib.compressobj(9, zlib.DEFLATED, -15)
body = deflate.compress(data) + deflate.flush()
gz = struct.pack("<BBBB", 0x1F, 0x8B, 8, 0x08) + struct.pack(">I", zlib.adler32(data)) + b"\0\0" + b"1\0" + body
gz += struct.pack("<II", zlib.crc32(data), len(data) & 0xFFFFFFFF)
with open(sys.argv[1], "wb") as f:
    f.write(gz)
