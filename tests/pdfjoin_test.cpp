/*
 * Checks joinPdfs and printParts with small PDFs built as text. makePdf lays out objects and their
 * offset table, part fills it with one tagged page, and joinPdfs turns a list of such parts with
 * their texts, facts and bookmarks into one PdfFinished. The tests reopen that result with
 * PdfPages and follow object numbers from the catalog, so they judge what the reader finds. Parts
 * use the same keys, ids and object numbers and differ only in their word, which makes a clash
 * between parts show. printParts is checked apart, from a table of student and core counts.
 */
#include "app/pdfjoin.h"

#include "app/pdf.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace mirvalet {
namespace {

// A PDF made of `objects` (object i + 1 is objects[i]) with a classic table.
std::string makePdf(const std::vector<std::string>& objects, const std::string& trailer) {
  std::string pdf = "%PDF-1.4\n";
  std::vector<size_t> at;
  for (size_t i = 0; i < objects.size(); ++i) {
    // The offset is taken before the object's text is added, so it points at the first digit of
    // the object's number. Text edited in a finished PDF must keep its length, or the offsets
    // after it go wrong.
    at.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const size_t xref = pdf.size();
  // Object 0 is the head of the free list and has an entry too, so the table counts one more than
  // there are objects: 17 objects give "0 18".
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  char line[24];
  for (size_t a : at) {
    // An entry is 20 bytes: ten digits of offset, five of generation, the letter, two separators
    // and a two-byte line end. With the closing zero it fits into the 24 bytes of line.
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", a);
    pdf += line;
  }
  return pdf + "trailer\n" + trailer + "\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
}

// One page as the browser tags it: a heading and a table header cell with
// an id that a data cell names, a link annotation with its own key, a named
// destination, a role map, and a font object the page uses. `word` tells
// the parts apart.
std::string part(const std::string& word, const std::string& catalogExtra = "") {
  // Objects are numbered by their place in this list, so inserting one shifts the references
  // behind it and /Size. The page owns key 0 of the parent tree, whose array gives the elements of
  // marked content 0 and 1, and the link annotation owns key 1. That makes /ParentTreeNextKey 2,
  // the step by which the keys of each later part move.
  return makePdf(
      {
          "<</Type /Catalog /Pages 2 0 R /StructTreeRoot 5 0 R /Dests 14 0 R /Lang (he)" + catalogExtra + ">>",
          "<</Type /Pages /Count 1 /Kids [3 0 R] /MediaBox [0 0 10 10]>>",
          "<</Type /Page /Parent 2 0 R /Resources <</Font <</F1 13 0 R>>>> /Contents 4 0 R /Annots [12 0 R]"
          " /StructParents 0>>",
          "<</Length 8>> stream\n0 0 m S \nendstream",
          "<</Type /StructTreeRoot /K 6 0 R /ParentTree 9 0 R /ParentTreeNextKey 2 /IDTree 16 0 R"
          " /RoleMap <</Heading /H1>>>>",
          "<</Type /StructElem /S /Document /P 5 0 R /K [7 0 R 8 0 R 11 0 R]>>",
          "<</Type /StructElem /S /H1 /P 6 0 R /Pg 3 0 R /K 0>>",
          "<</Type /StructElem /S /TH /P 6 0 R /Pg 3 0 R /K 1 /ID (node1)>>",
          "<</Nums [0 10 0 R 1 11 0 R]>>",
          "[7 0 R 8 0 R]",
          "<</Type /StructElem /S /TD /P 6 0 R /Pg 3 0 R /K <</Type /OBJR /Obj 12 0 R>>"
          " /A [<</O /Table /Headers [(node1)]>>]>>",
          "<</Type /Annot /Subtype /Link /Rect [0 0 1 1] /Dest /" + word + " /StructParent 1>>",
          "<</Type /Font /Subtype /Type1 /BaseFont /" + word + ">>",
          "<</" + word + " [3 0 R /XYZ 0 0 0]>>",
          "<</Title (t) /Producer (Skia/PDF m1) /CreationDate (D:20270104052005+00'00')>>",
          "<</Kids [17 0 R]>>",
          "<</Limits [(node1) (node1)] /Names [(node1) 8 0 R]>>",
      },
      "<</Size 18 /Root 1 0 R /Info 15 0 R>>");
}

// EXPECT records a failed open and goes on, since ASSERT cannot be used in a function that returns
// a value. Callers therefore check the pointer before they use it.
std::unique_ptr<PdfPages> opened(const std::string& pdf) {
  std::unique_ptr<PdfPages> p;
  EXPECT_TRUE(PdfPages::open(pdf, &p).ok());
  return p;
}

// The value text of entry `key` in object `num`.
std::string valueOf(const PdfPages& p, unsigned num, std::string_view key) {
  // Object numbers index objects() directly. An entry holds only the begin and end of its value
  // within bytes(), so the text is copied out.
  const PdfPages::Object& o = p.objects()[num];
  for (const PdfPages::Entry& e : o.entries) {
    if (e.key == key) return std::string(p.bytes().substr(e.begin, e.end - e.begin));
  }
  return "";
}

// The object number at the front of a reference, or 0 when the key is absent. std::stoul stops at
// the first space, so "12 0 R" gives 12; a value that does not start with a number throws.
unsigned refOf(const PdfPages& p, unsigned num, std::string_view key) {
  const std::string v = valueOf(p, num, key);
  return v.empty() ? 0 : static_cast<unsigned>(std::stoul(v));
}

// Every object of type `type`, as text.
std::vector<std::string> ofType(const PdfPages& p, std::string_view type) {
  std::vector<std::string> out;
  for (const PdfPages::Object& o : p.objects()) {
    if (o.present && o.type == type) out.emplace_back(p.bytes().substr(o.begin, o.end - o.begin));
  }
  return out;
}

size_t count(const std::string& s, const std::string& what) {
  size_t n = 0;
  for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
  return n;
}

TEST(PdfJoin, PartsBecomeOneTaggedFileWithKeysIdsAndDestinationsKeptApart) {
  PdfFacts facts;
  facts.title = "כיתה";
  PdfFinished out;
  // The third part brings no texts, which clears actualText for the whole file but not tagged. The
  // last bookmark asks for page index 3 of three pages and is dropped, leaving the two checked
  // below.
  ASSERT_TRUE(joinPdfs({{part("alpha"), {"a1"}}, {part("bravo"), {"b1"}}, {part("charlie"), {}}}, facts,
                       {{"דנה \xE2\x80\x93 ד1", 0}, {"רון", 2}, {"out of range", 3}}, &out)
                  .ok());
  EXPECT_TRUE(out.tagged);
  EXPECT_FALSE(out.actualText);  // the third part reported no texts
  EXPECT_NE(out.problem.find("part 3: "), std::string::npos) << out.problem;
  auto j = opened(out.pdf);
  ASSERT_TRUE(j);
  ASSERT_EQ(j->pageCount(), 3u);
  ASSERT_NE(j->structRoot(), 0u);
  const unsigned cat = j->catalog();

  // Pages in part order, each with its own font and keys moved past the
  // parts before it.
  for (size_t i = 0; i < 3; ++i) {
    const unsigned pg = j->pageObject(i);
    // A part uses two keys, so the page keys become 0, 2 and 4, and the next free key after three
    // parts is 6.
    EXPECT_EQ(valueOf(*j, pg, "StructParents"), std::to_string(2 * i));
    EXPECT_EQ(valueOf(*j, pg, "MediaBox"), "[0 0 10 10]");  // inherited, now its own
  }
  EXPECT_EQ(ofType(*j, "Font").size(), 3u);
  const std::string root(j->bytes().substr(j->objects()[j->structRoot()].begin,
                                           j->objects()[j->structRoot()].end - j->objects()[j->structRoot()].begin));
  EXPECT_NE(root.find("/ParentTreeNextKey 6"), std::string::npos) << root;
  EXPECT_NE(root.find("/Heading /H1"), std::string::npos);
  EXPECT_EQ(count(root, "/Heading"), 1u);
  for (const char* id : {"(p1-node1)", "(p2-node1)", "(p3-node1)"}) EXPECT_NE(root.find(id), std::string::npos) << id;
  const std::string parents = std::string(j->bytes().substr(j->objects()[refOf(*j, j->structRoot(), "ParentTree")].begin, 200));
  for (const char* key : {"0 ", "1 ", "2 ", "3 ", "4 ", "5 "}) EXPECT_NE(parents.find(key), std::string::npos);

  // Ids and the headers that name them agree per part.
  std::vector<std::string> elements = ofType(*j, "StructElem");
  size_t ths = 0, tds = 0;
  for (const std::string& e : elements) {
    for (int n = 1; n <= 3; ++n) {
      const std::string id = "(p" + std::to_string(n) + "-node1)";
      // Each comparison adds 0 or 1. One header cell defines the id and one data cell names it in
      // each part, so both sums reach 3 only if the id gets the same prefix in both places.
      ths += e.find("/ID " + id) != std::string::npos;
      tds += e.find("/Headers [" + id + "]") != std::string::npos;
    }
  }
  EXPECT_EQ(ths, 3u);
  EXPECT_EQ(tds, 3u);
  // The annotations' keys moved too.
  size_t annots = 0;
  for (const std::string& a : ofType(*j, "Annot")) {
    // The link's key 1 moves by 2 for each part before its own: 1, 3 and 5.
    annots += a.find("/StructParent 1") != std::string::npos || a.find("/StructParent 3") != std::string::npos ||
              a.find("/StructParent 5") != std::string::npos;
  }
  EXPECT_EQ(annots, 3u);

  // One of each catalog-level thing, the destinations merged, two bookmarks.
  const std::string catalog(j->bytes().substr(j->objects()[cat].begin, j->objects()[cat].end - j->objects()[cat].begin));
  for (const char* d : {"/alpha", "/bravo", "/charlie"}) EXPECT_NE(catalog.find(d), std::string::npos) << d;
  EXPECT_NE(catalog.find("/Lang (he)"), std::string::npos);
  EXPECT_NE(catalog.find("/MarkInfo"), std::string::npos);
  EXPECT_EQ(catalog.find("/PageMode"), std::string::npos);
  EXPECT_EQ(ofType(*j, "Catalog").size(), 1u);
  EXPECT_EQ(ofType(*j, "StructTreeRoot").size(), 1u);
  EXPECT_EQ(ofType(*j, "Metadata").size(), 1u);
  const unsigned outlines = refOf(*j, cat, "Outlines");
  ASSERT_NE(outlines, 0u);
  EXPECT_EQ(valueOf(*j, outlines, "Count"), "2");
  // Bookmarks form a chain: the outline names First and Last, and Next leads from one to the
  // other. The second one goes to page index 2, so the middle page has none.
  const unsigned firstMark = refOf(*j, outlines, "First"), second = refOf(*j, firstMark, "Next");
  EXPECT_EQ(valueOf(*j, firstMark, "Title"), PdfPages::textString("דנה \xE2\x80\x93 ד1"));
  EXPECT_EQ(valueOf(*j, firstMark, "Dest"), "[" + std::to_string(j->pageObject(0)) + " 0 R /XYZ null null null]");
  EXPECT_EQ(valueOf(*j, second, "Dest"), "[" + std::to_string(j->pageObject(2)) + " 0 R /XYZ null null null]");
  EXPECT_EQ(refOf(*j, outlines, "Last"), second);
  EXPECT_TRUE(valueOf(*j, j->info(), "Title").starts_with("<FEFF"));
}

// A single part has nothing to clash with, so node1 keeps its name instead of becoming p1-node1.
// An empty bookmark list gives a catalog without /Outlines.
TEST(PdfJoin, OnePartKeepsItsIdsAndIsTheFinishedPrint) {
  PdfFacts facts;
  PdfFinished out;
  ASSERT_TRUE(joinPdfs({{part("alpha"), {"a1"}}}, facts, {}, &out).ok());
  EXPECT_TRUE(out.tagged);
  EXPECT_TRUE(out.actualText);
  EXPECT_TRUE(out.problem.empty()) << out.problem;
  auto j = opened(out.pdf);
  ASSERT_TRUE(j);
  EXPECT_EQ(j->pageCount(), 1u);
  EXPECT_EQ(valueOf(*j, j->catalog(), "Outlines"), "");
  size_t ids = 0;
  for (const std::string& e : ofType(*j, "StructElem")) ids += e.find("/ID (node1)") != std::string::npos;
  EXPECT_EQ(ids, 1u);
}

// Parts the join must refuse whole, or join without structure.
TEST(PdfJoin, HostilePartsFailTheJoinOrLeaveItUntagged) {
  const std::string good = part("alpha");
  std::string noTree = good;
  // The replacement is padded to the same 21 bytes, so the offsets in the table still hold. The
  // next edit keeps its 25 bytes likewise and leaves key 1 without a value.
  noTree.replace(noTree.find("/StructTreeRoot 5 0 R"), 21, "/Marker 5 0 R        ");
  std::string badParents = good;
  badParents.replace(badParents.find("/Nums [0 10 0 R 1 11 0 R]"), 25, "/Nums [0 10 0 R 1       ]");
  std::string xrefStream = good;
  // Only the table itself matches, because the word startxref is followed by an offset and not by
  // "0 ". The offset then leads to bytes that are not the keyword xref.
  xrefStream.replace(xrefStream.rfind("xref\n0 "), 4, "XREF");
  struct Case {
    const char* name;
    std::vector<std::string> parts;
    bool ok, tagged;
  };
  const Case cases[] = {
      {"no parts", {}, false, false},
      {"cut short", {good, good.substr(0, good.size() / 2)}, false, false},
      {"not a PDF", {good, "hello"}, false, false},
      {"a cross-reference stream", {good, xrefStream}, false, false},
      {"a part without a structure tree", {good, noTree}, true, false},
      {"a damaged parent tree", {badParents, good}, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<PdfPart> parts;
    for (const std::string& p : c.parts) parts.push_back({p, {}});
    PdfFinished out;
    const Status s = joinPdfs(parts, PdfFacts{}, {{"x", 0}}, &out);
    ASSERT_EQ(s.ok(), c.ok) << s.message();
    if (!c.ok) {
      // A refused join leaves no partial file and says why in its status. A join that loses only
      // its structure succeeds and gives the reason in problem.
      EXPECT_TRUE(out.pdf.empty());
      EXPECT_FALSE(s.message().empty());
      continue;
    }
    EXPECT_EQ(out.tagged, c.tagged);
    EXPECT_FALSE(out.problem.empty());
    auto j = opened(out.pdf);
    ASSERT_TRUE(j);
    EXPECT_EQ(j->pageCount(), c.parts.size());
    // One bad part costs the whole file its tags. The page keys must go together with the root, or
    // they would point into a parent tree that is no longer there.
    EXPECT_EQ(j->structRoot(), 0u);
    EXPECT_EQ(valueOf(*j, j->catalog(), "MarkInfo"), "");
    for (size_t i = 0; i < j->pageCount(); ++i) EXPECT_EQ(valueOf(*j, j->pageObject(i), "StructParents"), "");
  }
}

}  // namespace
}  // namespace mirvalet

namespace mirvalet {
namespace {

// With 300 students the cores decide: up to 3 give one run, 4 give two, 8 give three and 15 give
// four. With 15 cores the students decide: 59 stay in one run, while 60 and 89 make two.
// Certificates stay in one run even with 300 students and 15 cores, and an empty class gives one
// run, not zero.
TEST(PrintParts, OneRunUnlessTheClassAndTheMachineAreBigEnough) {
  struct Case {
    size_t students;
    bool certificates;
    unsigned cores;
    size_t parts;
  } const cases[] = {
      {300, false, 1, 1}, {300, false, 2, 1}, {300, false, 3, 1}, {300, false, 4, 2}, {300, false, 8, 3},
      {300, false, 15, 4}, {59, false, 15, 1}, {60, false, 15, 2}, {89, false, 15, 2}, {300, true, 4, 1},
      {300, true, 15, 1},  {0, false, 15, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(printParts(c.students, c.certificates, c.cores), c.parts)
        << c.students << " students, " << c.cores << " cores, certificates " << c.certificates;
  }
}

}  // namespace
}  // namespace mirvalet
