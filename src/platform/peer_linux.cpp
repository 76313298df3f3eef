#include "platform/peer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <string>

namespace mirvalet::platform {

namespace {

// One of the kernel's socket tables, opened once and read again from its
// start for every look-up, so that a check needs no new descriptor.
class ProcTable {
 public:
  explicit ProcTable(const char* path) : path_(path) {}

  // The table's current text, or nothing when it cannot be read.
  // REQUIRES: the caller holds g_tablesMu.
  const std::string* read() {
    if (fd_ < 0) fd_ = ::open(path_, O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) return nullptr;
    text_.clear();
    if (::lseek(fd_, 0, SEEK_SET) != 0) return nullptr;
    char buffer[65536];
    for (;;) {
      ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return nullptr;
      if (n == 0) break;
      text_.append(buffer, static_cast<size_t>(n));
    }
    return &text_;
  }

 private:
  const char* path_;
  int fd_ = -1;
  std::string text_;
};

std::mutex g_tablesMu;
ProcTable g_tcp("/proc/net/tcp");    // guarded by g_tablesMu
ProcTable g_tcp6("/proc/net/tcp6");  // guarded by g_tablesMu

}  // namespace

bool socketOfSameUser(Endpoint4 owner, Endpoint4 other) {
  std::lock_guard<std::mutex> lock(g_tablesMu);
  std::optional<uint32_t> uid;
  if (const std::string* table = g_tcp.read()) uid = ownerInTcpTable(*table, owner, other, false);
  // A client on an IPv6 socket reaches 127.0.0.1 as ::ffff:127.0.0.1.
  if (!uid) {
    if (const std::string* table = g_tcp6.read()) uid = ownerInTcpTable(*table, owner, other, true);
  }
  return uid && *uid == static_cast<uint32_t>(::geteuid());
}

}  // namespace mirvalet::platform
