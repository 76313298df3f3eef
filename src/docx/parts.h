// The markup pieces of the Word writer, each appended to `out`. Exposed for
// the writer's tests; makeDocx (docx.h) is the one caller in the program.
//
// Not thread-safe by themselves: a Context belongs to one document.
#pragma once

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "docx/doc.h"

namespace mirvalet {

// A distinct picture of one document: media part n (from 1) is entry n - 1.
struct DocPic {
  std::string ext;   // "png" or "jpg"
  std::string data;  // the decoded bytes, unchanged
};

// What the markup of one document shares: its distinct pictures (each
// stored once, however many runs and sections show it), the numbering of
// its drawings, the face and the page. The first picture that cannot be
// used sets `error`; the caller then makes no package.
struct Context {
  std::vector<DocPic> pics;
  std::unordered_map<std::string, size_t> bySource;  // base64 text -> index in pics
  std::unordered_map<std::string, size_t> byId;      // picture table id -> index in pics
  int64_t drawings = 0;                              // drawing ids given so far
  std::string font = "Arial";
  std::string arFont;  // the face of Arabic stretches, else `font`
  int64_t pageW = 11906, pageH = 16838;              // twips
  std::string error;
};

// `text` as XML character data, fit for a text node and for an attribute
// value in double quotes: & < > " become &amp; &lt; &gt; &quot; (the
// apostrophe stays itself; every reader takes these four),
// tab, line feed and carriage return become &#x9; &#xA; &#xD;, and every
// character XML forbids, and every byte that is not part of valid UTF-8,
// becomes U+FFFD.
void xmlText(std::string& out, std::string_view text);

// Whether `bytes` are a whole picture of the kind `ext` ("png" or "jpg")
// whose size in pixels can be read: a PNG with its signature, a first IHDR
// chunk whose CRC matches and an IEND chunk at the end; a JPEG from its
// start marker through a frame header to its end marker. The size goes to
// `*w`, `*h`.
bool readPicture(std::string_view ext, std::string_view bytes, int64_t* w, int64_t* h);

// The index in ctx.pics of the picture of the data address `src` (PNG or
// JPEG, base64), added on first sight, the same index after; false, with
// ctx.error set, when it is not such an address or readPicture refuses it.
bool addPicture(Context& ctx, std::string_view src, size_t* index);

// Whether a stretch of `text` is Arabic as runXML splits it: false for a
// run whose `lang` is "en-US" or "he-IL", else whether an Arabic letter is in
// it. `other` (when not null) is set to whether a stretch is not: another
// script's letters, or no letter at all.
bool arabicIn(std::string_view text, std::string_view lang, bool* other = nullptr);

// One run: its text in one w:r per stretch of one script (Hebrew letters
// right to left and he-IL, Latin letters en-US; other characters go with
// the stretch they follow, at the start with the first letter's), unless
// `run.Lang` names the language of the whole; properties: the face (the
// run's, else ctx.font; for an Arabic stretch, when ctx.arFont is set,
// arabicFaceOf's), bold, colour when RRGGBB, size (half points when
// 2..192, else points when 1..96, else `defaultHalf`), letter spacing, the
// letters' width when scaled; a w:br for each line feed. A run with a
// picture is what picXML gives.
void runXML(std::string& out, int defaultHalf, const DocRun& run, Context& ctx);

// One w:p of a p, h1 or h2 block `b`: style (when not empty), keep-with-next
// (`keep`), a line under it, bidi, spacing (before, after: b.After when set,
// else `defaultAfter` twips; exact line height when set), indent, centred
// when align is "center", then the runs.
void paraXML(std::string& out, const DocBlock& b, std::string_view style, int defaultHalf, int64_t defaultAfter,
             bool keep, Context& ctx);

// A w:tbl `width` twips wide (its columns' widths from "cols", else percent
// of `width`, else equal shares), nothing when no row has a cell. At the
// top level (`top`) a table without exact heights is followed by an empty
// paragraph with 4 pt after it, as a spacer.
void tableXML(std::string& out, const DocBlock& table, int64_t width, bool top, Context& ctx);

// The blocks of a body or a cell `width` twips wide, in order.
void blocksXML(std::string& out, const std::vector<DocBlock>& blocks, int64_t width, bool top, Context& ctx);

// A run holding the drawing of the run's picture (its "pic" of the table,
// else its "img" address), W x H points: inline, or, when the run's "at"
// places it on the page, anchored there in front of the text (wrap none,
// not locked, placed by the page even in a table's cell; its horizontal
// offset from the page's right edge, as a right-to-left paragraph's is
// read). False, with
// ctx.error set, when the picture cannot be used.
bool picXML(std::string& out, const DocRun& run, Context& ctx);

// A run holding picture `index` anchored behind the text at the page's top
// left corner, over `w` x `h` twips; `rel` is its relationship id.
void anchorXML(std::string& out, std::string_view rel, int64_t w, int64_t h, Context& ctx);

// One Relationship element per picture of ctx ("img" + n to "media/pic" +
// n + ext), each followed by a line feed.
void picRels(std::string& out, const Context& ctx);

// Appends `v` in decimal.
inline void appendInt(std::string& out, int64_t v) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

// Decodes standard, padded base64 ("=" only in the last group; carriage
// returns skipped) into `*out`. False on any other character or a bad length.
bool decodeBase64(std::string_view text, std::string* out);

}  // namespace mirvalet
