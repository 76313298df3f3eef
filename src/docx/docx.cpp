#include "docx/docx.h"

#include <ctime>
#include <mutex>

#include "app/identity.h"
#include "docx/parts.h"
#include "docx/zip.h"

namespace mirvalet {

namespace {

constexpr std::string_view kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
constexpr std::string_view kMaker = "Orenbrook";

#define MV_W_NS "http://schemas.openxmlformats.org/wordprocessingml/2006/main"
#define MV_REL_NS "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
#define MV_PKG_REL_NS "http://schemas.openxmlformats.org/package/2006/relationships"
#define MV_WML_TYPE "application/vnd.openxmlformats-officedocument.wordprocessingml."

constexpr std::string_view kContentTypes =
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
    "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
    "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
    "<Default Extension=\"png\" ContentType=\"image/png\"/>"
    "<Default Extension=\"jpg\" ContentType=\"image/jpeg\"/>"
    "<Override PartName=\"/word/document.xml\" ContentType=\"" MV_WML_TYPE "document.main+xml\"/>"
    "<Override PartName=\"/word/styles.xml\" ContentType=\"" MV_WML_TYPE "styles+xml\"/>"
    "<Override PartName=\"/word/footer1.xml\" ContentType=\"" MV_WML_TYPE "footer+xml\"/>"
    "<Override PartName=\"/docProps/core.xml\" ContentType=\"application/vnd.openxmlformats-package.core-properties+xml\"/>"
    "</Types>";

constexpr std::string_view kPackageRels =
    "<Relationships xmlns=\"" MV_PKG_REL_NS "\">\n"
    "<Relationship Id=\"rId1\" Type=\"" MV_REL_NS "/officeDocument\" Target=\"word/document.xml\"/>\n"
    "<Relationship Id=\"rId2\" Type=\"" MV_PKG_REL_NS "/metadata/core-properties\" Target=\"docProps/core.xml\"/>\n"
    "</Relationships>";

constexpr std::string_view kDocumentRelsHead =
    "<Relationships xmlns=\"" MV_PKG_REL_NS "\">\n"
    "<Relationship Id=\"rStyles\" Type=\"" MV_REL_NS "/styles\" Target=\"styles.xml\"/>\n"
    "<Relationship Id=\"rFoot\" Type=\"" MV_REL_NS "/footer\" Target=\"footer1.xml\"/>\n";

constexpr std::string_view kDocumentHead =
    "<w:document xmlns:w=\"" MV_W_NS "\" xmlns:r=\"" MV_REL_NS "\""
    " xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\"><w:body>";

constexpr std::string_view kDocumentTail =
    "<w:sectPr><w:footerReference w:type=\"default\" r:id=\"rFoot\"/>"
    "<w:pgSz w:w=\"11906\" w:h=\"16838\"/>"
    "<w:pgMar w:top=\"850\" w:right=\"850\" w:bottom=\"850\" w:left=\"850\" w:header=\"400\""
    " w:footer=\"400\" w:gutter=\"0\"/><w:bidi/></w:sectPr></w:body></w:document>";

constexpr std::string_view kStyles =
    "<w:styles xmlns:w=\"" MV_W_NS "\">"
    "<w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:ascii=\"Arial\" w:hAnsi=\"Arial\" w:cs=\"Arial\"/>"
    "<w:sz w:val=\"24\"/><w:szCs w:val=\"24\"/><w:lang w:val=\"he-IL\" w:bidi=\"he-IL\"/></w:rPr></w:rPrDefault>"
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

constexpr std::string_view kPageBreak = "<w:p><w:pPr><w:bidi/></w:pPr><w:r><w:br w:type=\"page\"/></w:r></w:p>";

// Held for the whole of makeDocx: one document's pictures at a time.
std::mutex writerLock;

// Deflate levels: markup compresses well at the default level. PNG and JPEG
// data are compressed already: level 0 wraps them in stored deflate blocks at
// copying speed, where level 1 saved under 0.1 % of their size in four times
// the whole document's time (bench/README-docx.md).
constexpr int kMarkupLevel = 6;
constexpr int kPictureLevel = 0;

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
  gmtime_s(&t, &now);
#else
  gmtime_r(&now, &t);
#endif
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &t);
  return buf;
}

void body(std::string& out, const std::vector<DocBlock>& blocks, Pictures& pics) {
  for (const DocBlock& b : blocks) {
    if (b.T == "p") {
      paraXMLKeep(out, b.Runs, "", b.Align, 12, b.Space > 0 ? b.Space : 6, b.Keep, pics);
    } else if (b.T == "h1") {
      paraXML(out, b.Runs, "Heading1", b.Align, 22, 8, pics);
    } else if (b.T == "h2") {
      paraXML(out, b.Runs, "Heading2", b.Align, 15, 6, pics);
    } else if (b.T == "break") {
      out += kPageBreak;
    } else if (b.T == "table") {
      tableXML(out, b, pics);
    }
  }
}

}  // namespace

bool makeDocx(std::string_view title, std::string_view credit, const std::vector<DocBlock>& blocks,
              std::string* out, std::string* error) {
  std::lock_guard<std::mutex> lock(writerLock);
  Pictures pics;

  std::string document;
  document.reserve(4096 + blocks.size() * 1024);
  document += kDecl;
  document += kDocumentHead;
  body(document, blocks, pics);
  document += kDocumentTail;

  std::string footer(kDecl);
  footer += "<w:ftr xmlns:w=\"" MV_W_NS "\">";
  DocRun line;
  line.Text = std::string(credit);
  line.Color = "7A7A86";
  line.Size = 9;
  paraXML(footer, {line}, "", "center", 9, 0, pics);
  footer += "</w:ftr>";

  const std::string now = utcNow();
  std::string core(kDecl);
  core += "<cp:coreProperties"
          " xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\""
          " xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:dcterms=\"http://purl.org/dc/terms/\""
          " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><dc:title>";
  xmlText(core, title);
  core += "</dc:title><dc:creator>";
  xmlText(core, std::string(kIdentity.title) + " \xC2\xB7 " + std::string(kMaker));
  core += "</dc:creator><dcterms:created xsi:type=\"dcterms:W3CDTF\">";
  core += now;
  core += "</dcterms:created><dcterms:modified xsi:type=\"dcterms:W3CDTF\">";
  core += now;
  core += "</dcterms:modified></cp:coreProperties>";

  std::string rels(kDecl);
  rels += kDocumentRelsHead;
  picRels(rels, pics);
  rels += "</Relationships>";

  const std::string contentTypes = withDecl(kContentTypes);
  const std::string packageRels = withDecl(kPackageRels);
  const std::string styles = withDecl(kStyles);

  std::vector<std::string> names;
  names.reserve(pics.size());
  for (size_t i = 0; i < pics.size(); ++i) {
    names.push_back("word/media/pic" + std::to_string(i + 1) + "." + pics[i].ext);
  }
  std::vector<ZipEntry> entries = {
      {"[Content_Types].xml", contentTypes, kMarkupLevel},
      {"_rels/.rels", packageRels, kMarkupLevel},
      {"word/_rels/document.xml.rels", rels, kMarkupLevel},
      {"word/document.xml", document, kMarkupLevel},
      {"word/styles.xml", styles, kMarkupLevel},
      {"word/footer1.xml", footer, kMarkupLevel},
      {"docProps/core.xml", core, kMarkupLevel},
  };
  for (size_t i = 0; i < pics.size(); ++i) entries.push_back({names[i], pics[i].data, kPictureLevel});
  return zipDeflated(entries, out, error);
}

}  // namespace mirvalet
