// Text, runs, paragraphs and tables of the main document.
#include <algorithm>
#include <cstddef>
#include <limits>

#include "docx/fonts.h"
#include "docx/parts.h"

namespace mirvalet {

namespace {

// v * k, held at the largest value that does not overflow.
int64_t times(int64_t v, int64_t k) {
  // `k` must be above zero, as it divides here. Any `v` beyond the limit is held before the
  // multiplication, so the product cannot overflow in either direction.
  const int64_t limit = std::numeric_limits<int64_t>::max() / k;
  return std::clamp(v, -limit, limit) * k;
}

// Colours that pass go into attributes without escaping, so nothing but six hex digits may get
// through: "1A2b3C" does, "#1A2B3" does not.
bool isHex6(std::string_view s) {
  return s.size() == 6 && std::all_of(s.begin(), s.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
         });
}

// U+FFFD in UTF-8, written for each byte or control character that XML cannot take.
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

inline bool isCont(unsigned char c) { return (c & 0xC0) == 0x80; }

// The length of the valid UTF-8 character at p (lead byte >= 0x80) that XML
// allows, or 0.
size_t allowedMultibyte(const unsigned char* p, const unsigned char* end) {
  const unsigned char c = p[0];
  const ptrdiff_t left = end - p;
  // C0 and C1 are left out because they could only start overlong forms.
  if (c >= 0xC2 && c <= 0xDF) return left >= 2 && isCont(p[1]) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    // The length is tested first, so no byte past `end` is read.
    if (left < 3 || !isCont(p[2])) return 0;
    const unsigned char lo = c == 0xE0 ? 0xA0 : 0x80;
    const unsigned char hi = c == 0xED ? 0x9F : 0xBF;  // no surrogates
    if (p[1] < lo || p[1] > hi) return 0;
    if (c == 0xEF && p[1] == 0xBF && (p[2] == 0xBE || p[2] == 0xBF)) return 0;  // U+FFFE, U+FFFF
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (left < 4 || !isCont(p[2]) || !isCont(p[3])) return 0;
    // F0 needs a second byte of at least 90 (U+10000, below which the form is overlong), and F4
    // one of at most 8F (U+10FFFF, the last code point).
    const unsigned char lo = c == 0xF0 ? 0x90 : 0x80;
    const unsigned char hi = c == 0xF4 ? 0x8F : 0xBF;
    return p[1] >= lo && p[1] <= hi ? 4 : 0;
  }
  return 0;
}

}  // namespace

// Appends `text` escaped for element content and for attributes in double quotes. Apostrophes pass
// unchanged, so an attribute in single quotes must not be filled with it.
void xmlText(std::string& out, std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* const end = p + text.size();
  while (p < end) {
    const auto* run = p;
    // Plain ASCII is copied in one piece; only the character that ends the stretch needs a
    // decision.
    while (p < end && *p >= 0x20 && *p < 0x80 && *p != '&' && *p != '<' && *p != '>' && *p != '"')
      ++p;
    out.append(reinterpret_cast<const char*>(run), static_cast<size_t>(p - run));
    if (p == end) break;
    const unsigned char c = *p;
    if (c >= 0x80) {
      const size_t n = allowedMultibyte(p, end);
      if (n == 0) {
        out += kReplacement;
        // Skips one byte only, so what follows a bad lead is tried afresh: E2 41 gives a
        // replacement and then "A", while a character cut off after E2 82 gives two replacements.
        ++p;
      } else {
        out.append(reinterpret_cast<const char*>(p), n);
        p += n;
      }
      continue;
    }
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      // Written as references because an XML reader turns a bare tab or line end in an attribute
      // into a space, and a bare carriage return in text into a line feed.
      case '\t': out += "&#x9;"; break;
      case '\n': out += "&#xA;"; break;
      case '\r': out += "&#xD;"; break;
      default: out += kReplacement; break;  // other control characters
    }
    ++p;
  }
}

