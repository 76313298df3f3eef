#include "platform/peer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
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

// The kernel's socket diagnostics, asked for one socket by its exact
// addresses: one message each way, whatever the number of sockets, where the
// tables above are read whole. Opened once.
class SocketDiag {
 public:
  enum class Answer { kFound, kNotFound, kCannotTell };

  // REQUIRES: the caller holds g_tablesMu.
  Answer owner(int family, Endpoint4 owner, Endpoint4 other, uint32_t* uid) {
    if (fd_ < 0) fd_ = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd_ < 0) return Answer::kCannotTell;
    struct {
      nlmsghdr head;
      inet_diag_req_v2 req;
    } ask = {};
    ask.head.nlmsg_len = sizeof ask;
    ask.head.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    ask.head.nlmsg_flags = NLM_F_REQUEST;
    ask.head.nlmsg_seq = ++seq_;
    ask.req.sdiag_family = static_cast<__u8>(family);
    ask.req.sdiag_protocol = IPPROTO_TCP;
    ask.req.idiag_states = ~0u;
    ask.req.id.idiag_sport = htons(owner.port);
    ask.req.id.idiag_dport = htons(other.port);
    if (family == AF_INET) {
      ask.req.id.idiag_src[0] = htonl(owner.address);
      ask.req.id.idiag_dst[0] = htonl(other.address);
    } else {  // the IPv4 addresses as an IPv6 socket sees them
      ask.req.id.idiag_src[2] = ask.req.id.idiag_dst[2] = htonl(0xFFFF);
      ask.req.id.idiag_src[3] = htonl(owner.address);
      ask.req.id.idiag_dst[3] = htonl(other.address);
    }
    ask.req.id.idiag_cookie[0] = ask.req.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    sockaddr_nl kernel = {};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(fd_, &ask, sizeof ask, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0) {
      return Answer::kCannotTell;
    }
    alignas(nlmsghdr) char buffer[8192];
    for (;;) {
      ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return Answer::kCannotTell;
      // Signed and wider than nlmsg_len: NLMSG_OK compares the two without
      // mixing signs, and a step past the last message ends below zero.
      ssize_t left = n;
      for (auto* h = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(h, left); h = NLMSG_NEXT(h, left)) {
        if (h->nlmsg_seq != seq_) continue;  // the late answer to an earlier question
        if (h->nlmsg_type == NLMSG_ERROR) {
          int error = static_cast<nlmsgerr*>(NLMSG_DATA(h))->error;
          // Also what a kernel without TCP diagnostics answers.
          return error == -ENOENT ? Answer::kNotFound : Answer::kCannotTell;
        }
        if (h->nlmsg_type == SOCK_DIAG_BY_FAMILY) {
          *uid = static_cast<inet_diag_msg*>(NLMSG_DATA(h))->idiag_uid;
          return Answer::kFound;
        }
      }
    }
  }

 private:
  int fd_ = -1;
  __u32 seq_ = 0;
};

std::mutex g_tablesMu;
SocketDiag g_diag;                   // guarded by g_tablesMu
ProcTable g_tcp("/proc/net/tcp");    // guarded by g_tablesMu
ProcTable g_tcp6("/proc/net/tcp6");  // guarded by g_tablesMu

}  // namespace

bool socketOfSameUser(Endpoint4 owner, Endpoint4 other) {
  const uint32_t self = static_cast<uint32_t>(::geteuid());
  std::lock_guard<std::mutex> lock(g_tablesMu);
  // A client on an IPv6 socket reaches 127.0.0.1 as ::ffff:127.0.0.1.
  for (int family : {AF_INET, AF_INET6}) {
    uint32_t uid = 0;
    if (g_diag.owner(family, owner, other, &uid) == SocketDiag::Answer::kFound) return uid == self;
  }
  // Not found, or no diagnostics here: the tables, read whole.
  std::optional<uint32_t> uid;
  if (const std::string* table = g_tcp.read()) uid = ownerInTcpTable(*table, owner, other, false);
  if (!uid) {
    if (const std::string* table = g_tcp6.read()) uid = ownerInTcpTable(*table, owner, other, true);
  }
  return uid && *uid == self;
}

}  // namespace mirvalet::platform
