#!/usr/bin/python3
"""Writes the login panel's shadow strips as pictures into img/ (run from the source folder).

Each strip is a black gradient from one alpha to another across its thickness, one pixel long:
pixel i of n holds the value at (i + 0.5) / n, as the scene graph's own gradient shading gives it
at that pixel's centre. Shown at its thickness and stretched along the panel's edge, a strip looks
as a gradient-filled rectangle does, and draws in the texture atlas with the other images.
"""
import struct
import zlib

# name: (horizontal, thickness, alpha at the start, alpha at the end)
STRIPS = {
    "login_shadow_bottom.png": (False, 4, 0x25, 0x00),
    "login_shadow_top.png": (False, 2, 0x00, 0x20),
    "login_shadow_left.png": (True, 2, 0x00, 0x20),
    "login_shadow_right.png": (True, 3, 0x25, 0x00),
}


def png(width, height, rows):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    raw = b"".join(b"\0" + bytes(row) for row in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


for name, (horizontal, n, start, end) in STRIPS.items():
    alphas = [round(start + (end - start) * (i + 0.5) / n) for i in range(n)]
    if horizontal:
        data = png(n, 1, [[c for a in alphas for c in (0, 0, 0, a)]])
    else:
        data = png(1, n, [[0, 0, 0, a] for a in alphas])
    with open("img/" + name, "wb") as f:
        f.write(data)
