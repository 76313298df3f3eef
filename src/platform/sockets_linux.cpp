/*
 * Wraps poll, shutdown and setsockopt, narrowing each handle back to the int descriptor Linux
 * uses.
 */
#include "platform/sockets.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <vector>

namespace mirvalet::platform {

PollOutcome pollSockets(std::span<SocketWait> waits, int ms) {
  thread_local std::vector<pollfd> entries;
  entries.clear();
  for (const SocketWait& w : waits) {
    entries.push_back({static_cast<int>(w.socket), static_cast<short>(w.forWriting ? POLLOUT : POLLIN), 0});
  }
  int ready = ::poll(entries.data(), static_cast<nfds_t>(entries.size()), ms);
  if (ready < 0) {
    // After a failed poll the entries hold no results, so marks from an earlier round are cleared.
    for (SocketWait& w : waits) w.ready = false;
    return {0, errno == EINTR ? 0 : errno};
  }
  // Any event counts, not just the one asked for: poll also reports errors and hang-ups unasked.
  for (size_t i = 0; i < waits.size(); ++i) waits[i].ready = entries[i].revents != 0;
  return {static_cast<size_t>(ready), 0};
}

void shutdownSocket(SocketHandle socket) { ::shutdown(static_cast<int>(socket), SHUT_RDWR); }

void prepareListening(SocketHandle socket) {
  int on = 1;
  ::setsockopt(static_cast<int>(socket), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
}

}  // namespace mirvalet::platform
