#include "base/body.h"

#include <bit>
#include <cstdint>
#include <cstring>

namespace mirvalet {

namespace {

// --- bytes ------------------------------------------------------------------

inline bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
inline bool isDigit(char c) { return c >= '0' && c <= '9'; }
inline bool isCont(unsigned char c) { return (c & 0xC0) == 0x80; }

inline const char* skipSpace(const char* p, const char* end) {
  while (p < end && isSpace(*p)) ++p;
  return p;
}

// A byte a string body can pass over without looking closer.
inline bool isPlain(unsigned char c) { return c >= 0x20 && c < 0x80 && c != '"' && c != '\\'; }

constexpr uint64_t kOnes = 0x0101010101010101ULL;
constexpr uint64_t kHighs = 0x8080808080808080ULL;

// Eight bytes with the first byte in the lowest bits, whatever the machine.
inline uint64_t load8(const char* p) {
  uint64_t w;
  std::memcpy(&w, p, 8);
  if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
  return w;
}

// Sets the high bit of every byte of `w` that is '"', '\\', below 0x20 or
// above 0x7F. Bytes above the first flagged one may be flagged wrongly (the
// borrow of the subtraction runs upwards), so only the lowest flag is exact.
inline uint64_t stopBytes(uint64_t w) {
  const uint64_t q = w ^ (kOnes * '"');
  const uint64_t b = w ^ (kOnes * '\\');
  return (((q - kOnes) & ~q) | ((b - kOnes) & ~b) | ((w - kOnes * 0x20) & ~w) | w) & kHighs;
}

inline int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads the four hex digits at p (bounds checked by the caller).
inline bool hex4(const char* p, uint32_t* out) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) {
    const int h = hexValue(p[i]);
    if (h < 0) return false;
    v = v << 4 | static_cast<uint32_t>(h);
  }
  *out = v;
  return true;
}

// --- strings ----------------------------------------------------------------

// Checks one escape at p (p[0] == '\\'): the escapes of JSON, and \u escapes
// whose surrogates come as a high-low pair. Returns the byte after it.
const char* scanEscape(const char* p, const char* end) {
  if (end - p < 2) return nullptr;
  switch (p[1]) {
    case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't':
      return p + 2;
    case 'u': {
      uint32_t cp;
      if (end - p < 6 || !hex4(p + 2, &cp)) return nullptr;
      p += 6;
      if (cp >= 0xDC00 && cp <= 0xDFFF) return nullptr;
      if (cp >= 0xD800 && cp <= 0xDBFF) {
        uint32_t low;
        if (end - p < 6 || p[0] != '\\' || p[1] != 'u' || !hex4(p + 2, &low) ||
            low < 0xDC00 || low > 0xDFFF)
          return nullptr;
        p += 6;
      }
      return p;
    }
    default:
      return nullptr;
  }
}

// Checks well-formed UTF-8 from p (a byte above 0x7F): no overlong forms, no
// surrogates, nothing above U+10FFFF. Single plain ASCII bytes between
// multibyte characters (the spaces of Hebrew text) are passed over here too;
// returns at the first other ASCII byte.
const char* scanMultibyte(const char* p, const char* end) {
  while (p < end) {
    const unsigned char c = static_cast<unsigned char>(*p);
    const ptrdiff_t left = end - p;
    if (c < 0x80) {
      if (left < 2 || static_cast<unsigned char>(p[1]) < 0x80 || !isPlain(c)) return p;
      ++p;
    } else if (c < 0xE0) {
      if (c < 0xC2 || left < 2 || !isCont(p[1])) return nullptr;
      p += 2;
    } else if (c < 0xF0) {
      if (left < 3) return nullptr;
      const unsigned char c1 = p[1];
      const unsigned char lo = c == 0xE0 ? 0xA0 : 0x80;
      const unsigned char hi = c == 0xED ? 0x9F : 0xBF;
      if (c1 < lo || c1 > hi || !isCont(p[2])) return nullptr;
      p += 3;
    } else if (c < 0xF5) {
      if (left < 4) return nullptr;
      const unsigned char c1 = p[1];
      const unsigned char lo = c == 0xF0 ? 0x90 : 0x80;
      const unsigned char hi = c == 0xF4 ? 0x8F : 0xBF;
      if (c1 < lo || c1 > hi || !isCont(p[2]) || !isCont(p[3])) return nullptr;
      p += 4;
    } else {
      return nullptr;
    }
  }
  return p;
}

