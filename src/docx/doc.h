// The document description from which the Word writer makes a document: a
// title, a credit line for the footer and the blocks of the body, as the
// /api/docx request carries them in JSON.
//
// Value types; readDoc is a pure function, safe from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mirvalet {

// One run of a paragraph: text, or a picture when `Img` is not empty.
// Sizes are in points; what the writer does with values out of range is told
// at makeDocx.
struct DocRun {
  std::string Text;   // "text"; a line feed starts a new line
  std::string Img;    // "img": data:image/png;base64,... or data:image/jpeg;base64,...
  int64_t W = 0;      // "w": picture width, 1..500, else 80
  int64_t H = 0;      // "h": picture height, 1..700, else the width
  bool B = false;     // "b": bold
  std::string Color;  // "color": RRGGBB, else the default colour
  int64_t Size = 0;   // "size": 1..96, else the block's default
};

using DocPara = std::vector<DocRun>;

struct DocCell {
  std::vector<DocPara> Paras;  // "paras"; none gives one empty paragraph
  std::string Shade;           // "shade": RRGGBB background, else none
};

struct DocBlock {
  std::string T;                            // "t": "p", "h1", "h2", "table" or "break"
  std::vector<DocRun> Runs;                 // "runs" (p, h1, h2)
  std::string Align;                        // "align": "center", else the start (right) side
  std::vector<std::vector<DocCell>> Rows;   // "rows" (table), cells from the right
  bool Head = false;                        // "head": the first row repeats on every page
  std::vector<int64_t> Widths;              // "widths": percent per column; <= 0 an equal share
  int64_t Height = 0;                       // "height": least row height in points
  std::string Border;                       // "border": "dashed", else single lines
  int64_t Space = 0;                        // "space": after a p, in points; <= 0 gives 6
  bool Keep = false;                        // "keep": stay with the next (p), on one page (table)
  bool Center = false;                      // "center": cells centred both ways (table)
};

struct Doc {
  std::string Title;   // "title": the document's properties, never printed
  std::string Credit;  // "credit": the footer line of every page
  std::vector<DocBlock> Blocks;
};

// Reads `json`, one JSON value, as a Doc into `*out` (which should be empty).
// Member names match exactly, else without regard to ASCII letter case (a
// later member overwrites an earlier one); unknown members are ignored; a
// missing member or a null leaves the field empty; a top-level null is an
// empty Doc. Whole numbers must be written as integers that fit in 64 bits
// (7.5, 1e2 and "7" are refused). Rows of a table are padded at their end
// with empty cells to the length of the longest row.
// Returns false for anything else (bad JSON, a value of the wrong kind
// anywhere); `*out` is then unspecified.
bool readDoc(std::string_view json, Doc* out);

}  // namespace mirvalet
