#!/usr/bin/env python3
"""Draws the application icons into icons/: a blue rounded square with a white ring."""
import pathlib
import struct
import zlib

ICONS = pathlib.Path(__file__).resolve().parent.parent / "icons"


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


def png(size):
    rows = b"".join(
        b"\x00" + b"".join(struct.pack("4B", *pixel(x, y, size)) for x in range(size))
        for y in range(size))

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


def ico(image, size):
    # One PNG-compressed entry; a size of 256 is written as 0.
    entry = struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(image), 6 + 16)
    return struct.pack("<HHH", 0, 1, 1) + entry + image


def icns(image):
    # "ic09" holds a 512x512 PNG.
    element = b"ic09" + struct.pack(">I", 8 + len(image)) + image
    return b"icns" + struct.pack(">I", 8 + len(element)) + element


def main():
    ICONS.mkdir(exist_ok=True)
    (ICONS / "brelko-logo-256.ico").write_bytes(ico(png(256), 256))
    (ICONS / "brelko-logo-512.icns").write_bytes(icns(png(512)))
    (ICONS / "brelko-logo-1024.png").write_bytes(png(1024))


if __name__ == "__main__":
    main()