// How far to pass over the eight bytes of `w` when they are plain ASCII and
// complete two-byte characters (U+0080 to U+07FF, which hold Hebrew): 8, or 7
// when the last byte is the lead of a character that goes on; else 0.
// `stop` is stopBytes(w).
inline int plainOrTwoByte(uint64_t w, uint64_t stop) {
  const uint64_t high = w & kHighs;
  if ((stop & ~high) != 0) return 0;  // '"', '\\' or a control character
  const uint64_t lead = w & (w << 1) & ~(w << 2) & kHighs;  // 110xxxxx
  const uint64_t cont = w & ~(w << 1) & kHighs;             // 10xxxxxx
  // Leads C0 and C1 would make overlong forms: their bits 1 to 4 are zero.
  const uint64_t notOverlong = ((w & (kOnes * 0x1E)) + kOnes * 0x7F) & kHighs;
  if ((high & ~(lead | cont)) != 0 || cont != lead << 8 || (lead & ~notOverlong) != 0) return 0;
  return 8 - static_cast<int>(lead >> 63);
}

// Checks a string body starting after its opening quote. Returns the byte
// after the closing quote, or nullptr.
const char* scanString(const char* p, const char* end) {
  for (;;) {
    // Pass over plain ASCII sixteen bytes at a time, and over Hebrew (and
    // other two-byte) text eight bytes at a time.
    for (;;) {
      if (end - p >= 16 && (stopBytes(load8(p)) | stopBytes(load8(p + 8))) == 0) {
        p += 16;
      } else if (end - p >= 8) {
        const uint64_t w = load8(p);
        const uint64_t stop = stopBytes(w);
        if (stop == 0) {
          p += 8;
        } else if (const int n = plainOrTwoByte(w, stop); n != 0) {
          p += n;
        } else {
          p += std::countr_zero(stop) >> 3;
          break;
        }
      } else {
        while (p < end && isPlain(static_cast<unsigned char>(*p))) ++p;
        break;
      }
    }
    if (p == end) return nullptr;
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c == '"') return p + 1;
    if (c == '\\') {
      p = scanEscape(p, end);
    } else if (c >= 0x80) {
      p = scanMultibyte(p, end);
    } else {
      return nullptr;  // a raw control character
    }
    if (p == nullptr) return nullptr;
  }
}

// --- numbers ----------------------------------------------------------------

// 2^1024 - 2^970, half-way between the largest double and 2^1024: decimal
// values from here up round to infinity.
constexpr std::string_view kOverflowDigits =
    "179769313486231580793728971405303415079934132710037826936173778980444968292764750946649"
    "017977587207096330286416692887910946555547851940402630657488671505820681908902000708383"
    "676273854845817711531764475730270069855571366959622842914819860834936475292719074168444"
    "365510704342711559699508093042880177904174497792";

