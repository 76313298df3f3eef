#include "docx/fonts.h"

#include <algorithm>
#include <array>

#include "docx/parts.h"

namespace mirvalet {

namespace {

// What the table tells Word of a face: its fallbacks in order, and where
// known its PANOSE number and character set (empty: not written).
struct Face {
  std::string_view name;
  std::array<std::string_view, 3> fallbacks;
  std::string_view panose;
  std::string_view charset;
  std::string_view family;  // "roman" (serif) or "swiss" (sans serif)
};

// The built-in faces with the fallbacks of the pages' font lists, then the
// fallbacks as Windows installs them. David's character set is Hebrew only.
constexpr Face kFaces[] = {
    {"Frank Ruhl Libre", {"David", "Times New Roman"}, "", "", "roman"},
    {"Heebo", {"Segoe UI", "Arial"}, "", "", "swiss"},
    {"Assistant ExtraBold", {"Arial Black", "Segoe UI", "Arial"}, "", "", "swiss"},
    {"David", {}, "020E0502060401010101", "B1", "swiss"},
    {"Times New Roman", {}, "02020603050405020304", "00", "roman"},
    {"Segoe UI", {}, "020B0502040204020203", "00", "swiss"},
    {"Arial", {}, "020B0604020202020204", "00", "swiss"},
    {"Arial Black", {}, "020B0A04020102020204", "00", "swiss"},
};

const Face* known(std::string_view name) {
  for (const Face& f : kFaces) {
    if (f.name == name) return &f;
  }
  return nullptr;
}

void addFace(std::vector<std::string>& out, std::string_view name) {
  if (!name.empty() && std::find(out.begin(), out.end(), name) == out.end()) out.emplace_back(name);
}

void blockFaces(std::vector<std::string>& out, const std::vector<DocBlock>& blocks) {
  for (const DocBlock& b : blocks) {
    for (const DocRun& r : b.Runs) addFace(out, r.Font);
    for (const auto& row : b.Rows) {
      for (const DocCell& c : row) {
        for (const DocPara& p : c.Paras) {
          for (const DocRun& r : p) addFace(out, r.Font);
        }
        blockFaces(out, c.Blocks);
      }
    }
  }
}

void attr(std::string& out, std::string_view element, std::string_view value) {
  out += "<w:";
  out += element;
  out += " w:val=\"";
  xmlText(out, value);
  out += "\"/>";
}

// One w:font; its children in the order the schema gives them.
void fontXML(std::string& out, std::string_view name) {
  out += "<w:font w:name=\"";
  xmlText(out, name);
  const Face* f = known(name);
  if (!f) {
    out += "\"/>";
    return;
  }
  out += "\">";
  if (!f->fallbacks[0].empty()) attr(out, "altName", f->fallbacks[0]);
  if (!f->panose.empty()) attr(out, "panose1", f->panose);
  if (!f->charset.empty()) attr(out, "charset", f->charset);
  attr(out, "family", f->family);
  attr(out, "pitch", "variable");
  out += "</w:font>";
}

}  // namespace

std::vector<std::string> facesOf(const Doc& doc, std::string_view docFace) {
  std::vector<std::string> out;
  addFace(out, docFace);
  blockFaces(out, doc.Blocks);
  for (const DocSection& s : doc.Sections) blockFaces(out, s.Blocks);
  return out;
}

std::string fontTableXML(const std::vector<std::string>& faces) {
  std::vector<std::string> all = faces;
  for (const std::string& name : faces) {
    if (const Face* f = known(name)) {
      for (std::string_view fb : f->fallbacks) addFace(all, fb);
    }
  }
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<w:fonts xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">";
  for (const std::string& name : all) fontXML(out, name);
  out += "</w:fonts>";
  return out;
}

}  // namespace mirvalet
