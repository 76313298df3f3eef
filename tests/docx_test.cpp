/*
 * The tests build descriptions, in C++ or from JSON text, hand them to the writers of runs,
 * paragraphs, tables and pictures or to makeDocx, and compare the exact markup or the unpacked
 * package. Small helpers come first: they make minimal PNG and JPEG bytes, wrap them as data
 * addresses and call a writer with a fresh Context. A Context carries state between writer calls,
 * such as the pictures met so far, the count of drawings, the page size and the error, so a test
 * that shares one depends on the order of its calls. The later tests read the finished zip back
 * and look parts up by name, and the font tests go on to undo the XOR on the embedded files and
 * read their names.
 */
#include "docx/docx.h"

#include <gtest/gtest.h>

#include <iterator>
#include <regex>
#include <thread>

#include <zlib.h>

#include "docx/doc.h"
#include "docx/fonts.h"
#include "docx/parts.h"
#include "docx/zip.h"
#include "zip_reader.h"

namespace mirvalet {
namespace {

using testing::readZip;

// The face expected when neither the run nor the Context names one. It stands first among the
// run's properties, so the expected strings below start with it.
constexpr std::string_view kRunProps = "<w:rFonts w:ascii=\"Arial\" w:hAnsi=\"Arial\" w:cs=\"Arial\"/>";
// The end of a right-to-left run's properties, closing tag included. Properties such as bold,
// colour and size must be put before it in an expected string, since nothing can follow within
// w:rPr.
constexpr std::string_view kHebrew = "<w:rtl/><w:lang w:bidi=\"he-IL\"/></w:rPr>";

std::string escaped(std::string_view s) {
  std::string out;
  xmlText(out, s);
  return out;
}

// Sizes reach runXML in half-points, so a default of 12 points is passed as 24. The Context is new
// at each call, which keeps one case's state out of the next.
std::string run(int defaultSize, const DocRun& r) {
  std::string out;
  Context ctx;
  runXML(out, 2 * defaultSize, r, ctx);
  return out;
}

// Highest byte first, the order PNG uses for its numbers. The brace list gives a string of exactly
// four characters, so zero bytes are kept: 13 becomes 00 00 00 0D.
std::string be32(uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

// A PNG as readPicture checks it: signature, IHDR with its CRC, IEND.
std::string pngBytes(uint32_t w, uint32_t h, char fill = 'x') {
  // The chunk's name is part of the string because a PNG checksum covers the name and the data but
  // not the length before them. The data is 4 + 4 + 5 = 13 bytes, the length written below. The
  // last five bytes need an explicit count, as a plain literal would stop at the first zero.
  const std::string ihdr = "IHDR" + be32(w) + be32(h) + std::string("\x08\x02\0\0\0", 5);
  const auto crc = [](const std::string& s) {
    return be32(static_cast<uint32_t>(crc32(0L, reinterpret_cast<const Bytef*>(s.data()), static_cast<uInt>(s.size()))));
  };
  // Four copies of the fill byte stand where compressed pixels would be. Two pictures of equal
  // size with different fills therefore differ in their bytes, and a test can find its own picture
  // again by searching for the four.
  const std::string idat = "IDAT" + std::string(4, fill);
  // The result is 61 bytes: 8 of signature, 25 of IHDR, 16 of IDAT and 12 of IEND. Tests that cut
  // the string at 33 or 40 bytes, or change byte 20, rely on this layout.
  return "\x89PNG\r\n\x1A\n" + be32(13) + ihdr + crc(ihdr) + be32(4) + idat + crc(idat) + be32(0) + "IEND" +
         crc("IEND");
}

// The smallest JPEG readPicture takes: start, a frame header of w x h, end.
std::string jpegBytes(uint16_t w, uint16_t h) {
  // The segment length 0x000B counts itself and what follows: 2 for the length, 1 for the
  // precision, 4 for the size, 1 for the component count and 3 for the one component, 11 in all.
  // The explicit counts of 3 and 4 keep the zero bytes in the strings.
  std::string sof = "\xFF\xC0" + std::string("\0\x0B\x08", 3);
  // A JPEG frame header gives the height before the width, the reverse of the PNG header above.
  sof += {static_cast<char>(h >> 8), static_cast<char>(h), static_cast<char>(w >> 8), static_cast<char>(w)};
  sof += std::string("\x01\x01\x11\0", 4);
  return "\xFF\xD8" + sof + "\xFF\xD9";
}

// Packs three bytes into 24 bits and cuts them into four 6-bit letters. A missing second or third
// byte counts as zero bits and its letter is replaced by '='. For "a", 0x61, v is 0x610000, the
// indexes are 24 and 16, and the result is "YQ==".
std::string base64(const std::string& bytes) {
  static const char* a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    // The cast matters for bytes of 0x80 and above, such as the PNG's first: a signed char would
    // be widened with one bits and spoil the higher letters.
    uint32_t v = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 2]);
    out += a[v >> 18 & 63];
    out += a[v >> 12 & 63];
    out += i + 1 < bytes.size() ? a[v >> 6 & 63] : '=';
    out += i + 2 < bytes.size() ? a[v & 63] : '=';
  }
  return out;
}

// The default is a square picture, so tests that give no size can expect equal sides. Another fill
// or size makes another picture, which counts when pictures are told apart by their bytes.
std::string pngURL(uint32_t w = 2, uint32_t h = 2, char fill = 'x') {
  return "data:image/png;base64," + base64(pngBytes(w, h, fill));
}
std::string jpegURL(uint16_t w, uint16_t h) { return "data:image/jpeg;base64," + base64(jpegBytes(w, h)); }

DocRun text(std::string t) {
  DocRun r;
  r.Text = std::move(t);
  return r;
}

// A width or height of 0 stands for one that was not given, and picXML then chooses it.
DocRun picture(std::string img, int64_t w = 0, int64_t h = 0) {
  DocRun r;
  r.Img = std::move(img);
  r.W = w;
  r.H = h;
  return r;
}

// ---- text ----------------------------------------------------------------

TEST(XmlText, EscapesMarkupAndReplacesWhatXmlForbids) {
  // Malformed input is replaced byte by byte, not sequence by sequence: the three bytes of a
  // surrogate give three marks, and U+FFFE followed by U+FFFF gives six. A valid U+FFFD passes
  // through unchanged, so the mark itself is not taken for an error.
  const std::string fffd = "\xEF\xBF\xBD";
  // Tab, line feed and carriage return are expected as character references, since an XML parser
  // would turn a bare carriage return into a line feed. The input with a zero byte is built with a
  // count of 5 so that it does not end at the zero. The literal before "a" is split because a hex
  // escape would otherwise take the letter as one more digit.
  struct Case {
    std::string in, want;
  } cases[] = {
      {"a<b>&\"c\"'d'", "a&lt;b&gt;&amp;&quot;c&quot;'d'"},
      {"\t\n\r", "&#x9;&#xA;&#xD;"},
      {"שלום", "שלום"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},  // outside the basic plane
      {"\xEF\xBF\xBD", fffd},                    // U+FFFD itself stays
      {std::string("a\0b\x01\x1F", 5), "a" + fffd + "b" + fffd + fffd},
      {"\xEF\xBF\xBE\xEF\xBF\xBF", fffd + fffd + fffd + fffd + fffd + fffd},  // U+FFFE, U+FFFF
      {"\xED\xA0\x80", fffd + fffd + fffd},      // a surrogate
      {"\xC0\xAF", fffd + fffd},                 // overlong
      {"\xD7", fffd},                            // cut short at the end
      {"\xE0\xA0" "a", fffd + fffd + "a"},       // cut short before ASCII
      {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},  // beyond U+10FFFF
      {"\x7F\xC2\x80", "\x7F\xC2\x80"},           // allowed controls above 0x7E
  };
  for (const Case& c : cases) EXPECT_EQ(escaped(c.in), c.want) << c.in;
}

TEST(RunXml, TextRunInFull) {
  // The newline becomes a w:br between two w:t elements of the same run, so both lines share one
  // set of properties. The run's own 14 points win over the default 12 and are written as 28
  // half-points. Bold and size are each given twice, the second time for complex scripts such as
  // Hebrew.
  DocRun r = text("א\nב");
  r.B = true;
  r.Color = "ff0000";
  r.Size = 14;
  EXPECT_EQ(run(12, r), std::string("<w:r><w:rPr>") + std::string(kRunProps) +
                            "<w:b/><w:bCs/><w:color w:val=\"ff0000\"/><w:sz w:val=\"28\"/>"
                            "<w:szCs w:val=\"28\"/>" + std::string(kHebrew) +
                            "<w:t xml:space=\"preserve\">א</w:t><w:br/>"
                            "<w:t xml:space=\"preserve\">ב</w:t></w:r>");
  // Empty text still gives a whole run with an empty w:t. Having no letters, it takes the Hebrew
  // properties.
  EXPECT_EQ(run(12, text("")), std::string("<w:r><w:rPr>") + std::string(kRunProps) +
                                   "<w:sz w:val=\"24\"/><w:szCs w:val=\"24\"/>" + std::string(kHebrew) +
                                   "<w:t xml:space=\"preserve\"></w:t></w:r>");
}

