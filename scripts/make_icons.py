#!/usr/bin/env python3
"""Makes the application icons in icons/ from icons/brelko-logo-1024.png.

  make_icons.py          writes brelko-logo-512.icns (every size macOS shows, 16 to 1024 px)
                         and brelko-logo-256.ico from the 1024 px picture
  make_icons.py --draw   first draws that picture anew: a blue rounded square with a white ring
  make_icons.py --check  fails unless the committed .icns carries every size, each a PNG of
                         the size its type names

Plain Python (zlib and struct): the smaller sizes are averages of square blocks of the 1024 px
picture, weighted by opacity so that transparent corners do not darken the edges.
"""
import pathlib
import struct
import sys
import zlib

ICONS = pathlib.Path(__file__).resolve().parent.parent / "icons"
SOURCE = ICONS / "brelko-logo-1024.png"
ICNS = ICONS / "brelko-logo-512.icns"

# Each .icns element type and the pixel size of its picture (@2x types hold twice the points).
ICNS_TYPES = {
    "ic04": 16, "icp4": 16,
    "ic05": 32, "icp5": 32, "ic11": 32,
    "icp6": 64, "ic12": 64,
    "ic07": 128,
    "ic08": 256, "ic13": 256,
    "ic09": 512, "ic14": 512,
    "ic10": 1024,
}


def pixel(x, y, size):
    # Coordinates in units of the icon's size, centre at 0.5.
    u, v = (x + 0.5) / size, (y + 0.5) / size
    corner = 0.18
    dx = max(abs(u - 0.5) - (0.5 - corner), 0.0)
    dy = max(abs(v - 0.5) - (0.5 - corner), 0.0)
    if dx * dx + dy * dy > corner * corner:
        return (0, 0, 0, 0)
    r = ((u - 0.5) ** 2 + (v - 0.5) ** 2) ** 0.5
    if 0.22 <= r <= 0.32:
        return (255, 255, 255, 255)
    return (45, 108, 223, 255)


def drawn(size):
    return [[pixel(x, y, size) for x in range(size)] for y in range(size)]


def png(rows):
    size = len(rows)
    raw = b"".join(b"\x00" + b"".join(struct.pack("4B", *p) for p in row) for row in rows)

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def png_chunks(data):
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG")
    at = 8
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        yield kind, data[at + 8:at + 8 + length]
        at += 12 + length


def png_size(data):
    for kind, body in png_chunks(data):
        if kind == b"IHDR":
            return struct.unpack(">II", body[:8])
    raise ValueError("a PNG without IHDR")


def read_png(path):
    """The rows of RGBA pixels of an 8-bit RGBA, non-interlaced PNG."""
    data = path.read_bytes()
    header, compressed = None, b""
    for kind, body in png_chunks(data):
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            compressed += body
    width, height, depth, colour, _, _, interlace = header
    if (depth, colour, interlace) != (8, 6, 0):
        sys.exit(f"{path}: only 8-bit RGBA PNGs without interlacing are read")
    raw = zlib.decompress(compressed)
    stride = width * 4
    rows, previous, at = [], bytearray(stride), 0
    for _ in range(height):
        kind, line = raw[at], bytearray(raw[at + 1:at + 1 + stride])
        at += 1 + stride
        for i in range(stride):
            left = line[i - 4] if i >= 4 else 0
            up = previous[i]
            up_left = previous[i - 4] if i >= 4 else 0
            if kind == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - up_left
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - up_left)
                nearest = left if pa <= pb and pa <= pc else up if pb <= pc else up_left
                line[i] = (line[i] + nearest) & 0xFF
        rows.append([tuple(line[x:x + 4]) for x in range(0, stride, 4)])
        previous = line
    if width != height:
        sys.exit(f"{path}: the picture is not square")
    return rows


def halved(rows):
    """Each 2x2 block as one pixel: colour weighted by opacity, opacity averaged."""
    out = []
    for y in range(0, len(rows), 2):
        top, bottom = rows[y], rows[y + 1]
        line = []
        for x in range(0, len(top), 2):
            block = (top[x], top[x + 1], bottom[x], bottom[x + 1])
            alpha = sum(p[3] for p in block)
            if alpha == 0:
                line.append((0, 0, 0, 0))
                continue
            line.append(tuple((sum(p[c] * p[3] for p in block) + alpha // 2) // alpha
                              for c in range(3)) + ((alpha + 2) // 4,))
        out.append(line)
    return out


def pictures(rows):
    """PNGs of the picture at every size from its own down to 16 px, by size."""
    by_size = {}
    while len(rows) >= 16:
        by_size[len(rows)] = png(rows)
        rows = halved(rows)
    return by_size


def ico(image, size):
    # One PNG-compressed entry; a size of 256 is written as 0.
    entry = struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(image), 6 + 16)
    return struct.pack("<HHH", 0, 1, 1) + entry + image


def icns(by_size):
    elements = b"".join(kind.encode() + struct.pack(">I", 8 + len(by_size[size])) + by_size[size]
                        for kind, size in ICNS_TYPES.items())
    return b"icns" + struct.pack(">I", 8 + len(elements)) + elements


def icns_problems(data):
    if data[:4] != b"icns" or struct.unpack(">I", data[4:8])[0] != len(data):
        return ["not an .icns file, or its length is wrong"]
    found, at = {}, 8
    while at + 8 <= len(data):
        kind, length = data[at:at + 4].decode("latin-1"), struct.unpack(">I", data[at + 4:at + 8])[0]
        if length < 8 or at + length > len(data):
            return [f"element {kind} runs past the end"]
        found[kind] = data[at + 8:at + length]
        at += length
    problems = []
    for kind, size in ICNS_TYPES.items():
        if kind not in found:
            problems.append(f"no {kind} ({size} px) element")
            continue
        try:
            got = png_size(found[kind])
        except (ValueError, struct.error) as error:
            problems.append(f"{kind}: {error}")
            continue
        if got != (size, size):
            problems.append(f"{kind} holds {got[0]}x{got[1]}, not {size}x{size}")
    return problems


def main():
    if sys.argv[1:] == ["--check"]:
        problems = icns_problems(ICNS.read_bytes())
        for problem in problems:
            print(f"{ICNS}: {problem}", file=sys.stderr)
        sys.exit(1 if problems else 0)
    if sys.argv[1:] == ["--draw"]:
        SOURCE.write_bytes(png(drawn(1024)))
    elif sys.argv[1:]:
        sys.exit(__doc__)
    rows = read_png(SOURCE)
    if len(rows) != 1024:
        sys.exit(f"{SOURCE}: {len(rows)} px wide, not 1024")
    by_size = pictures(rows)
    ICNS.write_bytes(icns(by_size))
    (ICONS / "brelko-logo-256.ico").write_bytes(ico(by_size[256], 256))


if __name__ == "__main__":
    main()