namespace {

// Other holds digits, spaces, signs and the scripts not tested for; such characters join a
// neighbouring stretch and do not start one.
enum class Script { Hebrew, Arabic, Latin, Other };

// The script of the UTF-8 character at the start of `t`, and its length.
Script scriptAt(std::string_view t, size_t* length) {
  // `t` must not be empty. The length given back is at least 1, so loops that step by it always
  // move on.
  const auto c = static_cast<unsigned char>(t[0]);
  if (c < 0x80) {
    *length = 1;
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ? Script::Latin : Script::Other;
  }
  const size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
  *length = std::min(n, t.size());
  // The mask keeps the payload bits of the lead byte. For D7 90, 0x7F >> 2 is 0x1F, D7 gives 0x17,
  // and the next byte makes 0x5D0, a Hebrew letter. A stray continuation byte stays below 0xC0 and
  // so counts as Other.
  uint32_t cp = n == 1 ? c : c & (0x7F >> n);
  for (size_t i = 1; i < *length; ++i) cp = cp << 6 | (static_cast<unsigned char>(t[i]) & 0x3F);
  if ((cp >= 0x0590 && cp <= 0x05FF) || (cp >= 0xFB1D && cp <= 0xFB4F)) return Script::Hebrew;
  if ((cp >= 0x0600 && cp <= 0x06FF) || (cp >= 0x0750 && cp <= 0x077F) || (cp >= 0x0870 && cp <= 0x08FF) ||
      (cp >= 0xFB50 && cp <= 0xFDFF) || (cp >= 0xFE70 && cp <= 0xFEFC))
    return Script::Arabic;
  // The multiplication and division signs lie among the accented letters but are not letters.
  if (cp >= 0xC0 && cp <= 0x24F && cp != 0xD7 && cp != 0xF7) return Script::Latin;
  return Script::Other;
}

// One w:r of `text` in one script, marked with its language: Latin as
// en-US, Arabic as ar-SA in the document's Arabic face, the rest as he-IL.
void textRun(std::string& out, std::string_view text, Script script, int64_t half, const DocRun& run,
             const Context& ctx) {
  const bool latin = script == Script::Latin;
  // Arabic letters take the Arabic face even in a run of a face of its own
  // (the heavy Hebrew faces have no Arabic letters): its heavy family.
  const std::string font = script == Script::Arabic && !ctx.arFont.empty() ? arabicFaceOf(run.Font, ctx.font, ctx.arFont)
                           : !run.Font.empty()                              ? run.Font
                                                                            : ctx.font;
  // Word takes the cs face for right-to-left runs and the other two for Latin ones, so all three
  // are set alike.
  out += "<w:r><w:rPr><w:rFonts w:ascii=\"";
  xmlText(out, font);
  out += "\" w:hAnsi=\"";
  xmlText(out, font);
  out += "\" w:cs=\"";
  xmlText(out, font);
  out += "\"/>";
  // Right-to-left text takes its weight from w:bCs and its size from w:szCs, hence the pairs here
  // and below.
  if (run.B) out += "<w:b/><w:bCs/>";
  if (isHex6(run.Color)) {
    out += "<w:color w:val=\"";
    out += run.Color;
    out += "\"/>";
  }
  // A value out of range is dropped, not brought to the nearest limit: 201 writes no spacing at
  // all.
  if (run.Spacing != 0 && run.Spacing >= -200 && run.Spacing <= 200) {
    out += "<w:spacing w:val=\"";
    appendInt(out, run.Spacing);
    out += "\"/>";
  }
  if (run.Scale != 0 && run.Scale != 100 && run.Scale >= 50 && run.Scale <= 200) {
    out += "<w:w w:val=\"";
    appendInt(out, run.Scale);
    out += "\"/>";
  }
  out += "<w:sz w:val=\"";
  appendInt(out, half);
  out += "\"/><w:szCs w:val=\"";
  appendInt(out, half);
  out += latin                      ? "\"/><w:lang w:val=\"en-US\"/></w:rPr>"
         : script == Script::Arabic ? "\"/><w:rtl/><w:lang w:bidi=\"ar-SA\"/></w:rPr>"
                                    : "\"/><w:rtl/><w:lang w:bidi=\"he-IL\"/></w:rPr>";
  // Each line becomes a w:t with w:br between them; empty text still gives one empty w:t. The loop
  // must end before remove_prefix when no line feed is left, since npos + 1 wraps to 0 and would
  // repeat the same text for ever.
  for (bool first = true;; first = false) {
    const size_t lf = text.find('\n');
    if (!first) out += "<w:br/>";
    // Stretches cut where the script changes often end in a space, which Word would drop without
    // this mark.
    out += "<w:t xml:space=\"preserve\">";
    xmlText(out, text.substr(0, lf));
    out += "</w:t>";
    if (lf == std::string_view::npos) break;
    text.remove_prefix(lf + 1);
  }
  out += "</w:r>";
}

bool isTable(const DocBlock& b) { return b.T == "table"; }

}  // namespace

