#!/usr/bin/env python3
"""Test equipment for the PNG picture: fixtures made by ImageMagick, damaged files made by hand, and a
small reference decoder that reads back what the codec writes.

  png_tool.py fixtures DIR   PNG files of every kind (and their pixels as ImageMagick reads them,
                             16-bit RGBA in DIR/<name>.rgba); DIR/manifest.txt lists
                             "name width height depth colortype interlace" a line, each checked
                             against the file's own IHDR
  png_tool.py bad DIR        damaged files; DIR/bad.txt lists their names
  png_tool.py decode FILE... one JSON line a file: header, IDAT sizes, filter type of every row,
                             whether every 16-bit low byte is 0, and the pixels as 8-bit RGBA hex
                             (high bytes of 16-bit samples; palette entries looked up, no tRNS)
"""
import json
import os
import struct
import subprocess
import sys
import zlib

CONVERT = '/usr/bin/convert'  # ImageMagick itself, not a wrapper that may stand earlier on PATH
SIG = b'\x89PNG\r\n\x1a\n'


def chunk(name, data):
    return struct.pack('>I', len(data)) + name + data + struct.pack('>I', zlib.crc32(name + data) & 0xFFFFFFFF)


def chunks(data):
    pos = 8
    while pos + 8 <= len(data):
        length, name = struct.unpack('>I4s', data[pos:pos + 8])
        yield name, data[pos + 8:pos + 8 + length]
        pos += 12 + length


def insert_chunks(path, extra):
    # gAMA and pHYs right after IHDR (they must precede PLTE), the rest just before the first IDAT.
    data = open(path, 'rb').read()
    early = extra[4:8] in (b'gAMA', b'pHYs')
    i = 8 + 25 if early else data.index(b'IDAT') - 4
    open(path, 'wb').write(data[:i] + extra + data[i:])


def convert(*args):
    subprocess.run([CONVERT, *args], check=True, stderr=subprocess.PIPE)


KINDS = [  # name, colour type, depth, ImageMagick options
    ('g1', 0, 1, ['-colorspace', 'Gray']), ('g2', 0, 2, ['-colorspace', 'Gray']),
    ('g4', 0, 4, ['-colorspace', 'Gray']), ('g8', 0, 8, ['-colorspace', 'Gray']),
    ('g16', 0, 16, ['-colorspace', 'Gray']),
    ('p1', 3, 1, ['-colors', '2']), ('p2', 3, 2, ['-colors', '4']), ('p4', 3, 4, ['-colors', '16']),
    ('p8', 3, 8, ['-colors', '200']),
    ('rgb8', 2, 8, []), ('rgb16', 2, 16, []),
    ('ga8', 4, 8, ['-colorspace', 'Gray', '-alpha', 'set', '-channel', 'A', '-fx', '(i+j)/(w+h)', '+channel']),
    ('ga16', 4, 16, ['-colorspace', 'Gray', '-alpha', 'set', '-channel', 'A', '-fx', '(i+j)/(w+h)', '+channel']),
    ('rgba8', 6, 8, ['-alpha', 'set', '-channel', 'A', '-fx', 'j/h', '+channel']),
    ('rgba16', 6, 16, ['-alpha', 'set', '-channel', 'A', '-fx', 'j/h', '+channel']),
]
SIZES = [(1, 1), (7, 5), (33, 17)]


