// Linked only into mirvalet_shorttime, the copy of the program with short
// waits (base/timings.h): started with MV_TIMINGS_REPORT naming a file, it
// writes its timings there as JSON, in milliseconds ({"silence": ...,
// "checkEvery": ..., "header": ..., "handOver": ..., "fetch": ...}), and
// ends at once, before anything else starts. So the suites wait for the values this build carries, not for a
// copy of them. The shipped program reads no such variable.
#include <cstdio>
#include <cstdlib>

#include "base/timings.h"

namespace {

[[maybe_unused]] const bool kReported = [] {
  const char* to = std::getenv("MV_TIMINGS_REPORT");
  if (to == nullptr) return false;
  const mirvalet::Timings& t = mirvalet::kTimings;
  std::FILE* f = std::fopen(to, "wb");
  bool written = f != nullptr &&
                 std::fprintf(f, "{\"silence\":%lld,\"checkEvery\":%lld,\"header\":%lld,\"handOver\":%lld,\"fetch\":%lld}\n",
                              static_cast<long long>(t.silence.count()),
                              static_cast<long long>(t.checkEvery.count()),
                              static_cast<long long>(t.header.count()),
                              static_cast<long long>(t.handOver.count()),
                              static_cast<long long>(t.fetch.count())) > 0;
  if (f != nullptr && std::fclose(f) != 0) written = false;
  std::_Exit(written ? 0 : 1);
}();

}  // namespace
