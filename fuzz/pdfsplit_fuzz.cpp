// PdfPages on any bytes: open either fails with a message and no reader, or
// gives a reader whose every page is a PDF that the reader opens again as
// exactly one page, with or without its share of the structure, and whose
// finished whole it opens again with as many pages. The same bytes as a
// page's content stream are either refused or marked once for all: marking
// the marked stream finds nothing more to mark.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/pdfmarks.h"
#include "app/pdfsplit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using mirvalet::PdfPages;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  std::string marked, remarked;
  if (mirvalet::markArtifacts(bytes, &marked) == mirvalet::Marked::kMarked &&
      mirvalet::markArtifacts(marked, &remarked) != mirvalet::Marked::kUnchanged) {
    std::abort();
  }
  std::unique_ptr<PdfPages> pages;
  mirvalet::Status s = PdfPages::open(bytes, &pages);
  if (!s.ok()) {
    if (pages || s.message().empty()) std::abort();
    return 0;
  }
  mirvalet::PdfFacts facts;
  facts.title = "t\xD7\x90";
  facts.texts = {"a", "\xD7\x91", "\xFF"};
  for (size_t i = 0; i < pages->pageCount() && i < 8; ++i) {
    std::string one;
    if (!pages->page(i, &one).ok()) std::abort();
    std::unique_ptr<PdfPages> again;
    if (!PdfPages::open(one, &again).ok() || again->pageCount() != 1) std::abort();
    mirvalet::PdfFinished tagged;
    if (!pages->page(i, facts, &tagged).ok()) std::abort();
    if (!PdfPages::open(tagged.pdf, &again).ok() || again->pageCount() != 1) std::abort();
  }
  const mirvalet::PdfFinished whole = pages->whole(facts);
  std::unique_ptr<PdfPages> again;
  if (!PdfPages::open(whole.pdf, &again).ok() || again->pageCount() != pages->pageCount()) std::abort();
  return 0;
}
