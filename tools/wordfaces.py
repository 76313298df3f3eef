#!/usr/bin/python3
"""The faces the Word file embeds, made at build time from the pages' woff2.

Usage: wordfaces.py OUT_DIR SPEC...
Each SPEC is NAME=FAMILY|STYLE|SUBSET.woff2[|SUBSET.woff2...]: the subsets
of one weight (Hebrew then Latin, or an Arabic face's arabic one alone) are
merged into one TrueType file OUT_DIR/NAME.ttf, named as the regular (STYLE
"Regular") or the bold ("Bold") member of FAMILY. Word
and LibreOffice find an embedded face by its family and these two styles,
so a weight the pages draw at 800 is the bold member of a family of its
own ("Heebo ExtraBold"), and its weight class says what its slot is.

Needs fontTools with brotli (Debian: python3-fonttools, python3-brotli);
reads nothing from the network. The same inputs give the same bytes.
"""

import os
import sys

from fontTools.merge import Merger
from fontTools.ttLib import TTFont


def merged(subsets):
    # The first subset wins where two map a character (the Hebrew file's
    # space, hyphen and no-break space over the Latin one's), as the pages'
    # rules ask.
    font = TTFont(subsets[0]) if len(subsets) == 1 else Merger().merge(subsets)
    font.flavor = None
    return font


def rename(font, family, style):
    bold = style == "Bold"
    full = family if not bold else family + " Bold"
    postscript = "".join(ch for ch in family if ch.isalnum()) + "-" + style
    names = font["name"]
    keep = [r for r in names.names if r.nameID not in (1, 2, 3, 4, 6, 16, 17, 21, 22)]
    names.names = keep
    for nid, value in ((1, family), (2, style), (3, full), (4, full), (6, postscript)):
        names.setName(value, nid, 3, 1, 0x409)
        names.setName(value, nid, 1, 0, 0)
    os2 = font["OS/2"]
    os2.usWeightClass = 700 if bold else 400
    # fsSelection: bit 0 italic, bit 5 bold, bit 6 regular; bit 8 (use
    # typographic metrics) and the rest are kept.
    os2.fsSelection = (os2.fsSelection & ~0b1100001) | (0b100000 if bold else 0b1000000)
    os2.fsType = 0  # installable embedding, as the OFL allows
    head = font["head"]
    head.macStyle = (head.macStyle & ~0b11) | (1 if bold else 0)
    # The source's dates, not the build's, so that a rebuild gives the same file.
    font.recalcTimestamp = False


def main(argv):
    if len(argv) < 3:
        sys.stderr.write(__doc__)
        return 2
    out_dir = argv[1]
    os.makedirs(out_dir, exist_ok=True)
    for spec in argv[2:]:
        name, rest = spec.split("=", 1)
        family, style, *subsets = rest.split("|")
        if style not in ("Regular", "Bold") or not subsets:
            sys.stderr.write("wordfaces.py: want a style, Regular or Bold, and a subset: %s\n" % spec)
            return 2
        font = merged(subsets)
        rename(font, family, style)
        target = os.path.join(out_dir, name + ".ttf")
        font.save(target + ".new", reorderTables=True)
        os.replace(target + ".new", target)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
