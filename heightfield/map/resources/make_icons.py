#!/usr/bin/env python3
"""Writes the 14 x 14 link markers of the map (photo and audio/video links)."""
import struct
import zlib
from pathlib import Path

SIZE = 14
CLEAR = (0, 0, 0, 0)


def png(path, pixels):
    raw = b"".join(b"\0" + b"".join(bytes(p) for p in row) for row in pixels)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)
    path.write_bytes(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
                     chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def canvas():
    return [[CLEAR] * SIZE for _ in range(SIZE)]


def photo():
    # A camera: dark body with a white frame, a lens and a viewfinder bump.
    px = canvas()
    body, edge, lens, glint = (40, 40, 48, 255), (255, 255, 255, 255), (70, 130, 200, 255), (220, 235, 255, 255)
    for y in range(3, 12):
        for x in range(1, 13):
            px[y][x] = edge if y in (3, 11) or x in (1, 12) else body
    for x in range(4, 8):
        px[2][x] = edge
        px[1][x] = edge
    for y in range(4, 11):
        for x in range(2, 12):
            if (x - 6.5) ** 2 + (y - 7) ** 2 <= 6.5:
                px[y][x] = lens
    px[5][5] = glint
    px[6][5] = glint
    return px


def media():
    # A loudspeaker with two sound waves.
    px = canvas()
    body, wave = (200, 40, 40, 255), (255, 255, 255, 255)
    outline = (0, 0, 0, 255)
    for y in range(5, 9):
        for x in range(1, 4):
            px[y][x] = body
    for x in range(4, 8):
        half = x - 2
        for y in range(7 - half, 7 + half):
            if 0 <= y < SIZE:
                px[y][x] = body
    for y in range(SIZE):
        for x in range(SIZE):
            r2 = (x - 7) ** 2 + (y - 6.5) ** 2
            if x > 8 and (9 <= r2 <= 12 or 20 <= r2 <= 25):
                px[y][x] = wave if x % 2 == 0 else outline
    return px


here = Path(__file__).resolve().parent
png(here / "photolink.png", photo())
png(here / "medialink.png", media())
