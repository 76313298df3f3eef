// The document description from which the Word writer makes a document: a
// title, a credit line for the footer, the page, a table of pictures and the
// body, in sections, as the /api/docx request carries them in JSON.
//
// Lengths of the members named "twips" are in twentieths of a point; other
// sizes are in points unless told. What the writer does with values out of
// range is told here and at makeDocx: mostly a fallback, never a failure,
// except for pictures and the bounds at withinBounds.
//
// Value types; readDoc and withinBounds are pure functions, safe from any
// thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mirvalet {

// One run of a paragraph: text, or a picture when `Img` or `Pic` is set.
struct DocRun {
  std::string Text;   // "text"; a line feed starts a new line
  std::string Img;    // "img": data:image/png;base64,... or data:image/jpeg;base64,...
  std::string Pic;    // "pic": the id of an entry of Doc::Pics (wins over "img")
  int64_t W = 0;      // "w": picture width, 1..the page's width, else 80
  int64_t H = 0;      // "h": picture height, 1..the page's height, else the width
  bool B = false;     // "b": bold
  std::string Color;  // "color": RRGGBB, else the default colour
  int64_t Size = 0;   // "size": 1..96, else the block's default
  int64_t Half = 0;   // "half": size in half points, 2..192; wins over "size"
  std::string Font;   // "font": the face of its letters (an Arabic document's Arabic ones: arabicFaceOf), else the document's
  std::string Lang;   // "lang": "he-IL" or "en-US"; else each stretch of text by its letters
  int64_t Spacing = 0;  // "spacing": twips between letters, -200..200
  // "scale": the letters' width in percent of their size's, 50..200, else
  // as wide as the size makes them: a size between two half points set at
  // the nearer one and scaled to its own width.
  int64_t Scale = 0;
  // "at": [x, y]: a picture's place on the page, its top left corner x
  // points from the page's left edge and y points from its top, each
  // 0..the page's size: the picture then floats in front of the text,
  // which it takes no room from and does not push aside. Anything else
  // (another length, a value out of range) leaves it inline.
  std::vector<int64_t> At;
};

using DocPara = std::vector<DocRun>;

struct DocBlock;

struct DocCell {
  std::vector<DocPara> Paras;    // "paras"; none gives one empty paragraph
  std::vector<DocBlock> Blocks;  // "blocks": p and table blocks; when any, in place of "paras"
  std::string Shade;             // "shade": RRGGBB background, else none
  std::string VAlign;            // "valign": "top", "center" or "bottom"; else by the table's "center"
};

struct DocBlock {
  std::string T;                            // "t": "p", "h1", "h2", "table" or "break"
  std::vector<DocRun> Runs;                 // "runs" (p, h1, h2)
  std::string Align;                        // "align": "center", else the start (right) side
  std::vector<std::vector<DocCell>> Rows;   // "rows" (table), cells from the right
  bool Head = false;                        // "head": the first row repeats on every page
  std::vector<int64_t> Widths;              // "widths": percent of the width at hand per column; <= 0 an equal share
  int64_t Height = 0;                       // "height": least row height in points
  std::string Border;                       // "border": "dashed", "none", else single lines
  int64_t Space = 0;                        // "space": after a p, in points; <= 0 gives 6
  bool Keep = false;                        // "keep": stay with the next (p), on one page (table)
  bool Center = false;                      // "center": cells centred both ways (table)
  // Paragraphs:
  int64_t Line = 0;      // "line": exact line height, twips (> 0)
  int64_t Before = 0;    // "before": space before, twips (> 0)
  int64_t After = -1;    // "after": space after, twips (>= 0); wins over "space"
  int64_t Indent = 0;    // "indent": in from both sides, twips (> 0)
  std::string Under;     // "under": RRGGBB of a line under the paragraph
  int64_t UnderSize = 0; // "underSize": its width in eighths of a point, 2..96, else 8
  // Tables:
  std::vector<int64_t> Cols;     // "cols": column widths in twips (> 0); wins over "widths"
  std::vector<int64_t> Heights;  // "heights": row heights in twips, per row (> 0)
  bool Exact = false;            // "exact": "heights" are exact (content past them is hidden)
  std::string LineColor;         // "lineColor": RRGGBB of the lines, else grey
  int64_t LineSize = 0;          // "lineSize": eighths of a point, 2..96, else 6
  std::string InnerColor;        // "innerColor": RRGGBB: lines between rows only, in this colour
  std::vector<int64_t> Pad;      // "pad": cell margins in twips, [top and bottom, sides]
};

