// makeDocx on one document description, read from a file: the median and the
// fastest of N runs, the package's size and the median time of readDoc on
// the file, printed as one JSON line. Run by
// bench/docx_bench.mjs, which compares it with the npm package `docx` making
// the same content.
//
//   docx_bench DESCRIPTION.json [runs] [out.docx]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "docx/doc.h"
#include "docx/docx.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: docx_bench DESCRIPTION.json [runs] [out.docx]\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::string json((std::istreambuf_iterator<char>(in)), {});
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 30;
  auto since = [](std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
  };
  std::vector<double> reads;
  mirvalet::Doc doc;
  for (int i = 0; i < runs; ++i) {
    doc = mirvalet::Doc();
    const auto t = std::chrono::steady_clock::now();
    if (!mirvalet::readDoc(json, &doc)) {
      std::fprintf(stderr, "the description does not read\n");
      return 1;
    }
    reads.push_back(since(t));
  }
  std::vector<double> ms;
  std::string bytes, error;
  for (int i = 0; i < runs; ++i) {
    const auto t = std::chrono::steady_clock::now();
    if (!mirvalet::makeDocx(doc, &bytes, &error)) {
      std::fprintf(stderr, "makeDocx: %s\n", error.c_str());
      return 1;
    }
    ms.push_back(since(t));
  }
  if (argc > 3) std::ofstream(argv[3], std::ios::binary) << bytes;
  std::sort(ms.begin(), ms.end());
  std::sort(reads.begin(), reads.end());
  std::printf("{\"median\":%.3f,\"min\":%.3f,\"bytes\":%zu,\"read\":%.3f}\n", ms[ms.size() / 2], ms[0],
              bytes.size(), reads[reads.size() / 2]);
  return 0;
}