// True when the number's value rounds to an infinite double. Such numbers are
// refused, as nlohmann::json refuses them. The digits run from `digits` to
// `digitsEnd`, possibly with one '.' inside; the exponent's digits from
// `expBegin` to `expEnd`.
bool overflowsDouble(const char* digits, const char* digitsEnd, bool expNegative,
                     const char* expBegin, const char* expEnd) {
  // The value is 0.d1d2d3... x 10^(lead + exp) with d1 the first non-zero digit.
  int64_t lead = 0;
  bool seenPoint = false;
  const char* first = nullptr;
  for (const char* q = digits; q < digitsEnd; ++q) {
    if (*q == '.') { seenPoint = true; continue; }
    if (*q != '0') { first = q; break; }
    if (seenPoint) --lead;
  }
  if (first == nullptr) return false;  // zero
  if (!seenPoint) {
    const char* q = first;
    while (q < digitsEnd && *q != '.') { ++q; ++lead; }
  }
  int64_t exp = 0;
  for (const char* q = expBegin; q < expEnd; ++q) {
    if (exp < 1000000000) exp = exp * 10 + (*q - '0');
  }
  const int64_t scale = lead + (expNegative ? -exp : exp);
  const int64_t limit = static_cast<int64_t>(kOverflowDigits.size());
  if (scale != limit) return scale > limit;
  // Same magnitude: compare digit by digit; equal means half-way, which rounds
  // to infinity because the largest double's last bit is odd.
  size_t i = 0;
  for (const char* q = first; q < digitsEnd; ++q) {
    if (*q == '.') continue;
    const char want = i < kOverflowDigits.size() ? kOverflowDigits[i] : '0';
    if (*q != want) return *q > want;
    ++i;
  }
  return i >= kOverflowDigits.size() ||
         kOverflowDigits.find_first_not_of('0', i) == std::string_view::npos;
}

// Checks a number at p. It ends at the first byte that cannot continue it;
// nullptr when it is malformed there.
const char* scanNumber(const char* p, const char* end) {
  if (*p == '-') ++p;
  const char* digits = p;
  if (p == end) return nullptr;
  if (*p == '0') {
    ++p;
  } else if (*p >= '1' && *p <= '9') {
    while (p < end && isDigit(*p)) ++p;
  } else {
    return nullptr;
  }
  const ptrdiff_t intDigits = p - digits;
  if (p < end && *p == '.') {
    ++p;
    if (p == end || !isDigit(*p)) return nullptr;
    while (p < end && isDigit(*p)) ++p;
  }
  const char* digitsEnd = p;
  if (p < end && (*p == 'e' || *p == 'E')) {
    ++p;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
    const char* expBegin = p;
    if (p == end || !isDigit(*p)) return nullptr;
    while (p < end && isDigit(*p)) ++p;
    if (overflowsDouble(digits, digitsEnd, negative, expBegin, p)) return nullptr;
  } else if (intDigits >= static_cast<ptrdiff_t>(kOverflowDigits.size()) &&
             overflowsDouble(digits, digitsEnd, false, p, p)) {
    return nullptr;
  }
  return p;
}

inline const char* scanLiteral(const char* p, const char* end, std::string_view word) {
  if (static_cast<size_t>(end - p) < word.size() ||
      std::memcmp(p, word.data(), word.size()) != 0)
    return nullptr;
  return p + word.size();
}

// --- containers -------------------------------------------------------------

// The kinds of the open containers, one bit each (1 = object). The first 256
// levels need no allocation.
class KindStack {
 public:
  bool empty() const { return depth_ == 0; }
  bool topIsObject() const {
    const size_t i = depth_ - 1;
    return (word(i >> 6) >> (i & 63)) & 1;
  }
  void push(bool object) {
    const size_t w = depth_ >> 6;
    if (w >= kInline && w - kInline == more_.size()) more_.push_back(0);
    const uint64_t bit = uint64_t{1} << (depth_ & 63);
    uint64_t& slot = w < kInline ? inline_[w] : more_[w - kInline];
    slot = object ? slot | bit : slot & ~bit;
    ++depth_;
  }
  void pop() { --depth_; }

 private:
  static constexpr size_t kInline = 4;
  uint64_t word(size_t w) const { return w < kInline ? inline_[w] : more_[w - kInline]; }
  uint64_t inline_[kInline] = {};
  std::vector<uint64_t> more_;
  size_t depth_ = 0;
};

// Checks a member name and its colon at p; returns where the value may begin.
inline const char* scanKey(const char* p, const char* end) {
  if (p == end || *p != '"') return nullptr;
  p = scanString(p + 1, end);
  if (p == nullptr) return nullptr;
  p = skipSpace(p, end);
  if (p == end || *p != ':') return nullptr;
  return skipSpace(p + 1, end);
}

void appendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | cp >> 6);
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | cp >> 12);
    out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | cp >> 18);
    out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Offset of the body's first value: past a UTF-8 byte order mark, which
