#!/usr/bin/env python3
"""Makes the four VantaHint text faces from Debian's Open Sans (Apache License 2.0).

The faces are renamed so that the application's family name "VantaHint" is the only
family in them; the outlines are unchanged.
"""
import os
import sys
from fontTools.ttLib import TTFont

SOURCE = "/usr/share/fonts/truetype/open-sans"
FACES = [
    ("OpenSans-Regular.ttf", "VANTAHINT.TTF", "Regular"),
    ("OpenSans-Bold.ttf", "VANTAHINT-BOLD.TTF", "Bold"),
    ("OpenSans-BoldItalic.ttf", "VANTAHINT-BOLDITALIC.TTF", "Bold Italic"),
    ("OpenSans-Italic.ttf", "VANTAHINT-ITALIC.TTF", "Italic"),
]
FAMILY = "VantaHint"


def rename(src, dst, style):
    font = TTFont(src)
    names = font["name"]
    full = FAMILY if style == "Regular" else f"{FAMILY} {style}"
    postscript = f"{FAMILY}-{style.replace(' ', '')}"
    values = {1: FAMILY, 2: style, 3: f"Brisa:{postscript}", 4: full, 6: postscript,
              16: FAMILY, 17: style}
    for record in list(names.names):
        if record.nameID in (16, 17, 18, 21, 22):
            names.removeNames(nameID=record.nameID)
    for name_id, value in values.items():
        names.setName(value, name_id, 3, 1, 0x409)
        names.setName(value, name_id, 1, 0, 0)
    font.save(dst)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for src, dst, style in FACES:
        rename(os.path.join(SOURCE, src), os.path.join(out, dst), style)


if __name__ == "__main__":
    main()
