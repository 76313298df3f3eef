#include "platform/instance.h"

#include <fcntl.h>
#include <libintl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <clocale>
#include <system_error>
#include <thread>

namespace mirvalet::platform {

namespace {

sigset_t endSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  sigaddset(&set, SIGINT);
  return set;
}

// Room for descriptors: the server holds one for every connection that
// waits for its request, and a desktop session's soft limit (often 1,024)
// would have it shed idle neighbours' connections long before a flood of
// them is over. The soft limit goes up to the hard one, to at most
// kDescriptors; a refusal leaves it as it was.
void raiseDescriptorLimit() {
  constexpr rlim_t kDescriptors = 8192;
  struct rlimit limit;
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= kDescriptors) return;
  limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? kDescriptors : std::min(limit.rlim_max, kDescriptors);
  ::setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace

void prepareProcess() {
  ::signal(SIGCHLD, SIG_DFL);
  raiseDescriptorLimit();
  // Only the language of messages: numbers and character classes stay "C",
  // so nothing else the program reads or writes changes with the user.
  std::setlocale(LC_MESSAGES, "");
  ::bind_textdomain_codeset("libc", "UTF-8");
  sigset_t set = endSignals();
  ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void onEndRequest(void (*cleanup)()) {
  try {
    std::thread([cleanup] {
      sigset_t set = endSignals();
      int sig = 0;
      while (::sigwait(&set, &sig) != 0) {
      }
      cleanup();
      // End as the signal asks, so that the parent sees why.
      ::signal(sig, SIG_DFL);
      ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
      ::raise(sig);
      ::_exit(128 + sig);
    }).detach();
  } catch (const std::system_error&) {
    // No thread for it: the signals take their default action again.
    sigset_t set = endSignals();
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  }
}

namespace {
std::atomic<bool> g_lockHeld{false};  // set once, by the call that takes the lock
}  // namespace

bool holdsLockForLife() { return g_lockHeld.load(); }

LockOutcome lockForLife(const std::string& path) {
  // Read-only: the lock needs no writing, and an open file being written
  // would keep its file system from being remounted read-only.
  int fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0) return LockOutcome::kFailed;
  // Only a plain file of this account's or the system's is locked: one that
  // another account put there could be held by it to keep the program out.
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (st.st_uid != ::geteuid() && st.st_uid != 0)) {
    ::close(fd);
    return LockOutcome::kFailed;
  }
  ::fchmod(fd, 0600);
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    int code = errno;
    ::close(fd);
    return code == EWOULDBLOCK ? LockOutcome::kHeld : LockOutcome::kFailed;
  }
  g_lockHeld.store(true);
  return LockOutcome::kTaken;  // the descriptor stays open, and the lock held, for good
}

}  // namespace mirvalet::platform