// Each stretch of one script is a run of its own language; what has no
// script goes with the stretch before it.
TEST(RunXml, StretchesOfHebrewAndLatin) {
  // The groups are the right-to-left mark, the attribute's name, the language and the text. The
  // first repeat is lazy so that the optional mark is captured and not swallowed by what comes
  // before it. The text may not hold '<', so a run matches only when its properties lead straight
  // into a single w:t that ends the run.
  static const std::regex piece("<w:r>.*?(<w:rtl/>)?<w:lang w:(val|bidi)=\"(..-..)\"/></w:rPr>"
                                "<w:t xml:space=\"preserve\">([^<]*)</w:t></w:r>");
  // Characters before the first letter join the stretch that follows: "12 Word " is English as a
  // whole. After that a neutral character stays with the stretch before it, so the opening quote
  // in the fourth case is Hebrew and the closing one English. Text with no letters is Hebrew,
  // Cyrillic counts with Latin, and a language set on the run stops the splitting altogether.
  struct Case {
    std::string in, lang;
    std::vector<std::string> want;  // language:text per run
  } cases[] = {
      {"שלום", "", {"he-IL:שלום"}},
      {"Hello, world", "", {"en-US:Hello, world"}},
      {"123 - 45", "", {"he-IL:123 - 45"}},
      {"של \"Mirvalet\" · site", "", {"he-IL:של &quot;", "en-US:Mirvalet&quot; · site"}},
      {"12 Word בעברית", "", {"en-US:12 Word ", "he-IL:בעברית"}},
      {"Ünïcode и ש", "", {"en-US:Ünïcode и ", "he-IL:ש"}},
      {"mixed שלום", "he-IL", {"he-IL:mixed שלום"}},
      {"שלום mixed", "en-US", {"en-US:שלום mixed"}},
  };
  for (const Case& c : cases) {
    DocRun r = text(c.in);
    r.Lang = c.lang;
    // The string needs a name of its own because the matches point into it. They would dangle if
    // the iterator were given a temporary.
    const std::string xml = run(12, r);
    std::vector<std::string> got;
    for (auto it = std::sregex_iterator(xml.begin(), xml.end(), piece); it != std::sregex_iterator(); ++it) {
      const bool rtl = (*it)[1].matched;
      EXPECT_EQ(rtl, (*it)[3] == "he-IL") << c.in << ": right to left exactly when Hebrew";
      got.push_back((*it)[3].str() + ":" + (*it)[4].str());
    }
    EXPECT_EQ(got, c.want) << c.in;
  }
}

TEST(RunXml, SizesScalesAndColoursOutOfRangeFallBack) {
  // Sizes from 1 to 96 points are used and doubled, so 96 gives 192. A size of 0, a negative one
  // or 97 falls back to the default: -3 with a default of 22 gives 44.
  struct Case {
    int64_t size;
    int defaultSize;
    std::string want;
  } sizes[] = {{0, 12, "24"}, {97, 12, "24"}, {-3, 22, "44"}, {96, 12, "192"}, {1, 11, "2"}};
  for (const Case& c : sizes) {
    DocRun r = text("x");
    r.Size = c.size;
    EXPECT_NE(run(c.defaultSize, r).find("<w:sz w:val=\"" + c.want + "\"/><w:szCs w:val=\"" + c.want + "\"/>"),
              std::string::npos)
        << c.size;
  }
  // The letters' width: given between the spacing and the size, within 50..200 % and not 100.
  for (auto [scale, want] : std::initializer_list<std::pair<int64_t, std::string>>{
           {98, "<w:w w:val=\"98\"/><w:sz "}, {200, "<w:w w:val=\"200\"/><w:sz "}, {50, "<w:w w:val=\"50\"/><w:sz "},
           {100, ""}, {0, ""}, {49, ""}, {201, ""}, {-98, ""}}) {
    // The spacing is set so that the expected text can pin the place of w:w, directly after
    // w:spacing and directly before w:sz. For a scale that must be dropped, the search is for the
    // element itself.
    DocRun r = text("x");
    r.Spacing = 4;
    r.Scale = scale;
    const std::string xml = run(12, r);
    if (want.empty()) {
      EXPECT_EQ(xml.find("<w:w "), std::string::npos) << scale;
    } else {
      EXPECT_NE(xml.find("<w:spacing w:val=\"4\"/>" + want), std::string::npos) << scale;
    }
  }
  // A colour is six hex digits with nothing before or after. The last value has the right length
  // but ends in a newline, so a check of the length alone would let it through.
  for (std::string colour : {"#FF0000", "f00", "ff00001", "gg0000", "FF000\n"}) {
    DocRun r = text("x");
    r.Color = colour;
    EXPECT_EQ(run(12, r).find("w:color"), std::string::npos) << colour;
  }
}

TEST(ParaXml, PropertiesInSchemaOrder) {
  std::string out;
  Context ctx;
  DocBlock b;
  b.Align = "center";
  // The block gives no spacing of its own, so the 160 passed in becomes the space after. The
  // output is compared whole because the schema fixes the order of the properties within w:pPr.
  paraXML(out, b, "Heading1", 44, 160, true, ctx);
  EXPECT_EQ(out, "<w:p><w:pPr><w:pStyle w:val=\"Heading1\"/><w:keepNext/><w:bidi/>"
                 "<w:spacing w:before=\"0\" w:after=\"160\"/><w:jc w:val=\"center\"/></w:pPr></w:p>");
  out.clear();
  // Alignment names are matched with their case, so "Center" writes no w:jc. The output string has
  // to be cleared between calls, as paraXML appends to it.
  b.Align = "Center";
  paraXML(out, b, "", 24, 0, false, ctx);
  EXPECT_EQ(out, "<w:p><w:pPr><w:bidi/><w:spacing w:before=\"0\" w:after=\"0\"/></w:pPr></w:p>");
  out.clear();
  // The same block goes on with its own values. After = 57 now wins over the 120 passed in, Line
  // is written as an exact line height, and Indent is applied to both sides.
  b.Under = "C39234";
  b.UnderSize = 11;
  b.Before = 113;
  b.After = 57;
  b.Line = 520;
  b.Indent = 2000;
  paraXML(out, b, "", 24, 120, false, ctx);
  EXPECT_EQ(out, "<w:p><w:pPr><w:pBdr><w:bottom w:val=\"single\" w:sz=\"11\" w:space=\"1\" w:color=\"C39234\"/>"
                 "</w:pBdr><w:bidi/><w:spacing w:before=\"113\" w:after=\"57\" w:line=\"520\" w:lineRule=\"exact\"/>"
                 "<w:ind w:left=\"2000\" w:right=\"2000\"/></w:pPr></w:p>");
}

// ---- tables --------------------------------------------------------------

DocCell cellOf(std::string t) {
  DocCell c;
  c.Paras = {{text(std::move(t))}};
  return c;
}

// Returns the widths as the digits written, in column order, so that a wrong number shows up in
// the failure message as it stands in the markup.
std::vector<std::string> gridOf(const std::string& xml) {
  std::vector<std::string> out;
  static const std::regex col("<w:gridCol w:w=\"(\\d+)\"/>");
  for (auto it = std::sregex_iterator(xml.begin(), xml.end(), col); it != std::sregex_iterator(); ++it) {
    out.push_back((*it)[1]);
  }
  return out;
}

std::string table(const DocBlock& b, int64_t width = 10200) {
  std::string out;
  Context ctx;
  tableXML(out, b, width, true, ctx);
  return out;
}

// One table sets most options together. The second row has one cell fewer and is filled up with an
// empty one, which still needs its paragraph. The head mark goes on the first row, and Keep ties
// the first row to the next but leaves the last row free. Height is in points: 30 becomes 600
// twips.
TEST(TableXml, WholeTable) {
  DocBlock b;
  b.T = "table";
  DocCell shaded;
  shaded.Shade = "EEEEEE";
  b.Rows = {{cellOf("א"), shaded}, {cellOf("ב")}};
  b.Head = true;
  b.Height = 30;
  b.Border = "dashed";
  b.Keep = true;
  b.Center = true;
  // A percentage of the table's width: 25 % of 10200 twips is 2550. The second column has none and
  // takes the width divided by the number of columns, 10200 / 2 = 5100, and not the 7650 that are
  // left.
  b.Widths = {25};
  const std::string border = "w:val=\"dashed\" w:sz=\"6\" w:space=\"0\" w:color=\"9A9A9A\"/>";
  // Cell text without a size of its own is set at 11 points, which is why the expected runs are
  // made with 11 and not 12.
  const std::string runA = run(11, text("א")), runB = run(11, text("ב"));
  auto para = [](bool keep, const std::string& runs) {
    return std::string("<w:p><w:pPr>") + (keep ? "<w:keepNext/>" : "") +
           "<w:bidi/><w:spacing w:before=\"0\" w:after=\"40\"/><w:jc w:val=\"center\"/></w:pPr>" + runs + "</w:p>";
  };
  const std::string want =
      "<w:tbl><w:tblPr><w:bidiVisual/><w:tblW w:w=\"10200\" w:type=\"dxa\"/><w:tblBorders>"
      "<w:top " + border + "<w:left " + border + "<w:bottom " + border + "<w:right " + border +
      "<w:insideH " + border + "<w:insideV " + border +
      "</w:tblBorders><w:tblLayout w:type=\"fixed\"/><w:tblCellMar><w:top w:w=\"60\" w:type=\"dxa\"/>"
      "<w:left w:w=\"100\" w:type=\"dxa\"/><w:bottom w:w=\"60\" w:type=\"dxa\"/><w:right w:w=\"100\" w:type=\"dxa\"/>"
      "</w:tblCellMar></w:tblPr><w:tblGrid><w:gridCol w:w=\"2550\"/><w:gridCol w:w=\"5100\"/></w:tblGrid>"
      "<w:tr><w:trPr><w:cantSplit/><w:tblHeader/><w:trHeight w:val=\"600\" w:hRule=\"atLeast\"/></w:trPr>"
      "<w:tc><w:tcPr><w:tcW w:w=\"2550\" w:type=\"dxa\"/><w:vAlign w:val=\"center\"/></w:tcPr>" + para(true, runA) +
      "</w:tc><w:tc><w:tcPr><w:tcW w:w=\"5100\" w:type=\"dxa\"/><w:shd w:val=\"clear\" w:color=\"auto\" w:fill=\"EEEEEE\"/>"
      "<w:vAlign w:val=\"center\"/></w:tcPr>" + para(true, "") + "</w:tc></w:tr>"
      "<w:tr><w:trPr><w:cantSplit/><w:trHeight w:val=\"600\" w:hRule=\"atLeast\"/></w:trPr>"
      "<w:tc><w:tcPr><w:tcW w:w=\"2550\" w:type=\"dxa\"/><w:vAlign w:val=\"center\"/></w:tcPr>" + para(false, runB) +
      "</w:tc><w:tc><w:tcPr><w:tcW w:w=\"5100\" w:type=\"dxa\"/><w:vAlign w:val=\"center\"/></w:tcPr>" +
      para(false, "") + "</w:tc></w:tr></w:tbl>"
      "<w:p><w:pPr><w:bidi/><w:spacing w:before=\"0\" w:after=\"80\"/></w:pPr></w:p>";
  EXPECT_EQ(table(b), want);
}