// Tells whether runXML would set part of the text as Arabic, and through `other`, which may be
// null, whether the run's own face is needed too. Arabic letters alone give true and false; "12"
// gives false and true.
bool arabicIn(std::string_view text, std::string_view lang, bool* other) {
  bool arabic = false, rest = false, letter = false;
  // A run with one of these languages is not split by runXML, so its Arabic letters stay in its
  // own face.
  if (lang == "en-US" || lang == "he-IL") {
    rest = true;
  } else {
    for (size_t p = 0, n = 0; p < text.size(); p += n) {
      const Script s = scriptAt(text.substr(p), &n);
      if (s == Script::Other) continue;
      letter = true;
      (s == Script::Arabic ? arabic : rest) = true;
    }
  }
  if (other) *other = rest || !letter;
  return arabic;
}

void runXML(std::string& out, int defaultHalf, const DocRun& run, Context& ctx) {
  // A run with a picture is only that picture; its text and formatting are not written here.
  if (!run.Img.empty() || !run.Pic.empty()) {
    picXML(out, run, ctx);
    return;
  }
  // Sizes are in half-points. A usable Half wins, so 23 means 11.5 points; without one a Size of
  // 12 gives 24; when both are out of range the block's default holds.
  const int64_t half = run.Half >= 2 && run.Half <= 192 ? run.Half
                       : run.Size >= 1 && run.Size <= 96 ? 2 * run.Size
                                                         : defaultHalf;
  if (run.Lang == "en-US" || run.Lang == "he-IL") {
    textRun(out, run.Text, run.Lang == "en-US" ? Script::Latin : Script::Hebrew, half, run, ctx);
    return;
  }
  // Stretches of one script; what has no script of its own goes with the
  // stretch before it, and at the start with the first letter's.
  const std::string_view t = run.Text;
  // Looks ahead to the first letter, so that opening digits or brackets are not cut off from the
  // word they precede. Text without letters stays Other and is marked he-IL.
  Script current = Script::Other;
  for (size_t p = 0, n = 0; p < t.size(); p += n) {
    const Script s = scriptAt(t.substr(p), &n);
    if (s != Script::Other) {
      current = s;
      break;
    }
  }
  size_t start = 0;
  for (size_t p = 0, n = 0; p < t.size(); p += n) {
    const Script s = scriptAt(t.substr(p), &n);
    // In "abc, " followed by Hebrew, the comma and space stay in the Latin stretch, and the cut
    // falls at the first Hebrew letter.
    if (s == Script::Other || s == current) continue;
    textRun(out, t.substr(start, p - start), current, half, run, ctx);
    start = p;
    current = s;
  }
  // Writes the last stretch, and for empty text one empty run.
  textRun(out, t.substr(start), current, half, run, ctx);
}

