#!/usr/bin/env python3
"""Makes the JPEG-coded TIFF fixtures: old-style JPEG (compression 6) and JPEG in TIFF
(compression 7) with YCbCr subsampling, in tiles of many shapes (larger than the picture,
of sizes that are no multiple of 8 or 16) and in strips, contiguous and in separate planes.

Run it from anywhere; it writes into pictures/ beside itself. Everything is built byte by
byte: a baseline JPEG coder of flat 8 x 8 blocks (each block's mean only, so that the files
stay small and their pictures still differ from block to block), and a TIFF writer.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "pictures")

# ---- JPEG ---------------------------------------------------------------------------------

# The DC table: category 0 takes the one-bit code 0, so that zero bits (what a decoder
# reads past the end of cut-short data) are blocks equal to the one before.
DC_COUNTS = [1, 0, 0, 6, 2, 3] + [0] * 10
DC_SYMBOLS = list(range(12))
# The AC table: end of block only, the one-bit code 0.
AC_COUNTS = [1] + [0] * 15
AC_SYMBOLS = [0]


def codes(counts, symbols):
    table, code, k = {}, 0, 0
    for length, n in enumerate(counts, 1):
        for _ in range(n):
            table[symbols[k]] = (code, length)
            code += 1
            k += 1
        code <<= 1
    return table


DC_CODES = codes(DC_COUNTS, DC_SYMBOLS)
EOB = codes(AC_COUNTS, AC_SYMBOLS)[0]


class Bits:
    def __init__(self):
        self.out = bytearray()
        self.acc = 0
        self.n = 0

    def put(self, value, length):
        for i in range(length - 1, -1, -1):
            self.acc = (self.acc << 1) | ((value >> i) & 1)
            self.n += 1
            if self.n == 8:
                self.out.append(self.acc)
                if self.acc == 0xFF:
                    self.out.append(0)
                self.acc = self.n = 0

    def flush(self):
        if self.n:
            self.put((1 << (8 - self.n)) - 1, 8 - self.n)
        return bytes(self.out)


def put_block(bits, diff):
    size = abs(diff).bit_length()
    bits.put(*DC_CODES[size])
    if size:
        bits.put(diff if diff > 0 else diff + (1 << size) - 1, size)
    bits.put(*EOB)


def ycbcr(x, y):
    """The test picture: red across, green down, blue in a pattern; as Y, Cb, Cr."""
    r, g, b = (x * 4) % 256, (y * 5) % 256, (x * 7 + y * 13) % 256
    return (0.299 * r + 0.587 * g + 0.114 * b,
            128 - 0.168736 * r - 0.331264 * g + 0.5 * b,
            128 + 0.5 * r - 0.418688 * g - 0.081312 * b)


def entropy(width, height, hv, ox=0, oy=0, components=3, mcus=None):
    """Entropy-coded data of a picture of width x height at (ox, oy) of the test picture,
    the first component sampled h x v and the others 1 x 1; `mcus` codes only the first
    MCUs of each MCU row (the rest of a row then repeats, as cut-short data decodes)."""
    h, v = hv if components > 1 else (1, 1)
    mcu_w, mcu_h = 8 * h, 8 * v
    bits, pred = Bits(), [0] * components

    def mean(c, px, py, sx, sy):
        # The mean of component c over the block at (px, py) in pixels of sx x sy each.
        total = 0
        for j in range(8):
            for i in range(8):
                total += ycbcr(ox + px + i * sx, oy + py + j * sy)[c]
        return round(total / 64) - 128

    for my in range((height + mcu_h - 1) // mcu_h):
        columns = (width + mcu_w - 1) // mcu_w
        for mx in range(columns if mcus is None else min(columns, mcus)):
            x0, y0 = mx * mcu_w, my * mcu_h
            for c in range(components):
                if c == 0:
                    blocks = [(x0 + 8 * i, y0 + 8 * j, 1, 1) for j in range(v) for i in range(h)]
                else:
                    blocks = [(x0, y0, h, v)]
                for px, py, sx, sy in blocks:
                    dc = mean(c, px, py, sx, sy) * 8
                    put_block(bits, dc - pred[c])
                    pred[c] = dc
    return bits.flush()


def segment(marker, body):
    return struct.pack(">BBH", 0xFF, marker, len(body) + 2) + body


QTABLE = bytes([1] * 64)


def dht(table_class, ident, counts, symbols):
    return bytes([table_class << 4 | ident]) + bytes(counts) + bytes(symbols)


def jpeg(width, height, hv, components=3, data=None, **kw):
    """A whole baseline JPEG stream."""
    h, v = hv
    frame = struct.pack(">BHHB", 8, height, width, components)
    for c in range(components):
        frame += bytes([c + 1, (h << 4 | v) if c == 0 else 0x11, 0])
    scan = bytes([components]) + b"".join(bytes([c + 1, 0]) for c in range(components)) + b"\0\x3f\0"
    if data is None:
        data = entropy(width, height, hv, components=components, **kw)
    return (b"\xff\xd8" + segment(0xDB, b"\0" + QTABLE) + segment(0xC0, frame) +
            segment(0xC4, dht(0, 0, DC_COUNTS, DC_SYMBOLS)) + segment(0xC4, dht(1, 0, AC_COUNTS, AC_SYMBOLS)) +
            segment(0xDA, scan) + data + b"\xff\xd9")


# ---- TIFF ---------------------------------------------------------------------------------

SHORT, LONG, UNDEFINED = 3, 4, 7
SIZES = {SHORT: 2, LONG: 4, UNDEFINED: 1}


def tiff(tags, blobs):
    """A little-endian TIFF of one directory. `tags` maps a tag to (type, values); a value
    ("blob", k) is the offset of blobs[k], which are laid out behind the head."""
    out = bytearray(b"II*\0\0\0\0\0")
    where = []
    for b in blobs:
        where.append(len(out))
        out += b
        out += b"\0" * (len(out) % 2)
    values = {t: (ty, [where[v[1]] if isinstance(v, tuple) else v for v in vals]) for t, (ty, vals) in tags.items()}
    # Values of more than four bytes, then the directory.
    inline = {}
    for t in sorted(values):
        ty, vals = values[t]
        raw = bytes(vals) if ty == UNDEFINED else b"".join(struct.pack("<H" if ty == SHORT else "<I", x) for x in vals)
        if len(raw) <= 4:
            inline[t] = raw.ljust(4, b"\0")
        else:
            inline[t] = struct.pack("<I", len(out))
            out += raw
            out += b"\0" * (len(out) % 2)
    struct.pack_into("<I", out, 4, len(out))
    out += struct.pack("<H", len(values))
    for t in sorted(values):
        ty, vals = values[t]
        out += struct.pack("<HHI", t, ty, len(vals)) + inline[t]
    return bytes(out + b"\0\0\0\0")


def base_tags(width, height, compression, samples=3, photometric=6, planar=1):
    tags = {256: (LONG, [width]), 257: (LONG, [height]), 258: (SHORT, [8] * samples), 259: (SHORT, [compression]),
            262: (SHORT, [photometric]), 277: (SHORT, [samples])}
    if planar != 1:
        tags[284] = (SHORT, [planar])
    return tags


def pieces(tags, blobs, first, datas, tiled, piece=None):
    """The pieces' offsets and byte counts (blobs[first:]), with the tile size or rows per
    strip `piece` when given."""
    offsets = [("blob", first + k) for k in range(len(datas))]
    if tiled:
        tags[322], tags[323] = (LONG, [piece[0]]), (LONG, [piece[1]])
        tags[324], tags[325] = (LONG, offsets), (LONG, [len(d) for d in datas])
    else:
        if piece:
            tags[278] = (LONG, [piece])
        tags[273], tags[279] = (LONG, offsets), (LONG, [len(d) for d in datas])
    blobs += datas


# ---- old-style JPEG -------------------------------------------------------------------------

def old_jpeg(width, height, hv, tile=None, rows=None, data_bytes=None, mcus=None):
    """Old-style JPEG with its tables in tags: one JPEG stream of the pieces' width (the
    tile width, or the picture's) over every piece, each piece a restart interval.
    `data_bytes` gives each piece that many zero bytes instead of coded data."""
    h, v = hv
    tags = base_tags(width, height, 6)
    tags[530] = (SHORT, [h, v])
    tags[512] = (SHORT, [1])  # baseline
    blobs = [QTABLE, bytes(DC_COUNTS) + bytes(DC_SYMBOLS), bytes(AC_COUNTS) + bytes(AC_SYMBOLS)]
    tags[519] = (LONG, [("blob", 0)] * 3)
    tags[520] = (LONG, [("blob", 1)] * 3)
    tags[521] = (LONG, [("blob", 2)] * 3)
    pw, ph = tile if tile else (width, rows or height)
    datas = []
    for y in range(0, height, ph):
        for x in range(0, width, pw) if tile else [0]:
            if data_bytes is not None:
                datas.append(bytes(data_bytes))
            else:
                datas.append(entropy(pw, ph, hv, x, y, mcus=mcus))
    pieces(tags, blobs, 3, datas, tile is not None, tile or rows)
    return tiff(tags, blobs)


# ---- JPEG in TIFF ---------------------------------------------------------------------------

def new_jpeg(width, height, hv, tile=None, rows=None, planar=1, photometric=6):
    """JPEG in TIFF: each piece a whole JPEG stream of the piece's size (whole tiles, and
    strips of their rows; of each plane when planar is 2)."""
    h, v = hv
    tags = base_tags(width, height, 7, photometric=photometric, planar=planar)
    if photometric == 6:
        tags[530] = (SHORT, [h, v])
    pw, ph = tile if tile else (width, rows or height)
    datas = []
    for plane in range(3 if planar == 2 else 1):
        for y in range(0, height, ph):
            for x in range(0, width, pw) if tile else [0]:
                n = ph if tile else min(ph, height - y)
                if planar == 2:
                    datas.append(jpeg(pw, n, (1, 1), components=1,
                                      data=plane_entropy(pw, n, x, y, plane)))
                else:
                    datas.append(jpeg(pw, n, hv, ox=x, oy=y))
    blobs = []
    pieces(tags, blobs, 0, datas, tile is not None, tile or rows)
    return tiff(tags, blobs)


def plane_entropy(width, height, ox, oy, plane):
    bits, pred = Bits(), 0
    for by in range(0, height, 8):
        for bx in range(0, width, 8):
            total = sum(ycbcr(ox + bx + i, oy + by + j)[plane] for j in range(8) for i in range(8))
            dc = (round(total / 64) - 128) * 8
            put_block(bits, dc - pred)
            pred = dc
    return bits.flush()


# ---- uncompressed YCbCr ---------------------------------------------------------------------

def raw_ycbcr(width, height, hv, tile=None, rows=None):
    """Uncompressed YCbCr as stored: blocks of h x v Y samples, then Cb and Cr (the means of
    the block), each piece's blocks row by row."""
    h, v = hv
    tags = base_tags(width, height, 1)
    tags[530] = (SHORT, [h, v])
    pw, ph = tile if tile else (width, rows or height)
    datas = []
    for y0 in range(0, height, ph):
        for x0 in range(0, width, pw) if tile else [0]:
            n = ph if tile else min(ph, height - y0)
            data = bytearray()
            for by in range(0, n, v):
                for bx in range(0, pw, h):
                    px = [ycbcr(x0 + bx + i, y0 + by + j) for j in range(v) for i in range(h)]
                    data += bytes(min(255, max(0, round(p[0]))) for p in px)
                    data += bytes(min(255, max(0, round(sum(p[c] for p in px) / len(px)))) for c in (1, 2))
            datas.append(bytes(data))
    blobs = []
    pieces(tags, blobs, 0, datas, tile is not None, tile or rows)
    return tiff(tags, blobs)