TEST(TableXml, ColumnWidths) {
  // Percentages are taken one column at a time, so the sum need not match the table: one column of
  // 50 % among three gives 5100 + 3400 + 3400 = 11900. Zero and negative values count as not
  // given, values past the last column are ignored, and fractions are dropped, 10200 / 7 giving
  // 1457.
  struct Case {
    size_t columns;
    std::vector<int64_t> widths;
    std::vector<std::string> want;
  } cases[] = {
      {3, {}, {"3400", "3400", "3400"}},
      {7, {}, std::vector<std::string>(7, "1457")},
      {3, {50}, {"5100", "3400", "3400"}},
      {2, {0, -5}, {"5100", "5100"}},
      {2, {1, 99, 40}, {"102", "10098"}},
  };
  for (const Case& c : cases) {
    DocBlock b;
    b.Rows = {std::vector<DocCell>(c.columns)};
    b.Widths = c.widths;
    EXPECT_EQ(gridOf(table(b)), c.want) << c.columns;
  }
  // Widths in twips win over percents; the columns without share what is left.
  struct Twips {
    // In the first case 10000 - 3000 - 1000 leaves 6000 for the middle column. A width beyond the
    // table is cut to it and leaves 0 for the others. A negative width counts as missing, so in
    // the last case the remaining 6000 is split into 3000 and 3000.
    std::vector<int64_t> cols;
    int64_t width;
    std::vector<std::string> want;
  } twips[] = {{{3000, 0, 1000}, 10000, {"3000", "6000", "1000"}},
               {{20000}, 13400, {"13400", "0", "0"}},
               {{-5, 4000}, 10000, {"3000", "4000", "3000"}}};
  for (const Twips& c : twips) {
    DocBlock b;
    b.Rows = {std::vector<DocCell>(3)};
    b.Widths = {10, 10, 10};
    b.Cols = c.cols;
    EXPECT_EQ(gridOf(table(b, c.width)), c.want) << c.width;
  }
}

TEST(TableXml, BorderlessExactRowsAndCellBlocks) {
  DocBlock inner;
  inner.T = "table";
  inner.Rows = {{cellOf("פנים")}};
  DocCell outer;
  outer.VAlign = "bottom";
  outer.Blocks = {inner};
  DocBlock b;
  b.T = "table";
  b.Border = "none";
  b.Exact = true;
  // Heights are twips and written as given, unlike Height, which is multiplied by 20. The list
  // covers the first row only, and Exact turns the rule from "atLeast" into "exact".
  b.Heights = {2000};
  b.Pad = {0, 0};
  b.Rows = {{outer}, {cellOf("ב")}};
  const std::string xml = table(b);
  EXPECT_NE(xml.find("<w:top w:val=\"nil\"/><w:left w:val=\"nil\"/>"), std::string::npos);
  EXPECT_NE(xml.find("<w:trHeight w:val=\"2000\" w:hRule=\"exact\"/>"), std::string::npos);
  EXPECT_EQ(xml.find("atLeast"), std::string::npos) << "a row without a height has none";
  EXPECT_NE(xml.find("<w:vAlign w:val=\"bottom\"/></w:tcPr><w:tbl>"), std::string::npos);
  // The nested table ends its cell with a paragraph, and an exact table
  // has no spacer after it.
  EXPECT_NE(xml.find("</w:tbl><w:p>"), std::string::npos);
  EXPECT_TRUE(xml.ends_with("</w:tr></w:tbl>"));
}

// Rows without cells count as no table: nothing is written, not even the spacer paragraph that
// follows a table otherwise.
TEST(TableXml, NoCellsNoTable) {
  DocBlock b;
  EXPECT_EQ(table(b), "");
  b.Rows = {{}, {}};
  EXPECT_EQ(table(b), "");
}

// ---- pictures ------------------------------------------------------------

TEST(ReadPicture, WholePicturesOnly) {
  const std::string png = pngBytes(40, 30), jpeg = jpegBytes(64, 48);
  std::string badCrc = png;
  // Byte 20 comes after 8 bytes of signature, 4 of length, 4 of name and 4 of width, so it is the
  // height's highest byte. The flip turns 30 into 16777246, a size that is not zero, so the
  // checksum is what has to give the damage away.
  badCrc[20] ^= 1;  // the height, under the IHDR's CRC
  // The 33 bytes kept of the cut PNG are its signature and the whole IHDR chunk, so a check of the
  // header alone would accept it. The inserted JPEG segment has the length 4, which counts its own
  // two bytes and "ab", and a reader must step over it to reach the frame. Cutting two bytes off
  // the JPEG removes its end marker.
  struct Case {
    std::string name, ext, bytes;
    bool ok;
    int64_t w, h;
  } cases[] = {
      {"png", "png", png, true, 40, 30},
      {"jpeg", "jpg", jpeg, true, 64, 48},
      {"a JPEG's frame after other segments", "jpg",
       "\xFF\xD8\xFF\xE0" + std::string("\0\x04" "ab", 4) + jpeg.substr(2), true, 64, 48},
      {"only the start of a PNG", "png", png.substr(0, 33) + std::string(100, '\0'), false, 0, 0},
      {"a PNG cut short", "png", png.substr(0, png.size() - 1), false, 0, 0},
      {"a PNG whose header does not match its CRC", "png", badCrc, false, 0, 0},
      {"a PNG of no pixels", "png", pngBytes(0, 5), false, 0, 0},
      {"a PNG said to be a JPEG", "jpg", png, false, 0, 0},
      {"a JPEG said to be a PNG", "png", jpeg, false, 0, 0},
      {"a JPEG without a frame header", "jpg", "\xFF\xD8\xFF\xDA\0\x02\xFF\xD9", false, 0, 0},
      {"a JPEG cut short", "jpg", jpeg.substr(0, jpeg.size() - 2), false, 0, 0},
      {"a GIF", "gif", "GIF89a", false, 0, 0},
  };
  for (const Case& c : cases) {
    // The size is compared only for accepted pictures. What the two numbers hold after a refusal
    // is left open here.
    int64_t w = 0, h = 0;
    EXPECT_EQ(readPicture(c.ext, c.bytes, &w, &h), c.ok) << c.name;
    if (c.ok) {
      EXPECT_EQ(std::pair(w, h), std::pair(c.w, c.h)) << c.name;
    }
  }
}

TEST(PicXml, DrawingMarkup) {
  std::string out;
  Context ctx;
  // Two drawings are taken as already written, so this one gets the id 3. The picture's own number
  // is counted apart from that and starts at 1, hence "img1" inside drawing 3.
  ctx.drawings = 2;
  // The width is in points and a point is 12700 of the units written, so 100 gives 1270000. No
  // height is given, and the square picture comes out square.
  DocRun r = picture(jpegURL(8, 8), 100);
  ASSERT_TRUE(picXML(out, r, ctx));
  EXPECT_EQ(out,
            "<w:r><w:drawing><wp:inline distT=\"0\" distB=\"0\" distL=\"0\" distR=\"0\">"
            "<wp:extent cx=\"1270000\" cy=\"1270000\"/><wp:docPr id=\"3\" name=\"Picture 3\"/>"
            "<a:graphic xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\">"
            "<a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/picture\">"
            "<pic:pic xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/picture\">"
            "<pic:nvPicPr><pic:cNvPr id=\"3\" name=\"Picture 3\"/><pic:cNvPicPr/></pic:nvPicPr>"
            "<pic:blipFill><a:blip r:embed=\"img1\"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill>"
            "<pic:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"1270000\" cy=\"1270000\"/></a:xfrm>"
            "<a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></pic:spPr></pic:pic></a:graphicData>"
            "</a:graphic></wp:inline></w:drawing></w:r>");
  ASSERT_EQ(ctx.pics.size(), 1u);
  EXPECT_EQ(ctx.pics[0].ext, "jpg");
  EXPECT_EQ(ctx.pics[0].data, jpegBytes(8, 8));
  // The same picture again: a new drawing of the same part.
  out.clear();
  ASSERT_TRUE(picXML(out, r, ctx));
  EXPECT_EQ(ctx.pics.size(), 1u);
  EXPECT_NE(out.find("<wp:docPr id=\"4\""), std::string::npos);
  EXPECT_NE(out.find("r:embed=\"img1\""), std::string::npos);

  // The relationship's id has to equal the r:embed value above, since that is how the drawing
  // finds its file. The name in the package is built from the picture's number and its extension.
  std::string rels;
  picRels(rels, ctx);
  EXPECT_EQ(rels, "<Relationship Id=\"img1\" Type=\"http://schemas.openxmlformats.org/officeDocument/"
                  "2006/relationships/image\" Target=\"media/pic1.jpg\"/>\n");
}

TEST(PicXml, SizesFollowThePage) {
  // A side that is 0, negative or larger than the page is replaced. A4 portrait is 11906 twips or
  // 595.3 points wide, so a width of 596 falls back to 80 points, 1016000, while 841 by 595 fits
  // the landscape page and is kept. A bad width leaves a good height alone: 600 by 50 keeps its 50
  // points, 635000.
  struct Case {
    int64_t pageW, w, h;
    std::string cx, cy;
  } cases[] = {{11906, 100, 0, "1270000", "1270000"},  {11906, 600, 50, "1016000", "635000"},
               {11906, 0, 900, "1016000", "1016000"},   {16838, 841, 595, "10680700", "7556500"},
               {11906, 596, 10, "1016000", "127000"},   {11906, -1, 1, "1016000", "12700"}};
  for (const Case& c : cases) {
    std::string out;
    Context ctx;
    ctx.pageW = c.pageW;
    ctx.pageH = c.pageW == 11906 ? 16838 : 11906;
    ASSERT_TRUE(picXML(out, picture(pngURL(), c.w, c.h), ctx));
    EXPECT_NE(out.find("<wp:extent cx=\"" + c.cx + "\" cy=\"" + c.cy + "\"/>"), std::string::npos) << c.w;
  }
}