// The properties are written in the order the schema sets for w:pPr; a new one has to go in its
// own place, not at the end.
void paraXML(std::string& out, const DocBlock& b, std::string_view style, int defaultHalf, int64_t defaultAfter,
             bool keep, Context& ctx) {
  out += "<w:p><w:pPr>";
  if (!style.empty()) {
    out += "<w:pStyle w:val=\"";
    xmlText(out, style);
    out += "\"/>";
  }
  if (keep) out += "<w:keepNext/>";
  if (isHex6(b.Under)) {
    out += "<w:pBdr><w:bottom w:val=\"single\" w:sz=\"";
    // In eighths of a point: a size outside 2 to 96 becomes 8, a line of one point.
    appendInt(out, b.UnderSize >= 2 && b.UnderSize <= 96 ? b.UnderSize : 8);
    out += "\" w:space=\"1\" w:color=\"";
    out += b.Under;
    out += "\"/></w:pBdr>";
  }
  out += "<w:bidi/><w:spacing w:before=\"";
  appendInt(out, b.Before > 0 ? b.Before : 0);
  out += "\" w:after=\"";
  // Zero is a real value here; only a negative After asks for the default.
  appendInt(out, b.After >= 0 ? b.After : defaultAfter);
  out += "\"";
  if (b.Line > 0) {
    out += " w:line=\"";
    appendInt(out, b.Line);
    out += "\" w:lineRule=\"exact\"";
  }
  out += "/>";
  if (b.Indent > 0) {
    // The same on both sides, so the direction of the paragraph makes no difference.
    out += "<w:ind w:left=\"";
    appendInt(out, b.Indent);
    out += "\" w:right=\"";
    appendInt(out, b.Indent);
    out += "\"/>";
  }
  // Any other value writes nothing, which leaves the text at the starting side, the right in these
  // paragraphs.
  if (b.Align == "center") out += "<w:jc w:val=\"center\"/>";
  out += "</w:pPr>";
  for (const DocRun& run : b.Runs) runXML(out, defaultHalf, run, ctx);
  out += "</w:p>";
}

namespace {

// A paragraph of runs alone, as cells of today's shape hold them.
void cellPara(std::string& out, const DocPara& runs, std::string_view align, bool keep, Context& ctx) {
  // Wraps the runs in a temporary block so that paraXML can write them, at 11 points unless a run
  // gives its own size.
  DocBlock b;
  b.Runs = runs;
  b.Align = align;
  paraXML(out, b, "", 22, 40, keep, ctx);
}

void border(std::string& out, std::string_view side, std::string_view kind, int64_t size, std::string_view colour) {
  out += "<w:";
  out += side;
  out += " w:val=\"";
  out += kind;
  // For "nil" the size and colour are not read, so callers may pass anything.
  if (kind != "nil") {
    out += "\" w:sz=\"";
    appendInt(out, size);
    out += "\" w:space=\"0\" w:color=\"";
    out += colour;
  }
  out += "\"/>";
}

}  // namespace