def main():
    os.makedirs(OUT, exist_ok=True)

    def write(name, data):
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)

    # Tiles far wider than the picture, the picture's data cut short (zero bytes).
    write("tiff_ojpeg_wide_tiles.tif", old_jpeg(64, 52, (2, 2), tile=(4096, 16), data_bytes=8))
    write("tiff_ojpeg_wide_tiles_content.tif", old_jpeg(64, 52, (2, 2), tile=(4096, 16), mcus=4))
    for hv in ((2, 1), (2, 2), (4, 2), (1, 2)):
        name = "%dx%d" % hv
        write("tiff_ojpeg_%s_tiles.tif" % name, old_jpeg(40, 37, hv, tile=(48, 16)))
        write("tiff_ojpeg_%s_strips.tif" % name, old_jpeg(37, 23, hv, rows=16))
        write("tiff_jpeg_%s_big_tiles.tif" % name, new_jpeg(37, 23, hv, tile=(64, 48)))
        write("tiff_jpeg_%s_odd_tiles.tif" % name, new_jpeg(37, 23, hv, tile=(24, 8)))
        write("tiff_jpeg_%s_strips.tif" % name, new_jpeg(37, 23, hv, rows=5))
        write("tiff_ycbcr_%s_odd_tiles.tif" % name, raw_ycbcr(37, 23, hv, tile=(20, 6)))
        write("tiff_ycbcr_%s_strips.tif" % name, raw_ycbcr(37, 23, hv, rows=6))
    write("tiff_jpeg_separate_tiles.tif", new_jpeg(37, 23, (1, 1), tile=(16, 16), planar=2))
    write("tiff_jpeg_separate_strips.tif", new_jpeg(37, 23, (1, 1), rows=7, planar=2))


if __name__ == "__main__":
    main()
