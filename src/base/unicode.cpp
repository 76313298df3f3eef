/*
 * Converts text between UTF-8 and code points and brings it to forms that can be compared:
 * decomposed (NFD), composed (NFC) and case-folded. Decomposition replaces each character and then
 * sorts its marks; composition starts from that result and joins marks back onto the last starter.
 * The name key at the end chains all these steps. Character data comes from the included tables,
 * which are searched by bisection and so must stay sorted; Hangul is computed instead. The
 * functions share no changing state.
 */
#include "base/unicode.h"

#include <algorithm>
#include <cstdint>

namespace mirvalet {

namespace {

struct CombiningRun {
  char32_t first, last;
  uint8_t cls;
};
struct CodeRange {
  char32_t first, last;
};
// `start` and `length` cut the replacement text out of a pool shared by the whole table, so one
// character can map to several.
struct Mapping {
  char32_t cp;
  uint16_t start;
  uint8_t length;
};
struct Composite {
  char32_t first, second, composite;
};

#include "base/unicode_tables.inc"

constexpr char32_t kReplacement = 0xFFFD;

// Hangul syllables, composed and decomposed by arithmetic (Unicode 3.12).
constexpr char32_t kSBase = 0xAC00, kLBase = 0x1100, kVBase = 0x1161, kTBase = 0x11A7;
constexpr char32_t kLCount = 19, kVCount = 21, kTCount = 28, kNCount = kVCount * kTCount,
                   kSCount = kLCount * kNCount;

template <typename Row, size_t N>
const Row* findMapping(const Row (&table)[N], char32_t c) {
  const Row* it = std::lower_bound(table, table + N, c, [](const Row& r, char32_t v) { return r.cp < v; });
  return it != table + N && it->cp == c ? it : nullptr;
}

// Bisects on `last` to find the first range that does not end before `c`, then checks that it has
// begun by `c`; a `c` in a gap between ranges gives null. The ranges must be ascending and must
// not overlap.
template <typename Row, size_t N>
const Row* findRange(const Row (&table)[N], char32_t c) {
  const Row* it = std::lower_bound(table, table + N, c, [](const Row& r, char32_t v) { return r.last < v; });
  return it != table + N && it->first <= c ? it : nullptr;
}

// The primary composite of `a` followed by `b`, or 0.
char32_t compose(char32_t a, char32_t b) {
  if (a >= kLBase && a < kLBase + kLCount && b >= kVBase && b < kVBase + kVCount) {
    // U+1112 and U+1161 have indexes 18 and 0: (18 * 21 + 0) * 28 = 10584, which gives U+D558.
    return kSBase + ((a - kLBase) * kVCount + (b - kVBase)) * kTCount;
  }
  // Only a syllable without a final consonant (a multiple of 28) can take one. kTBase itself
  // stands for "no final", hence the strict comparison. U+D558 with U+11AB gives U+D55C.
  if (a >= kSBase && a < kSBase + kSCount && (a - kSBase) % kTCount == 0 && b > kTBase &&
      b < kTBase + kTCount) {
    return a + (b - kTBase);
  }
  const Composite* end = std::end(kComposition);
  const Composite* it = std::lower_bound(std::begin(kComposition), end, Composite{a, b, 0},
                                         [](const Composite& x, const Composite& y) {
                                           return x.first != y.first ? x.first < y.first : x.second < y.second;
                                         });
  return it != end && it->first == a && it->second == b ? it->composite : 0;
}

void appendDecomposed(char32_t c, std::u32string* out) {
  if (c >= kSBase && c < kSBase + kSCount) {
    // U+D55C has s = 10588: 10588 / 588 = 18 gives U+1112, the remainder 4 / 28 = 0 gives U+1161,
    // and 10588 % 28 = 4 gives U+11AB.
    const char32_t s = c - kSBase;
    out->push_back(kLBase + s / kNCount);
    out->push_back(kVBase + (s % kNCount) / kTCount);
    if (s % kTCount != 0) out->push_back(kTBase + s % kTCount);
  } else if (const Mapping* m = findMapping(kDecomposition, c)) {
    // The replacement is not looked up again, so a row must hold the full decomposition.
    out->append(kDecompositionPool + m->start, m->length);
  } else {
    out->push_back(c);
  }
}

// Puts each run of marks (class not 0) in order of class, keeping the
// order of marks of one class, as the canonical ordering algorithm does.
void orderMarks(std::u32string* s) {
  size_t i = 0;
  while (i < s->size()) {
    if (combiningClass((*s)[i]) == 0) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < s->size() && combiningClass((*s)[end]) != 0) ++end;
    std::stable_sort(s->begin() + static_cast<std::ptrdiff_t>(i), s->begin() + static_cast<std::ptrdiff_t>(end),
                     [](char32_t a, char32_t b) { return combiningClass(a) < combiningClass(b); });
    i = end;
  }
}

}  // namespace