// nlohmann::json also allows at the very start, and white space.
size_t valueStart(std::string_view body) {
  const char* p = body.data();
  const char* end = p + body.size();
  if (body.starts_with("\xEF\xBB\xBF")) p += 3;
  return static_cast<size_t>(skipSpace(p, end) - body.data());
}

}  // namespace

size_t scanValue(std::string_view text, size_t pos, size_t* start) {
  constexpr size_t kFail = std::string_view::npos;
  if (pos > text.size()) return kFail;
  const char* const base = text.data();
  const char* const end = base + text.size();
  const char* p = base + (pos == 0 ? valueStart(text) : pos);
  p = skipSpace(p, end);
  if (start != nullptr) *start = static_cast<size_t>(p - base);

  KindStack open;
  for (;;) {
    // A value begins at p.
    if (p == end) return kFail;
    switch (*p) {
      case '{':
        p = skipSpace(p + 1, end);
        if (p < end && *p == '}') {
          ++p;
          break;
        }
        open.push(true);
        p = scanKey(p, end);
        if (p == nullptr) return kFail;
        continue;
      case '[':
        p = skipSpace(p + 1, end);
        if (p < end && *p == ']') {
          ++p;
          break;
        }
        open.push(false);
        continue;
      case '"':
        p = scanString(p + 1, end);
        break;
      case 't':
        p = scanLiteral(p, end, "true");
        break;
      case 'f':
        p = scanLiteral(p, end, "false");
        break;
      case 'n':
        p = scanLiteral(p, end, "null");
        break;
      default:
        if (*p != '-' && !isDigit(*p)) return kFail;
        p = scanNumber(p, end);
        break;
    }
    if (p == nullptr) return kFail;

    // A value ended at p: close containers until one takes another value.
    for (;;) {
      if (open.empty()) return static_cast<size_t>(p - base);
      p = skipSpace(p, end);
      if (p == end) return kFail;
      const bool object = open.topIsObject();
      if (*p == ',') {
        p = skipSpace(p + 1, end);
        if (object) {
          p = scanKey(p, end);
          if (p == nullptr) return kFail;
        }
        break;
      }
      if (*p != (object ? '}' : ']')) return kFail;
      ++p;
      open.pop();
    }
  }
}

std::optional<std::string_view> readRaw(const ApiRequest& req) {
  if (req.tooLarge) return std::nullopt;
  size_t start = 0;
  const size_t end = scanValue(req.body, 0, &start);
  if (end == std::string_view::npos) return std::nullopt;
  return req.body.substr(start, end - start);
}

std::optional<std::string_view> trimmedRaw(const ApiRequest& req) {
  if (req.tooLarge) return std::nullopt;
  const std::string_view body = req.body;
  size_t start = valueStart(body);
  size_t end = body.size();
  while (end > start && isSpace(body[end - 1])) --end;
  if (end == start) return std::nullopt;
  return body.substr(start, end - start);
}

std::string unquote(std::string_view literal) {
  std::string out;
  if (literal.size() < 2) return out;
  const char* p = literal.data() + 1;
  const char* const end = literal.data() + literal.size() - 1;
  out.reserve(static_cast<size_t>(end - p));
  while (p < end) {
    const void* hit = std::memchr(p, '\\', static_cast<size_t>(end - p));
    const char* q = hit != nullptr ? static_cast<const char*>(hit) : end;
    out.append(p, q);
    if (q + 1 >= end) break;
    p = q + 2;
    switch (q[1]) {
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u': {
        uint32_t cp = 0;
        if (end - p < 4 || !hex4(p, &cp)) return out;
        p += 4;
        uint32_t low = 0;
        if (cp >= 0xD800 && cp <= 0xDBFF && end - p >= 6 && p[0] == '\\' && p[1] == 'u' &&
            hex4(p + 2, &low)) {
          cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          p += 6;
        }
        appendUtf8(out, cp);
        break;
      }
      default: out += q[1]; break;  // '"', '\\', '/'
    }
  }
  return out;
}

