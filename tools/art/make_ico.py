#!/usr/bin/env python3
"""Build the Windows icon Kelmora2.ico from the rendered hicolor PNGs.

Usage: make_ico.py <hicolor-dir> <output.ico>

The icon holds seven images, in this order:
  16, 32, 48 px   8 bpp  palettised DIB + AND mask (fixed 256-colour palette,
                         nearest colour, no dithering: dithering is noise at 16 px)
  16, 32, 48 px  32 bpp  BGRA DIB + AND mask
  256 px         PNG, stored as rendered

Standard library only. After writing, the file is parsed back and checked.
"""

import struct
import sys
import zlib
from pathlib import Path

SMALL_SIZES = (16, 32, 48)
PNG_SIZE = 256
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"
ALPHA_THRESHOLD = 128  # below this a pixel is transparent in the AND mask


# ---------------------------------------------------------------- PNG reading

def _paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def read_png_rgba(data):
    """Decode an 8-bit RGB/RGBA non-interlaced PNG to (w, h, rows of RGBA tuples)."""
    if data[:8] != PNG_SIGNATURE:
        raise ValueError("not a PNG file")
    pos, idat, ihdr = 8, bytearray(), None
    while pos < len(data):
        length, ctype = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if ctype == b"IHDR":
            ihdr = struct.unpack(">IIBBBBB", body)
        elif ctype == b"IDAT":
            idat += body
        elif ctype == b"IEND":
            break
    if ihdr is None:
        raise ValueError("PNG without IHDR")
    w, h, depth, colour, _comp, _filt, interlace = ihdr
    if depth != 8 or colour not in (2, 6) or interlace:
        raise ValueError(f"unsupported PNG layout: depth {depth}, colour type {colour}, "
                         f"interlace {interlace}")
    bpp = 4 if colour == 6 else 3
    raw = zlib.decompress(bytes(idat))
    stride = w * bpp
    prev = bytearray(stride)
    rows, pos = [], 0
    for _ in range(h):
        ftype = raw[pos]
        line = bytearray(raw[pos + 1:pos + 1 + stride])
        pos += 1 + stride
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if ftype == 1:
                line[i] = (line[i] + a) & 0xFF
            elif ftype == 2:
                line[i] = (line[i] + b) & 0xFF
            elif ftype == 3:
                line[i] = (line[i] + ((a + b) >> 1)) & 0xFF
            elif ftype == 4:
                line[i] = (line[i] + _paeth(a, b, c)) & 0xFF
            elif ftype != 0:
                raise ValueError(f"bad PNG filter type {ftype}")
        if bpp == 4:
            rows.append([tuple(line[i:i + 4]) for i in range(0, stride, 4)])
        else:
            rows.append([tuple(line[i:i + 3]) + (255,) for i in range(0, stride, 3)])
        prev = line
    return w, h, rows


# ------------------------------------------------------------- 8-bit palette

# Anchor colours of the artwork (see render_art.cpp). The ramps between them
# give the 8-bit images smooth navy and teal areas; the plain 6x6x6 cube alone
# bands the disc gradient into purple steps.
NAVY_RAMP = ((0x06, 0x18, 0x32), (0x2a, 0x62, 0x98))
TEAL_RAMP = ((0x0a, 0x6a, 0x7c), (0x3a, 0xd0, 0xc8))
BLADE_RAMP = ((0x8e, 0xd8, 0xda), (0xf6, 0xfe, 0xfe))


def _ramp(lo, hi, steps):
    return [tuple(round(lo[c] + (hi[c] - lo[c]) * k / (steps - 1)) for c in range(3))
            for k in range(steps)]


def fixed_palette():
    """6x6x6 colour cube (216) plus navy, teal and blade ramps (40): 256 entries.

    Fixed for all images, so every 8-bit entry shares one palette."""
    levels = (0, 51, 102, 153, 204, 255)
    pal = [(r, g, b) for r in levels for g in levels for b in levels]
    pal += _ramp(*NAVY_RAMP, 16) + _ramp(*TEAL_RAMP, 16) + _ramp(*BLADE_RAMP, 8)
    assert len(pal) == 256
    return pal


PALETTE = fixed_palette()


def nearest_index(rgb, cache):
    hit = cache.get(rgb)
    if hit is None:
        r, g, b = rgb
        # Weighted distance: the eye is most sensitive to green, least to blue.
        hit = min(range(256), key=lambda i: 3 * (PALETTE[i][0] - r) ** 2
                  + 4 * (PALETTE[i][1] - g) ** 2 + 2 * (PALETTE[i][2] - b) ** 2)
        cache[rgb] = hit
    return hit


# --------------------------------------------------------------- DIB writing

def _and_mask(rows, size):
    """1 bpp, bottom-up, rows padded to 32 bits; 1 = transparent."""
    stride = ((size + 31) // 32) * 4
    out = bytearray()
    for row in reversed(rows):
        line = bytearray(stride)
        for x, px in enumerate(row):
            if px[3] < ALPHA_THRESHOLD:
                line[x >> 3] |= 0x80 >> (x & 7)
        out += line
    return bytes(out)


def _bitmap_header(size, bits, image_bytes, colours):
    # Height is doubled: XOR image followed by the AND mask.
    return struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, bits, 0,
                       image_bytes, 0, 0, colours, 0)


