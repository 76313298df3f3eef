// The program's waits that tests would otherwise sleep through.
//
// Defined in timings.cpp, which is compiled once per executable (as
// identity.cpp is): the program carries the values below, and only a test
// build (tests/CMakeLists.txt, mirvalet_shorttime) compiles the unit with
// MIRVALET_TIME_DIVISOR, which divides every one of them alike, so their
// ratios, and what they tell apart, stay as in the program. Constant for the
// life of the program and constant-initialised, so readable from any thread
// and from any static initialiser.
#pragma once

#include <chrono>

namespace mirvalet {

struct Timings {
  // Without an admitted request for longer than this, the program ends
  // (unless a long operation keeps it busy). 45 s in the program.
  std::chrono::milliseconds silence;
  // How often the lifetime watcher checks that silence, so the program ends
  // at most this long after it has passed. 5 s in the program.
  std::chrono::milliseconds checkEvery;
  // The time a connection has for a request's headers, whole (the first from
  // the accept): a client that is slower is cut off. 10 s in the program.
  std::chrono::milliseconds header;
  // How long a starting copy looks for the copy that holds the lock, every
  // request to it included, before it says that copy does not answer. 10 s
  // in the program.
  std::chrono::milliseconds handOver;
  // The whole exchange of one download of the feed. 8 s in the program.
  std::chrono::milliseconds fetch;
};

extern const Timings kTimings;

}  // namespace mirvalet
