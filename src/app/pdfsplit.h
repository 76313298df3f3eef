// Cutting a PDF that the headless browser printed into one PDF per page,
// and finishing a print: its title, language, XMP metadata and the logical
// text of its tagged elements.
//
// The browser's PDF writer (Skia) writes a classic cross-reference table, one
// revision, no object streams and no encryption; a page's resources (fonts,
// pictures, graphics states) are objects shared by every page that uses
// them. PdfPages reads exactly that shape: each page becomes a file of its
// own that holds the page, its content and everything it refers to,
// renumbered, so each file shows its page as the whole print did, with the
// same embedded font subsets. A page keeps its share of the tagged
// structure: the structure elements whose marked content or annotations are
// on it, their ancestors up to a new structure root, and the parent-tree
// entries of the page and its annotations (same keys), so a reader of the
// one-page file finds the same headings, paragraphs, figures and tables.
// Outlines and named destinations are not carried over; a reference from a
// kept object to another page, or to a structure element of another page,
// is left out of a structure element's kids and becomes null elsewhere.
//
// Finishing (whole() and page()) writes the file anew, one revision with a
// classic table, rather than as an incremental update: the reader opens
// only single-revision files, so a finished print can still be cut into
// pages, and no superseded catalog or information dictionary lingers.
// Every finished file has:
// - Info /Title and XMP dc:title: PdfFacts::title, else the print's own
//   Info title; /DisplayDocTitle true and /PrintScaling /None in
//   /ViewerPreferences;
// - /Lang on the catalog, dc:language in the XMP;
// - a /Metadata XMP stream on the catalog (dc:title, dc:language,
//   dc:format, pdf:Producer, xmp:CreatorTool, xmp:CreateDate from the
//   print's Info /CreationDate), replacing any /Metadata the print had;
// - on each heading (H, H1..H6), paragraph (P) and figure (Figure)
//   structure element, in the structure tree's depth-first order,
//   /ActualText (UTF-16BE with a byte-order mark) from PdfFacts::texts in
//   the same order. The browser stores right-to-left text in drawing order
//   inside the marked content, so a reader of the structure would get each
//   Hebrew line reversed; ActualText gives it in logical order. The texts
//   are the print page's own (see the kit page), one per such element in
//   document order; when their number is not the number of such elements,
//   no element gets one (a wrong pairing is worse than none).
// - on each page, every drawing operator that lies outside the page's
//   marked content wrapped in /Artifact BMC ... EMC (markArtifacts,
//   pdfmarks.h): what the browser leaves out of the structure tree (the
//   frame, ornaments, backgrounds, hidden and presentational content) is
//   then an artifact, not untagged content. The page's content stream is
//   written anew, Flate-coded, with its /Length and /Filter; a stream that
//   is not plain or Flate-coded alone, that decodes to more than 64 MB or
//   that markArtifacts cannot read is kept byte for byte, as is one with
//   nothing to mark, so the file stays whole either way.
// A print whose structure cannot be used (no structure tree, a damaged
// parent tree, a structure tree that is not a tree) is still finished
// whole, without the parts of the structure that failed: `problem` then
// says what was left out, for logs and tests.
//
// Anything else (a cross-reference stream, an encrypted file, bytes cut short
// or garbage) is refused with an error value, never a crash: the reader
// bounds every index, nesting depth and length by the bytes it was given.
//
// Thread safety: a PdfPages is immutable after open; page() may be called
// from several threads at once.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"

namespace mirvalet {

// What finishing a print writes into it.
struct PdfFacts {
  std::string title;               // UTF-8; empty keeps the print's own Info title
  std::string lang = "he";         // BCP 47
  std::string creator;             // Info /Creator and xmp:CreatorTool; empty keeps the print's
  std::vector<std::string> texts;  // UTF-8, one per heading, paragraph and figure, in document order
};

// A finished file.
struct PdfFinished {
  std::string pdf;
  bool tagged = false;      // it carries a structure tree
  bool actualText = false;  // its elements got PdfFacts::texts
  std::string problem;      // English, empty when nothing was left out
};

class PdfPages {
 public:
  // Reads `bytes`, a whole PDF. On failure `*out` is left empty and the
  // message says what was wrong, in English, for logs and tests (the caller
  // shows the user its own text).
  static Status open(std::string bytes, std::unique_ptr<PdfPages>* out);

