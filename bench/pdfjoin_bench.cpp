// The join's own time: joinPdfs over a class PDF the program printed
// (MV_PDF, e.g. a 300-page report from bench/pdfjoin_bench.mjs with
// MV_KEEP set), as one part and as the same file twice.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/pdfjoin.h"

namespace {

std::string input() {
  const char* path = std::getenv("MV_PDF");
  if (!path) return "";
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void Join(benchmark::State& state) {
  const std::string pdf = input();
  if (pdf.empty()) {
    state.SkipWithError("set MV_PDF to a class PDF");
    return;
  }
  std::vector<mirvalet::PdfPart> parts(static_cast<size_t>(state.range(0)), mirvalet::PdfPart{pdf, {}});
  for (auto _ : state) {
    mirvalet::PdfFinished out;
    benchmark::DoNotOptimize(mirvalet::joinPdfs(parts, mirvalet::PdfFacts{}, {}, &out).ok());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(pdf.size()) * state.range(0));
}
BENCHMARK(Join)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
