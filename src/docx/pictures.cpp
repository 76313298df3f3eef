// Pictures: data addresses decoded and checked once each into the
// document's picture list, their inline and anchored drawings and their
// relationships.
#include <algorithm>
#include <array>

#include <zlib.h>

#include "docx/parts.h"

namespace mirvalet {

namespace {

// EMU is the length unit of DrawingML; a twip is a twentieth of a point, so 635 EMU, and both
// conversions stay exact in integers.
constexpr int64_t kEmuPerPoint = 12700;

// 0..63 for the standard alphabet, 64 for "=", 65 for a carriage return,
// 255 for anything else.
constexpr std::array<unsigned char, 256> kBase64 = [] {
  // Built at compile time. Every value that is not a plain symbol is 64 or more, which
  // decodeBase64 relies on to test four symbols at once.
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
  // An upper bound: each group takes at least four characters and gives at most three bytes. The
  // last line cuts it to what was written; after a false return `*out` still has this size and
  // partial content, so it must be discarded.
  out->resize(text.size() / 4 * 3 + 3);
  auto* o = reinterpret_cast<unsigned char*>(out->data());
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* const end = p + text.size();
  for (;;) {
    // Whole groups of four symbols, the common case, at full speed.
    while (end - p >= 4) {
      const uint32_t a = kBase64[p[0]], b = kBase64[p[1]], c = kBase64[p[2]], d = kBase64[p[3]];
      // Symbols 0..63 use six bits, while 64, 65 and 255 all have a higher bit set, so one
      // comparison of the OR finds any special character. The group is then left unread for the
      // slow path below.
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
      // Refused are foreign characters, "=" among the first two symbols (one symbol cannot make a
      // byte) and a symbol after "=".
      if (x == 255 || (x == 64 && have < 2) || (x < 64 && have > 0 && v[have - 1] == 64)) return false;
      v[have++] = x;
    }
    while (p < end && kBase64[*p] == 65) ++p;
    if (have == 0) break;  // only carriage returns were left
    if (have < 4) return false;
    const int padding = (v[2] == 64) + (v[3] == 64);
    if (padding > 0 && p != end) return false;  // nothing may follow "="
    // Masking turns the 64 of "=" into zero bits. "TQ==" gives 19 << 18 | 16 << 12 = 0x4D0000, of
    // which only the top byte, "M", is kept since padding is 2.
    const uint32_t group = v[0] << 18 | v[1] << 12 | (v[2] & 63) << 6 | (v[3] & 63);
    *o++ = static_cast<unsigned char>(group >> 16);
    if (padding < 2) *o++ = static_cast<unsigned char>(group >> 8);
    if (padding < 1) *o++ = static_cast<unsigned char>(group);
  }
  out->resize(static_cast<size_t>(o - reinterpret_cast<unsigned char*>(out->data())));
  return true;
}

namespace {

// Big-endian, as PNG stores numbers. The casts through unsigned char keep bytes from 0x80 up from
// being sign-extended; the caller must have checked that at + 3 is inside.
uint32_t be32(std::string_view b, size_t at) {
  return static_cast<uint32_t>(static_cast<unsigned char>(b[at])) << 24 |
         static_cast<uint32_t>(static_cast<unsigned char>(b[at + 1])) << 16 |
         static_cast<uint32_t>(static_cast<unsigned char>(b[at + 2])) << 8 |
         static_cast<uint32_t>(static_cast<unsigned char>(b[at + 3]));
}

unsigned be16(std::string_view b, size_t at) {
  return static_cast<unsigned>(static_cast<unsigned char>(b[at])) << 8 | static_cast<unsigned char>(b[at + 1]);
}

bool readPng(std::string_view b, int64_t* w, int64_t* h) {
  constexpr std::string_view kSignature = "\x89PNG\r\n\x1A\n";
  constexpr std::string_view kEnd("\0\0\0\0IEND\xAE\x42\x60\x82", 12);
  // 8 bytes of signature, 25 of IHDR chunk (length 4, type 4, data 13, CRC 4) and 12 of IEND. This
  // size check is what keeps the fixed offsets below inside the data.
  if (b.size() < 8 + 25 + 12 || !b.starts_with(kSignature) || !b.ends_with(kEnd)) return false;
  if (be32(b, 8) != 13 || b.substr(12, 4) != "IHDR") return false;
  const auto* ihdr = reinterpret_cast<const Bytef*>(b.data() + 12);
  // A PNG chunk's CRC covers its type and data but not its length: 4 + 13 bytes from offset 12,
  // with the stored value right after them at 29.
  if (crc32(0L, ihdr, 17) != be32(b, 29)) return false;
  *w = be32(b, 16);
  *h = be32(b, 20);
  // PNG limits both sides to 2^31 - 1 and forbids zero.
  return *w > 0 && *h > 0 && *w < (int64_t{1} << 31) && *h < (int64_t{1} << 31);
}

// Walks from segment to segment after the start marker until a frame header gives the size; the
// compressed image data is never looked at.
bool readJpeg(std::string_view b, int64_t* w, int64_t* h) {
  if (b.size() < 4 || !b.starts_with("\xFF\xD8") || !b.ends_with("\xFF\xD9")) return false;
  size_t p = 2;
  while (p + 4 <= b.size()) {
    if (static_cast<unsigned char>(b[p]) != 0xFF) return false;
    const auto marker = static_cast<unsigned char>(b[p + 1]);
    // Markers may be preceded by extra 0xFF bytes; moving on by one lets the second 0xFF be read
    // as the start of the marker.
    if (marker == 0xFF) {  // fill byte
      ++p;
      continue;
    }
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {  // no length
      p += 2;
      continue;
    }
    if (marker == 0xD9 || marker == 0xDA) return false;  // image data before any frame header
    // The length counts its own two bytes but not the marker's, hence at least 2, and the next
    // marker is at p + 2 + length: a segment at 2 with length 16 is followed by one at 20.
    const size_t length = be16(b, p + 2);
    if (length < 2 || p + 2 + length > b.size()) return false;
    // C0 to CF are frame headers except C4 (Huffman tables), C8 (reserved) and CC (arithmetic
    // coding conditioning). After marker, length and a precision byte come the height and then the
    // width, which is why 7 is the least length.
    if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
      if (length < 7) return false;
      *h = be16(b, p + 5);
      *w = be16(b, p + 7);
      return *w > 0 && *h > 0;
    }
    p += 2 + length;
  }
  return false;
}

}  // namespace

bool readPicture(std::string_view ext, std::string_view bytes, int64_t* w, int64_t* h) {
  if (ext == "png") return readPng(bytes, w, h);
  if (ext == "jpg") return readJpeg(bytes, w, h);
  return false;
}

// The key is the whole address as text, so the same picture encoded differently, say with carriage
// returns, becomes a second entry. A refused picture is not remembered, and `*index` is then left
// untouched.
bool addPicture(Context& ctx, std::string_view src, size_t* index) {
  std::string_view img = src;
  std::string ext;
  if (img.starts_with("data:image/png;base64,")) {
    ext = "png";
    img.remove_prefix(22);
  } else if (img.starts_with("data:image/jpeg;base64,")) {
    ext = "jpg";
    img.remove_prefix(23);
  } else {
    ctx.error = "a picture that is not a PNG or JPEG data address";
    return false;
  }
  const std::string key(src);
  // Looked up before decoding, so a repeated picture costs one hash lookup.
  if (const auto it = ctx.bySource.find(key); it != ctx.bySource.end()) {
    *index = it->second;
    return true;
  }
  std::string data;
  int64_t w = 0, h = 0;
  // The order matters: readPicture sees only bytes that decoded in full. The pixel size is dropped
  // here, since a drawing's size comes from its run.
  if (img.find('\n') != std::string_view::npos || !decodeBase64(img, &data) || !readPicture(ext, data, &w, &h)) {
    ctx.error = "a picture whose bytes are not a whole " + ext;
    return false;
  }
  ctx.pics.push_back({ext, std::move(data)});
  *index = ctx.pics.size() - 1;
  ctx.bySource.emplace(key, *index);
  return true;
}

namespace {

using namespace std::string_view_literals;
constexpr std::string_view kA = "http://schemas.openxmlformats.org/drawingml/2006/main";
constexpr std::string_view kPic = "http://schemas.openxmlformats.org/drawingml/2006/picture";

// The a:graphic of picture `rel`, cx x cy EMU, drawing `n`.
void graphic(std::string& out, std::string_view rel, std::string_view n, std::string_view cx, std::string_view cy) {
  // `n` goes in twice, as the id and as part of the name.
  const std::string_view pieces[] = {
      "<a:graphic xmlns:a=\""sv, kA, "\"><a:graphicData uri=\""sv, kPic, "\"><pic:pic xmlns:pic=\""sv, kPic,
      "\"><pic:nvPicPr><pic:cNvPr id=\""sv, n, "\" name=\"Picture "sv, n,
      "\"/><pic:cNvPicPr/></pic:nvPicPr><pic:blipFill><a:blip r:embed=\""sv, rel,
      "\"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill>"
      "<pic:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\""sv,
      cx, "\" cy=\""sv, cy,
      "\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></pic:spPr></pic:pic>"
      "</a:graphicData></a:graphic>"sv};
  for (std::string_view piece : pieces) out += piece;
}

// A wp:anchor of picture `rel` (cx x cy EMU, drawing `n`), x EMU in from
// the page's side its paragraph starts at and y EMU down from its top,
// taking no room
// from the text: behind it, locked, as a background (`behind`); else in
// front of it, free to be moved, and placed on the page even when its
// paragraph is in a table's cell.
void anchored(std::string& out, std::string_view rel, std::string_view n, std::string_view cx, std::string_view cy,
              int64_t x, int64_t y, bool behind) {
  out += behind ? "<wp:anchor distT=\"0\" distB=\"0\" distL=\"0\" distR=\"0\" simplePos=\"0\""
                  " relativeHeight=\"0\" behindDoc=\"1\" locked=\"1\" layoutInCell=\"1\" allowOverlap=\"1\">"
                : "<wp:anchor distT=\"0\" distB=\"0\" distL=\"0\" distR=\"0\" simplePos=\"0\""
                  " relativeHeight=\"1\" behindDoc=\"0\" locked=\"0\" layoutInCell=\"0\" allowOverlap=\"1\">";
  // The schema fixes the order of these children. wp:simplePos has to be present, but with
  // simplePos="0" above its coordinates are ignored in favour of positionH and positionV.
  out += "<wp:simplePos x=\"0\" y=\"0\"/><wp:positionH relativeFrom=\"page\"><wp:posOffset>";
  appendInt(out, x);
  out += "</wp:posOffset></wp:positionH><wp:positionV relativeFrom=\"page\"><wp:posOffset>";
  appendInt(out, y);
  out += "</wp:posOffset></wp:positionV><wp:extent cx=\"";
  out += cx;
  out += "\" cy=\"";
  out += cy;
  out += "\"/><wp:effectExtent l=\"0\" t=\"0\" r=\"0\" b=\"0\"/><wp:wrapNone/><wp:docPr id=\"";
  out += n;
  out += behind ? "\" name=\"Background " : "\" name=\"Picture ";
  out += n;
  out += "\"/><wp:cNvGraphicFramePr/>";
  graphic(out, rel, n, cx, cy);
  out += "</wp:anchor>";
}

}  // namespace

// An id takes precedence over an address, and an unknown id fails even when `run.Img` is set. Both
// failures return before anything is appended, so `out` stays as it was.
bool picXML(std::string& out, const DocRun& run, Context& ctx) {
  size_t index = 0;
  if (!run.Pic.empty()) {
    const auto it = ctx.byId.find(run.Pic);
    if (it == ctx.byId.end()) {
      ctx.error = "a picture id that is not in the table";
      return false;
    }
    index = it->second;
  } else if (!addPicture(ctx, run.Img, &index)) {
    return false;
  }
  const int64_t maxW = ctx.pageW / 20, maxH = ctx.pageH / 20;
  // Sizes are whole points and may not exceed the page, 595 x 841 for the default one. A width
  // outside 1..595 becomes 80; a height out of range becomes the width, capped at the page's
  // height.
  const int64_t w = run.W >= 1 && run.W <= maxW ? run.W : 80;
  const int64_t h = run.H >= 1 && run.H <= maxH ? run.H : std::min(w, maxH);
  // Only the top left corner has to lie on the page. Anything but two coordinates in range makes
  // the picture inline.
  const bool floats =
      run.At.size() == 2 && run.At[0] >= 0 && run.At[0] <= maxW && run.At[1] >= 0 && run.At[1] <= maxH;
  std::string cx, cy, n, rel = "img";
  appendInt(cx, w * kEmuPerPoint);
  appendInt(cy, h * kEmuPerPoint);
  // Counted up before use, so ids start at 1, and shared with anchorXML, so no two drawings of a
  // document have the same id.
  appendInt(n, ++ctx.drawings);
  // Must match the Id that picRels writes: entry 0 is "img1".
  appendInt(rel, static_cast<int64_t>(index + 1));
  out += "<w:r><w:drawing>";
  if (floats) {
    // Every paragraph here is right to left, and Word and LibreOffice
    // measure a page-relative offset of a picture anchored in such a
    // paragraph from the page's right edge leftward.
    const int64_t fromRight = ctx.pageW * (kEmuPerPoint / 20) - (run.At[0] + w) * kEmuPerPoint;
    // On the default page a picture 100 points wide at x = 50 gets 11906 * 635 - 150 * 12700 =
    // 5655310 EMU. The value is negative when the picture reaches past the right edge. The
    // vertical offset needs no such turn.
    anchored(out, rel, n, cx, cy, fromRight, run.At[1] * kEmuPerPoint, false);
  } else {
    out += "<wp:inline distT=\"0\" distB=\"0\" distL=\"0\" distR=\"0\"><wp:extent cx=\"";
    out += cx;
    out += "\" cy=\"";
    out += cy;
    out += "\"/><wp:docPr id=\"";
    out += n;
    out += "\" name=\"Picture ";
    out += n;
    out += "\"/>";
    graphic(out, rel, n, cx, cy);
    out += "</wp:inline>";
  }
  out += "</w:drawing></w:r>";
  return true;
}

// `rel` is written as given, without a check against ctx.pics.
void anchorXML(std::string& out, std::string_view rel, int64_t w, int64_t h, Context& ctx) {
  constexpr int64_t kEmuPerTwip = kEmuPerPoint / 20;
  std::string cx, cy, n;
  appendInt(cx, w * kEmuPerTwip);
  appendInt(cy, h * kEmuPerTwip);
  appendInt(n, ++ctx.drawings);
  out += "<w:r><w:drawing>";
  // With zero offsets a picture as wide as the page covers it whichever side the offset is
  // measured from.
  anchored(out, rel, n, cx, cy, 0, 0, true);
  out += "</w:drawing></w:r>";
}

// Lists the pictures known at the time of the call, so it has to come after the last markup that
// may add one.
void picRels(std::string& out, const Context& ctx) {
  for (size_t i = 0; i < ctx.pics.size(); ++i) {
    std::string num;
    appendInt(num, static_cast<int64_t>(i + 1));
    out += "<Relationship Id=\"img";
    out += num;
    out += "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/image\" "
           "Target=\"media/pic";
    // The part's name uses the same number as the id, such as media/pic1.png for "img1".
    out += num;
    out += ".";
    out += ctx.pics[i].ext;
    out += "\"/>\n";
  }
}

}  // namespace mirvalet