void tableXML(std::string& out, const DocBlock& table, int64_t width, bool top, Context& ctx) {
  size_t columns = 0;
  // The longest row sets the number of columns; shorter rows are filled up with empty cells
  // further down.
  for (const auto& row : table.Rows) columns = std::max(columns, row.size());
  // A table without cells writes nothing, and the equal shares below never divide by zero columns.
  if (columns == 0) return;

  // Column widths: "cols" in twips, the rest sharing what they leave; else
  // percent of the width; else equal shares.
  std::vector<int64_t> widths(columns);
  int64_t given = 0;
  size_t open = 0;
  for (size_t i = 0; i < columns; ++i) {
    if (i < table.Cols.size() && table.Cols[i] > 0) {
      widths[i] = std::min(table.Cols[i], width);
      given += widths[i];
    } else {
      ++open;
    }
  }
  // One usable entry in Cols is enough to leave the percentages unread. With a width of 9000 and
  // Cols of 3000, 0, 0, the two open columns share 6000 and get 3000 each.
  const bool byCols = open < columns;
  for (size_t i = 0; i < columns; ++i) {
    if (byCols) {
      if (widths[i] == 0) widths[i] = std::max<int64_t>(0, width - given) / static_cast<int64_t>(open);
    } else {
      // 25 percent of 9000 gives 2250. The percentages need not add up to 100; a column without
      // one takes an equal share of the whole width, not of what is left.
      widths[i] = i < table.Widths.size() && table.Widths[i] > 0 ? times(table.Widths[i], width) / 100
                                                                  : width / static_cast<int64_t>(columns);
    }
  }
  // With Cols the table is as wide as its columns together, which may be less or more than
  // `width`.
  int64_t total = width;
  if (byCols) {
    total = 0;
    for (int64_t w : widths) total += w;
  }

  const bool none = table.Border == "none";
  const std::string_view kind = none ? "nil" : table.Border == "dashed" ? "dashed" : "single";
  const std::string_view colour = isHex6(table.LineColor) ? std::string_view(table.LineColor) : "9A9A9A";
  const int64_t size = table.LineSize >= 2 && table.LineSize <= 96 ? table.LineSize : 6;
  // Pad holds the vertical padding first, then the horizontal. Zero is kept, a missing or negative
  // entry gives the default, and 2000 is the most.
  const int64_t padV = table.Pad.size() > 0 && table.Pad[0] >= 0 ? std::min<int64_t>(table.Pad[0], 2000) : 60;
  const int64_t padH = table.Pad.size() > 1 && table.Pad[1] >= 0 ? std::min<int64_t>(table.Pad[1], 2000) : 100;

  out += "<w:tbl><w:tblPr><w:bidiVisual/><w:tblW w:w=\"";
  appendInt(out, total);
  out += "\" w:type=\"dxa\"/><w:tblBorders>";
  for (std::string_view side : {"top", "left", "bottom", "right"}) border(out, side, kind, size, colour);
  // An inner colour turns the grid into thin horizontal rules without vertical ones; a table with
  // no border ignores it.
  if (isHex6(table.InnerColor) && !none) {
    border(out, "insideH", "single", 4, table.InnerColor);
    border(out, "insideV", "nil", 0, "");
  } else {
    border(out, "insideH", kind, size, colour);
    border(out, "insideV", kind, size, colour);
  }
  // The fixed layout makes Word keep the widths below instead of fitting the columns to their
  // contents.
  out += "</w:tblBorders><w:tblLayout w:type=\"fixed\"/><w:tblCellMar><w:top w:w=\"";
  appendInt(out, padV);
  out += "\" w:type=\"dxa\"/><w:left w:w=\"";
  appendInt(out, padH);
  out += "\" w:type=\"dxa\"/><w:bottom w:w=\"";
  appendInt(out, padV);
  out += "\" w:type=\"dxa\"/><w:right w:w=\"";
  appendInt(out, padH);
  out += "\" w:type=\"dxa\"/></w:tblCellMar></w:tblPr><w:tblGrid>";
  for (int64_t w : widths) {
    out += "<w:gridCol w:w=\"";
    appendInt(out, w);
    out += "\"/>";
  }
  out += "</w:tblGrid>";

  const DocCell empty;
  const std::string_view align = table.Center ? "center" : "";
  for (size_t r = 0; r < table.Rows.size(); ++r) {
    const auto& row = table.Rows[r];
    // Keeps a row whole instead of letting it break across two pages.
    out += "<w:tr><w:trPr><w:cantSplit/>";
    if (r == 0 && table.Head) out += "<w:tblHeader/>";
    // Heights are in twips, but the common Height is in points: 30 becomes 600.
    const int64_t height = r < table.Heights.size() && table.Heights[r] > 0 ? table.Heights[r]
                           : table.Height > 0                               ? times(table.Height, 20)
                                                                            : 0;
    if (height > 0) {
      out += "<w:trHeight w:val=\"";
      appendInt(out, height);
      // Only rows that Heights reaches can be exact, which cuts off what does not fit; the others
      // grow with their text.
      out += table.Exact && r < table.Heights.size() ? "\" w:hRule=\"exact\"/>" : "\" w:hRule=\"atLeast\"/>";
    }
    out += "</w:trPr>";
    // The last row is left out, or the table would also be held to the paragraph after it. This
    // reaches only cells made of Paras; Blocks go by their own Keep.
    const bool keep = table.Keep && r + 1 < table.Rows.size();
    for (size_t c = 0; c < columns; ++c) {
      const DocCell& cell = c < row.size() ? row[c] : empty;
      out += "<w:tc><w:tcPr><w:tcW w:w=\"";
      appendInt(out, widths[c]);
      out += "\" w:type=\"dxa\"/>";
      if (isHex6(cell.Shade)) {
        out += "<w:shd w:val=\"clear\" w:color=\"auto\" w:fill=\"";
        out += cell.Shade;
        out += "\"/>";
      }
      // An unknown value counts as none, so the table's Center decides.
      const std::string_view v = cell.VAlign == "top" || cell.VAlign == "center" || cell.VAlign == "bottom"
                                     ? std::string_view(cell.VAlign)
                                 : table.Center ? "center"
                                                : "";
      if (!v.empty()) {
        out += "<w:vAlign w:val=\"";
        out += v;
        out += "\"/>";
      }
      out += "</w:tcPr>";
      if (!cell.Blocks.empty()) {
        // The contents get the column less both side paddings: 3000 with 100 on each side leaves
        // 2800.
        blocksXML(out, cell.Blocks, std::max<int64_t>(0, widths[c] - 2 * padH), false, ctx);
        // A cell ends in a paragraph.
        if (isTable(cell.Blocks.back()) || cell.Blocks.back().T == "break") {
          // One point high with no space after, so that it hardly shows. A break also needs it,
          // since inside a cell a break writes nothing.
          DocBlock tail;
          tail.After = 0;
          tail.Line = 20;
          paraXML(out, tail, "", 2, 0, false, ctx);
        }
      } else if (cell.Paras.empty()) {
        cellPara(out, {}, align, keep, ctx);
      } else {
        for (const DocPara& para : cell.Paras) cellPara(out, para, align, keep, ctx);
      }
      out += "</w:tc>";
    }
    out += "</w:tr>";
  }
  out += "</w:tbl>";
  // Gives room after the table and keeps it from joining a table that follows; blocksXML does the
  // same job inside cells.
  if (top && !table.Exact) {
    DocBlock spacer;
    paraXML(out, spacer, "", 12, 80, false, ctx);
  }
}

