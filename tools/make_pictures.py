#!/usr/bin/env python3
"""Makes the window's pictures in res/: the banner, the installer icon, the flag icon and the
application icon, all in the standard 16-colour palette.

Each picture is drawn for 96 pixels per inch and again for larger screens, from the same design:
the banner also at three times its size (banner300.bmp, the source the window scales from), and
the installer and flag icons at every size Windows uses from 100 % to 300 % (32 to 96 pixels).
In the icon files, the 100 % images (and the flag's 16-pixel one) are 16-colour bitmaps with
their masks, as they always were; the larger ones are stored PNG-compressed (32-bit RGBA, the
mask as alpha 0 or 255), which every Windows from Vista on, and Wine, reads from an icon file.

Needs Pillow (Debian: python3-pil) and the Liberation fonts, only to letter the banner:
    /usr/bin/python3 tools/make_pictures.py
The output is committed; the build does not run this.
"""
import os
import struct
import zlib

from PIL import Image, ImageDraw, ImageFont

RES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "res")

# The standard 16-colour palette.
PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128), (0, 128, 128),
    (192, 192, 192), (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0), (0, 0, 255),
    (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
BLACK, MAROON, GREEN, OLIVE, NAVY, PURPLE, TEAL, SILVER, GRAY, RED, LIME, YELLOW, BLUE, FUCHSIA, AQUA, WHITE = range(16)


def palette_bytes():
    return b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in PALETTE)


def pack4(rows, width):
    """4-bit rows, bottom-up, each padded to 4 bytes. rows[y][x] is a palette index."""
    out = b""
    for row in reversed(rows):
        line = bytearray()
        for x in range(0, width, 2):
            hi = row[x]
            lo = row[x + 1] if x + 1 < width else 0
            line.append((hi << 4) | lo)
        while len(line) % 4:
            line.append(0)
        out += bytes(line)
    return out


def pack_mask(mask, width):
    out = b""
    for row in reversed(mask):
        line = bytearray((width + 7) // 8)
        for x, transparent in enumerate(row):
            if transparent:
                line[x // 8] |= 0x80 >> (x % 8)
        while len(line) % 4:
            line.append(0)
        out += bytes(line)
    return out


def rle4(rows):
    """4-bit run-length encoding (BI_RLE4), bottom-up, runs of one colour only."""
    out = bytearray()
    for row in reversed(rows):
        x = 0
        while x < len(row):
            n = 1
            while x + n < len(row) and row[x + n] == row[x] and n < 255:
                n += 1
            out += bytes((n, (row[x] << 4) | row[x]))
            x += n
        out += b"\x00\x00"  # end of line
    out += b"\x00\x01"  # end of bitmap
    return bytes(out)


def write_bmp(path, rows, width, height):
    bits = rle4(rows)
    header = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 4, 2, len(bits), 2835, 2835, 16, 0)
    offset = 14 + len(header) + 64
    with open(path, "wb") as f:
        f.write(b"BM" + struct.pack("<IHHI", offset + len(bits), 0, 0, offset))
        f.write(header + palette_bytes() + bits)


def icon_image(rows, mask, size):
    xor = pack4(rows, size)
    andmask = pack_mask(mask, size)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 4, 0, len(xor) + len(andmask), 0, 0, 16, 0)
    return header + palette_bytes() + xor + andmask


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def png_image(rows, mask, size):
    """A PNG of the image: 8-bit RGBA, transparent where the mask is set; no filter, deflated."""
    raw = bytearray()
    for row, row_mask in zip(rows, mask):
        raw.append(0)
        for colour, transparent in zip(row, row_mask):
            raw += bytes(PALETTE[colour]) + (b"\x00" if transparent else b"\xff")
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", header) + png_chunk(b"IDAT", zlib.compress(bytes(raw), 9)) +
            png_chunk(b"IEND", b""))


# The largest icon image kept as a bitmap: 100 % (and smaller).
BITMAP_ICON_SIZE = 32


def write_ico(path, images):
    """images: list of (rows, mask, size); those above BITMAP_ICON_SIZE are stored as PNG."""
    blobs = [icon_image(*img) if img[2] <= BITMAP_ICON_SIZE else png_image(*img) for img in images]
    out = struct.pack("<HHH", 0, 1, len(blobs))
    offset = 6 + 16 * len(blobs)
    for (rows, mask, size), blob in zip(images, blobs):
        if size <= BITMAP_ICON_SIZE:
            out += struct.pack("<BBBBHHII", size, size, 16, 0, 1, 4, len(blob), offset)
        else:
            out += struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(blob), offset)
        offset += len(blob)
    with open(path, "wb") as f:
        f.write(out + b"".join(blobs))


def canvas(size, fill=None):
    return [[fill if fill is not None else BLACK] * size for _ in range(size)], [[True] * size for _ in range(size)]