BodyFields& BodyFields::text(std::string name, std::string* out) {
  fields_.push_back({std::move(name), Kind::kText, out});
  return *this;
}

BodyFields& BodyFields::texts(std::string name, std::optional<std::vector<std::string>>* out) {
  fields_.push_back({std::move(name), Kind::kTexts, out});
  return *this;
}

BodyFields& BodyFields::raw(std::string name, std::optional<std::string_view>* out) {
  fields_.push_back({std::move(name), Kind::kRaw, out});
  return *this;
}

BodyFields& BodyFields::boolean(std::string name, bool* out) {
  fields_.push_back({std::move(name), Kind::kBool, out});
  return *this;
}

bool BodyFields::decode(const ApiRequest& req) const {
  constexpr size_t kFail = std::string_view::npos;
  if (req.tooLarge) return false;
  const std::string_view body = req.body;
  const char* const base = body.data();
  const char* const end = base + body.size();
  size_t pos = valueStart(body);
  if (pos == body.size()) return false;
  if (body[pos] == 'n') return body.substr(pos, 4) == "null";
  if (body[pos] != '{') return false;

  const char* p = skipSpace(base + pos + 1, end);
  if (p < end && *p == '}') return true;
  for (;;) {
    // One member: its name, then its value, then ',' or '}'.
    if (p == end || *p != '"') return false;
    const char* nameEnd = scanString(p + 1, end);
    if (nameEnd == nullptr) return false;
    const std::string_view literal(p, static_cast<size_t>(nameEnd - p));
    std::string unescaped;
    std::string_view name = literal.substr(1, literal.size() - 2);
    if (name.find('\\') != std::string_view::npos) {
      unescaped = unquote(literal);
      name = unescaped;
    }
    p = skipSpace(nameEnd, end);
    if (p == end || *p != ':') return false;
    size_t valueBegin = 0;
    const size_t valueEnd = scanValue(body, static_cast<size_t>(p + 1 - base), &valueBegin);
    if (valueEnd == kFail) return false;
    const std::string_view value = body.substr(valueBegin, valueEnd - valueBegin);

    const Field* field = nullptr;
    for (const Field& f : fields_) {
      if (f.name == name) {
        field = &f;
        break;
      }
      if (field == nullptr && sameWithoutCase(f.name, name)) field = &f;
    }
    if (field != nullptr) {
      const bool isNull = value == "null";
      switch (field->kind) {
        case Kind::kText:
          if (value[0] == '"') {
            *static_cast<std::string*>(field->out) = unquote(value);
          } else if (!isNull) {
            return false;
          }
          break;
        case Kind::kTexts: {
          auto* out = static_cast<std::optional<std::vector<std::string>>*>(field->out);
          if (isNull) {
            out->reset();
            break;
          }
          if (value[0] != '[') return false;
          std::vector<std::string> items;
          // The array is known to be valid: walk its elements.
          const char* q = skipSpace(base + valueBegin + 1, end);
          if (*q != ']') {
            for (;;) {
              if (*q != '"') return false;
              size_t itemBegin = 0;
              const size_t itemEnd = scanValue(body, static_cast<size_t>(q - base), &itemBegin);
              items.push_back(unquote(body.substr(itemBegin, itemEnd - itemBegin)));
              q = skipSpace(base + itemEnd, end);
              if (*q == ']') break;
              q = skipSpace(q + 1, end);  // past ','
            }
          }
          *out = std::move(items);
          break;
        }
        case Kind::kRaw:
          *static_cast<std::optional<std::string_view>*>(field->out) = value;
          break;
        case Kind::kBool:
          if (value == "true" || value == "false") {
            *static_cast<bool*>(field->out) = value[0] == 't';
          } else if (!isNull) {
            return false;
          }
          break;
      }
    }

    p = skipSpace(base + valueEnd, end);
    if (p == end) return false;
    if (*p == '}') return true;
    if (*p != ',') return false;
    p = skipSpace(p + 1, end);
  }
}

bool sameWithoutCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace mirvalet
