#!/usr/bin/python3
"""Makes the three built-in faces of "ZVN Sans" from Debian's Noto Sans.

Run once by hand when the glyph set must grow (the output is committed; the build never runs it):

    /usr/bin/python3 tools/fonts/make_zvn_sans.py REGULAR.ttf MEDIUM.ttf BOLD.ttf src/brand/fonts

REGULAR and BOLD come from fonts-noto-core, MEDIUM from fonts-noto-extra (the same Noto Sans
release, SIL Open Font License 1.1). Each face keeps only the characters the interface can show:
the ranges the GUI layer builds its fonts with, plus every character of the translation tables.
Hinting and the OpenType layout tables are dropped (the renderer uses neither), and the family is
renamed "ZVN Sans", as the licence asks of a modified version.
"""
import pathlib
import sys

from fontTools import subset
from fontTools.ttLib import TTFont

ROOT = pathlib.Path(__file__).resolve().parents[2]

# The same ranges as gx::glyphRanges (src/gx/fonts.cpp).
RANGES = [
    (0x0020, 0x007E), (0x00A0, 0x00FF), (0x0100, 0x017F), (0x0400, 0x045F), (0x2010, 0x203A),
    (0x20AC, 0x20AC), (0x2190, 0x2193), (0x2212, 0x2212), (0x25B2, 0x25B2), (0x25B8, 0x25B8),
    (0x25BC, 0x25BC), (0x25BE, 0x25BE), (0x25CF, 0x25CF), (0xFFFD, 0xFFFD),
]


def wanted_codepoints():
    points = set()
    for lo, hi in RANGES:
        points.update(range(lo, hi + 1))
    for source in sorted((ROOT / "src" / "uitext").glob("*.cpp")):
        points.update(ord(c) for c in source.read_text(encoding="utf-8") if ord(c) >= 0x20)
    return sorted(points)


def rename(font, weight_name, weight_class):
    names = {
        1: "ZVN Sans" if weight_name in ("Regular", "Bold") else "ZVN Sans " + weight_name,
        2: weight_name if weight_name in ("Regular", "Bold") else "Regular",
        3: "ZVN Sans " + weight_name,
        4: "ZVN Sans " + weight_name,
        6: "ZVNSans-" + weight_name,
        16: "ZVN Sans",
        17: weight_name,
    }
    table = font["name"]
    for record in list(table.names):
        if record.nameID in names or record.nameID in (7, 8, 9, 11, 12):
            table.removeNames(nameID=record.nameID)
    for name_id, text in names.items():
        table.setName(text, name_id, 3, 1, 0x409)
        table.setName(text, name_id, 1, 0, 0)
    table.setName("Derived from Noto Sans (Copyright 2015 Google LLC) by subsetting and renaming.", 10, 3, 1, 0x409)
    font["OS/2"].usWeightClass = weight_class


def main():
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    regular, medium, bold, out = sys.argv[1:]
    out = pathlib.Path(out)
    points = wanted_codepoints()
    options = subset.Options()
    options.hinting = False
    options.layout_features = []
    options.name_IDs = ["*"]
    options.name_languages = ["*"]
    options.notdef_outline = True
    options.drop_tables += ["DSIG", "GDEF", "GPOS", "GSUB", "gasp"]
    for path, weight_name, weight_class in ((regular, "Regular", 400), (medium, "Medium", 500), (bold, "Bold", 700)):
        font = TTFont(path)
        subsetter = subset.Subsetter(options)
        subsetter.populate(unicodes=points)
        subsetter.subset(font)
        rename(font, weight_name, weight_class)
        target = out / ("ZVNSans-" + weight_name + ".ttf")
        font.save(str(target))
        print(target, target.stat().st_size, "bytes,", len(font.getGlyphOrder()), "glyphs")


if __name__ == "__main__":
    main()
