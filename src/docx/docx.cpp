/*
 * Turns a Doc into the bytes of a Word package: it builds the XML parts as strings, then zips them
 * together with the pictures and embedded fonts. One Context runs through the whole build and
 * gathers the faces, the page size, the picture table and the first error, so the body is written
 * before the relationships that list its pictures. Parts refer to each other by relationship ids
 * and file names, made up in one place and repeated in another, and both must agree. Bad page
 * sizes, margins and credit sizes fall back to defaults, while a description past the bounds, a
 * bad picture or an unknown background id makes the call fail.
 */
#include "docx/docx.h"

#include <ctime>
#include <algorithm>

#include "base/identity.h"
#include "docx/fonts.h"
#include "docx/parts.h"
#include "docx/zip.h"

namespace mirvalet {

namespace {

constexpr std::string_view kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
constexpr std::string_view kMaker = "Orenbrook";

// These are macros rather than constants so that the compiler can join them with the neighbouring
// string literals inside one constexpr text.
#define MV_W_NS "http://schemas.openxmlformats.org/wordprocessingml/2006/main"
#define MV_REL_NS "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
#define MV_PKG_REL_NS "http://schemas.openxmlformats.org/package/2006/relationships"
#define MV_PARTS_NS " xmlns:w=\"" MV_W_NS "\" xmlns:r=\"" MV_REL_NS "\"" \
  " xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\""
#define MV_WML_TYPE "application/vnd.openxmlformats-officedocument.wordprocessingml."

// The Types element is left open: makeDocx adds one Override per header part and then closes it. A
// part whose extension has no Default here, or whose type differs from that of plain XML, needs an
// Override of its own.
constexpr std::string_view kContentTypesHead =
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
    "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
    "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
    "<Default Extension=\"png\" ContentType=\"image/png\"/>"
    "<Default Extension=\"jpg\" ContentType=\"image/jpeg\"/>"
    "<Default Extension=\"odttf\" ContentType=\"application/vnd.openxmlformats-officedocument.obfuscatedFont\"/>"
    "<Override PartName=\"/word/document.xml\" ContentType=\"" MV_WML_TYPE "document.main+xml\"/>"
    "<Override PartName=\"/word/styles.xml\" ContentType=\"" MV_WML_TYPE "styles+xml\"/>"
    "<Override PartName=\"/word/settings.xml\" ContentType=\"" MV_WML_TYPE "settings+xml\"/>"
    "<Override PartName=\"/word/footer1.xml\" ContentType=\"" MV_WML_TYPE "footer+xml\"/>"
    "<Override PartName=\"/word/fontTable.xml\" ContentType=\"" MV_WML_TYPE "fontTable+xml\"/>"
    "<Override PartName=\"/docProps/core.xml\" ContentType=\"application/vnd.openxmlformats-package.core-properties+xml\"/>";

constexpr std::string_view kPackageRels =
    "<Relationships xmlns=\"" MV_PKG_REL_NS "\">\n"
    "<Relationship Id=\"rId1\" Type=\"" MV_REL_NS "/officeDocument\" Target=\"word/document.xml\"/>\n"
    "<Relationship Id=\"rId2\" Type=\"" MV_PKG_REL_NS "/metadata/core-properties\" Target=\"docProps/core.xml\"/>\n"
    "</Relationships>";

// Left open for the headers and pictures that makeDocx adds. The id rFoot is the one sectionXML
// writes into each section, so the two must change together.
constexpr std::string_view kDocumentRelsHead =
    "<Relationships xmlns=\"" MV_PKG_REL_NS "\">\n"
    "<Relationship Id=\"rStyles\" Type=\"" MV_REL_NS "/styles\" Target=\"styles.xml\"/>\n"
    "<Relationship Id=\"rFoot\" Type=\"" MV_REL_NS "/footer\" Target=\"footer1.xml\"/>\n"
    "<Relationship Id=\"rSettings\" Type=\"" MV_REL_NS "/settings\" Target=\"settings.xml\"/>\n"
    "<Relationship Id=\"rFonts\" Type=\"" MV_REL_NS "/fontTable\" Target=\"fontTable.xml\"/>\n";

constexpr std::string_view kDocumentHead = "<w:document" MV_PARTS_NS "><w:body>";

// Word opens a document without compatibility settings in the mode of an
// older version; 15 is Word 2013 and later. A document that carries its
// faces asks Word to keep them, and only the characters used, when it
// saves the file again (kEmbedding, first in the schema's order).
constexpr std::string_view kSettingsHead = "<w:settings xmlns:w=\"" MV_W_NS "\">";
constexpr std::string_view kEmbedding = "<w:embedTrueTypeFonts/><w:saveSubsetFonts/>";
constexpr std::string_view kSettingsTail =
    "<w:defaultTabStop w:val=\"720\"/>"
    "<w:characterSpacingControl w:val=\"doNotCompress\"/><w:compat>"
    "<w:compatSetting w:name=\"compatibilityMode\" w:uri=\"http://schemas.microsoft.com/office/word\" w:val=\"15\"/>"
    "</w:compat><w:themeFontLang w:val=\"en-US\" w:bidi=\"he-IL\"/></w:settings>";


// Ends inside the open value of w:ascii; makeDocx writes the font name there and goes on with the
// other attributes before kStylesTail.
constexpr std::string_view kStylesHead =
    "<w:styles xmlns:w=\"" MV_W_NS "\">"
    "<w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:ascii=\"";
// Sizes are in half points, so 24 is 12 points, and the headings' 44 and 30 are 22 and 15. Space
// after is in twips: 120 is 6 points. With the "auto" rule a line is counted in 240ths, so 276 is
// 1.15 lines.
constexpr std::string_view kStylesTail =
    "<w:sz w:val=\"24\"/><w:szCs w:val=\"24\"/><w:lang w:val=\"en-US\" w:bidi=\"he-IL\"/></w:rPr></w:rPrDefault>"
    "<w:pPrDefault><w:pPr><w:bidi/><w:spacing w:after=\"120\" w:line=\"276\" w:lineRule=\"auto\"/></w:pPr>"
    "</w:pPrDefault></w:docDefaults>"
    "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:name w:val=\"Normal\"/>"
    "<w:pPr><w:bidi/></w:pPr></w:style>"
    "<w:style w:type=\"paragraph\" w:styleId=\"Heading1\"><w:name w:val=\"heading 1\"/>"
    "<w:basedOn w:val=\"Normal\"/><w:next w:val=\"Normal\"/><w:qFormat/>"
    "<w:pPr><w:keepNext/><w:bidi/><w:outlineLvl w:val=\"0\"/></w:pPr>"
    "<w:rPr><w:b/><w:bCs/><w:sz w:val=\"44\"/><w:szCs w:val=\"44\"/></w:rPr></w:style>"
    "<w:style w:type=\"paragraph\" w:styleId=\"Heading2\"><w:name w:val=\"heading 2\"/>"
    "<w:basedOn w:val=\"Normal\"/><w:next w:val=\"Normal\"/><w:qFormat/>"
    "<w:pPr><w:keepNext/><w:bidi/><w:spacing w:before=\"200\"/><w:outlineLvl w:val=\"1\"/></w:pPr>"
    "<w:rPr><w:b/><w:bCs/><w:sz w:val=\"30\"/><w:szCs w:val=\"30\"/></w:rPr></w:style>"
    "</w:styles>";

// Deflate levels: markup compresses well at the default level. PNG and JPEG
// data are compressed already: level 0 wraps them in stored deflate blocks at
// copying speed, where level 1 saved under 0.1 % of their size in four times
// the whole document's time (bench/README-docx.md). TrueType faces shrink
// by about half.
constexpr int kMarkupLevel = 6;
constexpr int kPictureLevel = 0;
constexpr int kFontLevel = 6;

std::string withDecl(std::string_view part) {
  std::string out;
  out.reserve(kDecl.size() + part.size());
  out += kDecl;
  out += part;
  return out;
}

// "YYYY-MM-DDThh:mm:ssZ" for the current time in UTC.
std::string utcNow() {
  const std::time_t now = std::time(nullptr);
  std::tm t{};
#ifdef _WIN32
  // The Windows function takes the result first and the time second, the reverse of gmtime_r. Both
  // fill a caller's buffer, so threads do not share the static one of gmtime.
  gmtime_s(&t, &now);
#else
  gmtime_r(&now, &t);
#endif
  // The text is 20 characters and a terminating zero, well within the buffer.
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &t);
  return buf;
}

// The page as the description gives it, each member in range, else A4
// portrait with 850-twip margins.
struct Page {
  // In twips. These defaults stay wherever pageOf does not accept the given values.
  int64_t w = 11906, h = 16838, top = 850, right = 850, bottom = 850, left = 850, header = 400, footer = 400;
};

// Values are accepted in groups, since one good member beside a bad one would give a page nobody
// described. The size comes first because the margins are tested against the size that was
// accepted.
Page pageOf(const DocPage& p) {
  Page out;
  const auto in = [](int64_t v, int64_t lo, int64_t hi) { return v >= lo && v <= hi; };
  // Width and height go together: a width of 16838 with a height left at 0 keeps A4 portrait for
  // both.
  if (in(p.W, 1440, 31680) && in(p.H, 1440, 31680)) {
    out.w = p.W;
    out.h = p.H;
  }
  // All four margins are taken or none. On the A4 height of 16838, a top and bottom of 8000 each
  // leave 838, under 1440, so the left and right given with them are dropped too. An unset margin
  // is -1 and fails the range as well.
  if (in(p.Top, 0, out.h) && in(p.Bottom, 0, out.h) && out.h - p.Top - p.Bottom >= 1440 && in(p.Left, 0, out.w) &&
      in(p.Right, 0, out.w) && out.w - p.Left - p.Right >= 1440) {
    out.top = p.Top;
    out.bottom = p.Bottom;
    out.left = p.Left;
    out.right = p.Right;
  }
  // The header distance may not pass the top margin, in the fallback either: a top of 200 gives
  // 200 and not 400. The footer follows the same rule with the bottom margin.
  out.header = in(p.Header, 0, out.top) ? p.Header : std::min<int64_t>(400, out.top);
  out.footer = in(p.Footer, 0, out.bottom) ? p.Footer : std::min<int64_t>(400, out.bottom);
  return out;
}

// The section properties: its header (when `header` is not empty), the
// footer, the page and its orientation, right to left.
void sectionXML(std::string& out, const Page& pg, std::string_view header) {
  out += "<w:sectPr>";
  // Word shows the previous section's header in a section that names none, so an empty id is only
  // right when no section before it has a header.
  if (!header.empty()) {
    out += "<w:headerReference w:type=\"default\" r:id=\"";
    out += header;
    out += "\"/>";
  }
  out += "<w:footerReference w:type=\"default\" r:id=\"rFoot\"/><w:pgSz w:w=\"";
  appendInt(out, pg.w);
  out += "\" w:h=\"";
  appendInt(out, pg.h);
  // A square page counts as portrait. Width and height are written as they are; the attribute does
  // not swap them.
  out += pg.w > pg.h ? "\" w:orient=\"landscape\"/>" : "\"/>";
  out += "<w:pgMar w:top=\"";
  appendInt(out, pg.top);
  out += "\" w:right=\"";
  appendInt(out, pg.right);
  out += "\" w:bottom=\"";
  appendInt(out, pg.bottom);
  out += "\" w:left=\"";
  appendInt(out, pg.left);
  out += "\" w:header=\"";
  appendInt(out, pg.header);
  out += "\" w:footer=\"";
  appendInt(out, pg.footer);
  out += "\" w:gutter=\"0\"/><w:bidi/></w:sectPr>";
}

// The paragraph that ends a section: one point high, so that a page filled
// to its foot does not spill it onto a page of its own.
void sectionEnd(std::string& out, const Page& pg, std::string_view header) {
  // A line of exactly 20 twips is one point, and a size of 2 half points keeps the paragraph mark
  // as small. The section properties sit inside the paragraph's properties, which is how
  // WordprocessingML ends any section but the last.
  out += "<w:p><w:pPr><w:bidi/><w:spacing w:before=\"0\" w:after=\"0\" w:line=\"20\" w:lineRule=\"exact\"/>"
         "<w:rPr><w:sz w:val=\"2\"/><w:szCs w:val=\"2\"/></w:rPr>";
  sectionXML(out, pg, header);
  out += "</w:pPr></w:p>";
}

}  // namespace

