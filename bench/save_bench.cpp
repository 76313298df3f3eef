// The cost of /api/data against a bare durable write of the same bytes.
//
// For stores of 1, 10 and 40 MiB, of two kinds (storeOf): BM_ApiData runs the whole endpoint (body
// scan, the save sequence under the data lock with its backup test) and
// BM_WriteFileSafe writes the same bytes with writeFileSafe alone, in the same
// temporary settings folder. The day's backup is made before timing, as after
// the first save of a day. At the end the ratio endpoint / bare write is
// printed for each size; the target is at most 1.3.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "base/api.h"
#include "base/saved.h"
#include "app/state_endpoints.h"
#include "base/storage.h"

namespace {

using namespace mirvalet;

// A store-like JSON text of at least `bytes` bytes. Stores grow large by
// their pictures: in the "mixed" kind each document carries a 64 KiB picture
// (a base64 data address) beside 40 students with Hebrew names and grades,
// about a tenth of the bytes being structure and text. The "text" kind has
// students only, the slowest content to scan, as a worst case.
enum Kind { kMixed = 0, kText = 1 };

void appendStudents(std::string* s, int count) {
  for (int i = 0; i < count; ++i) {
    if (i > 0) *s += ',';
    *s += "{\"id\":\"p" + std::to_string(i) +
          "\",\"name\":\"\u05D9\u05E9\u05E8\u05D0\u05DC \u05D9\u05E9\u05E8\u05D0\u05DC\u05D9\","
          "\"cls\":\"\u05D5'2\",\"note\":\"\u05EA\u05DC\u05DE\u05D9\u05D3 \u05DE\u05E6\u05D8\u05D9\u05D9\u05DF\","
          "\"grade\":95,\"on\":true}";
  }
}

const std::string& storeOf(size_t bytes, Kind kind) {
  static std::map<std::pair<size_t, Kind>, std::string> made;
  std::string& s = made[{bytes, kind}];
  if (!s.empty()) return s;
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  uint64_t r = 0x9E3779B97F4A7C15ULL;
  s = "{\"cur\":\"d0\",\"docs\":[";
  for (int d = 0; s.size() < bytes; ++d) {
    if (d > 0) s += ',';
    s += "{\"id\":\"d" + std::to_string(d) + "\",";
    if (kind == kMixed) {
      s += "\"logo\":\"data:image/png;base64,";
      for (int i = 0; i < 65536; ++i) {
        r ^= r << 13, r ^= r >> 7, r ^= r << 17;
        s += kAlphabet[r & 63];
      }
      s += "\",";
    }
    s += "\"people\":[";
    appendStudents(&s, kind == kMixed ? 40 : 4000);
    s += "]}";
  }
  s += "]}";
  return s;
}

size_t mib(const benchmark::State& state) { return static_cast<size_t>(state.range(0)) << 20; }
Kind kindOf(const benchmark::State& state) { return static_cast<Kind>(state.range(1)); }

void BM_ApiData(benchmark::State& state) {
  const std::string& body = storeOf(mib(state), kindOf(state));
  ApiRequest req{body, false, {}};
  if (!apiData(req).error.empty()) state.SkipWithError("save failed");  // makes today's backup
  for (auto _ : state) {
    Answer a = apiData(req);
    if (!a.error.empty()) state.SkipWithError("save failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}

void BM_WriteFileSafe(benchmark::State& state) {
  const std::string& body = storeOf(mib(state), kindOf(state));
  std::string path = joinPath(configDir(), "bare.json");
  for (auto _ : state) {
    if (!writeFileSafe(path, body).ok()) state.SkipWithError("write failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}

// Arguments: MiB, kind.
void sizes(benchmark::internal::Benchmark* b) {
  for (int kind : {kMixed, kText}) {
    for (int size : {1, 10, 40}) b->Args({size, kind});
  }
  b->ArgNames({"MiB", "text"})->Unit(benchmark::kMillisecond)->UseRealTime();
}
BENCHMARK(BM_ApiData)->Apply(sizes);
BENCHMARK(BM_WriteFileSafe)->Apply(sizes);

// Prints the usual table, then the ratio of the endpoint to the bare write.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.error_occurred || r.run_type != Run::RT_Iteration) continue;
      times_[r.benchmark_name()] = r.GetAdjustedRealTime();
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const char* kind : {"0", "1"}) {
      for (const char* size : {"1", "10", "40"}) {
        std::string suffix = std::string("/MiB:") + size + "/text:" + kind + "/real_time";
        auto a = times_.find("BM_ApiData" + suffix);
        auto w = times_.find("BM_WriteFileSafe" + suffix);
        if (a == times_.end() || w == times_.end() || w->second <= 0) continue;
        std::printf("%-5s %2s MiB: /api/data %7.2f ms, writeFileSafe %7.2f ms, ratio %.3f\n",
                    kind[0] == '0' ? "mixed" : "text", size, a->second, w->second,
                    a->second / w->second);
      }
    }
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  // A temporary settings folder, on the file system of MIRVALET_BENCH_DIR when
  // given (to measure a particular disk), else the temporary folder.
  const char* base = std::getenv("MIRVALET_BENCH_DIR");
  std::string tmpl = std::string(base != nullptr ? base : "/tmp") + "/mv-bench-XXXXXX";
  if (mkdtemp(tmpl.data()) == nullptr) return 1;
  setenv("XDG_CONFIG_HOME", tmpl.c_str(), 1);

  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::filesystem::remove_all(tmpl);
  return 0;
}