// A run placed on the page floats there in front of the text, its corner
// at "at" points from the page's top left, written as the offset of its
// right side from the page's right edge (a right-to-left paragraph's); a
// place off the page, or not a pair, leaves it inline.
TEST(PicXml, PlacedPicturesFloatOnThePage) {
  // The horizontal offset is traced from the page width: 11906 twips are 7560310 units, the
  // picture's right side stands at 100 + 60 = 160 points or 2032000 units, and the difference is
  // 5528310. The vertical offset is plain, 400 x 12700 = 5080000.
  const std::string floating =
      "<w:r><w:drawing><wp:anchor distT=\"0\" distB=\"0\" distL=\"0\" distR=\"0\" simplePos=\"0\""
      " relativeHeight=\"1\" behindDoc=\"0\" locked=\"0\" layoutInCell=\"0\" allowOverlap=\"1\">"
      "<wp:simplePos x=\"0\" y=\"0\"/><wp:positionH relativeFrom=\"page\"><wp:posOffset>5528310</wp:posOffset>"
      "</wp:positionH><wp:positionV relativeFrom=\"page\"><wp:posOffset>5080000</wp:posOffset></wp:positionV>"
      "<wp:extent cx=\"762000\" cy=\"508000\"/><wp:effectExtent l=\"0\" t=\"0\" r=\"0\" b=\"0\"/><wp:wrapNone/>"
      "<wp:docPr id=\"1\" name=\"Picture 1\"/><wp:cNvGraphicFramePr/>"
      "<a:graphic xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\">"
      "<a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/picture\">"
      "<pic:pic xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/picture\">"
      "<pic:nvPicPr><pic:cNvPr id=\"1\" name=\"Picture 1\"/><pic:cNvPicPr/></pic:nvPicPr>"
      "<pic:blipFill><a:blip r:embed=\"img1\"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill>"
      "<pic:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"762000\" cy=\"508000\"/></a:xfrm>"
      "<a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></pic:spPr></pic:pic></a:graphicData>"
      "</a:graphic></wp:anchor></w:drawing></w:r>";
  {
    std::string out;
    Context ctx;
    DocRun r = picture(pngURL(), 60, 40);
    r.At = {100, 400};
    ASSERT_TRUE(picXML(out, r, ctx));
    EXPECT_EQ(out, floating);
  }

  // The page is A4 portrait, 595.3 x 841.9 points; the picture 60 points wide.
  struct Case {
    std::string name;
    std::vector<int64_t> at;
    std::string x, y;  // the offsets written, or "" for an inline picture
  } cases[] = {
      {"the page's corner", {0, 0}, "6798310", "0"},
      {"the far corner", {595, 841}, "-758190", "10680700"},
      {"none", {}, "", ""},
      {"one number", {10}, "", ""},
      {"three numbers", {10, 20, 30}, "", ""},
      {"left of the page", {-1, 20}, "", ""},
      {"above the page", {10, -1}, "", ""},
      {"past its width", {596, 20}, "", ""},
      {"past its height", {10, 842}, "", ""},
  };
  for (const Case& c : cases) {
    std::string out;
    Context ctx;
    DocRun r = picture(pngURL(), 60, 40);
    r.At = c.at;
    ASSERT_TRUE(picXML(out, r, ctx)) << c.name;
    if (c.x.empty()) {
      EXPECT_NE(out.find("<wp:inline "), std::string::npos) << c.name;
      EXPECT_EQ(out.find("<wp:anchor"), std::string::npos) << c.name;
      continue;
    }
    EXPECT_NE(out.find("<wp:positionH relativeFrom=\"page\"><wp:posOffset>" + c.x + "</wp:posOffset>"),
              std::string::npos) << c.name;
    EXPECT_NE(out.find("<wp:positionV relativeFrom=\"page\"><wp:posOffset>" + c.y + "</wp:posOffset>"),
              std::string::npos) << c.name;
    EXPECT_EQ(out.find("<wp:inline"), std::string::npos) << c.name;
  }
}

TEST(PicXml, RefusedPicturesFailTheDocument) {
  const std::string png = base64(pngBytes(2, 2));
  // The start of the address must match to the letter: another case, "image/jpg", a missing
  // ";base64" or a leading space is refused. The other values fail later, in the Base64 text or in
  // the check of the decoded bytes. Whatever the reason, the output stays empty, no picture is
  // kept and the error is set.
  for (const std::string& img : std::vector<std::string>{"data:image/gif;base64,R0lGODlh", "data:image/PNG;base64," + png, "data:image/png," + png,
                          "data:image/png;base64,", "data:image/png;base64,====",
                          "data:image/png;base64," + png.substr(0, 8) + "\n" + png.substr(8),
                          "data:image/png;base64," + png.substr(1), "data:image/png;base64,iVBORw0KGgo=",
                          "data:image/jpg;base64,/9j/", " data:image/png;base64," + png}) {
    std::string out;
    Context ctx;
    EXPECT_FALSE(picXML(out, picture(img), ctx)) << img;
    EXPECT_EQ(out, "") << img;
    EXPECT_TRUE(ctx.pics.empty()) << img;
    EXPECT_FALSE(ctx.error.empty()) << img;
  }
  std::string out;
  Context ctx;
  // A run may name its picture by an id instead of an address. The Context knows no pictures here,
  // so the id leads nowhere and the call fails.
  DocRun r;
  r.Pic = "missing";
  EXPECT_FALSE(picXML(out, r, ctx));
}

TEST(Base64, StandardPaddedWithCarriageReturns) {
  // Carriage returns are skipped wherever they stand, but a line feed is refused. Without them the
  // length must be a multiple of four and '=' may only close the text, so two padded pieces joined
  // together fail. The letters are those of the standard alphabet, with '+' and '/' and without
  // '-'.
  struct Case {
    std::string in;
    bool ok;
    std::string want;
  } cases[] = {{"", true, ""},          {"YQ==", true, "a"},       {"YWI=", true, "ab"},
               {"YWJj", true, "abc"},   {"YW\rJj\r", true, "abc"}, {"+/+/", true, "\xFB\xFF\xBF"},
               {"YQ", false, ""},       {"YQ=", false, ""},        {"Y===", false, ""},
               {"YQ==YQ==", false, ""}, {"YW-j", false, ""},       {"YWJj\n", false, ""}};
  for (const Case& c : cases) {
    std::string out;
    EXPECT_EQ(decodeBase64(c.in, &out), c.ok) << c.in;
    if (c.ok) {
      EXPECT_EQ(out, c.want) << c.in;
    }
  }
}

// ---- the description -----------------------------------------------------

TEST(ReadDoc, MembersMatchExactlyThenWithoutCase) {
  Doc d;
  // The member names are written in mixed case on purpose. The rows hold one, no and three cells
  // and must all come out with three. Null is accepted for a block, a cell, a list and a number.
  ASSERT_TRUE(readDoc(R"({"TITLE":"a","Credit":"c","unknown":[1,{}],"blocks":[
      {"T":"table","Rows":[[{"PARAS":[[{"Text":"x","B":true,"Size":14,"W":3,"h":4,"IMG":"i","COLOR":"abcdef"}]],
                            "Shade":"eeeeee"}],[],[{},{},null]],"HEAD":true,"widths":[50,null],"height":-2,
       "border":"dashed","space":9007199254740993,"keep":true,"center":false,"align":"center","runs":null},
      null, {"t":"p","runs":[{"text":"first"}],"Runs":[{"text":"second"}]}]})",
                      &d));
  EXPECT_EQ(d.Title, "a");
  EXPECT_EQ(d.Credit, "c");
  ASSERT_EQ(d.Blocks.size(), 3u);
  const DocBlock& t = d.Blocks[0];
  EXPECT_EQ(t.T, "table");
  ASSERT_EQ(t.Rows.size(), 3u);
  for (const auto& row : t.Rows) EXPECT_EQ(row.size(), 3u);  // padded to the longest row
  const DocRun& r = t.Rows[0][0].Paras[0][0];
  EXPECT_EQ(r.Text, "x");
  EXPECT_TRUE(r.B);
  EXPECT_EQ(r.Size, 14);
  EXPECT_EQ(r.W, 3);
  EXPECT_EQ(r.H, 4);
  EXPECT_EQ(r.Img, "i");
  EXPECT_EQ(r.Color, "abcdef");
  EXPECT_EQ(t.Rows[0][0].Shade, "eeeeee");
  EXPECT_TRUE(t.Rows[1][0].Paras.empty());
  EXPECT_TRUE(t.Head);
  // A null inside a list of numbers keeps its place as 0. Were it dropped, the widths after it
  // would move to other columns.
  EXPECT_EQ(t.Widths, (std::vector<int64_t>{50, 0}));
  EXPECT_EQ(t.Height, -2);
  // This is 2^53 + 1, which a double cannot hold. It survives only if the number is read as an
  // integer from the start.
  EXPECT_EQ(t.Space, 9007199254740993);
  EXPECT_TRUE(t.Keep);
  EXPECT_EQ(t.Align, "center");
  EXPECT_EQ(d.Blocks[1].T, "");  // null: an empty block, which adds nothing
  ASSERT_EQ(d.Blocks[2].Runs.size(), 1u);
  EXPECT_EQ(d.Blocks[2].Runs[0].Text, "second");  // the later member wins
}

TEST(ReadDoc, EmptyForms) {
  // Null stands for an absent value at the top level as well as for members, and blanks around the
  // document are allowed.
  for (std::string_view json : {"null", "{}", R"({"title":null,"blocks":null})", " {} "}) {
    Doc d;
    EXPECT_TRUE(readDoc(json, &d)) << json;
    EXPECT_TRUE(d.Title.empty() && d.Blocks.empty()) << json;
  }
}

