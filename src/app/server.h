// The loopback HTTP server and client.
//
// A new connection waits, with its descriptor but no thread, in one waiting
// room that a single thread polls, until its first request head has arrived;
// from then on it is served on a thread of its own, so a handler may block (a
// PDF run takes up to two minutes) without holding up any other connection.
// Only connections from processes of this process's user are served. Every
// wait has a bound: a request's headers must arrive within
// ServeLimits::header (the first from the accept), and a body or an answer
// that makes no progress for ServeLimits::quiet ends its connection. A body
// is limited to kReadLimit bytes (kBodyLimit and a sealed body's tag). When
// more than ServeLimits::waiting wait or descriptors run out, the waiting
// connection quiet longest is closed; when threads run out or more than ServeLimits::connections have threads, one of
// those not running a handler is shed as connectionToShed picks it. So
// neither stalled clients nor a flood of new ones can lock out the window,
// whose requests carry the run's token. A connection of another user is
// closed before it counts against any bound.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include <boost/system/error_code.hpp>

#include "app/http.h"
#include "base/timings.h"

namespace mirvalet {

struct ServeLimits {
  // For a request's headers, whole.
  std::chrono::milliseconds header = kTimings.header;
  std::chrono::milliseconds quiet{60000};   // without progress, in a body or an answer
  size_t connections = 128;                 // served on threads at once
  size_t waiting = 4096;                    // waiting for their first head at once
};

// What the choice of a connection to shed knows of one connection.
struct ConnectionState {
  int64_t lastProgress = 0;  // when it last read or wrote a byte, or was accepted
  int64_t tokenShown = 0;    // when a request on it last carried the run's token; 0: never
  bool handling = false;     // its handler is running
  bool shed = false;         // already being shed
};

// The index of the connection to shed: never one that is handling or already
// shed; of the others, first those that never carried the token, the one
// longest without progress first; then those that did, the one that carried
// it longest ago first. So the connection that most recently carried the
// token (the window's own) is shed last. Nothing when there is none to shed.
// Times are in any one clock's milliseconds.
std::optional<size_t> connectionToShed(std::span<const ConnectionState> connections);

// True for the accept errors after which the socket no longer listens; any
// other (a client that reset, descriptors or buffers run out) passes.
bool acceptErrorEndsServing(const boost::system::error_code& ec);

class Listener {
 public:
  // Listens on 127.0.0.1:`port` (0: a port of the system's choice). Nothing
  // when the port cannot be taken. A port left by a killed copy is taken
  // again at once; no other program can take ours from under us.
  static std::unique_ptr<Listener> open(int port);
  virtual ~Listener() = default;

  virtual int port() const = 0;
  // Serves until the process ends; returns only when the socket no longer
  // listens (acceptErrorEndsServing).
  virtual void serve(Handler handler, ServeLimits limits) = 0;
};

struct ClientAnswer {
  int status = 0;
  std::string body;
};

// One request to "http://" + address + path with an overall time limit;
// at most `maxBody` bytes of the answer's body are kept. Nothing on any
// failure (refused, time-out, malformed answer, and a server that belongs to
// another user: nothing is sent to it).
std::optional<ClientAnswer> httpRequest(const std::string& address, const std::string& method,
                                        const std::string& path, const std::string& body,
                                        const std::string& token, std::chrono::milliseconds limit,
                                        size_t maxBody);

}  // namespace mirvalet
