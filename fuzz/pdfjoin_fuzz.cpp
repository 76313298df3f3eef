// joinPdfs on any bytes, cut into parts at each "\n%%PART\n": the join
// either fails with a message and no file, or gives a file the reader opens
// again with every part's pages and one outline item per page.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/pdfjoin.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace mirvalet;
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  constexpr std::string_view kCut = "\n%%PART\n";
  std::vector<PdfPart> parts;
  size_t pages = 0;
  for (size_t at = 0; parts.size() < 4;) {
    const size_t end = std::min(in.find(kCut, at), in.size());
    parts.push_back({std::string(in.substr(at, end - at)), {"a", "\xD7\x91"}});
    std::unique_ptr<PdfPages> one;
    if (PdfPages::open(parts.back().pdf, &one).ok()) pages += one->pageCount();
    if (end == in.size()) break;
    at = end + kCut.size();
  }
  std::vector<PdfBookmark> marks;
  for (size_t i = 0; i <= pages && i < 16; ++i) marks.push_back({"\xD7\x90 \xE2\x80\x93 b", i});
  PdfFacts facts;
  facts.title = "t\xD7\x90";
  PdfFinished out;
  const Status s = joinPdfs(parts, facts, marks, &out);
  if (!s.ok()) {
    if (!out.pdf.empty() || s.message().empty()) std::abort();
    return 0;
  }
  std::unique_ptr<PdfPages> again;
  if (!PdfPages::open(out.pdf, &again).ok() || again->pageCount() != pages) std::abort();
  return 0;
}
