// Text, runs, paragraphs and tables of the main document.
#include <algorithm>
#include <cstddef>
#include <limits>

#include "docx/parts.h"

namespace mirvalet {

namespace {

// v * k, held at the largest value that does not overflow.
int64_t times(int64_t v, int64_t k) {
  const int64_t limit = std::numeric_limits<int64_t>::max() / k;
  return std::clamp(v, -limit, limit) * k;
}

bool isHex6(std::string_view s) {
  return s.size() == 6 && std::all_of(s.begin(), s.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
         });
}

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

inline bool isCont(unsigned char c) { return (c & 0xC0) == 0x80; }

// The length of the valid UTF-8 character at p (lead byte >= 0x80) that XML
// allows, or 0.
size_t allowedMultibyte(const unsigned char* p, const unsigned char* end) {
  const unsigned char c = p[0];
  const ptrdiff_t left = end - p;
  if (c >= 0xC2 && c <= 0xDF) return left >= 2 && isCont(p[1]) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (left < 3 || !isCont(p[2])) return 0;
    const unsigned char lo = c == 0xE0 ? 0xA0 : 0x80;
    const unsigned char hi = c == 0xED ? 0x9F : 0xBF;  // no surrogates
    if (p[1] < lo || p[1] > hi) return 0;
    if (c == 0xEF && p[1] == 0xBF && (p[2] == 0xBE || p[2] == 0xBF)) return 0;  // U+FFFE, U+FFFF
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (left < 4 || !isCont(p[2]) || !isCont(p[3])) return 0;
    const unsigned char lo = c == 0xF0 ? 0x90 : 0x80;
    const unsigned char hi = c == 0xF4 ? 0x8F : 0xBF;
    return p[1] >= lo && p[1] <= hi ? 4 : 0;
  }
  return 0;
}

}  // namespace

