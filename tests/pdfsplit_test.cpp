/*
 * Checks the reader that cuts a print into one-page PDFs, the finishing step that adds metadata,
 * texts and artifact marks, and the names given to files and folders. Input comes two ways: a real
 * print, made once by Chromium and shared by the BrowserPdf tests, and small PDFs from makePdf,
 * whose object numbers are known. Many results are opened again with PdfPages, so a wrong offset
 * or length in the output fails the test. In the folder tests the order of calls matters, since a
 * name taken with freeFolder stays held until releaseFolder.
 */
#include "app/pdfsplit.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/pdf.h"
#include "app/pdfmarks.h"
#include "app/perpdf_endpoint.h"
#include "test_util.h"

namespace mirvalet {
namespace {

namespace fs = std::filesystem;
using testing::put;
using testing::Scratch;
using testing::slurp;

// The output of a command, or "" when it cannot run.
std::string run(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  // popen starts a shell, so it succeeds even when the tool itself is missing. With 2>&1 in the
  // command the shell's message then becomes the output, and the search for the expected words
  // fails.
  if (!p) return out;
  char buf[4096];
  for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  pclose(p);
  return out;
}

// A PDF made of `objects` (object i + 1 is objects[i]) with a classic table.
std::string makePdf(const std::vector<std::string>& objects, const std::string& trailer) {
  std::string pdf = "%PDF-1.4\n";
  std::vector<size_t> at;
  for (size_t i = 0; i < objects.size(); ++i) {
    // The position is read before the object is written, so entry i + 1 of the table points at the
    // object's own number.
    at.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  // startxref at the end must name the byte where the table begins, so the position is kept before
  // the table is appended.
  const size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  char line[24];
  for (size_t a : at) {
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", a);
    pdf += line;
  }
  return pdf + "trailer\n" + trailer + "\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
}

std::string stream(const std::string& dict, const std::string& data) {
  // The caller puts /Length into the dictionary and counts the data alone; the newline before
  // endstream is not part of it.
  return "<<" + dict + ">> stream\n" + data + "\nendstream";
}

// One word for each page: the text of a cut page must hold its own word and neither of the other
// two.
const char* const kWords[] = {"alpha", "bravo", "charlie"};

// A class of three pages printed by the program's own print path with the
// system's Chromium, as /api/pdf prints one: Hebrew text in two weights, a
// picture and a link on each page.
class BrowserPdf : public ::testing::Test {
 protected:
  // gtest runs this once before the first test of the suite, so the tests share one print and must
  // not change it.
  static void SetUpTestSuite() {
    scratch_ = new Scratch("mv-split");
    const fs::path page = scratch_->root() / "class.html";
    std::string html =
        "<!doctype html><html dir=rtl><style>@page{size:A4;margin:0}"
        "body{margin:0}.pg{width:210mm;height:297mm;overflow:hidden;break-after:page}</style><body>";
    for (int i = 0; i < 3; ++i) {
      html += "<div class=pg><h1>תעודה " + std::to_string(i) + "</h1><b>" + kWords[i] + "</b> <a href='https://x.example/'>קישור</a>"
              "<img width=40 src='data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg=='></div>";
    }
    put(page, html + "</body></html>");
    // Set before the browser starts, so that programs which follow these variables keep their
    // files in the scratch folder and not in the user's home.
    scratch_->setEnv("HOME", (scratch_->root() / "home").string());
    scratch_->setEnv("XDG_DATA_HOME", (scratch_->root() / "data").string());
    scratch_->setEnv("XDG_CONFIG_HOME", (scratch_->root() / "config").string());
    const std::string target = (scratch_->root() / "class.pdf").string();
    // When printing fails the string stays empty, which SetUp takes as the sign to skip, so a
    // machine without the browser does not fail the suite.
    if (printPDF("file://" + page.string(), target).ok()) *pdf_ = slurp(target);
  }
  static void TearDownTestSuite() {
    delete scratch_;
    scratch_ = nullptr;
  }
  void SetUp() override {
    // A skip in SetUp keeps the test body from running, so the bodies may count on a print that is
    // not empty.
    if (pdf_->empty()) GTEST_SKIP() << "no Chromium printed the class";
  }

  static Scratch* scratch_;
  static std::string* pdf_;
};

Scratch* BrowserPdf::scratch_ = nullptr;
// Allocated before any test runs, so SetUp can look into it even when nothing was printed.
std::string* BrowserPdf::pdf_ = new std::string;

TEST_F(BrowserPdf, EachPageBecomesAWholeOnePagePdfWithItsTextFontsAndPicture) {
  std::unique_ptr<PdfPages> pages;
  ASSERT_TRUE(PdfPages::open(*pdf_, &pages).ok());
  ASSERT_EQ(pages->pageCount(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    std::string one;
    ASSERT_TRUE(pages->page(i, &one).ok());
    const fs::path file = scratch_->root() / ("page" + std::to_string(i) + ".pdf");
    put(file, one);
    EXPECT_TRUE(isWholePdf(file.string()));
    // The single quotes keep the shell from splitting the path, as long as the path holds no quote
    // itself.
    const std::string q = "'" + file.string() + "'";
    EXPECT_NE(run("pdfinfo " + q + " 2>&1").find("Pages:           1"), std::string::npos);
    const std::string text = run("pdftotext " + q + " - 2>&1");
    EXPECT_NE(text.find(kWords[i]), std::string::npos) << text;
    EXPECT_NE(text.find("תעודה"), std::string::npos) << text;
    for (size_t other = 0; other < 3; ++other) {
      if (other != i) {
        // A foreign word here would mean that the cut had carried the content of another page
        // along.
        EXPECT_EQ(text.find(kWords[other]), std::string::npos);
      }
    }
    // Both weights, embedded; the picture with its soft mask.
    const std::string fonts = run("pdffonts " + q + " 2>&1");
    EXPECT_EQ(fonts.find("Error"), std::string::npos) << fonts;
    EXPECT_NE(fonts.find("Bold"), std::string::npos) << fonts;
    EXPECT_NE(run("pdfimages -list " + q + " 2>&1").find("smask"), std::string::npos);
    // What it wrote, it reads again as one page.
    std::unique_ptr<PdfPages> again;
    ASSERT_TRUE(PdfPages::open(one, &again).ok());
    EXPECT_EQ(again->pageCount(), 1u);
  }
  std::string none;
  // Indexes start at 0, so 3 is one past the last page and must be refused.
  EXPECT_FALSE(pages->page(3, &none).ok());
}

TEST_F(BrowserPdf, APrintCutShortAnywhereIsRefusedCleanly) {
  // Every length in 64 steps, and the last bytes one by one (but the final
  // newline, without which the file is still whole): a browser killed while
  // writing, or a full disk.
  std::vector<size_t> lengths;
  // The added 1 keeps the step above zero and the count at 64 or fewer: 6400 bytes give a step of
  // 101 and the lengths 0, 101 and so on up to 6363.
  for (size_t n = 0; n < pdf_->size(); n += pdf_->size() / 64 + 1) lengths.push_back(n);
  for (size_t k = 2; k < 40; ++k) lengths.push_back(pdf_->size() - k);
  for (size_t n : lengths) {
    std::unique_ptr<PdfPages> pages;
    Status s = PdfPages::open(pdf_->substr(0, n), &pages);
    EXPECT_FALSE(s.ok()) << n;
    EXPECT_FALSE(s.message().empty());
    EXPECT_EQ(pages, nullptr);
  }
}

TEST(PdfSplit, InheritedAttributesNestedTreesAndOtherPagesAreHandled) {
  // Two levels of page tree; the media box and resources inherited from the
  // tree; a length in an object of its own; page 2 links to page 1.
  const std::string pdf = makePdf(
      {
          "<</Type /Catalog /Pages 2 0 R /Outlines 9 0 R>>",
          "<</Type /Pages /Kids [3 0 R] /Count 2 /MediaBox [0 0 100 200] /Resources <</Font <</F1 6 0 R>>>>>>",
          "<</Type /Pages /Parent 2 0 R /Kids [4 0 R 5 0 R] /Count 2 /Rotate 90>>",
          "<</Type /Page /Parent 3 0 R /Contents 7 0 R>>",
          "<</Type /Page /Parent 3 0 R /Contents 8 0 R /Annots [<</Subtype /Link /Dest [4 0 R /Fit]>>]>>",
          "<</Type /Font /Subtype /Type1 /BaseFont /Helvetica>>",
          stream("/Length 10 0 R", "BT (first) Tj ET"),
          stream("/Length 17", "BT (second) Tj ET"),
          "<</Type /Outlines /Count 0>>",
          "16",
      },
      "<</Size 11 /Root 1 0 R>>");
  std::unique_ptr<PdfPages> pages;
  // The second open runs only if the first fails, since gtest evaluates a streamed message only on
  // failure. The first stream's length is read from object 10, whose 16 is the size of "BT (first)
  // Tj ET"; the second one gives its 17 directly.
  ASSERT_TRUE(PdfPages::open(pdf, &pages).ok()) << PdfPages::open(pdf, &pages).message();
  ASSERT_EQ(pages->pageCount(), 2u);
  std::string first, second;
  ASSERT_TRUE(pages->page(0, &first).ok());
  ASSERT_TRUE(pages->page(1, &second).ok());
  EXPECT_NE(first.find("(first)"), std::string::npos);
  EXPECT_EQ(first.find("(second)"), std::string::npos);
  // The outline hangs from the catalog and no page refers to it, so a cut that follows the page's
  // references leaves it behind.
  EXPECT_EQ(first.find("Outlines"), std::string::npos);
  for (const std::string& one : {first, second}) {
    // The rotation comes from the inner tree node, the media box and the font from the outer one.
    // Those nodes are not the parents of the cut page, so their values have to come over with it.
    EXPECT_NE(one.find("/Rotate 90"), std::string::npos);
    EXPECT_NE(one.find("/MediaBox [0 0 100 200]"), std::string::npos);
    EXPECT_NE(one.find("/Helvetica"), std::string::npos);
    std::unique_ptr<PdfPages> again;
    ASSERT_TRUE(PdfPages::open(one, &again).ok());
    EXPECT_EQ(again->pageCount(), 1u);
  }
  // The link on page 2 aims at page 1, which the cut file does not hold. The reference turns into
  // null, because following it would pull in the other page.
  EXPECT_NE(second.find("/Dest [null /Fit]"), std::string::npos) << second;
  // In the source this page sat under object 3; in the cut it hangs from a new page tree, object
  // 2.
  EXPECT_NE(second.find("/Parent 2 0 R"), std::string::npos);
}

TEST(PdfSplit, RefusesWhatIsNotABrowsersPrint) {
  const std::string page = "<</Type /Page /Parent 2 0 R>>";
  // Some of these are broken only in one place. For the cross-reference stream the offset 9 is
  // right, as the header line has nine bytes, but it leads to an object and not to the word xref.
  // The cyclic tree is a node that lists itself as its kid, which would never end if followed. The
  // wrong stream length says 3 where 17 bytes stand, so endstream is not found behind the data.
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"header only", "%PDF-1.4\n"},
      {"garbage", std::string(2000, '\x9c') + "startxref\n5\n%%EOF"},
      {"table pointing past the end", "%PDF-1.4\nstartxref\n999999\n%%EOF"},
      {"cross-reference stream", "%PDF-1.5\n1 0 obj\n<</Type /XRef>>\nendobj\nstartxref\n9\n%%EOF"},
      {"encrypted", makePdf({"<</Type /Catalog /Pages 2 0 R>>", "<</Type /Pages /Kids [3 0 R]>>", page},
                            "<</Root 1 0 R /Encrypt <<>>>>")},
      {"page tree cycle", makePdf({"<</Type /Catalog /Pages 2 0 R>>", "<</Type /Pages /Kids [2 0 R]>>"}, "<</Root 1 0 R>>")},
      {"kid missing", makePdf({"<</Type /Catalog /Pages 2 0 R>>", "<</Type /Pages /Kids [7 0 R]>>"}, "<</Root 1 0 R>>")},
      {"no catalog", makePdf({"<</Type /Pages /Kids []>>"}, "<<>>")},
      {"stream length wrong", makePdf({"<</Type /Catalog /Pages 2 0 R>>", "<</Type /Pages /Kids [3 0 R]>>",
                                       stream("/Type /Page /Length 3", "longer than three")},
                                      "<</Root 1 0 R>>")},
      {"nesting too deep", makePdf({std::string(5000, '[') + std::string(5000, ']')}, "<</Root 1 0 R>>")},
      {"string never closed", makePdf({"(never"}, "<</Root 1 0 R>>")},
  };
  for (const auto& c : cases) {
    std::unique_ptr<PdfPages> pages;
    Status s = PdfPages::open(c.bytes, &pages);
    EXPECT_FALSE(s.ok()) << c.what;
    // A refused file must leave the pointer null, so that a caller cannot go on with a half-read
    // document.
    EXPECT_EQ(pages, nullptr) << c.what;
  }
}

TEST(StudentStems, SameNamesTakeTheClassThenACounter) {
  // Each person is a name and a class. The class is added only where names clash, and the counter
  // only where that still leaves two alike: two pupils of one name in one class become "ג1" and
  // "ג1 (2)", while a third without a class keeps the bare name. A name that cleans to nothing
  // becomes its place in the list, counted from 1, so an empty third name gives "3".
  const struct {
    std::vector<std::pair<std::string, std::string>> people;
    std::vector<std::string> stems;
  } cases[] = {
      {{{"דנה", "ג1"}, {"רון", "ג1"}}, {"דנה", "רון"}},
      {{{"דנה", "ג1"}, {"דנה", "ג2"}, {"רון", "ג1"}}, {"דנה ג1", "דנה ג2", "רון"}},
      {{{"דנה", "ג1"}, {"דנה", "ג1"}, {"דנה", ""}}, {"דנה ג1", "דנה ג1 (2)", "דנה"}},
      {{{"Noa", "a"}, {"noa", "a"}}, {"Noa a", "noa a (2)"}},
      {{{"a/b", ""}, {"a b", ""}, {"", ""}, {"CON", ""}}, {"a b", "a b (2)", "3", "CON_"}},
      // A class that cleans to nothing adds nothing.
      {{{"דנה", "//"}, {"דנה", "//"}}, {"דנה", "דנה (2)"}},
  };
  for (const auto& c : cases) EXPECT_EQ(studentStems(c.people), c.stems);
}

// Names a class list may hold that would hide a file, give one nobody can
// tell from another, or overwrite one where Windows ignores letter case.
TEST(StudentStems, HostileNamesGiveVisibleDistinctFiles) {
  // The classes are left empty, so only cleaning and the counter can keep these names apart.
  auto alone = [](std::vector<std::string> names) {
    std::vector<std::pair<std::string, std::string>> people;
    for (std::string& n : names) people.emplace_back(std::move(n), "");
    return studentStems(people);
  };
  // The same letter with its two points in either order. Both names come out in the first order,
  // which is the canonical one in Unicode, so they are equal and the second needs a counter.
  const std::string shinQamatsDot = "\u05E9\u05B8\u05C1", shinDotQamats = "\u05E9\u05C1\u05B8";
  const struct {
    const char* what;
    std::vector<std::string> names, stems;
  } cases[] = {
      {"dots and spaces at the start, or nothing else",
       {"../../etc/passwd", ".hidden", "...", ".", "..", " lead", "???", "\u200B.x"},
       {"etc passwd", "hidden", "3", "4", "5", "lead", "7", "x"}},
      {"invisible characters", {"דנה", "דנה\u200B", "\uFEFFדנה", "ד\u200Fנה", "דנ\u00ADה", "\u2060"},
       {"דנה", "דנה (2)", "דנה (3)", "דנה (4)", "דנה (5)", "6"}},
      {"composed and decomposed", {"\u00E9", "e\u0301"}, {"\u00E9", "\u00E9 (2)"}},
      {"Hebrew points in either order", {shinQamatsDot + "ירה", shinDotQamats + "ירה"},
       {shinQamatsDot + "ירה", shinQamatsDot + "ירה (2)"}},
      {"letter case beyond ASCII", {"Élodie", "élodie", "E\u0301LODIE"}, {"Élodie", "élodie (2)", "ÉLODIE (3)"}},
      {"Greek, final sigma", {"ΣΟΦΙΑΣ", "σοφιας", "Σοφιασ"}, {"ΣΟΦΙΑΣ", "σοφιας (2)", "Σοφιασ (3)"}},
      {"Cyrillic", {"ЁЛКА", "ёлка"}, {"ЁЛКА", "ёлка (2)"}},
      {"a counter already taken", {"Noa", "noa (2)", "NOA"}, {"Noa", "noa (2)", "NOA (3)"}},
      {"devices", {"CON", "nul", "COM1.txt"}, {"CON_", "nul_", "COM1_.txt"}},
  };
  for (const auto& c : cases) EXPECT_EQ(alone(c.names), c.stems) << c.what;
  // Two students with the same name in another case, in two classes.
  EXPECT_EQ(studentStems({{"Élodie", "ג1"}, {"élodie", "ג2"}}), (std::vector<std::string>{"Élodie ג1", "élodie ג2"}));
}

TEST(StudentStems, FreeFolderTakesTheNextNameWhileAJobHoldsOne) {
  Scratch s("mv-folder");
  const std::string base = s.root().string();
  // A plain file uses up a name just as a folder does, so "(2)" is skipped in every call below.
  put(s.root() / "Class (2)", "a file, not a folder");
  std::string a, b, c;
  ASSERT_TRUE(freeFolder(base, "Class", &a).ok());
  ASSERT_TRUE(freeFolder(base, "Class", &b).ok());
  // The folders made so far are still empty. Only the hold on them keeps this call from handing
  // out the first one again.
  ASSERT_TRUE(freeFolder(base, "Class", &c).ok());
  EXPECT_EQ(a, base + "/Class");
  EXPECT_EQ(b, base + "/Class (3)");
  EXPECT_EQ(c, base + "/Class (4)");
  EXPECT_TRUE(fs::is_directory(c));
  // Released and still empty, the first is free again; one with a file never.
  put(fs::path(b) / "דנה.pdf", "%PDF");
  releaseFolder(a);
  releaseFolder(b);
  std::string again;
  ASSERT_TRUE(freeFolder(base, "Class", &again).ok());
  EXPECT_EQ(again, a);
  // Class is held again, "(2)" is a file, "(3)" has a PDF in it and "(4)" is still held through c,
  // so "(5)" is the first name free.
  ASSERT_TRUE(freeFolder(base, "Class", &again).ok());
  EXPECT_EQ(again, base + "/Class (5)");
  EXPECT_EQ(slurp(fs::path(b) / "דנה.pdf"), "%PDF");
  // The base must exist already: freeFolder does not create missing folders above its own, and an
  // empty base is refused as well.
  EXPECT_FALSE(freeFolder(base + "/missing/deeper", "Class", &a).ok());
  EXPECT_FALSE(freeFolder("", "Class", &a).ok());
}

// A run ended by a log-off or a crash leaves its folder empty: the next run
// takes it, not "(2)". A link to an empty folder is no such folder.
TEST(StudentStems, FreeFolderReusesAFolderAnInterruptedRunLeftEmpty) {
  Scratch s("mv-folder");
  const std::string base = s.root().string();
  fs::create_directory(s.root() / "Left");
  fs::create_directory(s.root() / "elsewhere");
  fs::create_directory_symlink(s.root() / "elsewhere", s.root() / "Linked");
  std::string path;
  ASSERT_TRUE(freeFolder(base, "Left", &path).ok());
  EXPECT_EQ(path, base + "/Left");
  EXPECT_TRUE(fs::is_directory(path));
  // The link counts as a name in use even though its target is empty. Taking it would put the
  // files into the folder it points to.
  ASSERT_TRUE(freeFolder(base, "Linked", &path).ok());
  EXPECT_EQ(path, base + "/Linked (2)");
  EXPECT_TRUE(fs::is_symlink(s.root() / "Linked"));
  EXPECT_TRUE(fs::is_directory(s.root() / "elsewhere"));
  releaseFolder(base + "/Left");
  releaseFolder(path);
}

}  // namespace
}  // namespace mirvalet