std::u32string decodeUtf8(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t len = 0;
    char32_t cp = 0;
    char32_t min = 0;
    if (c < 0x80) {
      out.push_back(c);
      ++i;
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      len = 2, cp = c & 0x1F, min = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3, cp = c & 0x0F, min = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
      // Any other lead byte (a stray continuation byte, 0xC0, 0xC1, 0xF5 and above) leaves `len`
      // at 0 and is rejected below.
      len = 4, cp = c & 0x07, min = 0x10000;
    }
    // The length is checked before the continuation bytes are read, so a sequence cut off at the
    // end of the text is never read past it.
    bool good = len > 0 && i + len <= s.size();
    for (size_t k = 1; good && k < len; ++k) {
      unsigned char d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) {
        good = false;
      } else {
        cp = (cp << 6) | (d & 0x3F);
      }
    }
    // Refuses overlong forms, such as E0 80 80, which decodes to 0 where three bytes must give at
    // least 0x800, as well as surrogates and values above U+10FFFF.
    if (good && (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) good = false;
    if (good) {
      out.push_back(cp);
      i += len;
    } else {
      out.push_back(kReplacement);
      // Only one byte is skipped, so a valid character after a broken sequence survives: E2 82 41
      // gives U+FFFD, U+FFFD, "A".
      ++i;
    }
  }
  return out;
}

std::string encodeUtf8(std::u32string_view text) {
  std::string out;
  out.reserve(text.size() * 2);
  for (char32_t cp : text) {
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

bool isInvisible(char32_t c) { return findRange(kInvisible, c) != nullptr; }

int combiningClass(char32_t c) {
  // No character below U+0300 has a class other than 0, so common text skips the search.
  if (c < 0x300) return 0;
  const CombiningRun* run = findRange(kCombining, c);
  return run ? run->cls : 0;
}

std::u32string toNfd(std::u32string_view s) {
  std::u32string out;
  out.reserve(s.size());
  for (char32_t c : s) appendDecomposed(c, &out);
  orderMarks(&out);
  return out;
}

std::u32string toNfc(std::u32string_view s) {
  const std::u32string d = toNfd(s);
  std::u32string out;
  out.reserve(d.size());
  size_t starter = std::u32string::npos;  // where in `out` the last starter is
  int lastClass = 0;                      // of the last character in `out`
  for (char32_t c : d) {
    const int cls = combiningClass(c);
    if (starter != std::u32string::npos) {
      // Blocked when something stands between the starter and `c` whose
      // class is 0 or not below that of `c`.
      const bool adjacent = starter + 1 == out.size();
      // Marks arrive sorted by class, so an equal class means an earlier mark blocks this one. For
      // "a", U+0323 (220), U+0302 (230), both are adjacent in turn: U+1EA1, then U+1EAD.
      if (adjacent || (lastClass != 0 && lastClass < cls)) {
        if (char32_t made = compose(out[starter], c)) {
          out[starter] = made;
          // `lastClass` stays as it is, because `c` was merged and the last character in `out` has
          // not changed class.
          continue;
        }
      }
    }
    if (cls == 0) starter = out.size();
    out.push_back(c);
    lastClass = cls;
  }
  return out;
}

std::u32string caseFold(std::u32string_view s) {
  std::u32string out;
  out.reserve(s.size());
  for (char32_t c : s) {
    if (const Mapping* m = findMapping(kFold, c)) {
      out.append(kFoldPool + m->start, m->length);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// Folding works on decomposed text, so a letter folds alike whether its accent was typed
// separately or not; toNfc then decomposes and orders again whatever folding produced. "É" and "e"
// + U+0301 both give the bytes C3 A9.
std::string sameNameKey(std::string_view utf8) {
  return encodeUtf8(toNfc(caseFold(toNfd(decodeUtf8(utf8)))));
}

}  // namespace mirvalet
