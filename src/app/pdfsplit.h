// Cutting a PDF that the headless browser printed into one PDF per page.
//
// The browser's PDF writer (Skia) writes a classic cross-reference table, one
// revision, no object streams and no encryption; a page's resources (fonts,
// pictures, graphics states) are objects shared by every page that uses
// them. PdfPages reads exactly that shape: each page becomes a file of its
// own that holds the page, its content and everything it refers to,
// renumbered, so each file shows its page as the whole print did, with the
// same embedded font subsets. The tagged-structure tree, outlines and named
// destinations are not carried over (they describe the whole print); a
// reference from a kept object to another page becomes null.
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

  struct Ref {
    size_t begin, end;  // the "n g R" text in the file
    unsigned num;
  };
  struct Entry {
    std::string_view key;      // the top-level dictionary key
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

 private:
  PdfPages() = default;
  Status read();
  Status readObject(unsigned num, size_t offset);
  Status walk(unsigned node, int depth, std::vector<unsigned>* chain);

  std::string bytes_;
  std::vector<Object> objects_;  // by object number
  std::vector<unsigned> pages_;  // page object numbers, in order
  std::vector<std::vector<unsigned>> ancestors_;  // page-tree nodes above each page, nearest first
  std::vector<bool> isTreeNode_, isPage_;
  unsigned info_ = 0;
};

}  // namespace mirvalet
