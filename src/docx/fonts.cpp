#include "docx/fonts.h"

#include <algorithm>
#include <array>

#include "base/sha256.h"
#include "docx/parts.h"

namespace mirvalet {

// The Word file's faces, made at build time (CMakeLists.txt, tools/wordfaces.py).
std::string_view wordFace_frank_400();
std::string_view wordFace_frank_700();
std::string_view wordFace_frank_800();
std::string_view wordFace_heebo_400();
std::string_view wordFace_heebo_700();
std::string_view wordFace_heebo_800();
std::string_view wordFace_assistant_700();
std::string_view wordFace_assistant_800();
std::string_view wordFace_naskh_400();
std::string_view wordFace_naskh_700();
std::string_view wordFace_arsans_400();
std::string_view wordFace_arsans_700();
std::string_view wordFace_arsans_800();
std::string_view wordFace_cairo_700();
std::string_view wordFace_cairo_800();

namespace {

// The members of each built-in face, as the Word file names them.
struct Members {
  // Compared whole with the face a run names, so a heavy family such as "Heebo ExtraBold" is a row
  // of its own, not a weight of "Heebo".
  std::string_view name;
  // Null when the face has no such member; embeddedFonts then lets the bold one serve regular text
  // too.
  std::string_view (*regular)();
  std::string_view (*bold)();
};

// The regular place need not hold a 400 weight: plain text in "Cairo" gets the 700 file and bold
// text the 800 one.
constexpr Members kBuiltIn[] = {
    {"Frank Ruhl Libre", wordFace_frank_400, wordFace_frank_700},
    {"Frank Ruhl Libre ExtraBold", nullptr, wordFace_frank_800},
    {"Heebo", wordFace_heebo_400, wordFace_heebo_700},
    {"Heebo ExtraBold", nullptr, wordFace_heebo_800},
    {"Assistant ExtraBold", wordFace_assistant_700, wordFace_assistant_800},
    {"Noto Naskh Arabic", wordFace_naskh_400, wordFace_naskh_700},
    {"Noto Sans Arabic", wordFace_arsans_400, wordFace_arsans_700},
    {"Noto Sans Arabic ExtraBold", nullptr, wordFace_arsans_800},
    {"Cairo", wordFace_cairo_700, wordFace_cairo_800},
};

// What the table tells Word of a face: its fallbacks in order, and where
// known its PANOSE number and character set (empty: not written).
struct Face {
  std::string_view name;
  // Places left out are empty views, which addFace skips; the first one also becomes w:altName.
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
    {"Frank Ruhl Libre ExtraBold", {"David", "Times New Roman"}, "", "", "roman"},
    {"Heebo ExtraBold", {"Segoe UI", "Arial"}, "", "", "swiss"},
    {"Assistant ExtraBold", {"Arial Black", "Segoe UI", "Arial"}, "", "", "swiss"},
    {"Noto Naskh Arabic", {"Times New Roman"}, "", "", "roman"},
    {"Noto Sans Arabic", {"Segoe UI", "Arial"}, "", "", "swiss"},
    {"Noto Sans Arabic ExtraBold", {"Segoe UI", "Arial"}, "", "", "swiss"},
    {"Cairo", {"Segoe UI", "Arial"}, "", "", "swiss"},
    {"David", {}, "020E0502060401010101", "B1", "swiss"},
    {"Times New Roman", {}, "02020603050405020304", "00", "roman"},
    {"Segoe UI", {}, "020B0502040204020203", "00", "swiss"},
    {"Arial", {}, "020B0604020202020204", "00", "swiss"},
    {"Arial Black", {}, "020B0A04020102020204", "00", "swiss"},
};

// Exact, case-sensitive match. The pointer is into the constant table, so it stays valid; null
// means that nothing but the name can be written.
const Face* known(std::string_view name) {
  for (const Face& f : kFaces) {
    if (f.name == name) return &f;
  }
  return nullptr;
}

// Keeps the list free of empty names and duplicates, in the order of first sight.
void addFace(std::vector<std::string>& out, std::string_view name) {
  if (!name.empty() && std::find(out.begin(), out.end(), name) == out.end()) out.emplace_back(name);
}

// Takes the Paras of a cell even when it also has Blocks, while blockUses then counts only the
// Blocks. A face named only in such Paras is listed in the table with no member marked, so nothing
// is embedded for it.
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

// Only the value is escaped; `element` must be a plain element name.
void attr(std::string& out, std::string_view element, std::string_view value) {
  out += "<w:";
  out += element;
  out += " w:val=\"";
  xmlText(out, value);
  out += "\"/>";
}

// One w:font; its children in the order the schema gives them, the
// embedded members last.
void fontXML(std::string& out, std::string_view name, const std::vector<EmbeddedFont>& embedded) {
  out += "<w:font w:name=\"";
  xmlText(out, name);
  const Face* f = known(name);
  // Returning here skips the embedded members as well, so a built-in face needs a row in kFaces
  // too; each name in kBuiltIn has one.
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
  // The outer loop puts embedRegular before embedBold whatever the order of `embedded`.
  for (bool bold : {false, true}) {
    for (size_t i = 0; i < embedded.size(); ++i) {
      if (embedded[i].face != name || embedded[i].bold != bold) continue;
      out += bold ? "<w:embedBold r:id=\"font" : "<w:embedRegular r:id=\"font";
      // The first entry of the list is "font1"; the package's relationships must be numbered from
      // the same list, or Word would load the wrong file.
      appendInt(out, static_cast<int64_t>(i + 1));
      out += "\" w:fontKey=\"";
      out += embedded[i].key;
      out += "\"/>";
    }
  }
  out += "</w:font>";
}

// Marks entries already present and ignores a name that is not listed, so callers list the face
// first.
void addUse(std::vector<FaceUse>& uses, std::string_view name, bool bold) {
  for (FaceUse& u : uses) {
    if (u.name == name) {
      (bold ? u.bold : u.regular) = true;
      return;
    }
  }
}

// The faces a document's runs are set in: its own, and its Arabic one
// (empty for a document without).
struct DocFaces {
  // `doc` is a face name, not the document; both are views of strings that must outlive the walk.
  std::string_view doc, arabic;
};

// The use of an Arabic face, which facesOf does not list: added after the rest.
void addArabicUse(std::vector<FaceUse>& uses, const std::string& name, bool bold) {
  // addUse never adds an entry, so a face met for the first time is pushed here. One that a run
  // also names keeps its earlier place.
  if (std::none_of(uses.begin(), uses.end(), [&](const FaceUse& u) { return u.name == name; })) uses.push_back({name});
  addUse(uses, name, bold);
}

// Must choose faces as textRun does, or the package would carry the wrong members. With an Arabic
// face set, a bold run of Hebrew and Arabic letters marks bold in two faces: its own (or the
// document's) and the Arabic one.
void runUses(std::vector<FaceUse>& uses, const std::vector<DocRun>& runs, DocFaces faces, bool bold) {
  for (const DocRun& r : runs) {
    if (!r.Img.empty() || !r.Pic.empty()) continue;
    // Stays true when there is no Arabic face, since arabicIn is then not called and the run's own
    // face sets all of it.
    bool other = true;
    if (!faces.arabic.empty() && arabicIn(r.Text, r.Lang, &other))
      addArabicUse(uses, arabicFaceOf(r.Font, faces.doc, faces.arabic), bold || r.B);
    if (other) addUse(uses, r.Font.empty() ? faces.doc : r.Font, bold || r.B);
  }
}

void blockUses(std::vector<FaceUse>& uses, const std::vector<DocBlock>& blocks, DocFaces faces) {
  for (const DocBlock& b : blocks) {
    // textRun writes bold only for a run's own B, so the weight of a heading has to be taken from
    // the block's type.
    runUses(uses, b.Runs, faces, b.T == "h1" || b.T == "h2");
    for (const auto& row : b.Rows) {
      for (const DocCell& c : row) {
        // tableXML writes Paras only for a cell without Blocks, so they count only then.
        if (c.Blocks.empty()) {
          for (const DocPara& p : c.Paras) runUses(uses, p, faces, false);
        }
        blockUses(uses, c.Blocks, faces);
      }
    }
  }
}

// The GUID of the first 16 bytes of `d`, in braces and upper case.
std::string guidOf(const Digest& d) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "{";
  for (size_t i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += kHex[d[i] >> 4];
    out += kHex[d[i] & 15];
  }
  out += '}';
  return out;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

EmbeddedFont embed(std::string_view face, bool bold, std::string_view (*bytes)()) {
  EmbeddedFont e{std::string(face), bold, "", std::string(bytes())};
  e.key = guidOf(sha256(e.data));
  obfuscateFont(e.data, e.key);
  return e;
}

}  // namespace

std::vector<std::string> facesOf(const Doc& doc, std::string_view docFace) {
  std::vector<std::string> out;
  addFace(out, docFace);
  blockFaces(out, doc.Blocks);
  for (const DocSection& s : doc.Sections) blockFaces(out, s.Blocks);
  return out;
}

std::string arabicFaceOf(std::string_view runFace, std::string_view docFace, std::string_view arFace) {
  // Any face other than the document's counts as heavy. With document face "Heebo" and "Noto Sans
  // Arabic", a run in "Heebo ExtraBold" gets "Noto Sans Arabic ExtraBold"; with "Cairo" it gets
  // "Cairo".
  if (runFace.empty() || runFace == docFace || arFace != "Noto Sans Arabic") return std::string(arFace);
  return std::string(arFace) + " ExtraBold";
}

std::vector<FaceUse> faceUsesOf(const Doc& doc, std::string_view docFace) {
  std::vector<FaceUse> uses;
  // Seeding the list first fixes its order and gives addUse its entries; both flags start false.
  for (std::string& name : facesOf(doc, docFace)) uses.push_back({std::move(name)});
  const DocFaces faces{docFace, doc.ArFont};
  blockUses(uses, doc.Blocks, faces);
  for (const DocSection& s : doc.Sections) blockUses(uses, s.Blocks, faces);
  if (!doc.Credit.empty()) {
    // The credit is treated as a run without a face, so its Arabic letters are split off like
    // those of the body.
    DocRun credit;
    credit.Text = doc.Credit;
    runUses(uses, {credit}, faces, false);
  }
  return uses;
}

std::vector<EmbeddedFont> embeddedFonts(const std::vector<FaceUse>& uses) {
  std::vector<EmbeddedFont> out;
  for (const FaceUse& u : uses) {
    for (const Members& m : kBuiltIn) {
      if (m.name != u.name) continue;
      // A face with one member gives it for either use: "Heebo ExtraBold" used only in regular
      // text still yields its bold file, once. A face with neither flag set yields nothing.
      const bool alone = !m.regular || !m.bold;
      if (m.regular && (u.regular || (alone && u.bold))) out.push_back(embed(m.name, false, m.regular));
      if (m.bold && (u.bold || (alone && u.regular))) out.push_back(embed(m.name, true, m.bold));
    }
  }
  return out;
}

bool obfuscateFont(std::string& data, std::string_view key) {
  // "{" 8 "-" 4 "-" 4 "-" 4 "-" 12 "}": the place of each hex pair, last first.
  static constexpr size_t kPairs[16] = {35, 33, 31, 29, 27, 25, 22, 20, 17, 15, 12, 10, 7, 5, 3, 1};
  // The form and every digit are checked before the first write, which is how a bad key leaves
  // `data` as it was.
  if (key.size() != 38 || key[0] != '{' || key[37] != '}' || key[9] != '-' || key[14] != '-' || key[19] != '-' ||
      key[24] != '-')
    return false;
  unsigned char k[16];
  for (size_t i = 0; i < 16; ++i) {
    // The first round reads characters 35 and 36, the pair just before the closing brace; the last
    // reads 1 and 2.
    const int hi = hexValue(key[kPairs[i]]), lo = hexValue(key[kPairs[i] + 1]);
    if (hi < 0 || lo < 0) return false;
    k[i] = static_cast<unsigned char>(hi << 4 | lo);
  }
  // The 16 key bytes go round twice, so byte 16 meets k[0] again.
  for (size_t i = 0; i < 32 && i < data.size(); ++i) data[i] = static_cast<char>(data[i] ^ k[i % 16]);
  return true;
}

std::string fontTableXML(const std::vector<std::string>& faces, const std::vector<EmbeddedFont>& embedded) {
  std::vector<std::string> all = faces;
  // Walks `faces` and not `all`, which grows inside the loop and may move its storage. {"Heebo"}
  // becomes Heebo, Segoe UI, Arial.
  for (const std::string& name : faces) {
    if (const Face* f = known(name)) {
      for (std::string_view fb : f->fallbacks) addFace(all, fb);
    }
  }
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<w:fonts xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\""
      " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">";
  for (const std::string& name : all) fontXML(out, name, embedded);
  out += "</w:fonts>";
  return out;
}

}  // namespace mirvalet
