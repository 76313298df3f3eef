// The markup pieces of the Word writer, each appended to `out`. Exposed for
// the writer's tests; makeDocx (docx.h) is the one caller in the program.
//
// Not thread-safe by themselves: a Pictures list belongs to one document.
#pragma once

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "docx/doc.h"

namespace mirvalet {

// The pictures of one document in the order their runs were met; picture n
// (from 1) is entry n - 1.
struct DocPic {
  std::string ext;   // "png" or "jpg"
  std::string data;  // the decoded bytes, unchanged
};
using Pictures = std::vector<DocPic>;

// `text` as XML character data: & < > " ' become &amp; &lt; &gt; &#34; &#39;,
// tab, line feed and carriage return become &#x9; &#xA; &#xD;, and every
// character XML forbids, and every byte that is not part of valid UTF-8,
// becomes U+FFFD.
void xmlText(std::string& out, std::string_view text);

// One run: a w:r of text with its properties (bold, colour when RRGGBB, size
// when 1..96 else `defaultSize`, right to left), a w:br before each line but
// the first; or, when `run.Img` is set, what picXML gives.
void runXML(std::string& out, int defaultSize, const DocRun& run, Pictures& pics);

// One w:p: style (when not empty), keep-with-next, bidi, spacing 0 before and
// `spaceAfter` points after, centred when `align` is "center", then the runs.
void paraXMLKeep(std::string& out, const std::vector<DocRun>& runs, std::string_view style,
                 std::string_view align, int defaultSize, int64_t spaceAfter, bool keepNext,
                 Pictures& pics);
inline void paraXML(std::string& out, const std::vector<DocRun>& runs, std::string_view style,
                    std::string_view align, int defaultSize, int64_t spaceAfter, Pictures& pics) {
  paraXMLKeep(out, runs, style, align, defaultSize, spaceAfter, false, pics);
}

// A w:tbl over the full text width followed by an empty paragraph with 4 pt
// after it; nothing at all when no row has a cell.
void tableXML(std::string& out, const DocBlock& table, Pictures& pics);

// A run holding the inline drawing of `run.Img` when it is a PNG or JPEG
// base64 data address that decodes to at least one byte; the picture is then
// appended to `pics` and numbered by its place there. Otherwise nothing.
void picXML(std::string& out, const DocRun& run, Pictures& pics);

// One Relationship element per picture ("img" + n to "media/pic" + n + ext),
// each followed by a line feed.
void picRels(std::string& out, const Pictures& pics);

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
