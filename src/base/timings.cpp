/*
 * Gives the program's waits their values, each a count of milliseconds divided by one compile-time
 * divisor that is 1 unless the build sets another.
 */
#include "base/timings.h"

#ifndef MIRVALET_TIME_DIVISOR
#define MIRVALET_TIME_DIVISOR 1
#endif

namespace mirvalet {

namespace {
using std::chrono::milliseconds;
constexpr int kDivisor = MIRVALET_TIME_DIVISOR;
static_assert(kDivisor >= 1, "a test build only shortens the waits");
}  // namespace

// Integer division drops the remainder: a divisor of 7 makes 45000 ms into 6428 ms.
constinit const Timings kTimings{
    .silence = milliseconds(45000) / kDivisor,
    .checkEvery = milliseconds(5000) / kDivisor,
    .header = milliseconds(10000) / kDivisor,
    .handOver = milliseconds(10000) / kDivisor,
    .fetch = milliseconds(8000) / kDivisor,
};

}  // namespace mirvalet