  // The number of pages, in the order a viewer shows them.
  size_t pageCount() const { return pages_.size(); }

  // Page `index` (0-based, < pageCount()) as a whole PDF of one page: a
  // fresh catalog and page tree, the page with its inherited attributes
  // (resources, media box, crop box, rotation) made its own, every object
  // it reaches, and the document information of the original. Fails only
  // for an index out of range.
  Status page(size_t index, std::string* out) const;

  // Page `index` as page() gives it, with its share of the structure tree
  // and finished with `facts` (see the top of this file). Fails only for
  // an index out of range.
  Status page(size_t index, const PdfFacts& facts, PdfFinished* out) const;

  // The whole print, every object kept under its number, finished with
  // `facts`. Never fails on a file open() accepted.
  PdfFinished whole(const PdfFacts& facts) const;

  // Read access for code that writes a print anew from its objects (the
  // join, pdfjoin.h). Numbers index objects(); offsets are into bytes().
  std::string_view bytes() const { return bytes_; }
  unsigned pageObject(size_t index) const { return pages_[index]; }
  // The page-tree nodes above page `index`, nearest first.
  const std::vector<unsigned>& pageAncestors(size_t index) const { return ancestors_[index]; }
  bool isTreeNode(unsigned num) const { return num < isTreeNode_.size() && isTreeNode_[num]; }
  bool isElement(unsigned num) const { return num < isElement_.size() && isElement_[num]; }
  unsigned catalog() const { return catalog_; }
  unsigned info() const { return info_; }  // 0 when there is none
  // The structure tree's root, 0 when the print has none that reads as a tree.
  unsigned structRoot() const { return structRoot_; }

  // A value's text, from `begin` to `end` of bytes().
  struct Span {
    size_t begin, end;
  };
  // The items of the array or dictionary whose opening bracket is at `at`
  // in `s` (a dictionary's as key, value, key, value ...); false when there
  // is none there or it does not read.
  static bool items(std::string_view s, size_t at, std::vector<Span>* out);
  // True, with the value, when the text from `begin` to `end` is one
  // non-negative integer.
  static bool integer(std::string_view s, size_t begin, size_t end, unsigned long long* value);
  // `utf8` as a PDF text string (UTF-16BE with a byte-order mark, in hex),
  // as finishing writes titles.
  static std::string textString(std::string_view utf8);

  struct Ref {
    size_t begin, end;  // the "n g R" text in the file
    unsigned num;
  };
  struct Entry {
    std::string_view key;      // the top-level dictionary key
    size_t keyBegin = 0;        // the key's slash
    size_t begin = 0, end = 0;  // its value's text
  };
  struct Object {
    bool present = false;
    size_t begin = 0, end = 0;          // the value's text, before any stream
    size_t dataBegin = 0, dataEnd = 0;  // the stream's bytes
    bool stream = false;
    std::vector<Ref> refs;        // in text order
    std::vector<Entry> entries;   // when the value is a dictionary
    std::string_view type;        // the /Type name, without the slash
  };
  // Every object, by number (an absent number is not present).
  const std::vector<Object>& objects() const { return objects_; }

 private:
  PdfPages() = default;
  Status read();
  Status readObject(unsigned num, size_t offset);
  Status walk(unsigned node, int depth, std::vector<unsigned>* chain);
  void readStructure();
  bool pageElements(unsigned pageNum, std::vector<bool>* keep, std::vector<unsigned long long>* keys,
                    std::string* problem) const;
  Status cut(size_t index, const PdfFacts* facts, PdfFinished* out) const;
  struct Writer;


  std::string bytes_;
  std::vector<Object> objects_;  // by object number
  std::vector<unsigned> pages_;  // page object numbers, in order
  std::vector<std::vector<unsigned>> ancestors_;  // page-tree nodes above each page, nearest first
  std::vector<bool> isTreeNode_, isPage_;
  unsigned info_ = 0;
  unsigned catalog_ = 0;
  // The structure tree, when it reads as a tree: its root, every element
  // under it (by object number), the elements in depth-first order, and
  // the parent of each; structProblem_ says why it does not.
  unsigned structRoot_ = 0;
  std::vector<bool> isElement_;
  std::vector<unsigned> elementOrder_;
  std::vector<unsigned> parent_;  // 0 for the root's children
  std::string structProblem_;
};

}  // namespace mirvalet
