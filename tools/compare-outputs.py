#!/usr/bin/env python3
"""Compares two folders of output files, as two builds of the program wrote them.

Every file must be byte-identical, except PNG files: theirs may differ in how the image data
is compressed, so for them every chunk but IDAT must be identical and the image data, once
inflated (the filtered rows), too. Prints one line per file that differs; exit status 1 when
any does.

usage: tools/compare-outputs.py OLD_FOLDER NEW_FOLDER
"""
import os
import struct
import sys
import zlib


def png_parts(path):
    """The file's chunks other than IDAT, and its inflated image data."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG file")
    chunks, idat, at = [], [], 8
    while at < len(data):
        if at + 8 > len(data):
            raise ValueError("a chunk is cut short")
        size, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + size]
        crc = data[at + 8 + size:at + 12 + size]
        if len(body) != size or len(crc) != 4:
            raise ValueError("a chunk is cut short")
        if struct.unpack(">I", crc)[0] != zlib.crc32(kind + body):
            raise ValueError("bad CRC in " + kind.decode("latin-1"))
        if kind == b"IDAT":
            idat.append(body)
        else:
            chunks.append((kind, body))
        at += 12 + size
    inflater = zlib.decompressobj()
    rows = inflater.decompress(b"".join(idat)) + inflater.flush()
    if not inflater.eof or inflater.unused_data:
        raise ValueError("the image data is not one complete zlib stream")
    return chunks, rows


def files(folder):
    found = set()
    for root, _, names in os.walk(folder):
        for n in names:
            found.add(os.path.relpath(os.path.join(root, n), folder))
    return found


def main():
    if len(sys.argv) != 3:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    old, new = sys.argv[1], sys.argv[2]
    names_old, names_new = files(old), files(new)
    differ = 0
    for name in sorted(names_old | names_new):
        if name not in names_new or name not in names_old:
            print(f"only in {'old' if name in names_old else 'new'}: {name}")
            differ += 1
            continue
        a, b = os.path.join(old, name), os.path.join(new, name)
        if name.lower().endswith(".png"):
            try:
                pa, pb = png_parts(a), png_parts(b)
            except (ValueError, zlib.error) as e:
                print(f"unreadable PNG {name}: {e}")
                differ += 1
                continue
            if pa[0] != pb[0]:
                print(f"PNG chunks differ: {name}")
                differ += 1
            elif pa[1] != pb[1]:
                print(f"PNG image data differs: {name}")
                differ += 1
            else:
                print(f"same image: {name} ({os.path.getsize(a)} -> {os.path.getsize(b)} bytes, "
                      f"{100.0 * os.path.getsize(b) / os.path.getsize(a):.1f} %)")
        else:
            with open(a, "rb") as fa, open(b, "rb") as fb:
                if fa.read() != fb.read():
                    print(f"bytes differ: {name}")
                    differ += 1
    print(f"{len(names_old | names_new)} files, {differ} differ")
    return 1 if differ else 0


if __name__ == "__main__":
    sys.exit(main())