def make_fixtures(out):
    os.makedirs(out, exist_ok=True)
    src = os.path.join(out, 'source.png')
    convert('-size', '33x17', '-seed', '5', 'plasma:red-blue', '-strip', src)
    lines = []
    for name, ctype, depth, opts in KINDS:
        for w, h in SIZES:
            for interlace in (0, 1):
                fname = '%s-%dx%d%s.png' % (name, w, h, '-i' if interlace else '')
                path = os.path.join(out, fname)
                convert(src, '-resize', '%dx%d!' % (w, h), *opts, '-depth', str(depth), '-strip',
                        '-interlace', 'PNG' if interlace else 'None',
                        '-define', 'png:color-type=%d' % ctype, '-define', 'png:bit-depth=%d' % depth, path)
                lines.append((fname, w, h, depth, ctype, interlace))
    # Ancillary chunks: gamma, a key colour, physical size and texts, on a few kinds.
    extra = [
        ('rgb8-gama.png', 'rgb8-33x17.png', chunk(b'gAMA', struct.pack('>I', 45455))),
        ('p8-gama.png', 'p8-33x17.png', chunk(b'gAMA', struct.pack('>I', 100000 * 2))),
        ('rgb8-trns.png', 'rgb8-7x5.png', chunk(b'tRNS', struct.pack('>HHH', 10, 20, 30))),
        ('p4-trns.png', 'p4-33x17.png', chunk(b'tRNS', bytes([0, 128, 255]))),
        ('g8-phys-text.png', 'g8-33x17.png', chunk(b'pHYs', struct.pack('>IIB', 3780, 3780, 1))
         + chunk(b'tEXt', b'Title\0Kiln') + chunk(b'zTXt', b'Comment\0\0' + zlib.compress(b'dried at 60 C'))
         + chunk(b'sBIT', b'\x05')),
    ]
    bases = {}
    for fname, base, chunk_bytes in extra:
        bases[fname] = base
        data = open(os.path.join(out, base), 'rb').read()
        open(os.path.join(out, fname), 'wb').write(data)
        insert_chunks(os.path.join(out, fname), chunk_bytes)
        b = next(l for l in lines if l[0] == base)
        lines.append((fname,) + b[1:])
    for fname, w, h, depth, ctype, interlace in lines:
        data = open(os.path.join(out, fname), 'rb').read()
        got = struct.unpack('>IIBBBBB', data[16:29])
        want = (w, h, depth, ctype, 0, 0, interlace)
        if got != want:
            sys.exit('%s: IHDR %r, wanted %r' % (fname, got, want))
        # ImageMagick applies a file's gamma its own way: the samples are those of the file without it.
        convert(os.path.join(out, bases.get(fname, fname)), '-depth', '16', '-endian', 'MSB',
                'rgba:' + os.path.join(out, fname[:-4] + '.rgba'))
    subprocess.run(['pngcheck', '-q'] + [os.path.join(out, l[0]) for l in lines], check=True)
    with open(os.path.join(out, 'manifest.txt'), 'w') as f:
        for l in lines:
            f.write('%s %d %d %d %d %d\n' % l)


def png(chunk_list):
    return SIG + b''.join(chunk(n, d) for n, d in chunk_list)


def ihdr(w, h, depth=8, ctype=2, comp=0, filt=0, inter=0):
    return (b'IHDR', struct.pack('>IIBBBBB', w, h, depth, ctype, comp, filt, inter))


def idat_rows(w, h, bpp=3, filt=0):
    return zlib.compress(b''.join(bytes([filt]) + bytes((x * 7 + y) & 0xFF for x in range(w * bpp)) for y in range(h)))


def flip(data, at):
    return data[:at] + bytes([data[at] ^ 0xFF]) + data[at + 1:]


def make_bad(out):
    os.makedirs(out, exist_ok=True)
    good_idat = (b'IDAT', idat_rows(4, 3))
    iend = (b'IEND', b'')
    data = idat_rows(4, 3)
    half = len(data) // 2
    second_bad = (png([ihdr(4, 3), (b'IDAT', data[:half])]) + chunk(b'IDAT', data[half:])[:-4] + b'\0\0\0\0'
                  + chunk(b'IEND', b''))
    bomb = zlib.compress(b'\0' * (20 * 1024 * 1024), 9)
    short_rows = zlib.compress(b''.join(bytes([0]) + bytes(12) for _ in range(2)))  # 2 of 3 rows
    files = {
        'not-ihdr-first': png([(b'gAMA', struct.pack('>I', 45455)), ihdr(4, 3), good_idat, iend]),
        'signature-only': SIG,
        'no-idat': png([ihdr(4, 3), iend]),
        'unknown-critical': png([ihdr(4, 3), (b'XyZw', b'abc'), good_idat, iend]),
        'crc-error': flip(png([ihdr(4, 3), good_idat, iend]), -16),  # the IDAT chunk's CRC
        'crc-second-idat': second_bad,
        'short-ihdr': SIG + chunk(b'IHDR', struct.pack('>II', 4, 3)) + chunk(*good_idat) + chunk(*iend),
        'width-70000': png([ihdr(70000, 3), good_idat, iend]),
        'compression-1': png([ihdr(4, 3, comp=1), good_idat, iend]),
        'interlace-2': png([ihdr(4, 3, inter=2), good_idat, iend]),
        'plte-7': png([ihdr(4, 3, 8, 3), (b'PLTE', bytes(7)), good_idat, iend]),
        'trns-257': png([ihdr(4, 3, 8, 3), (b'PLTE', bytes(768)), (b'tRNS', bytes(257)), good_idat, iend]),
        'palette-no-plte': png([ihdr(4, 3, 8, 3), (b'IDAT', idat_rows(4, 3, 1)), iend]),
        'width-0': png([ihdr(0, 3), good_idat, iend]),
        'gray-alpha-2bit': png([ihdr(4, 3, 2, 4), good_idat, iend]),
        'length-beyond-end': SIG + chunk(b'IHDR', struct.pack('>IIBBBBB', 4, 3, 8, 2, 0, 0, 0))
        + struct.pack('>I', 0x7FFFFF00) + b'IDAT' + data,
        'data-ends-early': png([ihdr(4, 3), (b'IDAT', short_rows), iend]),
        'ztxt-bomb': png([ihdr(4, 3), (b'zTXt', b'Bomb\0\0' + bomb), good_idat, iend]),
        'filter-7': png([ihdr(4, 3), (b'IDAT', idat_rows(4, 3, 3, 7)), iend]),
    }
    for name, data in files.items():
        open(os.path.join(out, name + '.png'), 'wb').write(data)
    with open(os.path.join(out, 'bad.txt'), 'w') as f:
        f.write('\n'.join(files) + '\n')


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    return a if pa <= pb and pa <= pc else b if pb <= pc else c


