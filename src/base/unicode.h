// UTF-8 and the few Unicode operations that file names need: canonical
// normal forms, case folding and the invisible characters.
//
// The data is Unicode 14 (src/base/unicode_tables.inc, written by
// tools/unicode_tables.py). Combining classes and invisible characters are
// known for every code point. Decomposition, composition and case folding are
// known for the blocks that people's names are written in: U+0000-U+1FFF
// (Latin with Latin-1 and Latin Extended-A/B and Additional, IPA, combining
// marks, Greek and Greek Extended, Cyrillic, Armenian, Hebrew, Arabic,
// Syriac, the Indic scripts, Georgian), letterlike symbols U+2100-U+214F,
// Latin Extended-C/D/E, Cyrillic Extended-B, the presentation forms
// U+FB00-U+FB4F (Latin ligatures, Hebrew letters with points) and the
// fullwidth forms U+FF00-U+FFEF; Hangul syllables are computed. A character
// outside these blocks is kept as it is, by every function here.
#pragma once

#include <string>
#include <string_view>

namespace mirvalet {

// Decodes UTF-8 strictly: every byte that does not start a well-formed,
// shortest sequence of a code point (surrogates excluded) becomes U+FFFD.
std::u32string decodeUtf8(std::string_view s);

// Encodes code points as UTF-8. REQUIRES: each is a Unicode scalar value.
std::string encodeUtf8(std::u32string_view s);

// True for the characters that show nothing yet change a text: every format
// character (category Cf: the zero-width space and joiners, the direction
// marks, embeddings, overrides and isolates, the soft hyphen, the word
// joiner, U+FEFF, the tags ...), the combining grapheme joiner, the
// variation selectors, the Hangul fillers and Khmer inherent vowels.
bool isInvisible(char32_t c);

// The canonical combining class (0 for a starter).
int combiningClass(char32_t c);

// Canonical decomposition (NFD): decomposed, and each run of combining
// marks in canonical order, so that, say, Hebrew points typed in any order
// come out in one.
std::u32string toNfd(std::u32string_view s);

// Canonical composition (NFC) of toNfd(s).
std::u32string toNfc(std::u32string_view s);

// Full case folding, character by character ("ß" gives "ss", "Σ" and "ς"
// give "σ"); the result may need toNfc again.
std::u32string caseFold(std::u32string_view s);

// The form two names take when a person, or a system that ignores letter
// case, would see them as one: NFC of the case-folded NFD. Equal keys mean
// canonically equivalent names up to letter case.
std::string sameNameKey(std::string_view utf8);

}  // namespace mirvalet
