/*
 * Wraps WSAPoll and the Winsock calls for shutdown and port ownership, turning each handle back
 * into a SOCKET.
 */
#include "platform/sockets.h"

#include <winsock2.h>

#include <vector>

namespace mirvalet::platform {

PollOutcome pollSockets(std::span<SocketWait> waits, int ms) {
  thread_local std::vector<WSAPOLLFD> entries;
  entries.clear();
  for (const SocketWait& w : waits) {
    entries.push_back({static_cast<SOCKET>(w.socket), static_cast<SHORT>(w.forWriting ? POLLWRNORM : POLLRDNORM), 0});
  }
  int ready = ::WSAPoll(entries.data(), static_cast<ULONG>(entries.size()), ms);
  if (ready < 0) {
    // The entries hold no results after a failure, so marks left from an earlier wait are cleared.
    for (SocketWait& w : waits) w.ready = false;
    return {0, ::WSAGetLastError()};
  }
  // Errors and hang-ups arrive in `revents` without being asked for, and they count as ready too.
  for (size_t i = 0; i < waits.size(); ++i) waits[i].ready = entries[i].revents != 0;
  return {static_cast<size_t>(ready), 0};
}

void shutdownSocket(SocketHandle socket) { ::shutdown(static_cast<SOCKET>(socket), SD_BOTH); }

void prepareListening(SocketHandle socket) {
  BOOL on = TRUE;
  ::setsockopt(static_cast<SOCKET>(socket), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on),
               sizeof on);
}

}  // namespace mirvalet::platform
