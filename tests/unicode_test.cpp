#include "base/unicode.h"

#include <gtest/gtest.h>

#include <string>

namespace mirvalet {
namespace {

// Pairs that a person takes for one name, and pairs that are two.
TEST(Unicode, SameNameKeyJoinsWhatLooksAlikeAndOnlyThat) {
  const struct {
    const char *a, *b;
    bool same;
  } cases[] = {
      {"Straße", "STRASSE", true},                      // full folding, not one letter for one
      {"Ǆemal", "ǆemal", true},                          // Latin Extended-B
      {"Nguyễn", "NGUYE\u0302\u0303N", true},            // two marks composed in order
      {"\u1F00\u0345", "\u1F80", true},                  // Greek Extended
      {"\u0622", "\u0627\u0653", true},                  // Arabic alef with madda
      {"\uD55C", "\u1112\u1161\u11AB", true},            // Hangul, computed
      {"\u212Bngstr\u00F6m", "\u00C5NGSTRO\u0308M", true},  // the Angstrom sign is Å
      {"a\u0301\u0300", "a\u0300\u0301", false},         // marks of one class keep their order
      {"İpek", "ipek", false},                           // dotted capital I keeps its dot
      {"דנה", "דנה", true},
      {"\u05D3\u05B8\u05BC", "\u05D3\u05BC\u05B8", true},  // dagesh and qamats, either order
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sameNameKey(c.a) == sameNameKey(c.b), c.same) << c.a << " / " << c.b;
  }
}

TEST(Unicode, NormalFormsAndInvisibles) {
  EXPECT_EQ(toNfc(U"e\u0301\u0323"), U"\u1EB9\u0301");  // the dot below goes first and composes
  EXPECT_EQ(toNfd(U"\u1EC7"), U"e\u0323\u0302");
  EXPECT_EQ(toNfc(U"\uFB2C"), U"\u05E9\u05BC\u05C1");  // excluded from composition: stays apart
  EXPECT_EQ(toNfc(U"\u0301e"), U"\u0301e");           // a mark before any letter stays
  for (char32_t c : {U'\u00AD', U'\u061C', U'\u200B', U'\u200D', U'\u200F', U'\u202E', U'\u2066', U'\u2069',
                     U'\uFEFF', U'\U000E0001'}) {
    EXPECT_TRUE(isInvisible(c)) << static_cast<unsigned>(c);
  }
  for (char32_t c : {U'a', U' ', U'\u05D0', U'\u05B8', U'\u0301', U'\u00A0'}) {
    EXPECT_FALSE(isInvisible(c)) << static_cast<unsigned>(c);
  }
  EXPECT_EQ(decodeUtf8("a\xC3"), U"a\uFFFD");
  EXPECT_EQ(encodeUtf8(U"\u05D0\U0001F600"), "\u05D0\U0001F600");
}

}  // namespace
}  // namespace mirvalet
