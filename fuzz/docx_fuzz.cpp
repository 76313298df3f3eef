// The document description reader and the Word writer on any bytes: reading
// never crashes; every description read gives a package that opens as a ZIP
// (each entry inflates to its size and CRC) with the seven fixed entries
// first; and the same bytes taken as raw title, credit and run text (valid
// UTF-8 or not) give XML parts that are valid UTF-8 holding only characters
// XML allows.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "docx/doc.h"
#include "docx/docx.h"
#include "../tests/zip_reader.h"

namespace {

const char* const kEntries[] = {"[Content_Types].xml", "_rels/.rels", "word/_rels/document.xml.rels",
                                "word/document.xml", "word/styles.xml", "word/footer1.xml",
                                "docProps/core.xml"};

// True when `s` is strict UTF-8 of characters XML 1.0 allows.
bool xmlChars(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    const size_t len = c < 0x80 ? 1 : c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3
                                      : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
    if (len == 0 || i + len > s.size()) return false;
    uint32_t cp = len == 1 ? c : c & (0x7F >> len);
    for (size_t k = 1; k < len; ++k) {
      const unsigned char d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = cp << 6 | (d & 0x3F);
    }
    static const uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    if (cp < 0x20 ? cp != 0x9 && cp != 0xA && cp != 0xD : cp == 0xFFFE || cp == 0xFFFF) return false;
    i += len;
  }
  return true;
}

void check(const mirvalet::Doc& d) {
  std::string bytes, error;
  if (!mirvalet::makeDocx(d, &bytes, &error)) {
    // Refusals the writer promises: past the bounds, or a picture it cannot use.
    if (!mirvalet::withinBounds(d) || error.starts_with("a picture") || error.starts_with("a background")) return;
    std::abort();
  }
  const auto items = mirvalet::testing::readZip(bytes);
  if (!items || items->size() < 7) std::abort();
  for (size_t i = 0; i < 7; ++i) {
    if ((*items)[i].name != kEntries[i] || (*items)[i].method != 8 || !xmlChars((*items)[i].data)) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  mirvalet::Doc d;
  if (mirvalet::readDoc(in, &d)) check(d);

  mirvalet::Doc raw;
  raw.Title = raw.Credit = std::string(in);
  raw.Blocks.resize(1);
  raw.Blocks[0].T = "p";
  raw.Blocks[0].Runs.resize(1);
  raw.Blocks[0].Runs[0].Text = std::string(in);
  check(raw);
  return 0;
}