def dib_8bit(rows, size):
    cache = {}
    stride = ((size + 3) // 4) * 4
    pixels = bytearray()
    for row in reversed(rows):
        line = bytearray(stride)
        for x, (r, g, b, a) in enumerate(row):
            # Transparent pixels are index 0 (black) so the XOR image is a
            # no-op over the masked-out area.
            line[x] = nearest_index((r, g, b), cache) if a >= ALPHA_THRESHOLD else 0
        pixels += line
    mask = _and_mask(rows, size)
    palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in PALETTE)
    return _bitmap_header(size, 8, len(pixels) + len(mask), 256) + palette + pixels + mask


def dib_32bit(rows, size):
    pixels = bytearray()
    for row in reversed(rows):
        for r, g, b, a in row:
            pixels += bytes((b, g, r, a))
    mask = _and_mask(rows, size)
    return _bitmap_header(size, 32, len(pixels) + len(mask), 0) + pixels + mask


# ---------------------------------------------------------------- ICO file

def build_ico(hicolor):
    def png_path(size):
        return Path(hicolor) / f"{size}x{size}" / "apps" / "kelmora2.png"

    images = []  # (size, bits, payload)
    decoded = {}
    for size in SMALL_SIZES:
        w, h, rows = read_png_rgba(png_path(size).read_bytes())
        if (w, h) != (size, size):
            raise ValueError(f"{png_path(size)} is {w}x{h}, expected {size}x{size}")
        decoded[size] = rows
    for size in SMALL_SIZES:
        images.append((size, 8, dib_8bit(decoded[size], size)))
    for size in SMALL_SIZES:
        images.append((size, 32, dib_32bit(decoded[size], size)))
    png = png_path(PNG_SIZE).read_bytes()
    w, h, _ = read_png_rgba(png)
    if (w, h) != (PNG_SIZE, PNG_SIZE):
        raise ValueError(f"{png_path(PNG_SIZE)} is {w}x{h}, expected 256x256")
    images.append((PNG_SIZE, 32, png))

    header = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries, blobs = bytearray(), bytearray()
    for size, bits, payload in images:
        dim = 0 if size >= 256 else size  # 0 encodes 256
        entries += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, bits, len(payload), offset)
        blobs += payload
        offset += len(payload)
    return header + bytes(entries) + bytes(blobs)


def describe_ico(data):
    """Parse an .ico back; return [(size, bits, kind)] after checking each entry."""
    reserved, itype, count = struct.unpack_from("<HHH", data, 0)
    if reserved != 0 or itype != 1:
        raise ValueError("not an icon file")
    found = []
    for i in range(count):
        w, h, colours, res, planes, bits, length, off = struct.unpack_from(
            "<BBBBHHII", data, 6 + 16 * i)
        w, h = w or 256, h or 256
        blob = data[off:off + length]
        if len(blob) != length:
            raise ValueError(f"entry {i} runs past end of file")
        if blob[:8] == PNG_SIGNATURE:
            pw, ph = struct.unpack(">II", blob[16:24])
            if (pw, ph) != (w, h):
                raise ValueError(f"entry {i}: PNG is {pw}x{ph}, directory says {w}x{h}")
            found.append((w, bits, "png"))
            continue
        (hsize, bw, bh, bplanes, bbits, comp, img_bytes, _x, _y, used, _imp) = \
            struct.unpack_from("<IiiHHIIiiII", blob, 0)
        if hsize != 40 or bw != w or bh != 2 * h or bplanes != 1 or comp != 0:
            raise ValueError(f"entry {i}: bad BITMAPINFOHEADER")
        if bbits != bits:
            raise ValueError(f"entry {i}: directory says {bits} bpp, bitmap {bbits}")
        pal = (used or 256) * 4 if bbits <= 8 else 0
        xor = ((w * bbits + 31) // 32) * 4 * h
        andm = ((w + 31) // 32) * 4 * h
        if length != 40 + pal + xor + andm or img_bytes != xor + andm:
            raise ValueError(f"entry {i}: size {length} does not match a "
                             f"{w}x{h} {bbits} bpp DIB with mask")
        found.append((w, bits, "dib"))
    return found


EXPECTED = [(16, 8, "dib"), (32, 8, "dib"), (48, 8, "dib"),
            (16, 32, "dib"), (32, 32, "dib"), (48, 32, "dib"),
            (256, 32, "png")]


def main(argv):
    if len(argv) != 3:
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    data = build_ico(argv[1])
    found = describe_ico(data)
    if found != EXPECTED:
        print(f"make_ico: unexpected layout {found}", file=sys.stderr)
        return 1
    out = Path(argv[2])
    out.parent.mkdir(parents=True, exist_ok=True)
    out.write_bytes(data)
    print(f"wrote {out} ({len(data)} bytes)")
    for size, bits, kind in found:
        print(f"  {size:>3} px  {bits:>2} bpp  {kind}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