// The page in twips; a member out of range leaves A4 portrait with 850-twip
// margins (header and footer 400).
struct DocPage {
  int64_t W = 0, H = 0;                          // "w", "h": 1440..31680
  int64_t Top = -1, Right = -1, Bottom = -1, Left = -1;  // margins, >= 0, leaving >= 1440 each way
  int64_t Header = -1, Footer = -1;              // distances from the edge, 0..the margin
};

// A picture of the table: sent once, shown wherever a run or a section
// names its id.
struct DocPicture {
  std::string Id;   // "id"
  std::string Src;  // "src": a PNG or JPEG base64 data address
};

// A section starts on a new page; `Bg` names the picture drawn behind the
// text of each of its pages, over the whole page.
struct DocSection {
  std::string Bg;                // "bg": an id of Doc::Pics, else none
  std::vector<DocBlock> Blocks;  // "blocks"
};

struct Doc {
  std::string Title;   // "title": the document's properties, never printed
  std::string Credit;  // "credit": the footer line of every page
  std::string CreditColor;  // "creditColor": RRGGBB, else grey
  int64_t CreditHalf = 0;   // "creditHalf": half points, 2..192, else 18
  std::string Font;    // "font": the document's face, else Arial
  std::string ArFont;  // "arFont": the face of Arabic letters, else the document's
  DocPage Page;        // "page"
  std::vector<DocPicture> Pics;        // "pics"
  std::vector<DocBlock> Blocks;        // "blocks": the first section, when there are any
  std::vector<DocSection> Sections;    // "sections": each after the blocks, on a new page
  // Set by readDoc when the description holds more items than withinBounds
  // allows; the rest of the text was then not read.
  bool TooLarge = false;
};

// Bounds of a description, well above the largest class the editor makes
// (300 students, 30 subjects, every text at its limit): a table has at
// most kMaxColumns columns (Word's own limit), a description at most
// kMaxCells cells after short rows are padded, a table's cells hold tables
// at most kMaxDepth levels down, and the markup of the main document part, as estimated
// from above by withinBounds, stays under kMaxDocumentBytes.
inline constexpr size_t kMaxColumns = 63;
inline constexpr size_t kMaxCells = 250000;
inline constexpr int kMaxDepth = 4;
inline constexpr size_t kMaxDocumentBytes = size_t{96} << 20;

// Reads `json`, one JSON value, as a Doc into `*out` (which should be empty).
// Member names match exactly, else without regard to ASCII letter case (a
// later member overwrites an earlier one); unknown members are ignored; a
// missing member or a null leaves the field empty; a top-level null is an
// empty Doc. Whole numbers must be written as integers that fit in 64 bits
// (7.5, 1e2 and "7" are refused). Rows of a table are padded at their end
// with empty cells to the length of the longest row, unless the table is
// past the bounds.
// Returns false for anything else (bad JSON, a value of the wrong kind
// anywhere, tables nested deeper than kMaxDepth); `*out` is then
// unspecified. Reading stops early, with true and `TooLarge` set, once the
// items read pass what withinBounds allows, so that no request can make the
// reader hold more than a bounded multiple of its own size.
bool readDoc(std::string_view json, Doc* out);

// Whether `doc` is within the bounds above (and not TooLarge). Checked
// before anything is built; its cost is one walk over the description.
bool withinBounds(const Doc& doc);

}  // namespace mirvalet