TEST(ReadDoc, WrongKindsFailTheWhole) {
  // A whole number must also be written as one: 7.0 and 1e2 are refused although their values are
  // whole. The height is one more than the largest int64_t, so it must fail and not wrap round.
  // Text after the closing brace, a missing brace and empty input fail too.
  for (std::string_view json : {
           R"([])", R"("doc")", R"({"title":5})", R"({"blocks":"p"})", R"({"blocks":{}})",
           R"({"blocks":[[]]})", R"({"blocks":[{"t":1}]})", R"({"blocks":[{"space":7.5}]})",
           R"({"blocks":[{"space":"7"}]})", R"({"blocks":[{"space":1e2}]})", R"({"blocks":[{"space":7.0}]})",
           R"({"blocks":[{"height":9223372036854775808}]})", R"({"blocks":[{"keep":1}]})",
           R"({"blocks":[{"widths":[1.5]}]})", R"({"blocks":[{"rows":[{}]}]})", R"({"blocks":[{"rows":[[[]]]}]})",
           R"({"blocks":[{"rows":[[{"paras":[{}]}]]}]})", R"({"blocks":[{"runs":[{"b":"true"}]}]})",
           R"({"blocks":[{"runs":[{"w":true}]}]})", R"({"blocks":[{"runs":[{"at":7}]}]})",
           R"({"blocks":[{"runs":[{"at":[1.5,2]}]}]})", R"({"blocks":[{"runs":[[]]}]})", R"({"title":"a")",
           R"({"title":"a"} x)", ""}) {
    Doc d;
    EXPECT_FALSE(readDoc(json, &d)) << json;
  }
  // The smallest int64_t is still in range. Its magnitude is one more than the largest positive
  // value, so a reader that builds the number first and negates it afterwards has to allow for
  // that.
  Doc d;
  EXPECT_TRUE(readDoc(R"({"blocks":[{"height":-9223372036854775808}]})", &d));
}

TEST(ReadDoc, UnknownMembersAreCheckedAndPassedOver) {
  // The depth of 200000 is there to rule out recursion while passing over a value: a call for each
  // bracket could exhaust the stack.
  const std::string deep = std::string(200000, '[') + std::string(200000, ']');
  Doc d;
  EXPECT_TRUE(readDoc(R"({"x":)" + deep + R"(,"blocks":[{"t":"p","y":{"z":[1,"a",null]}}]})", &d));
  ASSERT_EQ(d.Blocks.size(), 1u);
  EXPECT_EQ(d.Blocks[0].T, "p");
  // Passing over a value does not mean ignoring its form: a trailing comma, a leading zero, an
  // unknown escape or a raw control character fails the whole text. The last case puts the deep
  // brackets into a known member, where the kind is wrong. The message prints just the first 40
  // characters because that text is so long.
  for (const std::string& json : std::vector<std::string>{R"({"x":[1,]})", R"({"x":01})", R"({"x":"\q"})",
                                                          "{\"x\":\"\x01\"}", R"({"blocks":[{"runs":)" + deep + "}]}"}) {
    EXPECT_FALSE(readDoc(json, &d)) << json.substr(0, 40);
  }
}

TEST(ReadDoc, PageTableSectionsAndCellBlocks) {
  Doc d;
  ASSERT_TRUE(readDoc(R"({"font":"David","page":{"w":16838,"h":11906,"top":1134},"creditHalf":11,
      "pics":[{"id":"logo","src":"data:x"}],
      "sections":[{"bg":"logo","blocks":[{"t":"table","exact":true,"heights":[100,200],"cols":[5000],
        "rows":[[{"valign":"bottom","blocks":[{"t":"p","line":240,"after":0,"under":"C39234","runs":[
          {"pic":"logo","half":23,"lang":"en-US","font":"X","spacing":10,"scale":98,"at":[12,700]}]}]}]]}]}]})",
                      &d));
  EXPECT_EQ(d.Font, "David");
  EXPECT_EQ(std::pair(d.Page.W, d.Page.Top), std::pair(int64_t{16838}, int64_t{1134}));
  // A margin that is missing reads as -1, so that 0 remains a value one can ask for. The same
  // distinction lets the paragraph below say "after":0 and mean no space.
  EXPECT_EQ(d.Page.Left, -1) << "not given";
  EXPECT_EQ(d.CreditHalf, 11);
  ASSERT_EQ(d.Pics.size(), 1u);
  EXPECT_EQ(d.Pics[0].Id, "logo");
  ASSERT_EQ(d.Sections.size(), 1u);
  EXPECT_EQ(d.Sections[0].Bg, "logo");
  const DocBlock& t = d.Sections[0].Blocks[0];
  EXPECT_TRUE(t.Exact);
  EXPECT_EQ(t.Heights, (std::vector<int64_t>{100, 200}));
  const DocCell& c = t.Rows[0][0];
  EXPECT_EQ(c.VAlign, "bottom");
  ASSERT_EQ(c.Blocks.size(), 1u);
  EXPECT_EQ(std::tuple(c.Blocks[0].Line, c.Blocks[0].After, c.Blocks[0].Under),
            std::tuple(int64_t{240}, int64_t{0}, std::string("C39234")));
  const DocRun& r = c.Blocks[0].Runs[0];
  EXPECT_EQ(std::tuple(r.Pic, r.Half, r.Lang, r.Font, r.Spacing, r.Scale),
            std::tuple(std::string("logo"), int64_t{23}, std::string("en-US"), std::string("X"), int64_t{10}, int64_t{98}));
  EXPECT_EQ(r.At, (std::vector<int64_t>{12, 700}));
}

// A few bytes of JSON must not become a table of millions of cells: past
// the bounds reading stops or leaves rows unpadded, and withinBounds
// refuses the description before anything is built (its speed is
// bench/docx_bench's).
TEST(Bounds, PaddedTablesAndDeepNestingAreRefusedQuickly) {
  // One row of "wide" cells is followed by rows written as "[]", three bytes each. Filling them up
  // to the first row is what multiplies the size: padded(3000, 5000) is about 24 KB of text and
  // would become 3000 x 5001, some 15 million cells.
  auto padded = [](size_t wide, size_t rows) {
    std::string j = R"({"blocks":[{"t":"table","rows":[[)";
    for (size_t i = 0; i < wide; ++i) j += i ? ",{}" : "{}";
    j += "]";
    for (size_t i = 0; i < rows; ++i) j += ",[]";
    return j + "]}]}";
  };
  // Each level is a table whose one cell holds the next level's blocks, so the depth counted is
  // that of tables within cells.
  auto nested = [](int depth) {
    std::string j = R"({"blocks":[)";
    for (int i = 0; i < depth; ++i) j += R"({"t":"table","rows":[[{"blocks":[)";
    for (int i = 0; i < depth; ++i) j += "]}]]}";
    return j + "]}";
  };
  // The two flags tell apart where a description is stopped. Too many columns or cells still read
  // and are turned down by withinBounds, while nesting beyond kMaxDepth already fails the reading.
  // 63 columns, the most Word allows in a table, pass and 64 do not.
  struct Case {
    std::string name, json;
    bool reads, within;
  } cases[] = {
      {"63 columns", padded(63, 10), true, true},
      {"64 columns", padded(64, 1), true, false},
      {"a 24 KB padded table", padded(3000, 5000), true, false},
      {"a 160 KB padded table", padded(60, 53000), true, false},
      {"more items than the reader reads", padded(1, 1100000), true, false},
      {"cells holding tables four levels down", nested(kMaxDepth), true, true},
      {"five levels down", nested(kMaxDepth + 1), false, false},
  };
  for (const Case& c : cases) {
    Doc d;
    const bool reads = readDoc(c.json, &d);
    EXPECT_EQ(reads, c.reads) << c.name;
    if (reads) {
      EXPECT_EQ(withinBounds(d), c.within) << c.name;
    }
    // A cell written out takes at least two bytes of text, so more cells than bytes could only
    // come from padding. The count is also taken after a failed read, when the Doc may be partly
    // filled.
    size_t cells = 0;
    for (const auto& b : d.Blocks) {
      for (const auto& row : b.Rows) cells += row.size();
    }
    if (!c.within) {
      EXPECT_LE(cells, c.json.size()) << c.name << ": no padding past the bounds";
    }
    if (!c.within && reads) {
      std::string bytes, error;
      EXPECT_FALSE(makeDocx(d, &bytes, &error)) << c.name;
      EXPECT_TRUE(bytes.empty()) << c.name;
    }
  }
}

// ---- the package ---------------------------------------------------------

const char* const kEntries[] = {"[Content_Types].xml", "_rels/.rels", "word/_rels/document.xml.rels",
                                "word/document.xml", "word/styles.xml", "word/footer1.xml",
                                "docProps/core.xml", "word/settings.xml", "word/fontTable.xml"};

// A function that returns a value cannot use the ASSERT macros, so failures are recorded with
// EXPECT and an empty list is returned. The caller's own checks then fail on it without touching a
// missing value.
std::vector<testing::ZipItem> package(const Doc& d) {
  std::string bytes, error;
  EXPECT_TRUE(makeDocx(d, &bytes, &error)) << error;
  auto items = readZip(bytes);
  EXPECT_TRUE(items.has_value());
  return items.value_or(std::vector<testing::ZipItem>{});
}

// The reference points into the list, so the list must outlive it. Callers that pass package(d)
// directly have to copy the text or finish with it in the same statement. A name that is not found
// gives the empty string, which a test can use to check that a part is absent.
const std::string& entry(const std::vector<testing::ZipItem>& items, std::string_view name) {
  static const std::string none;
  for (const auto& it : items) {
    if (it.name == name) return it.data;
  }
  return none;
}

std::vector<std::string> media(const std::vector<testing::ZipItem>& items) {
  std::vector<std::string> out;
  for (const auto& it : items) {
    if (it.name.starts_with("word/media/")) out.push_back(it.name);
  }
  return out;
}