def unfilter(rows_data, rowsize, step, count):
    out, prev, pos, types = [], bytes(rowsize), 0, []
    for _ in range(count):
        ft = rows_data[pos]
        row = bytearray(rows_data[pos + 1:pos + 1 + rowsize])
        pos += 1 + rowsize
        types.append(ft)
        for i in range(rowsize):
            left = row[i - step] if i >= step else 0
            up = prev[i]
            upleft = prev[i - step] if i >= step else 0
            if ft == 1:
                row[i] = (row[i] + left) & 0xFF
            elif ft == 2:
                row[i] = (row[i] + up) & 0xFF
            elif ft == 3:
                row[i] = (row[i] + (left + up) // 2) & 0xFF
            elif ft == 4:
                row[i] = (row[i] + paeth(left, up, upleft)) & 0xFF
        out.append(bytes(row))
        prev = bytes(row)
    return out, pos, types


def decode(path):
    data = open(path, 'rb').read()
    assert data[:8] == SIG
    head, idat, plte, idat_sizes, texts = None, b'', None, [], {}
    for name, body in chunks(data):
        if name == b'IHDR':
            head = struct.unpack('>IIBBBBB', body)
        elif name == b'IDAT':
            idat += body
            idat_sizes.append(len(body))
        elif name == b'PLTE':
            plte = body
        elif name == b'tEXt':
            k, _, t = body.partition(b'\0')
            texts[k.decode('latin-1')] = t.decode('latin-1')
        elif name == b'zTXt':
            k, _, rest = body.partition(b'\0')
            texts[k.decode('latin-1')] = zlib.decompress(rest[1:]).decode('latin-1')
    w, h, depth, ctype, _, _, inter = head
    raw = zlib.decompress(idat)
    channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[ctype]
    bits = depth * channels
    step = max(1, bits // 8)
    passes = [(0, 0, 8, 8), (0, 4, 8, 8), (4, 0, 8, 4), (0, 2, 4, 4), (2, 0, 4, 2), (0, 1, 2, 2), (1, 0, 2, 1)] \
        if inter else [(0, 0, 1, 1)]
    pixels = [[None] * w for _ in range(h)]
    low_zero, types, pos = True, [], 0
    for rs, cs, ri, ci in passes:
        pw = (w - cs + ci - 1) // ci
        ph = (h - rs + ri - 1) // ri
        if pw <= 0 or ph <= 0:
            continue
        rowsize = (pw * bits + 7) // 8
        rows, used, t = unfilter(raw[pos:], rowsize, step, ph)
        pos += used
        types += t
        for k, row in enumerate(rows):
            y = rs + k * ri
            for n in range(pw):
                x = cs + n * ci
                if depth < 8:
                    v = (row[n * depth // 8] >> (8 - depth - (n * depth) % 8)) & ((1 << depth) - 1)
                    samples = [v]
                else:
                    size = depth // 8
                    s = row[n * channels * size:(n + 1) * channels * size]
                    if size == 2 and any(s[i + 1] for i in range(0, len(s), 2)):
                        low_zero = False
                    samples = [s[i] for i in range(0, len(s), size)]
                if ctype == 3:
                    r, g, b = plte[3 * samples[0]:3 * samples[0] + 3]
                    px = (r, g, b, 255)
                elif ctype == 0:
                    v = samples[0] * 255 // ((1 << depth) - 1) if depth < 8 else samples[0]
                    px = (v, v, v, 255)
                elif ctype == 4:
                    px = (samples[0], samples[0], samples[0], samples[1])
                elif ctype == 2:
                    px = tuple(samples) + (255,)
                else:
                    px = tuple(samples)
                pixels[y][x] = px
    return {'file': os.path.basename(path), 'width': w, 'height': h, 'depth': depth, 'colortype': ctype,
            'interlace': inter, 'idat': idat_sizes, 'texts': texts,
            'chunks': [n.decode('latin-1') for n, _ in chunks(data)], 'filters': types, 'lowzero': low_zero,
            'pixels': ''.join('%02x%02x%02x%02x' % p for row in pixels for p in row)}


if __name__ == '__main__':
    cmd, args = sys.argv[1], sys.argv[2:]
    if cmd == 'fixtures':
        make_fixtures(args[0])
    elif cmd == 'bad':
        make_bad(args[0])
    elif cmd == 'decode':
        for p in args:
            print(json.dumps(decode(p)))
    else:
        sys.exit(__doc__)
