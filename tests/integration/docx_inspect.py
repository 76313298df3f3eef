"""Reads Word files with Python's zipfile and python-docx, as other programs
would, and prints what they found as one JSON object keyed by file name.

Usage: python3 docx_inspect.py FILE...
"""
import json
import sys
import zipfile

import docx
from docx.oxml.ns import qn


def length_pt(v):
    return None if v is None else round(v.pt, 2)


def run_info(r):
    return {
        "text": r.text,
        "bold": r.bold,
        "size": length_pt(r.font.size),
        "rtl": r.font.rtl,
        "color": None if r.font.color is None or r.font.color.rgb is None else str(r.font.color.rgb),
        "breaks": len(r._r.findall(qn("w:br"))),
        "pictures": len(r._r.findall(".//" + qn("w:drawing"))),
    }


def para_info(p):
    ppr = p._p.pPr
    fmt = p.paragraph_format
    return {
        "text": p.text,
        "style": p.style.name if p.style is not None else None,
        "center": p.alignment is not None and int(p.alignment) == 1,
        "bidi": ppr is not None and ppr.find(qn("w:bidi")) is not None,
        "keep": bool(fmt.keep_with_next),
        "after": length_pt(fmt.space_after),
        "runs": [run_info(r) for r in p.runs],
    }


def table_info(t):
    rows = []
    for row in t.rows:
        trpr = row._tr.trPr
        rows.append({
            "header": trpr is not None and trpr.find(qn("w:tblHeader")) is not None,
            "cells": [[para_info(p) for p in c.paragraphs] for c in row.cells],
        })
    grid = [int(g.get(qn("w:w"))) for g in t._tbl.tblGrid.findall(qn("w:gridCol"))]
    return {"grid": grid, "rtl": t._tbl.tblPr.find(qn("w:bidiVisual")) is not None, "rows": rows}


def inspect(path):
    with zipfile.ZipFile(path) as z:
        infos = z.infolist()
        entries = {
            "names": [i.filename for i in infos],
            "deflated": all(i.compress_type == zipfile.ZIP_DEFLATED for i in infos),
            "dates": sorted({"%d-%d-%d %d:%d:%d" % i.date_time for i in infos}),
            "bad": z.testzip(),  # reads every entry and checks its CRC
            "media": {i.filename: z.read(i.filename).hex() for i in infos if i.filename.startswith("word/media/")},
        }
    d = docx.Document(path)
    body = []
    for child in d.element.body.iterchildren():
        if child.tag == qn("w:p"):
            body.append("p")
        elif child.tag == qn("w:tbl"):
            body.append("table")
    s = d.sections[0]
    sect = s._sectPr
    langs = set()
    for lang in [*d.element.body.iter(qn("w:lang")), *s.footer._element.iter(qn("w:lang"))]:
        for a in ("w:val", "w:bidi"):
            if lang.get(qn(a)):
                langs.add(lang.get(qn(a)))
    with zipfile.ZipFile(path) as z:
        settings = z.read("word/settings.xml").decode() if "word/settings.xml" in z.namelist() else ""
    mode = None
    for el in docx.oxml.parse_xml(settings.encode()).iter(qn("w:compatSetting")) if settings else []:
        if el.get(qn("w:name")) == "compatibilityMode":
            mode = el.get(qn("w:val"))
    # The font table as Word reaches it: through the document's relationships.
    fonts = []
    for rel in d.part.rels.values():
        if rel.reltype.endswith("/fontTable"):
            fonts.append(rel.target_part.content_type)
            for el in docx.oxml.parse_xml(rel.target_part.blob).iter(qn("w:font")):
                alt = el.find(qn("w:altName"))
                fonts.append([el.get(qn("w:name")), alt.get(qn("w:val")) if alt is not None else None])
    cp = d.core_properties
    return {
        "zip": entries,
        "body": body,
        "paragraphs": [para_info(p) for p in d.paragraphs],
        "tables": [table_info(t) for t in d.tables],
        "section": {
            "width": s.page_width.twips, "height": s.page_height.twips,
            "margins": [s.top_margin.twips, s.right_margin.twips, s.bottom_margin.twips, s.left_margin.twips],
            "header": s.header_distance.twips, "footer": s.footer_distance.twips,
            "rtl": sect.find(qn("w:bidi")) is not None,
        },
        "sections": [{"width": x.page_width.twips, "height": x.page_height.twips,
                      "landscape": int(x.orientation) == 1} for x in d.sections],
        "langs": sorted(langs),
        "settings": mode,
        "fonts": fonts,
        "footer": [para_info(p) for p in s.footer.paragraphs],
        "core": {"title": cp.title, "creator": cp.author,
                 "created": cp.created.isoformat() if cp.created else None},
        "pictures": [[sh.width, sh.height] for sh in d.inline_shapes],
    }


if __name__ == "__main__":
    json.dump({p: inspect(p) for p in sys.argv[1:]}, sys.stdout, ensure_ascii=False)
