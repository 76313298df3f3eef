// The few socket operations the loopback server needs beyond what asio
// gives alike on both systems: waiting on many sockets at once, cutting a
// connection off from another thread, and how a listening port is held.
//
// One unit per system (sockets_linux.cpp, sockets_windows.cpp). Every call
// may be made from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace mirvalet::platform {

// A socket as the system names it (asio's native_handle()), in one type
// wide enough for both systems' handles.
using SocketHandle = std::uintptr_t;
// No socket: -1 on Linux and INVALID_SOCKET on Windows, as SocketHandle.
inline constexpr SocketHandle kNoSocket = ~SocketHandle{0};

// One socket to wait on, and what for; `ready` is set by pollSockets.
struct SocketWait {
  SocketHandle socket = 0;
  bool forWriting = false;  // else for reading
  bool ready = false;       // ready for it, or an error or end that the next call reports
};

struct PollOutcome {
  size_t ready = 0;  // how many of the sockets are ready
  int error = 0;     // the system's error number when the wait failed; 0 when it worked
};

// Waits at most `ms` milliseconds (0: not at all) until one of `waits` is
// ready, and marks every one that is. Nothing ready by then, or a signal
// that came first, is no failure: `ready` is 0. Keeps its room between
// calls on one thread, so a poll loop allocates nothing.
PollOutcome pollSockets(std::span<SocketWait> waits, int ms);

// Shuts down both directions of `socket`: whoever reads or writes it next,
// on any thread, sees its end. The socket stays open until its owner closes
// it.
void shutdownSocket(SocketHandle socket);

// Prepares a socket that is to listen, before its bind: on Windows no other
// program may bind the port while we hold it; on Linux a port left in
// TIME_WAIT by a killed copy may be taken again at once (and, as always
// there, not from another user's program while we listen). Best effort: a
// socket the system refuses this stays as it was made.
void prepareListening(SocketHandle socket);

}  // namespace mirvalet::platform
