#!/usr/bin/env python3
"""Makes rxk.ico, the Windows icon, from the window's PNG icons.

    make_icon.py ../../icons/rxk.png ../../icons/rxk-48.png rxk.ico

Standard library only. The icon holds 16, 32 and 48 pixel images as
uncompressed 32-bit bitmaps (scaled down by averaging) and the 256 pixel one
as PNG, as Windows expects.
"""
import struct
import sys
import zlib


def read_png_rgba(path):
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise SystemExit(f"{path}: not a PNG file")
    pos, idat, width, height = 8, b"", 0, 0
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            if (depth, colour, interlace) != (8, 6, 0):
                raise SystemExit(f"{path}: only 8-bit RGBA, not interlaced")
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    stride = width * 4
    rows, prev, at = [], bytearray(stride), 0
    for _ in range(height):
        kind, line = raw[at], bytearray(raw[at + 1:at + 1 + stride])
        at += 1 + stride
        for i in range(stride):
            a = line[i - 4] if i >= 4 else 0
            b = prev[i]
            c = prev[i - 4] if i >= 4 else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                line[i] = (line[i] + pred) & 255
        rows.append(bytes(line))
        prev = line
    return width, height, rows


def scaled(width, rows, size):
    """Averages square blocks of pixels (premultiplied by alpha)."""
    step = width // size
    out = []
    for y in range(size):
        line = bytearray()
        for x in range(size):
            r = g = b = a = 0
            for dy in range(step):
                row = rows[y * step + dy]
                for dx in range(step):
                    i = (x * step + dx) * 4
                    pa = row[i + 3]
                    r += row[i] * pa
                    g += row[i + 1] * pa
                    b += row[i + 2] * pa
                    a += pa
            n = step * step
            if a:
                line += bytes((r // a, g // a, b // a, a // n))
            else:
                line += bytes(4)
        out.append(bytes(line))
    return out


def bitmap_entry(size, rows):
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = bytearray()
    for row in reversed(rows):  # bottom-up
        for i in range(0, len(row), 4):
            r, g, b, a = row[i:i + 4]
            pixels += bytes((b, g, r, a))
    mask_stride = ((size + 31) // 32) * 4
    mask = bytes(mask_stride * size)  # the alpha channel decides
    return header + bytes(pixels) + mask


def main():
    big_path, mid_path, out_path = sys.argv[1:4]
    big_w, _, big_rows = read_png_rgba(big_path)
    mid_w, _, mid_rows = read_png_rgba(mid_path)
    images = [
        (16, bitmap_entry(16, scaled(big_w, big_rows, 16))),
        (32, bitmap_entry(32, scaled(big_w, big_rows, 32))),
        (48, bitmap_entry(48, scaled(mid_w, mid_rows, 48))),
        (256, open(big_path, "rb").read()),
    ]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, blob in images:
        dim = 0 if size >= 256 else size
        out += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(blob), offset)
        offset += len(blob)
    for _, blob in images:
        out += blob
    open(out_path, "wb").write(out)


if __name__ == "__main__":
    main()