def rect(rows, mask, x0, y0, x1, y1, colour):
    """Fills [x0, x1] x [y0, y1] inclusive."""
    for y in range(y0, y1 + 1):
        for x in range(x0, x1 + 1):
            rows[y][x] = colour
            mask[y][x] = False


# The icon sizes for 100, 125, 150, 175, 200, 250 and 300 %.
ICON_SIZES = [32, 40, 48, 56, 64, 80, 96]


def scaled_rects(rects, size):
    """Draws rectangles given on a 32 x 32 grid at size x size: each grid cell becomes the pixels
    whose left (top) edge falls in it."""
    rows, mask = canvas(size)
    edge = lambda v: v * size // 32
    for x0, y0, x1, y1, colour in rects:
        rect(rows, mask, edge(x0), edge(y0), edge(x1 + 1) - 1, edge(y1 + 1) - 1, colour)
    return rows, mask, size


def banner_at(scale):
    width, height = 289 * scale, 34 * scale
    text = "Quorvane..."
    font = ImageFont.truetype("/usr/share/fonts/truetype/liberation/LiberationSerif-BoldItalic.ttf", 40 * scale)
    # Render large, then fit into columns 3..286 and rows 5..32 (of the 96-dpi picture).
    probe = Image.new("L", (600 * scale, 120 * scale), 0)
    ImageDraw.Draw(probe).text((10 * scale, 10 * scale), text, font=font, fill=255)
    box = probe.getbbox()
    glyphs = probe.crop(box).resize((284 * scale, 28 * scale), Image.LANCZOS)
    mask = Image.new("L", (width, height), 0)
    mask.paste(glyphs, (3 * scale, 5 * scale))
    inside = [[mask.getpixel((x, y)) >= 128 for x in range(width)] for y in range(height)]
    rows = [[SILVER] * width for _ in range(height)]
    # The relief: strokes lined white above and left, gray below and right, one design pixel thick.
    def out(x, y):
        return not (0 <= x < width and 0 <= y < height and inside[y][x])
    for y in range(height):
        for x in range(width):
            if not inside[y][x]:
                continue
            if any(out(x - d, y) or out(x, y - d) for d in range(1, scale + 1)):
                rows[y][x] = WHITE
            elif any(out(x + d, y) or out(x, y + d) for d in range(1, scale + 1)):
                rows[y][x] = GRAY
    return rows, width, height


def banner():
    write_bmp(os.path.join(RES, "banner.bmp"), *banner_at(1))
    write_bmp(os.path.join(RES, "banner300.bmp"), *banner_at(3))


INSTALLER = [
    # Monitor: gray case, black bezel, blue screen with a cyan band.
    (6, 2, 27, 18, SILVER),
    (8, 4, 25, 15, BLACK),
    (9, 5, 24, 14, BLUE),
    (9, 5, 24, 7, AQUA),
    (14, 19, 19, 20, GRAY),
    # System unit.
    (3, 21, 30, 29, SILVER),
    (3, 29, 30, 29, GRAY),
    (22, 24, 27, 24, BLACK),
    (5, 24, 6, 25, LIME),
    # Software box in front.
    (0, 17, 12, 31, NAVY),
    (1, 18, 11, 30, YELLOW),
    (1, 22, 11, 25, RED),
    (12, 17, 12, 31, BLACK),
]


def installer_icon():
    write_ico(os.path.join(RES, "installer.ico"), [scaled_rects(INSTALLER, n) for n in ICON_SIZES])


# The flag of Italy, 32 x 20 in rows 6 to 25.
FLAG = [(0, 6, 9, 25, GREEN), (10, 6, 21, 25, WHITE), (22, 6, 31, 25, RED)]


def flag_icon():
    # The 32 x 32 image first, then the small one (16 x 10 in rows 3 to 12), then the larger ones.
    images = [scaled_rects(FLAG, n) for n in [32, 16] + ICON_SIZES[1:]]
    write_ico(os.path.join(RES, "flag.ico"), images)


def application_icon():
    rows, mask = canvas(32)
    rect(rows, mask, 2, 2, 29, 29, NAVY)
    rect(rows, mask, 4, 4, 27, 27, TEAL)
    # A "Q" in white.
    for y in range(8, 24):
        for x in range(8, 24):
            d = ((x - 15.5) ** 2 + (y - 15.5) ** 2) ** 0.5
            if 5.0 <= d <= 8.0:
                rows[y][x] = WHITE
    for i in range(6):
        rect(rows, mask, 18 + i, 18 + i, 19 + i, 19 + i, WHITE)
    write_ico(os.path.join(RES, "Install.ico"), [(rows, mask, 32)])


if __name__ == "__main__":
    os.makedirs(RES, exist_ok=True)
    banner()
    installer_icon()
    flag_icon()
    application_icon()
    print("pictures written to", os.path.normpath(RES))