TEST(MakeDocx, EmptyDocumentHoldsOnlyTheSectionAndWordsSettings) {
  const auto items = package(Doc{});
  ASSERT_EQ(items.size(), std::size(kEntries));
  for (size_t i = 0; i < std::size(kEntries); ++i) {
    EXPECT_EQ(items[i].name, kEntries[i]);
    // Method 8 is deflate. The fixed date keeps the clock out of the zip headers, and 0x21 is
    // month 1 shifted by five bits plus day 1.
    EXPECT_EQ(items[i].method, 8);
    EXPECT_EQ(items[i].time, 0);
    EXPECT_EQ(items[i].date, 0x21);  // 1980-01-01
    EXPECT_TRUE(items[i].data.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"));
  }
  EXPECT_NE(entry(items, "word/document.xml").find("<w:body><w:sectPr>"), std::string::npos);
  EXPECT_NE(entry(items, "word/settings.xml").find("<w:compatSetting w:name=\"compatibilityMode\" "
                                                   "w:uri=\"http://schemas.microsoft.com/office/word\" w:val=\"15\"/>"),
            std::string::npos);
  EXPECT_NE(entry(items, "[Content_Types].xml").find("/word/settings.xml"), std::string::npos);
  EXPECT_NE(entry(items, "word/_rels/document.xml.rels").find("Target=\"settings.xml\""), std::string::npos);
  EXPECT_NE(entry(items, "word/styles.xml").find("<w:lang w:val=\"en-US\" w:bidi=\"he-IL\"/>"), std::string::npos);
  // The back reference demands that the modified time repeat the created one to the second. The
  // time itself varies from run to run, so only its form is checked.
  static const std::regex stamp(
      "<dcterms:created xsi:type=\"dcterms:W3CDTF\">(\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ)</dcterms:created>"
      "<dcterms:modified xsi:type=\"dcterms:W3CDTF\">\\1</dcterms:modified>");
  EXPECT_TRUE(std::regex_search(entry(items, "docProps/core.xml"), stamp));
}

TEST(MakeDocx, SpaceAfterAndSizesAreNeverNegative) {
  // Space is in points and becomes twips: 10 gives 200, while 0 and negative values give the usual
  // 120. The largest value would overflow when multiplied by 20, so it is held at the greatest
  // multiple of 20 that fits, 461168601842738790 x 20 = 9223372036854775800.
  struct Case {
    int64_t space;
    std::string after;
  } cases[] = {{10, "200"}, {0, "120"}, {-5, "120"}, {INT64_MIN, "120"}, {INT64_MAX, "9223372036854775800"}};
  Doc d;
  for (const Case& c : cases) {
    DocBlock p;
    p.T = "p";
    p.Space = c.space;
    d.Blocks.push_back(p);
  }
  DocBlock t;
  t.T = "table";
  t.Rows = {{DocCell{}}};
  t.Height = INT64_MAX;
  t.Widths = {INT64_MAX};
  d.Blocks.push_back(t);
  const std::string doc = entry(package(d), "word/document.xml");
  static const std::regex after("w:after=\"([^\"]*)\"");
  std::vector<std::string> got;
  for (auto it = std::sregex_iterator(doc.begin(), doc.end(), after); it != std::sregex_iterator(); ++it) {
    got.push_back((*it)[1]);
  }
  // The paragraphs stand before the table, so their values are the first matches. The cut drops
  // those of the table's own paragraphs.
  got.resize(std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(got[i], cases[i].after) << cases[i].space;
  EXPECT_EQ(doc.find("\"-"), std::string::npos) << "no negative value anywhere";
}

// A class of pages: each picture, from the table or from a run's own
// address, is one media part however often it is shown.
TEST(MakeDocx, EachDistinctPictureOnce) {
  Doc d;
  // Two ids hold the same bytes and have to share one part. The parts of this table get the first
  // numbers, 1 for the shared PNG and 2 for the JPEG, and the picture given by address in the runs
  // becomes number 3.
  d.Pics = {{"logo", pngURL(40, 20, 'a')}, {"same", pngURL(40, 20, 'a')}, {"bg", jpegURL(842, 595)}};
  for (int i = 0; i < 300; ++i) {
    DocSection s;
    s.Bg = "bg";
    DocBlock p;
    p.T = "p";
    DocRun byId, byAddress;
    byId.Pic = i % 2 ? "logo" : "same";
    byAddress.Img = pngURL(3, 3, 'b');
    p.Runs = {byId, byAddress};
    s.Blocks = {p};
    d.Sections.push_back(s);
  }
  const auto items = package(d);
  EXPECT_EQ(media(items), (std::vector<std::string>{"word/media/pic1.png", "word/media/pic2.jpg", "word/media/pic3.png"}));
  const std::string& doc = entry(items, "word/document.xml");
  // The strings searched for include the closing quote, so "img1" does not also count a longer
  // number that begins with 1.
  const auto count = [&](const std::string& s) {
    size_t n = 0;
    for (size_t at = doc.find(s); at != std::string::npos; at = doc.find(s, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("r:embed=\"img1\""), 300u);
  EXPECT_EQ(count("r:embed=\"img3\""), 300u);
  EXPECT_EQ(count("<w:headerReference w:type=\"default\" r:id=\"rHead1\"/>"), 300u);
  EXPECT_EQ(entry(items, "word/header1.xml").find("behindDoc=\"1\"") != std::string::npos, true);
  EXPECT_NE(entry(items, "word/_rels/header1.xml.rels").find("Target=\"media/pic2.jpg\""), std::string::npos);
  EXPECT_TRUE(entry(items, "word/header0.xml").empty()) << "every section has its background";
}

TEST(MakeDocx, PageOrientationSectionsAndTheirHeaders) {
  Doc d;
  d.Font = "David";
  d.Page = {16838, 11906, 1134, 1701, 964, 1701, 0, 170};
  d.Pics = {{"bg", pngURL(4, 3)}};
  DocBlock p;
  p.T = "p";
  p.Runs = {text("עמוד")};
  d.Blocks = {p};
  d.Sections = {DocSection{"bg", {p}}, DocSection{"", {p}}, DocSection{"bg", {p}}};
  const auto items = package(d);
  const std::string& doc = entry(items, "word/document.xml");
  // The second group is empty when a section names no header. Leaving the name out would not give
  // an empty header: in this format such a section repeats the header of the section before it,
  // and the background would carry over to pages that have none.
  static const std::regex sect("<w:sectPr>(<w:headerReference w:type=\"default\" r:id=\"(\\w+)\"/>)?");
  std::vector<std::string> headers;
  for (auto it = std::sregex_iterator(doc.begin(), doc.end(), sect); it != std::sregex_iterator(); ++it) {
    headers.push_back((*it)[2]);
  }
  // The blocks and the bare section show the empty header, not the one before.
  EXPECT_EQ(headers, (std::vector<std::string>{"rHead0", "rHead1", "rHead0", "rHead1"}));
  // The page's members are given by position above and are top, right, bottom and left after the
  // width and height, then the header and footer distances. All four sections must repeat them, as
  // each section holds its own page size.
  static const std::regex page("<w:pgSz w:w=\"16838\" w:h=\"11906\" w:orient=\"landscape\"/><w:pgMar w:top=\"1134\""
                               " w:right=\"1701\" w:bottom=\"964\" w:left=\"1701\" w:header=\"0\" w:footer=\"170\"");
  EXPECT_EQ(std::distance(std::sregex_iterator(doc.begin(), doc.end(), page), std::sregex_iterator()), 4);
  EXPECT_NE(entry(items, "word/styles.xml").find("<w:rFonts w:ascii=\"David\" w:hAnsi=\"David\" w:cs=\"David\"/>"),
            std::string::npos);
  EXPECT_NE(doc.find("<w:rFonts w:ascii=\"David\""), std::string::npos);
  const std::string& types = entry(items, "[Content_Types].xml");
  EXPECT_NE(types.find("/word/header0.xml"), std::string::npos);
  EXPECT_NE(types.find("/word/header1.xml"), std::string::npos);

  // A page out of range is A4 portrait.
  d.Page = {100, 11906, 0, 0, 0, 0, 0, 0};
  EXPECT_NE(entry(package(d), "word/document.xml").find("<w:pgSz w:w=\"11906\" w:h=\"16838\"/>"), std::string::npos);
}

// The font table names every face the text is set in, the document's first,
// then each built-in face's system fallbacks in the pages' order, and Word
// finds it through the document's relationships and the content types.
TEST(MakeDocx, FontTableNamesEachFaceWithItsFallbacks) {
  // Matches the opening of a font entry and takes its name as written, so a name with an ampersand
  // is compared in its escaped form.
  static const std::regex font("<w:font w:name=\"([^\"]*)\"");
  auto names = [](const std::string& table) {
    std::vector<std::string> out;
    for (auto it = std::sregex_iterator(table.begin(), table.end(), font); it != std::sregex_iterator(); ++it) {
      out.push_back((*it)[1]);
    }
    return out;
  };
  // The faces the text uses come first and the fallbacks after them, each name once. With Frank
  // Ruhl Libre and Heebo, both are listed, then David and Times New Roman for the first, then
  // Segoe UI and Arial for the second. A face that is not built in is listed without fallbacks,
  // and an empty document face reads as Arial.
  struct Case {
    std::string docFace, runFace;
    std::vector<std::string> names;
  } cases[] = {
      {"", "", {"Arial"}},
      {"Frank Ruhl Libre", "", {"Frank Ruhl Libre", "David", "Times New Roman"}},
      {"Heebo", "", {"Heebo", "Segoe UI", "Arial"}},
      {"Assistant ExtraBold", "", {"Assistant ExtraBold", "Arial Black", "Segoe UI", "Arial"}},
      // A run's own face, in a table cell of a section, and one not known here.
      {"Frank Ruhl Libre", "Heebo", {"Frank Ruhl Libre", "Heebo", "David", "Times New Roman", "Segoe UI", "Arial"}},
      {"Frank Ruhl Libre", "Gan & Co", {"Frank Ruhl Libre", "Gan &amp; Co", "David", "Times New Roman"}},
  };
  for (const Case& c : cases) {
    Doc d;
    d.Font = c.docFace;
    if (!c.runFace.empty()) {
      DocRun r;
      r.Text = "שלום";
      r.Font = c.runFace;
      DocBlock t;
      t.T = "table";
      t.Rows = {{DocCell{{DocPara{r}}, {}, "", ""}}};
      d.Sections = {DocSection{"", {t}}};
    }
    const auto items = package(d);
    const std::string& table = entry(items, "word/fontTable.xml");
    EXPECT_EQ(names(table), c.names) << c.docFace << " + " << c.runFace;
    EXPECT_EQ(table.find("Gan & Co"), std::string::npos) << "names are escaped";
  }

  Doc d;
  d.Font = "Frank Ruhl Libre";
  const auto items = package(d);
  const std::string& table = entry(items, "word/fontTable.xml");
  EXPECT_NE(table.find("<w:font w:name=\"Frank Ruhl Libre\"><w:altName w:val=\"David\"/><w:family w:val=\"roman\"/>"
                       "<w:pitch w:val=\"variable\"/></w:font>"),
            std::string::npos);
  EXPECT_NE(table.find("<w:font w:name=\"David\"><w:panose1 w:val=\"020E0502060401010101\"/><w:charset w:val=\"B1\"/>"),
            std::string::npos);
  EXPECT_NE(entry(items, "word/_rels/document.xml.rels")
                .find("Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/fontTable\" "
                      "Target=\"fontTable.xml\""),
            std::string::npos);
  EXPECT_NE(entry(items, "[Content_Types].xml")
                .find("<Override PartName=\"/word/fontTable.xml\" ContentType=\"application/"
                      "vnd.openxmlformats-officedocument.wordprocessingml.fontTable+xml\"/>"),
            std::string::npos);
}

// ---- the embedded faces --------------------------------------------------

// The UTF-16BE name `id` of the Windows platform (3, 1) in the TrueType
// file `ttf`, as ASCII; "" when the file has no such name or is not sfnt.
std::string ttfName(std::string_view ttf, uint16_t id) {
  // Reads n bytes as one number, highest byte first as TrueType stores them. A read past the end
  // gives 0, so a table count or name count that is cut off simply ends the search.
  auto get = [&](size_t at, int n) -> uint32_t {
    if (at + n > ttf.size()) return 0;
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = v << 8 | static_cast<unsigned char>(ttf[at + i]);
    return v;
  };
  if (get(0, 4) != 0x00010000) return "";
  for (uint32_t t = 0, tables = get(4, 2); t < tables; ++t) {
    // The table directory begins after a 12-byte header and has 16 bytes for each table: the tag
    // at 0 and the table's offset at 8.
    const size_t rec = 12 + 16 * t;
    if (ttf.substr(rec, 4) != "name") continue;
    const size_t at = get(rec + 8, 4), count = get(at + 2, 2), strings = at + get(at + 4, 2);
    for (size_t i = 0; i < count; ++i) {
      // A name record is 12 bytes and follows the 6-byte head of the table. It holds the platform
      // at 0, the encoding at 2, the name's id at 6, its length in bytes at 8 and its place among
      // the strings at 10.
      const size_t r = at + 6 + 12 * i;
      if (get(r, 2) != 3 || get(r + 2, 2) != 1 || get(r + 6, 2) != id) continue;
      std::string out;
      // Takes the low byte of each two-byte character, which is right for ASCII names and would
      // garble others.
      for (size_t k = 0; k + 1 < get(r + 8, 2); k += 2) out += static_cast<char>(get(strings + get(r + 10, 2) + k + 1, 1));
      return out;
    }
  }
  return "";
}

TEST(Fonts, ObfuscationXorsTheFirst32BytesWithTheKeyReversed) {
  // XOR with zeros shows the key itself: the bytes of the id from last to first, laid over the
  // data twice. The 8 bytes past 32 must stay zero.
  std::string data(40, '\0');
  ASSERT_TRUE(obfuscateFont(data, "{00112233-4455-6677-8899-AABBCCDDEEFF}"));
  const std::string key("\xFF\xEE\xDD\xCC\xBB\xAA\x99\x88\x77\x66\x55\x44\x33\x22\x11\x00", 16);
  EXPECT_EQ(data, key + key + std::string(8, '\0'));
  ASSERT_TRUE(obfuscateFont(data, "{00112233-4455-6677-8899-aabbccddeeff}"));
  EXPECT_EQ(data, std::string(40, '\0')) << "twice gives the data back; lower case reads the same";
  // Data shorter than 32 bytes is changed as far as it goes: 0x61 ^ 0xFF is 0x9E and 0x62 ^ 0xEE
  // is 0x8C.
  std::string shortData = "ab";
  ASSERT_TRUE(obfuscateFont(shortData, "{00112233-4455-6677-8899-AABBCCDDEEFF}"));
  EXPECT_EQ(shortData, std::string("\x9E\x8C"));
  // The last key has the right length and the right characters but its dashes in the wrong places.
  // A refused key must leave the data as it was, since the work is done in place.
  for (std::string_view bad : {"", "00112233-4455-6677-8899-AABBCCDDEEFF", "{00112233-4455-6677-8899-AABBCCDDEEFG}",
                               "{0011223344556677-8899-AABBCCDDEEFF--}"}) {
    std::string d(40, 'x');
    EXPECT_FALSE(obfuscateFont(d, bad)) << bad;
    EXPECT_EQ(d, std::string(40, 'x')) << bad;
  }
}

// Which members each document embeds: those its text uses, once each.
TEST(Fonts, EmbedsTheMembersTheTextUses) {
  auto textRun = [](std::string font, bool bold) {
    DocRun r;
    r.Text = "שלום";
    r.Font = std::move(font);
    r.B = bold;
    return r;
  };
  auto para = [](std::vector<DocRun> runs, std::string t = "p") {
    DocBlock b;
    b.T = std::move(t);
    b.Runs = std::move(runs);
    return b;
  };
  DocRun picture;
  picture.Pic = "x";
  DocBlock cell;
  cell.T = "table";
  cell.Rows = {{DocCell{{DocPara{textRun("Frank Ruhl Libre", true)}}, {}, "", ""}}};
  // A member is embedded only if some text needs it. The credit counts as regular text in the
  // document's face, a heading's run counts as bold without being marked, and a picture needs no
  // face. Heebo ExtraBold is carried as its bold member whichever way it is used, while Assistant
  // ExtraBold has both members. System faces and unknown ones such as "Gan" add nothing.
  struct Case {
    std::string name, docFace, credit;
    std::vector<DocBlock> blocks;
    std::vector<std::string> want;  // face:R|B
  } cases[] = {
      {"system face", "Arial", "c", {para({textRun("", true)})}, {}},
      {"no text", "Heebo", "", {para({picture})}, {}},
      {"credit only", "Heebo", "c", {}, {"Heebo:R"}},
      {"doc face both, once each", "Heebo", "", {para({textRun("", false), textRun("", true), textRun("Heebo", true)})},
       {"Heebo:R", "Heebo:B"}},
      {"a heading is bold", "Heebo", "", {para({textRun("", false)}, "h1")}, {"Heebo:B"}},
      {"heavy face, either use", "Heebo", "", {para({textRun("Heebo ExtraBold", false)})}, {"Heebo ExtraBold:B"}},
      {"in a cell, and unknown faces", "Heebo", "", {cell, para({textRun("Gan", false), textRun("Frank Ruhl Libre ExtraBold", true)})},
       {"Frank Ruhl Libre:B", "Frank Ruhl Libre ExtraBold:B"}},
      {"bold key", "Assistant ExtraBold", "c", {para({textRun("", true)})}, {"Assistant ExtraBold:R", "Assistant ExtraBold:B"}},
  };
  for (const Case& c : cases) {
    Doc d;
    d.Font = c.docFace;
    d.Credit = c.credit;
    d.Sections = {DocSection{"", c.blocks}};
    std::vector<std::string> got;
    for (const EmbeddedFont& e : embeddedFonts(faceUsesOf(d, d.Font))) got.push_back(e.face + (e.bold ? ":B" : ":R"));
    EXPECT_EQ(got, c.want) << c.name;
  }
}

// An Arabic document's Arabic letters are set, and carried, in its Arabic
// faces: a heavy run's in the Arabic face's heaviest, and the document's
// own face only where other letters (or none) stand.
TEST(Fonts, ArabicLettersUseTheArabicFaces) {
  auto run = [](std::string text, std::string font = "", bool bold = false, std::string lang = "") {
    DocRun r;
    r.Text = std::move(text);
    r.Font = std::move(font);
    r.B = bold;
    r.Lang = std::move(lang);
    return r;
  };
  // In the mixed case the bold run needs both bold members, one for each script, and "2026" has no
  // Arabic letters and so needs Heebo's regular one. The credit is split in the same way, giving a
  // regular member of each face. Without an Arabic face, or with the run marked as Hebrew, the
  // letters stay in the document's own face.
  struct Case {
    std::string name, docFace, arFace, credit;
    std::vector<DocRun> runs;
    std::vector<std::string> want;  // face:R|B
  } cases[] = {
      {"a Hebrew document sets them in its face", "Heebo", "", "", {run("مرحبا")}, {"Heebo:R"}},
      {"Arabic alone: no Hebrew face", "Heebo", "Noto Sans Arabic", "",
       {run("مرحبا"), run("شهادة", "Heebo ExtraBold", true)}, {"Noto Sans Arabic:R", "Noto Sans Arabic ExtraBold:B"}},
      {"mixed and digits", "Heebo", "Noto Sans Arabic", "", {run("مرحبا שלום", "", true), run("2026")},
       {"Heebo:R", "Heebo:B", "Noto Sans Arabic:B"}},
      {"Naskh's bold stands in for the heavy face", "Frank Ruhl Libre", "Noto Naskh Arabic", "",
       {run("شهادة", "Frank Ruhl Libre ExtraBold", true)}, {"Noto Naskh Arabic:B"}},
      {"bold key, credit in both", "Assistant ExtraBold", "Cairo", "Mirvalet بالبرنامج", {run("شهادة", "Assistant ExtraBold", true)},
       {"Assistant ExtraBold:R", "Cairo:R", "Cairo:B"}},
      {"a run marked Hebrew", "Heebo", "Noto Sans Arabic", "", {run("مرحبا", "", false, "he-IL")}, {"Heebo:R"}},
  };
  for (const Case& c : cases) {
    Doc d;
    d.Font = c.docFace;
    d.ArFont = c.arFace;
    d.Credit = c.credit;
    DocBlock b;
    b.T = "p";
    b.Runs = c.runs;
    d.Sections = {DocSection{"", {b}}};
    std::vector<std::string> got;
    for (const EmbeddedFont& e : embeddedFonts(faceUsesOf(d, d.Font))) got.push_back(e.face + (e.bold ? ":B" : ":R"));
    EXPECT_EQ(got, c.want) << c.name;
  }

  // The package: the heavy Arabic run names its face, which the table
  // carries as the bold member of a TrueType file of that name.
  Doc d;
  d.Font = "Heebo";
  d.ArFont = "Noto Sans Arabic";
  DocBlock b;
  b.T = "p";
  b.Runs = {run("شهادة تقدير", "Heebo ExtraBold", true)};
  d.Sections = {DocSection{"", {b}}};
  const auto items = package(d);
  EXPECT_NE(entry(items, "word/document.xml").find("<w:rFonts w:ascii=\"Noto Sans Arabic ExtraBold\""), std::string::npos);
  const std::string& table = entry(items, "word/fontTable.xml");
  // The inner group steps forward as long as no closing w:font tag begins, which keeps the match
  // inside one entry. Without it the key of a later face could be taken for this one's.
  const std::regex embed("<w:font w:name=\"Noto Sans Arabic ExtraBold\">(?:(?!</w:font>).)*?<w:embedBold r:id=\"font1\" "
                         "w:fontKey=\"(\\{[0-9A-F-]{36}\\})\"/>");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(table, m, embed)) << table;
  std::string ttf = entry(items, "word/fonts/font1.odttf");
  ASSERT_TRUE(obfuscateFont(ttf, m[1].str()));
  EXPECT_EQ(ttfName(ttf, 1), "Noto Sans Arabic ExtraBold");
  EXPECT_EQ(ttfName(ttf, 2), "Bold");
  EXPECT_EQ(items.back().name, "word/fonts/font1.odttf") << "one face embedded";
}

// The package of a document in the built-in faces carries them: each part
// named in the font table, related, typed, and once its key is undone a
// TrueType file of the face the table names, in the member it is.
TEST(MakeDocx, CarriesTheBuiltInFacesItUses) {
  Doc d;
  d.Font = "Frank Ruhl Libre";
  d.Credit = "Mirvalet";
  DocRun heavy;
  heavy.Text = "תעודה";
  heavy.Font = "Frank Ruhl Libre ExtraBold";
  heavy.B = true;
  DocBlock b;
  b.T = "p";
  b.Runs = {heavy};
  d.Sections = {DocSection{"", {b}}};
  const auto items = package(d);
  const std::string& table = entry(items, "word/fontTable.xml");
  // The groups are the face, its member, the relationship id and the key. Taken together they are
  // enough to follow one face from the table to its file and to read that file.
  static const std::regex embed("<w:font w:name=\"([^\"]*)\">(?:(?!</w:font>).)*?<w:embed(Regular|Bold) r:id=\"(font\\d)\" "
                                "w:fontKey=\"(\\{[0-9A-F-]{36}\\})\"/>");
  std::vector<std::string> found;
  for (auto it = std::sregex_iterator(table.begin(), table.end(), embed); it != std::sregex_iterator(); ++it) {
    const std::string face = (*it)[1], member = (*it)[2], id = (*it)[3], key = (*it)[4];
    found.push_back(face + ":" + member);
    const std::string part = "word/fonts/" + id + ".odttf";
    EXPECT_NE(entry(items, "word/_rels/fontTable.xml.rels")
                  .find("<Relationship Id=\"" + id + "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                        "relationships/font\" Target=\"fonts/" + id + ".odttf\"/>"),
              std::string::npos)
        << id;
    std::string ttf = entry(items, part);
    ASSERT_GT(ttf.size(), 10000u) << part;
    // The first 32 bytes cover the version number that ttfName checks, so a file still under its
    // key gives no name at all.
    EXPECT_NE(ttfName(ttf, 1), face) << "the part as stored is obfuscated";
    ASSERT_TRUE(obfuscateFont(ttf, key));
    EXPECT_EQ(ttfName(ttf, 1), face) << part;
    EXPECT_EQ(ttfName(ttf, 2), member) << part;
  }
  // No run uses the regular face; it is the credit that brings it in. The heavy run brings the
  // ExtraBold face as a bold member.
  EXPECT_EQ(found, (std::vector<std::string>{"Frank Ruhl Libre:Regular", "Frank Ruhl Libre ExtraBold:Bold"}));
  EXPECT_NE(table.find("xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\""), std::string::npos);
  EXPECT_NE(entry(items, "[Content_Types].xml")
                .find("<Default Extension=\"odttf\" ContentType=\"application/"
                      "vnd.openxmlformats-officedocument.obfuscatedFont\"/>"),
            std::string::npos);
  EXPECT_NE(entry(items, "word/settings.xml").find("<w:settings xmlns:w=\"http://schemas.openxmlformats.org/"
                                                   "wordprocessingml/2006/main\"><w:embedTrueTypeFonts/><w:saveSubsetFonts/>"),
            std::string::npos);
  EXPECT_EQ(items.back().name, "word/fonts/font2.odttf");

  // The same description gives the same faces, byte for byte; one in a
  // system face carries none and says nothing of embedding.
  const auto again = package(d);
  EXPECT_EQ(entry(again, "word/fonts/font1.odttf"), entry(items, "word/fonts/font1.odttf"));
  EXPECT_EQ(entry(again, "word/fontTable.xml"), table);
  d.Font = "Arial";
  d.Sections.clear();
  const auto plain = package(d);
  EXPECT_EQ(plain.size(), std::size(kEntries));
  EXPECT_EQ(entry(plain, "word/settings.xml").find("embed"), std::string::npos);
}

TEST(MakeDocx, BadPicturesAndUnknownIdsMakeNothing) {
  auto withRun = [](DocRun r) {
    Doc d;
    DocBlock p;
    p.T = "p";
    p.Runs = {r};
    d.Sections = {DocSection{"", {p}}};
    return d;
  };
  DocRun inTable, missing, bad;
  inTable.Pic = "ok";
  missing.Pic = "none";
  // The first 40 bytes take in the whole header and end within the name of the IDAT chunk, so the
  // size is readable but the picture is not complete.
  bad.Img = "data:image/png;base64," + base64(pngBytes(2, 2).substr(0, 40));
  // Four ways to fail: an unknown id in a run, a picture that is cut short, a table entry whose
  // bytes are not of the kind it claims, and an unknown id for a section's background.
  std::vector<Doc> docs = {withRun(missing), withRun(bad)};
  docs.push_back(withRun(inTable));
  docs.back().Pics = {{"ok", "data:image/png;base64," + base64(jpegBytes(2, 2))}};  // a JPEG said to be a PNG
  docs.push_back(withRun(text("x")));
  docs.back().Sections[0].Bg = "none";
  for (const Doc& d : docs) {
    std::string bytes, error;
    EXPECT_FALSE(makeDocx(d, &bytes, &error));
    EXPECT_FALSE(error.empty());
  }
}

TEST(MakeDocx, DocumentsMadeTogetherKeepTheirOwnPictures) {
  std::vector<std::thread> threads;
  // The list gets its full size before the threads start and each thread writes only to its own
  // place, so no lock is needed. The texts are read after all threads have been joined.
  std::vector<std::string> failures(6);
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([t, &failures] {
      // The letter fills the pictures of one thread, so four of it in a row must be found in every
      // media part it reads back. A part without them came from another thread's document.
      const char mark = static_cast<char>('A' + t);
      Doc d;
      DocBlock p;
      p.T = "p";
      // The heights 2, 3 and 4 make three different pictures. The paragraph is used twice below,
      // so six drawings must still end in three parts.
      for (int k = 0; k < 3; ++k) p.Runs.push_back(picture(pngURL(2, 2 + k, mark)));
      d.Blocks = {p, p};
      for (int i = 0; i < 20; ++i) {
        std::string bytes, error;
        if (!makeDocx(d, &bytes, &error)) { failures[t] = error; return; }
        const auto items = readZip(bytes);
        if (!items) { failures[t] = "unreadable"; return; }
        if (media(*items) != std::vector<std::string>{"word/media/pic1.png", "word/media/pic2.png", "word/media/pic3.png"}) {
          failures[t] = "media " + std::to_string(media(*items).size());
          return;
        }
        for (const auto& it : *items) {
          if (it.name.starts_with("word/media/") && it.data.find(std::string(4, mark)) == std::string::npos) {
            failures[t] = "foreign picture";
            return;
          }
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  for (const auto& f : failures) EXPECT_EQ(f, "");
}

TEST(Zip, EntriesRoundTrip) {
  // Two kinds of data: one byte repeated, and a pattern that comes round every 251 bytes and
  // includes zeros. Both compress well, so the 370000 bytes must end below 80000 in the archive.
  const std::string big(300000, 'x'), mixed = [] {
    std::string s;
    for (int i = 0; i < 70000; ++i) s += static_cast<char>(i * 7919 % 251);
    return s;
  }();
  std::string out, error;
  ASSERT_TRUE(zipDeflated({{"empty", ""}, {"a/big", big, 1}, {"mixed", mixed, 9}}, &out, &error)) << error;
  const auto items = readZip(out);
  ASSERT_TRUE(items.has_value());
  ASSERT_EQ(items->size(), 3u);
  EXPECT_EQ((*items)[0].data, "");
  EXPECT_EQ((*items)[1].name, "a/big");
  EXPECT_EQ((*items)[1].data, big);
  EXPECT_EQ((*items)[2].data, mixed);
  EXPECT_LT(out.size(), 80000u);
  // 1980-01-01 00:00:00 in DOS form (month and day from 1), in both headers.
  for (const auto& item : *items) {
    EXPECT_EQ(item.date, 0x21) << item.name;
    EXPECT_EQ(item.time, 0) << item.name;
  }

  // The entry count in a zip file's end record has 16 bits, so 65535 is the most it can state.
  // This list is one longer and must be refused with an error, not written with a count that has
  // wrapped to 0.
  std::vector<ZipEntry> tooMany(65536, ZipEntry{"n", ""});
  EXPECT_FALSE(zipDeflated(tooMany, &out, &error));
  EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace mirvalet