namespace mirvalet {
namespace {

// A tagged page as the browser writes one: a Document with an H1 and a P,
// each over one marked-content id of the page, the parent tree a flat
// number tree. `root`, `parents` and `extra` replace pieces to make it odd.
std::string taggedPdf(const std::string& root = "<</Type /StructTreeRoot /K 6 0 R /ParentTree 9 0 R>>",
                      const std::string& parents = "<</Nums [0 10 0 R]>>",
                      const std::string& catalogExtra = "") {
  // There are eleven objects, so the first number free for additions is 12. The page's
  // /StructParents 0 leads to key 0 of the parent tree, whose array names element 7 for marked
  // content 0 and element 8 for 1. A replaced root must still work as object 5, and a replaced
  // parent tree as object 9.
  return makePdf(
      {
          "<</Type /Catalog /Pages 2 0 R /StructTreeRoot 5 0 R /Lang (he)" + catalogExtra + ">>",
          "<</Type /Pages /Count 1 /Kids [3 0 R]>>",
          "<</Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Contents 4 0 R /StructParents 0>>",
          stream("/Length 8", "0 0 m S "),
          root,
          "<</Type /StructElem /S /Document /P 5 0 R /K [7 0 R 8 0 R]>>",
          "<</Type /StructElem /S /H1 /P 6 0 R /Pg 3 0 R /K 0>>",
          "<</Type /StructElem /S /P /P 6 0 R /Pg 3 0 R /K 1>>",
          parents,
          "[7 0 R 8 0 R]",
          "<</Title (t) /Producer (Skia/PDF m1) /CreationDate (D:20270104052005+00'00')>>",
      },
      "<</Size 12 /Root 1 0 R /Info 11 0 R>>");
}

// A failed open is recorded but does not end the test, so each caller checks the pointer first.
std::unique_ptr<PdfPages> opened(const std::string& pdf) {
  std::unique_ptr<PdfPages> p;
  EXPECT_TRUE(PdfPages::open(pdf, &p).ok());
  return p;
}

TEST(PdfFinish, AddsTitleLanguageXmpAndTextsInOrder) {
  auto p = opened(taggedPdf());
  ASSERT_TRUE(p);
  PdfFacts facts;
  facts.title = "תעודה";
  // Texts are handed out in tree order: the first goes to the H1, the second to the P. The
  // Document element around them takes none.
  facts.texts = {"שלום", "a&b"};
  const PdfFinished done = p->whole(facts);
  EXPECT_TRUE(done.tagged && done.actualText) << done.problem;
  // Text strings are written as hex UTF-16 after the mark FEFF, so the four letters give 05E9 05DC
  // 05D5 05DD. The ampersand is simply 0026 here and needs none of the escapes of XML.
  EXPECT_NE(done.pdf.find("/ActualText <FEFF05E905DC05D505DD>"), std::string::npos);
  EXPECT_NE(done.pdf.find("/ActualText <FEFF006100260062>"), std::string::npos);
  EXPECT_NE(done.pdf.find("/Title <FEFF05EA05E205D505D305D4>"), std::string::npos);
  EXPECT_NE(done.pdf.find("/DisplayDocTitle true"), std::string::npos);
  EXPECT_NE(done.pdf.find("/PrintScaling /None"), std::string::npos);
  EXPECT_NE(done.pdf.find("<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">תעודה</rdf:li>"), std::string::npos);
  // The same moment in the form XMP wants: the zone +00'00' of the PDF date becomes +00:00.
  EXPECT_NE(done.pdf.find("<xmp:CreateDate>2027-01-04T05:20:05+00:00</xmp:CreateDate>"), std::string::npos);
  EXPECT_NE(done.pdf.find("<pdf:Producer>Skia/PDF m1</pdf:Producer>"), std::string::npos);
  // The finished file is one revision that the reader opens and cuts again.
  auto again = opened(done.pdf);
  ASSERT_TRUE(again);
  PdfFinished one;
  // The facts are empty this time, so the title and the texts can come only from the finished
  // file. Cutting it must not lose them.
  ASSERT_TRUE(again->page(0, PdfFacts{}, &one).ok());
  EXPECT_TRUE(one.tagged) << one.problem;
  EXPECT_TRUE(one.actualText);
  EXPECT_NE(one.pdf.find("/Title <FEFF05EA05E205D505D305D4>"), std::string::npos) << "the print's own title when none is given";
  EXPECT_NE(one.pdf.find("/ActualText <FEFF05E905DC05D505DD>"), std::string::npos);
}

TEST(PdfFinish, OddStructureIsLeftOutAndThePrintStaysWhole) {
  struct Case {
    const char* what;
    std::string pdf;
    std::vector<std::string> texts;
    bool tagged, pageTagged;
    const char* problem;
  };
  // The page looks for key 0 of the parent tree. "[0]" has the key but no value, "[4 0 R]" names
  // the content stream instead of an element, and a tree that starts at key 5 has nothing for the
  // page. In the last case object 7 is a child of both the root and object 6, which spoils the
  // structure for the whole print and the page alike.
  const Case cases[] = {
      {"no structure tree",
       makePdf({"<</Type /Catalog /Pages 2 0 R>>", "<</Type /Pages /Count 1 /Kids [3 0 R]>>",
                "<</Type /Page /Parent 2 0 R /MediaBox [0 0 10 10]>>"},
               "<</Size 4 /Root 1 0 R>>"),
       {}, false, false, "no structure tree"},
      {"texts that do not pair with the elements", taggedPdf(), {"one"}, true, true,
       "1 texts for 2 headings, paragraphs and figures"},
      {"a parent tree that is no number tree", taggedPdf(std::string("<</Type /StructTreeRoot /K 6 0 R /ParentTree 9 0 R>>"), "<</Nums [0]>>"),
       {"a", "b"}, true, false, "parent tree damaged"},
      {"a parent tree that names no element", taggedPdf(std::string("<</Type /StructTreeRoot /K 6 0 R /ParentTree 9 0 R>>"), "<</Nums [0 [4 0 R]]>>"),
       {"a", "b"}, true, false, "parent tree names what is no structure element"},
      {"a parent tree without the page's key", taggedPdf(std::string("<</Type /StructTreeRoot /K 6 0 R /ParentTree 9 0 R>>"), "<</Nums [5 10 0 R]>>"),
       {"a", "b"}, true, false, "parent tree lacks a page's entry"},
      {"an element under two parents", taggedPdf("<</Type /StructTreeRoot /K [6 0 R 7 0 R] /ParentTree 9 0 R>>"), {}, false, false,
       "structure element used twice"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto p = opened(c.pdf);
    ASSERT_TRUE(p);
    PdfFacts facts;
    facts.texts = c.texts;
    const PdfFinished done = p->whole(facts);
    EXPECT_EQ(done.tagged, c.tagged);
    // The whole print reads its tree from the root down, without the parent tree.
    const bool texts = c.texts.size() == 2 && c.tagged;
    EXPECT_EQ(done.actualText, texts);
    EXPECT_EQ(done.pdf.find("/ActualText") != std::string::npos, texts);
    EXPECT_NE(done.pdf.find("/Metadata"), std::string::npos);
    // The reason is compared only where the whole print lost its tags or its texts. A damaged
    // parent tree takes neither from it and shows up only in the cut page below.
    if (!c.tagged || std::string(c.problem).starts_with("1 texts")) {
      EXPECT_EQ(done.problem, c.problem);
    }
    PdfFinished one;
    // The cut does depend on the parent tree, so here the same damage costs the page its tags. The
    // call itself still succeeds and gives a file that opens.
    ASSERT_TRUE(p->page(0, facts, &one).ok());
    EXPECT_EQ(one.tagged, c.pageTagged);
    if (!c.pageTagged) {
      EXPECT_EQ(one.problem, c.problem);
    }
    auto again = opened(one.pdf);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->pageCount(), 1u);
    // The metadata does not depend on the tags: it is there in each of these cuts, with or without
    // structure, as object 4.
    EXPECT_NE(one.pdf.find("/Metadata 4 0 R"), std::string::npos);
  }
}

TEST(PdfFinish, ReplacesTheMetadataAPrintHad) {
  // Object 10 is the array of the parent tree and no metadata at all. It serves as the old target
  // because only the catalog's entry matters here.
  std::string pdf = taggedPdf("<</Type /StructTreeRoot /K 6 0 R /ParentTree 9 0 R>>", "<</Nums [0 10 0 R]>>", " /Metadata 10 0 R");
  auto p = opened(pdf);
  ASSERT_TRUE(p);
  const PdfFinished done = p->whole(PdfFacts{});
  auto again = opened(done.pdf);
  ASSERT_TRUE(again);
  // One packet, the new one; the catalog names it.
  EXPECT_EQ(done.pdf.find("<?xpacket begin"), done.pdf.rfind("<?xpacket begin"));
  EXPECT_NE(done.pdf.find("/Metadata 12 0 R"), std::string::npos);
}

// The decoded data of the stream object `num` in `pdf`, as the reader
// found it ("" when it is not there or does not inflate).
std::string streamData(const std::string& pdf, unsigned num) {
  // The newline in front keeps a search for object 6 from stopping inside "16 0 obj".
  const std::string head = "\n" + std::to_string(num) + " 0 obj\n";
  const size_t at = pdf.find(head);
  if (at == std::string::npos) return {};
  // 7 is the length of "stream\n", so begin is the first byte of data. The newline before
  // endstream is left out, as it is not counted in /Length.
  const size_t begin = pdf.find("stream\n", at) + 7, end = pdf.find("\nendstream", begin);
  const std::string data = pdf.substr(begin, end - begin);
  // Only the text between the object's head and its data is searched, so a filter named in another
  // object does not count.
  if (pdf.substr(at, begin - at).find("/FlateDecode") == std::string::npos) return data;
  std::string plain;
  // Plain data of more than 1 MiB counts as not inflating.
  return inflateStream(data, 1 << 20, &plain) ? plain : std::string();
}

TEST(PdfFinish, MarksEachPagesUnmarkedDrawingAsArtifactsAndLeavesWhatItCannotRead) {
  std::string coded;
  // The rectangle stands outside marked content and the text inside it, so only the rectangle
  // needs marks. The stream's /Length is a reference to object 7, and the rewritten stream has
  // another size, so that old number must not be what the reader goes by.
  ASSERT_TRUE(deflateStream("0 0 1 1 re f /P <</MCID 0>> BDC BT (a) Tj ET EMC", &coded));
  const std::string pdf = makePdf(
      {
          "<</Type /Catalog /Pages 2 0 R>>",
          "<</Type /Pages /Count 3 /Kids [3 0 R 4 0 R 5 0 R] /MediaBox [0 0 10 10]>>",
          "<</Type /Page /Parent 2 0 R /Contents 6 0 R>>",
          "<</Type /Page /Parent 2 0 R /Contents [8 0 R 9 0 R]>>",
          "<</Type /Page /Parent 2 0 R /Contents 10 0 R>>",
          stream("/Filter /FlateDecode /Length 7 0 R", coded),
          std::to_string(coded.size()),
          stream("/Length 5", "f Q q"),
          stream("/Length 5", "S EMC"),
          stream("/Filter [/FlateDecode] /DecodeParms <</Predictor 12>> /Length 3", "f f"),
      },
      "<</Size 11 /Root 1 0 R>>");
  auto p = opened(pdf);
  ASSERT_TRUE(p);
  const PdfFinished done = p->whole(PdfFacts{});
  auto again = opened(done.pdf);
  ASSERT_TRUE(again) << "the new /Length holds";
  ASSERT_EQ(again->pageCount(), 3u);
  // Only the drawing is enclosed. The blank after its f now follows the added EMC, and the marked
  // text is the same as before.
  EXPECT_EQ(streamData(done.pdf, 6), "/Artifact BMC\n0 0 1 1 re f\nEMC /P <</MCID 0>> BDC BT (a) Tj ET EMC");
  // Streams that do not read alone, or not in a coding this reads, are kept
  // as they were.
  EXPECT_EQ(streamData(done.pdf, 8), "f Q q");
  EXPECT_EQ(streamData(done.pdf, 9), "S EMC");
  // With a predictor, inflating alone does not give the content, so the stream stays as it is,
  // with its dictionary and its length.
  EXPECT_NE(done.pdf.find("/DecodeParms <</Predictor 12>> /Length 3>> stream\nf f\nendstream"), std::string::npos);

  // A page cut from the print and finished is marked too; one cut from the
  // finished print keeps its marks as they are.
  PdfFinished one;
  ASSERT_TRUE(p->page(0, PdfFacts{}, &one).ok());
  EXPECT_NE(one.pdf.find("/FlateDecode"), std::string::npos);
  ASSERT_TRUE(again->page(0, PdfFacts{}, &one).ok());
  const size_t at = done.pdf.find("\n6 0 obj\n");
  const size_t begin = done.pdf.find("stream\n", at) + 7;
  // The coded bytes are compared as they stand in the file. A second round of marks would change
  // them, so finding them again in the cut page shows that none was added.
  const std::string finished = done.pdf.substr(begin, done.pdf.find("\nendstream", begin) - begin);
  EXPECT_NE(one.pdf.find("stream\n" + finished + "\nendstream"), std::string::npos);
}

}  // namespace
}  // namespace mirvalet