// Returns false with a reason in *error when the description is refused. *out is handed only to
// zipDeflated at the end, so the earlier failures leave it as it was.
bool makeDocx(const Doc& doc, std::string* out, std::string* error) {
  // Comes first because everything after it builds strings whose size grows with the description.
  if (!withinBounds(doc)) {
    *error = "the description is past the bounds";
    return false;
  }
  Context ctx;
  // An empty face keeps the one Context starts with.
  if (!doc.Font.empty()) ctx.font = doc.Font;
  ctx.arFont = doc.ArFont;
  const Page pg = pageOf(doc.Page);
  ctx.pageW = pg.w;
  ctx.pageH = pg.h;
  // The room for text between the side margins, in twips: 11906 - 850 - 850 = 10206 on the default
  // page.
  const int64_t width = pg.w - pg.left - pg.right;

  // The picture table first: each distinct picture once, checked.
  for (const DocPicture& p : doc.Pics) {
    size_t index = 0;
    if (!addPicture(ctx, p.Src, &index)) {
      *error = ctx.error;
      return false;
    }
    // When an id is given twice, the later picture takes it over.
    ctx.byId[p.Id] = index;
  }

  // One header per distinct background, and an empty one for sections
  // without when any section has one (a section without a header of its
  // own would show the one before it).
  std::vector<size_t> headerPics;              // picture index of header n + 1
  std::vector<std::string> sectionHeaders;     // relationship id per section
  // The leading blocks form a section without a background, so they count as bare from the start.
  bool anyBg = false, anyBare = !doc.Blocks.empty();
  // The conditional picks which of the two flags to set; each section sets exactly one.
  for (const DocSection& s : doc.Sections) (s.Bg.empty() ? anyBare : anyBg) = true;
  std::string bareHeader;
  for (const DocSection& s : doc.Sections) {
    if (s.Bg.empty()) {
      // Without any background there are no header parts, so the id must stay empty rather than
      // point at nothing.
      sectionHeaders.emplace_back(anyBg ? "rHead0" : "");
      continue;
    }
    const auto it = ctx.byId.find(s.Bg);
    if (it == ctx.byId.end()) {
      *error = "a background id that is not in the table";
      return false;
    }
    // Headers are shared by picture index and not by id. Sections whose backgrounds have the
    // indexes 4, 7, 4 give headerPics {4, 7} and the ids rHead1, rHead2, rHead1; number 0 is kept
    // for the empty header.
    size_t n = std::find(headerPics.begin(), headerPics.end(), it->second) - headerPics.begin();
    if (n == headerPics.size()) headerPics.push_back(it->second);
    sectionHeaders.push_back("rHead" + std::to_string(n + 1));
  }
  // The header of the leading blocks, which have no entry in sectionHeaders.
  if (anyBg && anyBare) bareHeader = "rHead0";

  std::string document;
  // A guess that saves regrowing the string, at 1 KB a block and 24 blocks a section; it limits
  // nothing.
  document.reserve(4096 + (doc.Blocks.size() + doc.Sections.size() * 24) * 1024);
  document += kDecl;
  document += kDocumentHead;
  blocksXML(document, doc.Blocks, width, true, ctx);
  for (size_t i = 0; i < doc.Sections.size(); ++i) {
    // Properties stand at the end of their section, so each turn first closes the section before
    // it, with that one's header. With blocks and two sections, turn 0 closes the blocks with
    // bareHeader, turn 1 closes section 0 with sectionHeaders[0], and the last section is closed
    // after the loop. Without blocks, turn 0 has nothing to close.
    if (i > 0 || !doc.Blocks.empty()) sectionEnd(document, pg, i > 0 ? sectionHeaders[i - 1] : bareHeader);
    blocksXML(document, doc.Sections[i].Blocks, width, true, ctx);
    if (!ctx.error.empty()) break;
  }
  if (!ctx.error.empty()) {
    *error = ctx.error;
    return false;
  }
  if (!doc.Sections.empty()) {
    // The last page's closing paragraph, then the last section's properties.
    document += "<w:p><w:pPr><w:bidi/><w:spacing w:before=\"0\" w:after=\"0\" w:line=\"20\" w:lineRule=\"exact\"/>"
                "<w:rPr><w:sz w:val=\"2\"/><w:szCs w:val=\"2\"/></w:rPr></w:pPr></w:p>";
  }
  // The last section's properties stand directly in the body, after its last paragraph. Without
  // sections there is no background, so bareHeader is empty here.
  sectionXML(document, pg, doc.Sections.empty() ? bareHeader : sectionHeaders.back());
  document += "</w:body></w:document>";

  std::string footer(kDecl);
  footer += "<w:ftr" MV_PARTS_NS ">";
  // The credit is written as an ordinary centred paragraph, so its text passes through the same
  // writer as the body. The fallback size of 18 half points is 9 points.
  DocBlock line;
  line.Align = "center";
  line.After = 0;
  line.Runs.emplace_back();
  line.Runs[0].Text = doc.Credit;
  line.Runs[0].Color = doc.CreditColor.empty() ? "7A7A86" : doc.CreditColor;
  line.Runs[0].Half = doc.CreditHalf >= 2 && doc.CreditHalf <= 192 ? doc.CreditHalf : 18;
  paraXML(footer, line, "", 18, 0, false, ctx);
  footer += "</w:ftr>";

  // Headers: one paragraph, with the background anchored at the page's corner.
  std::vector<std::string> headers, headerRels;
  // Header n shows headerPics[n - 1], and header 0 shows nothing. It is made only when sections
  // with and without a background meet: two distinct backgrounds and some bare blocks give headers
  // 0, 1 and 2.
  const size_t firstHeader = anyBg && anyBare ? 0 : 1;
  for (size_t n = firstHeader; n <= headerPics.size() && anyBg; ++n) {
    std::string h(kDecl);
    h += "<w:hdr" MV_PARTS_NS "><w:p><w:pPr><w:bidi/><w:spacing w:before=\"0\" w:after=\"0\" w:line=\"20\""
         " w:lineRule=\"exact\"/></w:pPr>";
    std::string rels(kDecl);
    rels += "<Relationships xmlns=\"" MV_PKG_REL_NS "\">\n";
    if (n > 0) {
      // Relationship ids are local to a part, and each header has its own relationships, so all of
      // them can use "bg". The target must match the media names made further down, which also
      // count from index + 1.
      anchorXML(h, "bg", pg.w, pg.h, ctx);
      rels += "<Relationship Id=\"bg\" Type=\"" MV_REL_NS "/image\" Target=\"media/pic" +
              std::to_string(headerPics[n - 1] + 1) + "." + ctx.pics[headerPics[n - 1]].ext + "\"/>\n";
    }
    h += "</w:p></w:hdr>";
    rels += "</Relationships>";
    headers.push_back(std::move(h));
    headerRels.push_back(std::move(rels));
  }

  // Read once, so that the created and modified times are equal.
  const std::string now = utcNow();
  std::string core(kDecl);
  core += "<cp:coreProperties"
          " xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\""
          " xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:dcterms=\"http://purl.org/dc/terms/\""
          " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><dc:title>";
  xmlText(core, doc.Title);
  core += "</dc:title><dc:creator>";
  xmlText(core, std::string(kIdentity.title) + " \xC2\xB7 " + std::string(kMaker));
  core += "</dc:creator><dcterms:created xsi:type=\"dcterms:W3CDTF\">";
  core += now;
  core += "</dcterms:created><dcterms:modified xsi:type=\"dcterms:W3CDTF\">";
  core += now;
  core += "</dcterms:modified></cp:coreProperties>";

  std::vector<std::string> headerNames;
  // Carries the same number as the rHead id, firstHeader + i, so that a section's reference, its
  // relationship and its file name stay in step.
  for (size_t i = 0; i < headers.size(); ++i) headerNames.push_back("header" + std::to_string(firstHeader + i) + ".xml");

  std::string rels(kDecl);
  rels += kDocumentRelsHead;
  for (size_t i = 0; i < headers.size(); ++i) {
    rels += "<Relationship Id=\"rHead" + std::to_string(firstHeader + i) + "\" Type=\"" MV_REL_NS
            "/header\" Target=\"" + headerNames[i] + "\"/>\n";
  }
  // Must come after the blocks are written, so that any picture added to ctx along the way is
  // listed too.
  picRels(rels, ctx);
  rels += "</Relationships>";

  std::string contentTypes(kDecl);
  contentTypes += kContentTypesHead;
  for (const std::string& name : headerNames) {
    contentTypes += "<Override PartName=\"/word/" + name + "\" ContentType=\"" MV_WML_TYPE "header+xml\"/>";
  }
  contentTypes += "</Types>";
  const std::string packageRels = withDecl(kPackageRels);
  std::string styles(kDecl);
  styles += kStylesHead;
  // The first piece is empty because kStylesHead has already opened w:ascii. Each later piece
  // closes the value before it and opens the next, and the quote after the loop closes w:cs.
  for (std::string_view attr : {"", "\" w:hAnsi=\"", "\" w:cs=\""}) {
    styles += attr;
    xmlText(styles, ctx.font);
  }
  styles += "\"/>";
  styles += kStylesTail;
  const std::vector<FaceUse> uses = faceUsesOf(doc, ctx.font);
  const std::vector<EmbeddedFont> embedded = embeddedFonts(uses);
  std::string settings(kDecl);
  settings += kSettingsHead;
  // Asks Word to keep embedded faces only when the package carries some.
  if (!embedded.empty()) settings += kEmbedding;
  settings += kSettingsTail;
  std::vector<std::string> faces;
  for (const FaceUse& u : uses) faces.push_back(u.name);
  // The Arabic face is listed in the font table even if no use of it was found, but not twice.
  if (!ctx.arFont.empty() && std::find(faces.begin(), faces.end(), ctx.arFont) == faces.end()) faces.push_back(ctx.arFont);
  const std::string fonts = fontTableXML(faces, embedded);
  std::string fontRels(kDecl);
  fontRels += "<Relationships xmlns=\"" MV_PKG_REL_NS "\">\n";
  std::vector<std::string> fontNames;
  for (size_t i = 0; i < embedded.size(); ++i) {
    // The relationship, the file name and the data of a font are tied by its place in embedded, so
    // the order must not change between here and the entries.
    const std::string n = std::to_string(i + 1);
    fontRels += "<Relationship Id=\"font" + n + "\" Type=\"" MV_REL_NS "/font\" Target=\"fonts/font" + n + ".odttf\"/>\n";
    fontNames.push_back("word/fonts/font" + n + ".odttf");
  }
  fontRels += "</Relationships>";

  // These names, like the part strings, live until zipDeflated returns, whether or not an entry
  // copies what it is given.
  std::vector<std::string> names;
  names.reserve(ctx.pics.size());
  for (size_t i = 0; i < ctx.pics.size(); ++i) {
    names.push_back("word/media/pic" + std::to_string(i + 1) + "." + ctx.pics[i].ext);
  }
  std::vector<std::string> headerParts, relNames;
  for (const std::string& name : headerNames) {
    headerParts.push_back("word/" + name);
    relNames.push_back("word/_rels/" + name + ".rels");
  }
  // The paths must match the Overrides in the content types and the relationship targets, which
  // are relative to the folder of the part they belong to.
  std::vector<ZipEntry> entries = {
      {"[Content_Types].xml", contentTypes, kMarkupLevel},
      {"_rels/.rels", packageRels, kMarkupLevel},
      {"word/_rels/document.xml.rels", rels, kMarkupLevel},
      {"word/document.xml", document, kMarkupLevel},
      {"word/styles.xml", styles, kMarkupLevel},
      {"word/footer1.xml", footer, kMarkupLevel},
      {"docProps/core.xml", core, kMarkupLevel},
      {"word/settings.xml", settings, kMarkupLevel},
      {"word/fontTable.xml", fonts, kMarkupLevel},
  };
  if (!embedded.empty()) entries.push_back({"word/_rels/fontTable.xml.rels", fontRels, kMarkupLevel});
  // Each header brings its relationships part, which for the empty header holds no entries.
  for (size_t i = 0; i < headers.size(); ++i) {
    entries.push_back({headerParts[i], headers[i], kMarkupLevel});
    entries.push_back({relNames[i], headerRels[i], kMarkupLevel});
  }
  for (size_t i = 0; i < ctx.pics.size(); ++i) entries.push_back({names[i], ctx.pics[i].data, kPictureLevel});
  for (size_t i = 0; i < embedded.size(); ++i) entries.push_back({fontNames[i], embedded[i].data, kFontLevel});
  return zipDeflated(entries, out, error);
}

}  // namespace mirvalet
