#!/usr/bin/env python3
# Writes the replay corpus of fuzz/packet_records.cpp next to this script: valid records of
# every kind, each cut at many lengths, and records with hostile sizes. The first byte of an
# input picks the reader: 0 "LFHD", 1 "PMBD", 2 text, 3 "PCTD". (This script is replayed too,
# harmlessly, as one more input.)
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def area(w, h, x0=0.0, y0=0.0, x1=1.0, y1=1.0, mode=0, base=0.0, rng=1.0):
    inv = lambda d: 1.0 / d if d else float('inf')
    return struct.pack('<ii4fi6f', w, h, x0, y0, x1, y1, mode, base, rng,
                       inv(w - 1), inv(h - 1), inv(x1 - x0), inv(y1 - y0))


def lfhd2(w, h, cells=None, count=None):
    cells = cells if cells is not None else [i * 0.125 for i in range(max(w, 0) * max(h, 0))]
    count = count if count is not None else 4 * len(cells)
    return b'LFHD' + bytes([2]) + area(w, h, -1, -1, 2, 3, 2, 10, 5) + struct.pack('<Q', count) + \
        struct.pack('<%df' % len(cells), *cells)


def lfhd_old(version, w, h, xe, ye, cells):
    return b'LFHD' + bytes([version]) + struct.pack('<iiffII', w, h, xe, ye, 0, 4 * len(cells)) + \
        struct.pack('<%df' % len(cells), *cells)


def pmbd(w, h, version=1, cells=None):
    n = max(w, 0) * max(h, 0)
    cells = cells if cells is not None else [0.1 * i for i in range(3 * n)]
    return b'PMBD' + bytes([version]) + struct.pack('<ii', w, h) + struct.pack('<%df' % len(cells), *cells)


def text(s, n=None, version=1):
    n = len(s) if n is None else n
    return bytes([version]) + struct.pack('<Q', n) + s


def pctd(parts, body, version=1):
    return b'PCTD' + bytes([version, parts]) + body


valid = {
    'lfhd_v2_3x2': (0, lfhd2(3, 2)),
    'lfhd_v2_empty': (0, lfhd2(0, 0)),
    'lfhd_v1_4x2': (0, lfhd_old(1, 4, 2, 2.0, 1.0, [float(i) for i in range(8)])),
    'lfhd_v0_3x3': (0, lfhd_old(0, 3, 3, 1.0, 1.0, [float(i) for i in range(9)])),
    'lfhd_v1_mismatch': (0, lfhd_old(1, 3, 2, 1.0, 1.0, [float(i) for i in range(6)])),
    'pmbd_2x2': (1, pmbd(2, 2)),
    'text_abc': (2, text(b'abc')),
    'text_empty': (2, text(b'')),
    'pctd_both': (3, pctd(3, lfhd2(2, 2) + pmbd(2, 1))),
    'pctd_bitmap': (3, pctd(2, pmbd(1, 1))),
    'pctd_none': (3, pctd(0, b'')),
}

hostile = {
    'lfhd_negative': (0, lfhd2(-3, 5, cells=[])),
    'lfhd_huge': (0, lfhd2(0x7FFFFFFF, 0x7FFFFFFF, cells=[1.0])),
    'lfhd_product_wraps': (0, lfhd2(0x10000, 0x10000, cells=[1.0, 2.0])),
    'lfhd_count_lies': (0, lfhd2(1, 1, cells=[1.0], count=2 ** 64 - 1)),
    'lfhd_old_huge': (0, lfhd_old(1, 1 << 30, 1 << 30, 1.0, 1.0, [])),
    'lfhd_old_nan_extent': (0, lfhd_old(1, 4, 4, float('nan'), float('nan'), [0.0] * 16)),
    'lfhd_old_zero_extent': (0, lfhd_old(0, 2, 2, 0.0, 0.0, [0.0] * 4)),
    'lfhd_old_negative': (0, lfhd_old(1, -1, 4, 1.0, 1.0, [])),
    'lfhd_wrong_tag': (0, b'DHFL' + bytes(60)),
    'pmbd_version2': (1, pmbd(1, 1, version=2)),
    'pmbd_negative': (1, pmbd(-1, 5, cells=[])),
    'pmbd_huge': (1, pmbd(0x7FFFFFFF, 0x7FFFFFFF, cells=[0.0])),
    'text_wraps': (2, text(b'abc', n=2 ** 64 - 1)),
    'text_huge': (2, text(b'abc', n=2 ** 62)),
    'text_version0': (2, text(b'abc', version=0)),
    'pctd_version0': (3, pctd(1, lfhd2(1, 1), version=0)),
    'pctd_bad_parts': (3, pctd(0xFF, lfhd2(1, 1))),
    'pctd_bad_part': (3, pctd(3, lfhd2(-1, -1, cells=[]) + pmbd(1, 1))),
    'pctd_nested_huge': (3, pctd(2, pmbd(0x40000000, 4, cells=[]))),
}


def write(name, kind, body):
    with open(os.path.join(HERE, name), 'wb') as f:
        f.write(bytes([kind]) + body)


for name, (kind, body) in {**valid, **hostile}.items():
    write(name, kind, body)
# Every valid record cut short: at each length up to 80 bytes, then every 16th.
for name, (kind, body) in valid.items():
    for cut in sorted(set(list(range(0, min(len(body), 80))) + list(range(80, len(body), 16)))):
        write('%s_cut%03d' % (name, cut), kind, body[:cut])
