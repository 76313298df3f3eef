// The seal of a window's body (app/proof.h, platform/seal.h) on a 5 MB
// store: the program opening it, as the gate does before /api/data sees it
// (key made from the secret, IV read, AES-256-GCM checked and opened), and
// sealing the same bytes. bench/seal_bench.mjs measures the page's side.
//
//   seal_bench --benchmark_repetitions=3
#include <benchmark/benchmark.h>

#include <string>

#include "app/proof.h"
#include "platform/seal.h"

namespace {

constexpr size_t kStore = 5 * 1000 * 1000;
const std::string kSecret(64, 'a');
const std::string kChallenge = "0123456789abcdef0123456789abcdef";
const std::string kIvHex = "00112233445566778899aabb";

std::string store() {
  std::string s = R"({"docs":[)";
  while (s.size() < kStore) s += R"({"name":"תעודת הצטיינות","students":[{"n":"דנה כהן","c":"ג׳1"}]},)";
  s.resize(kStore);
  return s;
}

std::string ivBytes() {
  std::string out;
  for (size_t i = 0; i < kIvHex.size(); i += 2) out += static_cast<char>(std::stoi(kIvHex.substr(i, 2), nullptr, 16));
  return out;
}

void OpenStore(benchmark::State& state) {
  const std::string sealed = mirvalet::platform::sealText(
      mirvalet::sealKeyOf(kSecret), ivBytes(), mirvalet::sealData("POST", "/api/data", kChallenge), store());
  for (auto _ : state) {
    auto plain = mirvalet::openBody(kSecret, kIvHex, "POST", "/api/data", kChallenge, sealed);
    if (!plain) state.SkipWithError("the seal did not open");
    benchmark::DoNotOptimize(plain);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kStore));
}
BENCHMARK(OpenStore)->Unit(benchmark::kMillisecond);

void SealStore(benchmark::State& state) {
  const std::string text = store(), key = mirvalet::sealKeyOf(kSecret), iv = ivBytes();
  const std::string aad = mirvalet::sealData("POST", "/api/data", kChallenge);
  for (auto _ : state) benchmark::DoNotOptimize(mirvalet::platform::sealText(key, iv, aad, text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kStore));
}
BENCHMARK(SealStore)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
