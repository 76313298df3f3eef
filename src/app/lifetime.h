// Window lifetime: the program lives on heartbeats.
//
// Every admitted request calls seen(); the watcher ends the process after
// more than kTimings.silence (45 s) of silence unless a long operation holds
// the busy count up.
// Silence is measured on a clock that stops while the computer sleeps, so a
// wake from sleep never ends the program under an open window. All members
// are safe to call from any thread; the two locks are never held together.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>

namespace mirvalet {

class Lifetime {
 public:
  using Clock = std::function<std::chrono::milliseconds()>;

  // `now` defaults to the platform's awake-time clock. The time last seen
  // starts at construction.
  explicit Lifetime(Clock now = {});

  void seen();
  // The clock's time at the last seen() (at construction when none yet).
  std::chrono::milliseconds lastSeen() const;
  void setBusy(int step);
  bool busy() const;

  // True when the process should end now: more than kTimings.silence since
  // the last seen() and not busy.
  bool expired() const;

  // Checks every kTimings.checkEvery and calls `exit` once expired(). Never
  // returns unless `exit` does.
  void watchWindows(const std::function<void()>& exit) const;

 private:
  Clock now_;
  mutable std::mutex seenMu_;
  std::chrono::milliseconds last_;  // guarded by seenMu_
  mutable std::mutex busyMu_;
  int busy_ = 0;  // guarded by busyMu_
};

// Raises the busy count for its own lifetime, so every way out lowers it.
class BusyMark {
 public:
  explicit BusyMark(Lifetime& l) : l_(l) { l_.setBusy(+1); }
  ~BusyMark() { l_.setBusy(-1); }
  BusyMark(const BusyMark&) = delete;
  BusyMark& operator=(const BusyMark&) = delete;

 private:
  Lifetime& l_;
};

}  // namespace mirvalet
