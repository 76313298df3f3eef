#include "docx/docx.h"

#include <gtest/gtest.h>

#include <iterator>
#include <regex>
#include <thread>

#include "docx/doc.h"
#include "docx/parts.h"
#include "docx/zip.h"
#include "zip_reader.h"

namespace mirvalet {
namespace {

using testing::readZip;

constexpr std::string_view kRunProps = "<w:rFonts w:ascii=\"Arial\" w:hAnsi=\"Arial\" w:cs=\"Arial\"/>";

std::string escaped(std::string_view s) {
  std::string out;
  xmlText(out, s);
  return out;
}

std::string run(int defaultSize, const DocRun& r) {
  std::string out;
  Pictures pics;
  runXML(out, defaultSize, r, pics);
  return out;
}

DocRun text(std::string t) {
  DocRun r;
  r.Text = std::move(t);
  return r;
}

DocRun picture(std::string img, int64_t w = 0, int64_t h = 0) {
  DocRun r;
  r.Img = std::move(img);
  r.W = w;
  r.H = h;
  return r;
}

// ---- text ----------------------------------------------------------------

TEST(XmlText, EscapesMarkupAndReplacesWhatXmlForbids) {
  const std::string fffd = "\xEF\xBF\xBD";
  struct Case {
    std::string in, want;
  } cases[] = {
      {"a<b>&\"c\"'d'", "a&lt;b&gt;&amp;&#34;c&#34;&#39;d&#39;"},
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
  DocRun r = text("א\nב");
  r.B = true;
  r.Color = "ff0000";
  r.Size = 14;
  EXPECT_EQ(run(12, r), std::string("<w:r><w:rPr>") + std::string(kRunProps) +
                            "<w:b/><w:bCs/><w:color w:val=\"ff0000\"/><w:sz w:val=\"28\"/>"
                            "<w:szCs w:val=\"28\"/><w:rtl/></w:rPr>"
                            "<w:t xml:space=\"preserve\">א</w:t><w:br/>"
                            "<w:t xml:space=\"preserve\">ב</w:t></w:r>");
  EXPECT_EQ(run(12, text("")), std::string("<w:r><w:rPr>") + std::string(kRunProps) +
                                   "<w:sz w:val=\"24\"/><w:szCs w:val=\"24\"/><w:rtl/></w:rPr>"
                                   "<w:t xml:space=\"preserve\"></w:t></w:r>");
}

TEST(RunXml, SizesAndColoursOutOfRangeFallBack) {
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
  for (std::string colour : {"#FF0000", "f00", "ff00001", "gg0000", "FF000\n"}) {
    DocRun r = text("x");
    r.Color = colour;
    EXPECT_EQ(run(12, r).find("w:color"), std::string::npos) << colour;
  }
}

TEST(ParaXml, PropertiesInSchemaOrder) {
  std::string out;
  Pictures pics;
  paraXMLKeep(out, {}, "Heading1", "center", 22, 8, true, pics);
  EXPECT_EQ(out, "<w:p><w:pPr><w:pStyle w:val=\"Heading1\"/><w:keepNext/><w:bidi/>"
                 "<w:spacing w:before=\"0\" w:after=\"160\"/><w:jc w:val=\"center\"/></w:pPr></w:p>");
  out.clear();
  paraXML(out, {}, "", "Center", 12, 0, pics);
  EXPECT_EQ(out, "<w:p><w:pPr><w:bidi/><w:spacing w:before=\"0\" w:after=\"0\"/></w:pPr></w:p>");
}

// ---- tables --------------------------------------------------------------

DocCell cellOf(std::string t) {
  DocCell c;
  c.Paras = {{text(std::move(t))}};
  return c;
}

std::vector<std::string> gridOf(const std::string& xml) {
  std::vector<std::string> out;
  static const std::regex col("<w:gridCol w:w=\"(\\d+)\"/>");
  for (auto it = std::sregex_iterator(xml.begin(), xml.end(), col); it != std::sregex_iterator(); ++it) {
    out.push_back((*it)[1]);
  }
  return out;
}

std::string table(const DocBlock& b) {
  std::string out;
  Pictures pics;
  tableXML(out, b, pics);
  return out;
}

TEST(TableXml, WholeTable) {
  DocBlock b;
  b.T = "table";
  b.Rows = {{cellOf("א"), DocCell{{}, "EEEEEE"}}, {cellOf("ב")}};
  b.Head = true;
  b.Height = 30;
  b.Border = "dashed";
  b.Keep = true;
  b.Center = true;
  b.Widths = {25};
  const std::string border = "w:val=\"dashed\" w:sz=\"6\" w:space=\"0\" w:color=\"9A9A9A\"/>";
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
}

TEST(TableXml, NoCellsNoTable) {
  DocBlock b;
  EXPECT_EQ(table(b), "");
  b.Rows = {{}, {}};
  EXPECT_EQ(table(b), "");
}

// ---- pictures ------------------------------------------------------------

const std::string kPng = "data:image/png;base64,iVBORw0KGgo=";  // 8 bytes

TEST(PicXml, DrawingMarkup) {
  std::string out;
  Pictures pics(2);  // two pictures met before this one
  picXML(out, picture("data:image/jpeg;base64,/9j/", 100), pics);
  EXPECT_EQ(out,
            "<w:r><w:drawing><wp:inline distT=\"0\" distB=\"0\" distL=\"0\" distR=\"0\">"
            "<wp:extent cx=\"1270000\" cy=\"1270000\"/><wp:docPr id=\"3\" name=\"Picture 3\"/>"
            "<a:graphic xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\">"
            "<a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/picture\">"
            "<pic:pic xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/picture\">"
            "<pic:nvPicPr><pic:cNvPr id=\"3\" name=\"pic3.jpg\"/><pic:cNvPicPr/></pic:nvPicPr>"
            "<pic:blipFill><a:blip r:embed=\"img3\"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill>"
            "<pic:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"1270000\" cy=\"1270000\"/></a:xfrm>"
            "<a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></pic:spPr></pic:pic></a:graphicData>"
            "</a:graphic></wp:inline></w:drawing></w:r>");
  ASSERT_EQ(pics.size(), 3u);
  EXPECT_EQ(pics[2].ext, "jpg");
  EXPECT_EQ(pics[2].data, "\xFF\xD8\xFF");

  std::string rels;
  picRels(rels, pics);
  EXPECT_NE(rels.find("<Relationship Id=\"img3\" Type=\"http://schemas.openxmlformats.org/officeDocument/"
                      "2006/relationships/image\" Target=\"media/pic3.jpg\"/>\n"),
            std::string::npos);
}

TEST(PicXml, Sizes) {
  struct Case {
    int64_t w, h;
    std::string cx, cy;
  } cases[] = {{100, 0, "1270000", "1270000"}, {600, 50, "1016000", "635000"}, {0, 701, "1016000", "1016000"},
               {500, 700, "6350000", "8890000"}, {-1, 1, "1016000", "12700"}};
  for (const Case& c : cases) {
    std::string out;
    Pictures pics;
    picXML(out, picture(kPng, c.w, c.h), pics);
    EXPECT_NE(out.find("<wp:extent cx=\"" + c.cx + "\" cy=\"" + c.cy + "\"/>"), std::string::npos) << c.w;
  }
}

TEST(PicXml, RefusedPicturesAddNothing) {
  for (std::string img : {"data:image/gif;base64,R0lGODlh", "data:image/PNG;base64,iVBORw0KGgo=",
                          "data:image/png,iVBORw0KGgo=", "data:image/png;base64,", "data:image/png;base64,====",
                          "data:image/png;base64,iVBO\nRw0KGgo=", "data:image/png;base64,iVBORw0KGgo",
                          "data:image/png;base64,iVBO=Rw0KGgo=", "data:image/png;base64,iVBORw0KGgo=AAAA",
                          "data:image/png;base64,iVBORw0K Ggo=", " data:image/png;base64,iVBORw0KGgo="}) {
    std::string out;
    Pictures pics;
    picXML(out, picture(img), pics);
    EXPECT_EQ(out, "") << img;
    EXPECT_TRUE(pics.empty()) << img;
  }
}

TEST(Base64, StandardPaddedWithCarriageReturns) {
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
  EXPECT_EQ(t.Widths, (std::vector<int64_t>{50, 0}));
  EXPECT_EQ(t.Height, -2);
  EXPECT_EQ(t.Space, 9007199254740993);
  EXPECT_TRUE(t.Keep);
  EXPECT_EQ(t.Align, "center");
  EXPECT_EQ(d.Blocks[1].T, "");  // null: an empty block, which adds nothing
  ASSERT_EQ(d.Blocks[2].Runs.size(), 1u);
  EXPECT_EQ(d.Blocks[2].Runs[0].Text, "second");  // the later member wins
}

TEST(ReadDoc, EmptyForms) {
  for (std::string_view json : {"null", "{}", R"({"title":null,"blocks":null})", " {} "}) {
    Doc d;
    EXPECT_TRUE(readDoc(json, &d)) << json;
    EXPECT_TRUE(d.Title.empty() && d.Blocks.empty()) << json;
  }
}

TEST(ReadDoc, WrongKindsFailTheWhole) {
  for (std::string_view json : {
           R"([])", R"("doc")", R"({"title":5})", R"({"blocks":"p"})", R"({"blocks":{}})",
           R"({"blocks":[[]]})", R"({"blocks":[{"t":1}]})", R"({"blocks":[{"space":7.5}]})",
           R"({"blocks":[{"space":"7"}]})", R"({"blocks":[{"space":1e2}]})", R"({"blocks":[{"space":7.0}]})",
           R"({"blocks":[{"height":9223372036854775808}]})", R"({"blocks":[{"keep":1}]})",
           R"({"blocks":[{"widths":[1.5]}]})", R"({"blocks":[{"rows":[{}]}]})", R"({"blocks":[{"rows":[[[]]]}]})",
           R"({"blocks":[{"rows":[[{"paras":[{}]}]]}]})", R"({"blocks":[{"runs":[{"b":"true"}]}]})",
           R"({"blocks":[{"runs":[{"w":true}]}]})", R"({"blocks":[{"runs":[[]]}]})", R"({"title":"a")",
           R"({"title":"a"} x)", ""}) {
    Doc d;
    EXPECT_FALSE(readDoc(json, &d)) << json;
  }
  Doc d;
  EXPECT_TRUE(readDoc(R"({"blocks":[{"height":-9223372036854775808}]})", &d));
}

TEST(ReadDoc, UnknownMembersAreCheckedAndPassedOver) {
  const std::string deep = std::string(200000, '[') + std::string(200000, ']');
  Doc d;
  EXPECT_TRUE(readDoc(R"({"x":)" + deep + R"(,"blocks":[{"t":"p","y":{"z":[1,"a",null]}}]})", &d));
  ASSERT_EQ(d.Blocks.size(), 1u);
  EXPECT_EQ(d.Blocks[0].T, "p");
  for (const std::string& json : std::vector<std::string>{R"({"x":[1,]})", R"({"x":01})", R"({"x":"\q"})",
                                                          "{\"x\":\"\x01\"}", R"({"blocks":[{"runs":)" + deep + "}]}"}) {
    EXPECT_FALSE(readDoc(json, &d)) << json.substr(0, 40);
  }
}

// ---- the package ---------------------------------------------------------

const char* const kEntries[] = {"[Content_Types].xml", "_rels/.rels", "word/_rels/document.xml.rels",
                                "word/document.xml", "word/styles.xml", "word/footer1.xml",
                                "docProps/core.xml"};

std::vector<testing::ZipItem> package(const Doc& d) {
  std::string bytes, error;
  EXPECT_TRUE(makeDocx(d.Title, d.Credit, d.Blocks, &bytes, &error)) << error;
  auto items = readZip(bytes);
  EXPECT_TRUE(items.has_value());
  return items.value_or(std::vector<testing::ZipItem>{});
}

const std::string& entry(const std::vector<testing::ZipItem>& items, std::string_view name) {
  static const std::string none;
  for (const auto& it : items) {
    if (it.name == name) return it.data;
  }
  return none;
}

TEST(MakeDocx, EmptyDocumentHoldsOnlyTheSection) {
  const auto items = package(Doc{});
  ASSERT_EQ(items.size(), std::size(kEntries));
  for (size_t i = 0; i < std::size(kEntries); ++i) {
    EXPECT_EQ(items[i].name, kEntries[i]);
    EXPECT_EQ(items[i].method, 8);
    EXPECT_EQ(items[i].time, 0);
    EXPECT_EQ(items[i].date, 0);
    EXPECT_TRUE(items[i].data.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"));
  }
  EXPECT_NE(entry(items, "word/document.xml").find("<w:body><w:sectPr>"), std::string::npos);
  static const std::regex stamp(
      "<dcterms:created xsi:type=\"dcterms:W3CDTF\">(\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ)</dcterms:created>"
      "<dcterms:modified xsi:type=\"dcterms:W3CDTF\">\\1</dcterms:modified>");
  EXPECT_TRUE(std::regex_search(entry(items, "docProps/core.xml"), stamp));
}

TEST(MakeDocx, SpaceAfterAndSizesAreNeverNegative) {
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
  got.resize(std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(got[i], cases[i].after) << cases[i].space;
  EXPECT_EQ(doc.find("\"-"), std::string::npos) << "no negative value anywhere";
}

// The body of paragraphs and a table, each with its own pictures.
Doc withPictures(const std::vector<std::string>& imgs) {
  Doc d;
  DocBlock p;
  p.T = "p";
  DocBlock t;
  t.T = "table";
  t.Rows = {{DocCell{}}};
  for (size_t i = 0; i < imgs.size(); ++i) {
    if (i % 2 == 0) p.Runs.push_back(picture(imgs[i]));
    else t.Rows[0][0].Paras.push_back({picture(imgs[i])});
  }
  d.Blocks = {p, t, p};
  return d;
}

std::string pngOf(char c) { return "data:image/png;base64," + std::string(8, c); }

TEST(MakeDocx, PicturesNumberedInReadingOrderAcrossCells) {
  Doc d;
  DocBlock first, table, last;
  first.T = last.T = "h1";
  table.T = "table";
  first.Runs = {picture(pngOf('A')), picture("data:image/png;base64,***"), picture(pngOf('B'))};
  table.Rows = {{DocCell{{{picture(pngOf('C'))}}, ""}}};
  last.Runs = {picture("data:image/jpeg;base64,/9j/")};
  d.Blocks = {first, table, last};
  const auto items = package(d);
  auto bytes = [](std::string_view img) {
    std::string out;
    decodeBase64(img.substr(img.find(',') + 1), &out);
    return out;
  };
  std::vector<std::pair<std::string, std::string>> media;
  for (const auto& it : items) {
    if (it.name.starts_with("word/media/")) media.emplace_back(it.name, it.data);
  }
  EXPECT_EQ(media, (std::vector<std::pair<std::string, std::string>>{
                       {"word/media/pic1.png", bytes(pngOf('A'))},
                       {"word/media/pic2.png", bytes(pngOf('B'))},
                       {"word/media/pic3.png", bytes(pngOf('C'))},
                       {"word/media/pic4.jpg", "\xFF\xD8\xFF"}}));
  const std::string& doc = entry(items, "word/document.xml");
  EXPECT_LT(doc.find("r:embed=\"img2\""), doc.find("<w:tbl>"));
  EXPECT_GT(doc.find("r:embed=\"img3\""), doc.find("<w:tbl>"));
  const std::string& rels = entry(items, "word/_rels/document.xml.rels");
  EXPECT_NE(rels.find("Target=\"footer1.xml\"/>\n<Relationship Id=\"img1\""), std::string::npos);
  EXPECT_NE(rels.find("Target=\"media/pic4.jpg\"/>\n</Relationships>"), std::string::npos);
}

TEST(MakeDocx, DocumentsMadeTogetherKeepTheirOwnPictures) {
  std::vector<std::thread> threads;
  std::vector<std::string> failures(6);
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([t, &failures] {
      const char mark = static_cast<char>('A' + t);
      const Doc d = withPictures({pngOf(mark), pngOf(mark), pngOf(mark)});
      for (int i = 0; i < 20; ++i) {
        std::string bytes, error;
        if (!makeDocx("", "", d.Blocks, &bytes, &error)) { failures[t] = error; return; }
        const auto items = readZip(bytes);
        if (!items) { failures[t] = "unreadable"; return; }
        // p, table, p: 2 + 1 + 2 pictures, all of this thread's own.
        std::vector<std::string> names;
        for (const auto& it : *items) {
          if (!it.name.starts_with("word/media/")) continue;
          names.push_back(it.name);
        }
        if (names != std::vector<std::string>{"word/media/pic1.png", "word/media/pic2.png", "word/media/pic3.png",
                                              "word/media/pic4.png", "word/media/pic5.png"}) {
          failures[t] = "media " + std::to_string(names.size());
          return;
        }
        std::string want;
        decodeBase64(std::string(8, mark), &want);
        for (const auto& it : *items) {
          if (it.name.starts_with("word/media/") && it.data != want) { failures[t] = "foreign picture"; return; }
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  for (const auto& f : failures) EXPECT_EQ(f, "");
}

TEST(Zip, EntriesRoundTrip) {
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

  std::vector<ZipEntry> tooMany(65536, ZipEntry{"n", ""});
  EXPECT_FALSE(zipDeflated(tooMany, &out, &error));
  EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace mirvalet
