#!/usr/bin/python3
"""Cuts the interface font out of Noto Sans CJK SC: only the characters the interface
shows, renamed so that it never stands in for the system's full font. A few hundred
glyphs take a fraction of the memory that touching pages all over the 19 MB collection
does; text outside the cut falls back to the system's fonts. The copyright and licence
records of the source stay in the font, as its licence (OFL 1.1) asks.

  make-interface-font.py chars OUTPUT.txt [TEXT_FILE...]
      printable ASCII plus every other character of the text files; OUTPUT.txt is
      rewritten only when that set changes, so the font is cut again only then
  make-interface-font.py cut SOURCE.ttc FAMILY STYLE CHARS.txt OUTPUT.otf
  make-interface-font.py subset SOURCE.otf CHARS.txt OUTPUT.otf
      the characters of one face, which keeps its names: a face bundled where the
      system lacks it (the band's Inter on Windows)

Needs fontTools (Debian: python3-fonttools).
"""
import os
import sys

from fontTools import subset
from fontTools.ttLib import TTCollection, TTFont

SOURCE_FAMILY = "Noto Sans CJK SC"


def write_characters(output, paths):
    chars = {chr(c) for c in range(0x20, 0x7F)}
    for path in paths:
        with open(path, encoding="utf-8") as f:
            chars.update(c for c in f.read() if ord(c) > 0x7F and c.isprintable())
    text = "".join(sorted(chars))
    if os.path.exists(output):
        with open(output, encoding="utf-8") as f:
            if f.read() == text:
                return
    with open(output, "w", encoding="utf-8") as f:
        f.write(text)


def cut(source, family, style, chars_path, output):
    faces = [f for f in TTCollection(source).fonts if f["name"].getDebugName(1) == SOURCE_FAMILY]
    if not faces:
        sys.exit(f"{source}: no face of {SOURCE_FAMILY}")
    font = faces[0]
    with open(chars_path, encoding="utf-8") as f:
        text = f.read()

    options = subset.Options()
    options.name_IDs = [0, 1, 2, 3, 4, 5, 6, 13, 14]  # copyright, names, version, licence
    options.name_languages = [0x409]
    subsetter = subset.Subsetter(options)
    subsetter.populate(text=text)
    subsetter.subset(font)

    postscript = (family + "-" + style).replace(" ", "")
    names = font["name"]
    for record in list(names.names):
        if record.nameID in (16, 17):
            names.removeNames(nameID=record.nameID)
    for name_id, value in ((1, family), (2, style), (3, postscript), (4, f"{family} {style}"),
                           (6, postscript)):
        names.setName(value, name_id, 3, 1, 0x409)
    if "CFF " in font:
        cff = font["CFF "].cff
        cff.fontNames = [postscript]
        top = cff.topDictIndex[0]
        if hasattr(top, "FullName"):
            top.FullName = f"{family} {style}"
        if hasattr(top, "FamilyName"):
            top.FamilyName = family
    font.save(output)


def subset_face(source, chars_path, output):
    font = TTFont(source)
    with open(chars_path, encoding="utf-8") as f:
        text = f.read()
    options = subset.Options()
    options.name_IDs = ["*"]
    options.name_languages = ["*"]
    options.name_legacy = True
    subsetter = subset.Subsetter(options)
    subsetter.populate(text=text)
    subsetter.subset(font)
    font.save(output)


def main():
    if len(sys.argv) >= 3 and sys.argv[1] == "chars":
        write_characters(sys.argv[2], sys.argv[3:])
    elif len(sys.argv) == 7 and sys.argv[1] == "cut":
        cut(*sys.argv[2:])
    elif len(sys.argv) == 5 and sys.argv[1] == "subset":
        subset_face(*sys.argv[2:])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
