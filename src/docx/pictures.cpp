// Pictures of runs: data addresses decoded into the document's picture list,
// their inline drawings and their relationships.
#include <array>

#include "docx/parts.h"

namespace mirvalet {

namespace {

constexpr int64_t kEmuPerPoint = 12700;

// 0..63 for the standard alphabet, 64 for "=", 65 for a carriage return,
// 255 for anything else.
constexpr std::array<unsigned char, 256> kBase64 = [] {
  std::array<unsigned char, 256> t{};
  t.fill(255);
  const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(alphabet[i])] = static_cast<unsigned char>(i);
  t['='] = 64;
  t['\r'] = 65;
  return t;
}();

}  // namespace

bool decodeBase64(std::string_view text, std::string* out) {
  out->resize(text.size() / 4 * 3 + 3);
  auto* o = reinterpret_cast<unsigned char*>(out->data());
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* const end = p + text.size();
  for (;;) {
    // Whole groups of four symbols, the common case, at full speed.
    while (end - p >= 4) {
      const uint32_t a = kBase64[p[0]], b = kBase64[p[1]], c = kBase64[p[2]], d = kBase64[p[3]];
      if ((a | b | c | d) >= 64) break;
      const uint32_t group = a << 18 | b << 12 | c << 6 | d;
      o[0] = static_cast<unsigned char>(group >> 16);
      o[1] = static_cast<unsigned char>(group >> 8);
      o[2] = static_cast<unsigned char>(group);
      o += 3;
      p += 4;
    }
    if (p == end) break;
    // One group the slow way: carriage returns skipped, "=" filling its end.
    uint32_t v[4];
    int have = 0;
    while (have < 4 && p < end) {
      const unsigned char x = kBase64[*p++];
      if (x == 65) continue;
      if (x == 255 || (x == 64 && have < 2) || (x < 64 && have > 0 && v[have - 1] == 64)) return false;
      v[have++] = x;
    }
    while (p < end && kBase64[*p] == 65) ++p;
    if (have == 0) break;  // only carriage returns were left
    if (have < 4) return false;
    const int padding = (v[2] == 64) + (v[3] == 64);
    if (padding > 0 && p != end) return false;  // nothing may follow "="
    const uint32_t group = v[0] << 18 | v[1] << 12 | (v[2] & 63) << 6 | (v[3] & 63);
    *o++ = static_cast<unsigned char>(group >> 16);
    if (padding < 2) *o++ = static_cast<unsigned char>(group >> 8);
    if (padding < 1) *o++ = static_cast<unsigned char>(group);
  }
  out->resize(static_cast<size_t>(o - reinterpret_cast<unsigned char*>(out->data())));
  return true;
}

void picXML(std::string& out, const DocRun& run, Pictures& pics) {
  std::string_view img = run.Img;
  std::string ext;
  if (img.starts_with("data:image/png;base64,")) {
    ext = "png";
    img.remove_prefix(22);
  } else if (img.starts_with("data:image/jpeg;base64,")) {
    ext = "jpg";
    img.remove_prefix(23);
  } else {
    return;
  }
  if (img.empty() || img.find('\n') != std::string_view::npos) return;
  std::string data;
  if (!decodeBase64(img, &data) || data.empty()) return;
  pics.push_back({ext, std::move(data)});

  const int64_t w = run.W >= 1 && run.W <= 500 ? run.W : 80;
  const int64_t h = run.H >= 1 && run.H <= 700 ? run.H : w;
  std::string cx, cy, n;
  appendInt(cx, w * kEmuPerPoint);
  appendInt(cy, h * kEmuPerPoint);
  appendInt(n, static_cast<int64_t>(pics.size()));
  using namespace std::string_view_literals;
  const std::string_view a = "http://schemas.openxmlformats.org/drawingml/2006/main";
  const std::string_view pic = "http://schemas.openxmlformats.org/drawingml/2006/picture";
  const std::string_view pieces[] = {
      "<w:r><w:drawing><wp:inline distT=\"0\" distB=\"0\" distL=\"0\" distR=\"0\"><wp:extent cx=\""sv,
      cx, "\" cy=\""sv, cy, "\"/><wp:docPr id=\""sv, n, "\" name=\"Picture "sv, n,
      "\"/><a:graphic xmlns:a=\""sv, a, "\"><a:graphicData uri=\""sv, pic, "\"><pic:pic xmlns:pic=\""sv, pic,
      "\"><pic:nvPicPr><pic:cNvPr id=\""sv, n, "\" name=\"pic"sv, n, "."sv, ext,
      "\"/><pic:cNvPicPr/></pic:nvPicPr><pic:blipFill><a:blip r:embed=\"img"sv, n,
      "\"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill>"
      "<pic:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\""sv,
      cx, "\" cy=\""sv, cy,
      "\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></pic:spPr></pic:pic>"
      "</a:graphicData></a:graphic></wp:inline></w:drawing></w:r>"sv};
  for (std::string_view piece : pieces) out += piece;
}

void picRels(std::string& out, const Pictures& pics) {
  for (size_t i = 0; i < pics.size(); ++i) {
    std::string num;
    appendInt(num, static_cast<int64_t>(i + 1));
    out += "<Relationship Id=\"img";
    out += num;
    out += "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/image\" "
           "Target=\"media/pic";
    out += num;
    out += ".";
    out += pics[i].ext;
    out += "\"/>\n";
  }
}

}  // namespace mirvalet