void xmlText(std::string& out, std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* const end = p + text.size();
  while (p < end) {
    const auto* run = p;
    while (p < end && *p >= 0x20 && *p < 0x80 && *p != '&' && *p != '<' && *p != '>' &&
           *p != '"' && *p != '\'')
      ++p;
    out.append(reinterpret_cast<const char*>(run), static_cast<size_t>(p - run));
    if (p == end) break;
    const unsigned char c = *p;
    if (c >= 0x80) {
      const size_t n = allowedMultibyte(p, end);
      if (n == 0) {
        out += kReplacement;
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
      case '"': out += "&#34;"; break;
      case '\'': out += "&#39;"; break;
      case '\t': out += "&#x9;"; break;
      case '\n': out += "&#xA;"; break;
      case '\r': out += "&#xD;"; break;
      default: out += kReplacement; break;  // other control characters
    }
    ++p;
  }
}

void runXML(std::string& out, int defaultSize, const DocRun& run, Pictures& pics) {
  if (!run.Img.empty()) {
    picXML(out, run, pics);
    return;
  }
  out += "<w:r><w:rPr><w:rFonts w:ascii=\"Arial\" w:hAnsi=\"Arial\" w:cs=\"Arial\"/>";
  if (run.B) out += "<w:b/><w:bCs/>";
  if (isHex6(run.Color)) {
    out += "<w:color w:val=\"";
    out += run.Color;
    out += "\"/>";
  }
  const int64_t size = run.Size >= 1 && run.Size <= 96 ? run.Size : defaultSize;
  out += "<w:sz w:val=\"";
  appendInt(out, 2 * size);
  out += "\"/><w:szCs w:val=\"";
  appendInt(out, 2 * size);
  out += "\"/><w:rtl/></w:rPr>";
  std::string_view text = run.Text;
  for (bool first = true;; first = false) {
    const size_t lf = text.find('\n');
    if (!first) out += "<w:br/>";
    out += "<w:t xml:space=\"preserve\">";
    xmlText(out, text.substr(0, lf));
    out += "</w:t>";
    if (lf == std::string_view::npos) break;
    text.remove_prefix(lf + 1);
  }
  out += "</w:r>";
}

void paraXMLKeep(std::string& out, const std::vector<DocRun>& runs, std::string_view style,
                 std::string_view align, int defaultSize, int64_t spaceAfter, bool keepNext,
                 Pictures& pics) {
  out += "<w:p><w:pPr>";
  if (!style.empty()) {
    out += "<w:pStyle w:val=\"";
    xmlText(out, style);
    out += "\"/>";
  }
  if (keepNext) out += "<w:keepNext/>";
  out += "<w:bidi/><w:spacing w:before=\"0\" w:after=\"";
  appendInt(out, times(spaceAfter, 20));
  out += "\"/>";
  if (align == "center") out += "<w:jc w:val=\"center\"/>";
  out += "</w:pPr>";
  for (const DocRun& run : runs) runXML(out, defaultSize, run, pics);
  out += "</w:p>";
}

void tableXML(std::string& out, const DocBlock& table, Pictures& pics) {
  size_t columns = 0;
  for (const auto& row : table.Rows) columns = std::max(columns, row.size());
  if (columns == 0) return;

  constexpr int64_t kWidth = 10200;
  std::vector<std::string> widths(columns);
  for (size_t i = 0; i < columns; ++i) {
    const int64_t w = i < table.Widths.size() && table.Widths[i] > 0
                          ? times(table.Widths[i], kWidth) / 100
                          : kWidth / static_cast<int64_t>(columns);
    appendInt(widths[i], w);
  }
  const std::string_view border = table.Border == "dashed" ? "dashed" : "single";

  out += "<w:tbl><w:tblPr><w:bidiVisual/><w:tblW w:w=\"10200\" w:type=\"dxa\"/><w:tblBorders>";
  for (std::string_view side : {"top", "left", "bottom", "right", "insideH", "insideV"}) {
    out += "<w:";
    out += side;
    out += " w:val=\"";
    out += border;
    out += "\" w:sz=\"6\" w:space=\"0\" w:color=\"9A9A9A\"/>";
  }
  out += "</w:tblBorders><w:tblLayout w:type=\"fixed\"/><w:tblCellMar>"
         "<w:top w:w=\"60\" w:type=\"dxa\"/><w:left w:w=\"100\" w:type=\"dxa\"/>"
         "<w:bottom w:w=\"60\" w:type=\"dxa\"/><w:right w:w=\"100\" w:type=\"dxa\"/>"
         "</w:tblCellMar></w:tblPr><w:tblGrid>";
  for (const std::string& w : widths) {
    out += "<w:gridCol w:w=\"";
    out += w;
    out += "\"/>";
  }
  out += "</w:tblGrid>";

  const DocCell empty;
  const std::string_view align = table.Center ? "center" : "";
  for (size_t r = 0; r < table.Rows.size(); ++r) {
    const auto& row = table.Rows[r];
    out += "<w:tr><w:trPr><w:cantSplit/>";
    if (r == 0 && table.Head) out += "<w:tblHeader/>";
    if (table.Height > 0) {
      out += "<w:trHeight w:val=\"";
      appendInt(out, times(table.Height, 20));
      out += "\" w:hRule=\"atLeast\"/>";
    }
    out += "</w:trPr>";
    const bool keep = table.Keep && r + 1 < table.Rows.size();
    for (size_t c = 0; c < columns; ++c) {
      const DocCell& cell = c < row.size() ? row[c] : empty;
      out += "<w:tc><w:tcPr><w:tcW w:w=\"";
      out += widths[c];
      out += "\" w:type=\"dxa\"/>";
      if (isHex6(cell.Shade)) {
        out += "<w:shd w:val=\"clear\" w:color=\"auto\" w:fill=\"";
        out += cell.Shade;
        out += "\"/>";
      }
      if (table.Center) out += "<w:vAlign w:val=\"center\"/>";
      out += "</w:tcPr>";
      if (cell.Paras.empty()) {
        paraXMLKeep(out, {}, "", align, 11, 2, keep, pics);
      } else {
        for (const DocPara& para : cell.Paras) paraXMLKeep(out, para, "", align, 11, 2, keep, pics);
      }
      out += "</w:tc>";
    }
    out += "</w:tr>";
  }
  out += "</w:tbl>";
  paraXML(out, {}, "", "", 6, 4, pics);
}

}  // namespace mirvalet
