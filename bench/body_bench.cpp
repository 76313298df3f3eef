// Body decoding speed on stores of 10 MiB and 40 MiB (the body limit), one
// heavy with pictures (base64 data addresses) and one heavy with Hebrew text,
// against nlohmann::json validating and parsing the same bytes.
//
//   body_bench --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

#include "base/body.h"

namespace {

constexpr size_t kMiB = 1024 * 1024;

// Deterministic pseudo-random numbers, so every run measures the same bytes.
struct Random {
  // Must not be zero: the shifts and XORs would then return zero for ever.
  uint64_t state = 0x9E3779B97F4A7C15ULL;
  uint64_t next() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  }
  size_t below(size_t n) { return static_cast<size_t>(next() % n); }
};

// One draw gives four letters from its low 24 bits, standing for three bytes, so `bytes` is
// rounded down: 2048 gives 682 groups, 2728 letters, then the two equals signs.
void appendBase64(std::string& out, size_t bytes, Random& rnd) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (size_t i = 0; i < bytes / 3; ++i) {
    const uint64_t v = rnd.next();
    for (int k = 0; k < 4; ++k) out += kAlphabet[(v >> (6 * k)) & 63];
  }
  out += "==";
}

// The words go into JSON strings unescaped, so none may hold an ASCII quote or a backslash; the
// mark inside one of them is the Hebrew gershayim.
const char* const kHebrewWords[] = {
    "תלמיד", "מצטיין", "בכיתה", "השתתף", "בפעילות", "והפגין", "אחריות", "רבה", "לאורך",
    "השנה", "כולה", "בהצלחה", "רבה!", "מורה", "מחנכת", "שלום", "תודה", "ולימודים",
    "מתמטיקה", "לשון", "תנ״ך", "היסטוריה", "ספרות", "אנגלית", "מדעים", "חינוך", "גופני",
    "יפה", "מאוד", "טוב", "הישגים", "ראויים", "לשבח", "ממשיך", "להתקדם", "בהתמדה,"};

void appendHebrew(std::string& out, size_t words, Random& rnd) {
  for (size_t i = 0; i < words; ++i) {
    if (i > 0) out += ' ';
    out += kHebrewWords[rnd.below(std::size(kHebrewWords))];
    // Writes a backslash and an n, the JSON escape, since a bare line break inside a string is
    // invalid JSON. About one word in 40 gets it, so the decoders meet escapes too.
    if (rnd.below(40) == 0) out += "\\n";
  }
}

// A store of at least `size` bytes: documents with students and signatures,
// either with large pictures or with long Hebrew evaluations.
std::string makeStore(size_t size, bool pictures) {
  Random rnd;
  std::string s = "{\"docs\":[";
  // The size is tested only between documents, so a store overshoots by up to one document. With
  // pictures that is about 960 KiB of base64: 800 for the logo and 160 for the signature.
  for (int doc = 0; s.size() < size; ++doc) {
    if (doc > 0) s += ',';
    s += "{\"id\":\"d" + std::to_string(doc) + "\",\"kind\":\"cert\",\"title\":\"";
    appendHebrew(s, 4, rnd);
    s += "\",\"theme\":\"blue\",\"fontSize\":18,\"students\":[";
    const int students = pictures ? 30 : 300;
    for (int st = 0; st < students; ++st) {
      if (st > 0) s += ',';
      s += "{\"name\":\"";
      appendHebrew(s, 2, rnd);
      s += "\",\"cls\":\"ה׳2\",\"text\":\"";
      appendHebrew(s, pictures ? 12 : 120, rnd);
      s += "\",\"grade\":" + std::to_string(rnd.below(101)) + ",\"on\":true}";
    }
    s += "],\"sigs\":[{\"name\":\"";
    appendHebrew(s, 2, rnd);
    s += "\",\"role\":\"מנהלת\",\"img\":\"data:image/png;base64,";
    appendBase64(s, pictures ? 120 * 1024 : 2 * 1024, rnd);
    s += "\"}],\"logo\":\"data:image/jpeg;base64,";
    appendBase64(s, pictures ? 600 * 1024 : 4 * 1024, rnd);
    s += "\"}";
  }
  s += "],\"cur\":\"d0\"}";
  return s;
}

const std::string& store(size_t mib, bool pictures) {
  // The first call builds all four stores and keeps them until exit. It happens while the
  // arguments of run() are evaluated, before the timed loop starts.
  static const std::string stores[2][2] = {
      {makeStore(10 * kMiB, false), makeStore(40 * kMiB, false)},
      {makeStore(10 * kMiB, true), makeStore(40 * kMiB, true)}};
  // Any `mib` other than 40 gets the 10 MiB store.
  return stores[pictures][mib == 40];
}

template <typename Fn>
void run(benchmark::State& state, const std::string& body, Fn fn) {
  for (auto _ : state) {
    const bool ok = fn(body);
    if (!ok) {
      // SkipWithError does not leave the loop by itself, hence the break.
      state.SkipWithError("the store did not decode");
      break;
    }
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}

// The end offset must equal the size, which holds because makeStore puts nothing after the closing
// brace.
bool scanWhole(const std::string& body) {
  return mirvalet::scanValue(body) == body.size();
}

bool readRawWhole(const std::string& body) {
  const auto raw = mirvalet::readRaw({body, false, {}});
  benchmark::DoNotOptimize(raw);
  return raw.has_value() && raw->size() == body.size();
}

// The real endpoint's path: the store held raw as one member of the request.
bool decodeRawMember(const std::string& body) {
  std::optional<std::string_view> docs;
  const bool ok = mirvalet::BodyFields().raw("docs", &docs).decode({body, false, {}});
  benchmark::DoNotOptimize(docs);
  // Decoding can succeed without the member, so `docs` is tested as well.
  return ok && docs.has_value();
}

bool nlohmannAccept(const std::string& body) { return nlohmann::json::accept(body); }

bool nlohmannParse(const std::string& body) {
  // With exceptions off, a failed parse returns a discarded value. Freeing the finished tree on
  // return is part of the measured time.
  const auto doc = nlohmann::json::parse(body, nullptr, false);
  return !doc.is_discarded();
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  struct Case {
    const char* name;
    bool (*fn)(const std::string&);
  };
  const Case cases[] = {{"scanValue", scanWhole},
                        {"readRaw", readRawWhole},
                        {"decodeRawMember", decodeRawMember},
                        {"nlohmannAccept", nlohmannAccept},
                        {"nlohmannParse", nlohmannParse}};
  // Two kinds, two sizes and five decoders register 20 benchmarks, with names such as
  // "scanValue/pictures/10MiB".
  for (const bool pictures : {true, false}) {
    for (const size_t mib : {size_t{10}, size_t{40}}) {
      for (const Case& c : cases) {
        const std::string name = std::string(c.name) + (pictures ? "/pictures/" : "/hebrew/") +
                                 std::to_string(mib) + "MiB";
        // Capturing by value copies the Case and the loop variables, which are gone by the time
        // the benchmarks run.
        benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& state) {
          run(state, store(mib, pictures), c.fn);
        })->Unit(benchmark::kMillisecond);
      }
    }
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
