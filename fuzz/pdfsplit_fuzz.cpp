// PdfPages on any bytes: open either fails with a message and no reader, or
// gives a reader whose every page is a PDF that the reader opens again as
// exactly one page.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/pdfsplit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using mirvalet::PdfPages;
  std::unique_ptr<PdfPages> pages;
  mirvalet::Status s = PdfPages::open(std::string(reinterpret_cast<const char*>(data), size), &pages);
  if (!s.ok()) {
    if (pages || s.message().empty()) std::abort();
    return 0;
  }
  for (size_t i = 0; i < pages->pageCount() && i < 8; ++i) {
    std::string one;
    if (!pages->page(i, &one).ok()) std::abort();
    std::unique_ptr<PdfPages> again;
    if (!PdfPages::open(one, &again).ok() || again->pageCount() != 1) std::abort();
  }
  return 0;
}
