#!/usr/bin/python3
"""Checks downloaded font packages and turns their faces into the TrueType files the app loads.

  font-face.py integrity <file> <sha512-...>     exit 0 when the file matches the integrity value
  font-face.py convert <source> <target> <PostScript name> <family> <style> <weight class>

convert reads a TrueType or WOFF2 file and writes a plain TrueType file. The face must end up
with the given PostScript name, family, style and weight class, because the app looks faces up
by them: when the source's name table says otherwise, those names and the weight class are
rewritten; a face with other than TrueType outlines is refused.

Needs Debian's fontTools and brotli (python3-fonttools, python3-brotli), hence /usr/bin/python3.
"""

import base64
import hashlib
import os
import shutil
import sys

RIBBI = {"Regular", "Bold", "Italic", "Bold Italic"}
WINDOWS = (3, 1, 0x409)


def integrity(path, expected):
    algorithm, _, value = expected.partition("-")
    if algorithm != "sha512":
        sys.exit(f"unsupported integrity algorithm in {expected!r}")
    digest = hashlib.sha512()
    with open(path, "rb") as f:
        for chunk in iter(lambda: f.read(1 << 16), b""):
            digest.update(chunk)
    actual = base64.b64encode(digest.digest()).decode("ascii")
    if actual != value:
        sys.exit(f"{path}: checksum sha512-{actual} is not the pinned {expected}")


def name(font, name_id):
    record = font["name"].getName(name_id, *WINDOWS)
    return record.toUnicode() if record else None


def current_names(font):
    family = name(font, 16) or name(font, 1)
    style = name(font, 17) or name(font, 2)
    return name(font, 6), family, style, font["OS/2"].usWeightClass


def rewrite_names(font, ps_name, family, style, weight):
    # Four-style families (regular, bold and their italics) keep the family in ID 1; every
    # other style gets its own ID 1 family and the shared family in the typographic IDs.
    table = font["name"]
    ribbi = style in RIBBI
    wanted = {
        1: family if ribbi else f"{family} {style}",
        2: style if ribbi else "Regular",
        4: family if style == "Regular" else f"{family} {style}",
        6: ps_name,
        16: family,
        17: style,
    }
    for name_id, value in wanted.items():
        table.removeNames(nameID=name_id)
        table.setName(value, name_id, *WINDOWS)
    font["OS/2"].usWeightClass = weight


def convert(source, target, ps_name, family, style, weight):
    from fontTools.ttLib import TTFont

    font = TTFont(source)
    if "glyf" not in font:
        sys.exit(f"{source}: not a TrueType-outline face")
    wanted = (ps_name, family, style, weight)
    partial = target + ".part"
    if font.flavor is None and current_names(font) == wanted:
        # Already what the app needs: keep the file byte for byte.
        shutil.copyfile(source, partial)
    else:
        font.flavor = None
        if current_names(font) != wanted:
            print(f"{os.path.basename(source)}: names {current_names(font)} become {wanted}")
            rewrite_names(font, ps_name, family, style, weight)
        font.save(partial)
    os.replace(partial, target)


def main(argv):
    if len(argv) == 4 and argv[1] == "integrity":
        integrity(argv[2], argv[3])
    elif len(argv) == 8 and argv[1] == "convert":
        convert(argv[2], argv[3], argv[4], argv[5], argv[6], int(argv[7]))
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
