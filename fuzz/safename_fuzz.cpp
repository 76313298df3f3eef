// safeName on any bytes, valid UTF-8 or not: the stem is valid UTF-8, never
// empty, at most 60 code points, holds no separator, no other character that
// some system refuses in a name, no control character and no format
// character (category Cf), names no Windows device, neither starts with a dot
// or a blank nor ends in one, is composed (NFC), and is its own safeName.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/storage.h"
#include "base/unicode.h"

namespace {

// Counts code points of strict UTF-8; -1 when `s` is not valid UTF-8.
long codePoints(std::string_view s) {
  long n = 0;
  for (size_t i = 0; i < s.size(); ++n) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t len = c < 0x80 ? 1 : c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3
                                     : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
    if (len == 0 || i + len > s.size()) return -1;
    uint32_t cp = len == 1 ? c : c & (0x7F >> len);
    for (size_t k = 1; k < len; ++k) {
      unsigned char d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return -1;
      cp = cp << 6 | (d & 0x3F);
    }
    static const uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return -1;
    i += len;
  }
  return n;
}

// The format characters (category Cf) of Unicode 14, listed here apart from
// the program's own table so that a fault in one shows.
bool isFormat(char32_t c) {
  static const char32_t kRanges[][2] = {
      {0xAD, 0xAD},       {0x600, 0x605},     {0x61C, 0x61C},     {0x6DD, 0x6DD},   {0x70F, 0x70F},
      {0x890, 0x891},     {0x8E2, 0x8E2},     {0x180E, 0x180E},   {0x200B, 0x200F}, {0x202A, 0x202E},
      {0x2060, 0x2064},   {0x2066, 0x206F},   {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB}, {0x110BD, 0x110BD},
      {0x110CD, 0x110CD}, {0x13430, 0x13438}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
      {0xE0020, 0xE007F},
  };
  for (const auto& r : kRanges) {
    if (c >= r[0] && c <= r[1]) return true;
  }
  return false;
}

// Windows reads the part before the first dot, trailing blanks dropped, as a
// device name.
bool namesDevice(std::string_view stem) {
  std::string base(stem.substr(0, stem.find('.')));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  for (char& c : base) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (base == "CON" || base == "PRN" || base == "AUX" || base == "NUL") return true;
  for (std::string_view head : {"COM", "LPT"}) {
    if (!base.starts_with(head)) continue;
    std::string_view tail = std::string_view(base).substr(3);
    if (tail.size() == 1 && tail[0] >= '0' && tail[0] <= '9') return true;
    if (tail == "\u00B9" || tail == "\u00B2" || tail == "\u00B3") return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  std::string out = mirvalet::safeName(in, "Mirvalet");
  long n = codePoints(out);
  if (out.empty() || n < 1 || n > 60) std::abort();
  for (char c : out) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || c == '/' || c == '\\' || c == ':' || c == '<' || c == '>' || c == '"' ||
        c == '|' || c == '?' || c == '*') {
      std::abort();
    }
  }
  if (namesDevice(out)) std::abort();
  if (out.front() == ' ' || out.front() == '.' || out.back() == ' ' || out.back() == '.') std::abort();
  const std::u32string points = mirvalet::decodeUtf8(out);
  for (char32_t c : points) {
    if (isFormat(c)) std::abort();
  }
  if (mirvalet::toNfc(points) != points) std::abort();
  if (mirvalet::safeName(out, "Mirvalet") != out) std::abort();
  return 0;
}
