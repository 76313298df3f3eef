/*
 * Decides when the process may end by combining the time since the last heartbeat with a count of
 * running operations. Requests move the time, BusyMark moves the count, and the watcher loop polls
 * both through expired().
 */
#include "app/lifetime.h"

#include <thread>

#include "base/timings.h"
#include "platform/platform.h"

namespace mirvalet {

// now_ is declared before last_, so the clock is ready when last_ reads it.
Lifetime::Lifetime(Clock now) : now_(now ? std::move(now) : Clock(platform::awakeTime)), last_(now_()) {}

void Lifetime::seen() {
  auto t = now_();
  std::lock_guard<std::mutex> lock(seenMu_);
  last_ = t;
}

std::chrono::milliseconds Lifetime::lastSeen() const {
  std::lock_guard<std::mutex> lock(seenMu_);
  return last_;
}

void Lifetime::setBusy(int step) {
  std::lock_guard<std::mutex> lock(busyMu_);
  busy_ += step;
}

bool Lifetime::busy() const {
  std::lock_guard<std::mutex> lock(busyMu_);
  return busy_ > 0;
}

bool Lifetime::expired() const {
  std::chrono::milliseconds silent;
  {
    std::lock_guard<std::mutex> lock(seenMu_);
    silent = now_() - last_;
  }
  return silent > kTimings.silence && !busy();
}

void Lifetime::watchWindows(const std::function<void()>& exit) const {
  for (;;) {
    std::this_thread::sleep_for(kTimings.checkEvery);
    if (expired()) exit();
  }
}

}  // namespace mirvalet