// Calls tableXML and is called by it for cells, so blocks nest to any depth. `top` is false inside
// a cell, and a block of an unknown type writes nothing.
void blocksXML(std::string& out, const std::vector<DocBlock>& blocks, int64_t width, bool top, Context& ctx) {
  constexpr std::string_view kPageBreak = "<w:p><w:pPr><w:bidi/></w:pPr><w:r><w:br w:type=\"page\"/></w:r></w:p>";
  for (size_t i = 0; i < blocks.size(); ++i) {
    const DocBlock& b = blocks[i];
    if (b.T == "p") {
      // Space is in points: without one, 6 gives 120 twips after the paragraph, unless After sets
      // its own.
      paraXML(out, b, "", 24, times(b.Space > 0 ? b.Space : 6, 20), b.Keep, ctx);
    } else if (b.T == "h1") {
      paraXML(out, b, "Heading1", 44, 160, false, ctx);
    } else if (b.T == "h2") {
      paraXML(out, b, "Heading2", 30, 120, false, ctx);
    } else if (b.T == "break") {
      if (top) out += kPageBreak;
    } else if (isTable(b)) {
      tableXML(out, b, width, top, ctx);
      // Two tables in a row would be one: a cell's tables are kept apart.
      if (!top && i + 1 < blocks.size() && isTable(blocks[i + 1])) {
        DocBlock gap;
        gap.After = 0;
        gap.Line = 20;
        paraXML(out, gap, "", 2, 0, false, ctx);
      }
    }
    // Stops at the first error, leaving `out` with unfinished markup; callers must look at
    // ctx.error before using it.
    if (!ctx.error.empty()) return;
  }
}

}  // namespace mirvalet
