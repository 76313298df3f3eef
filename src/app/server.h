// The loopback HTTP server and client.
//
// Each connection is served on a thread of its own with its own io_context,
// so a handler may block (a PDF run takes up to two minutes) without holding
// up any other connection. Waiting for a request's headers is limited to 10 s;
// a body is limited to kBodyLimit bytes.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "app/gate.h"

namespace mirvalet {

class Listener {
 public:
  // Listens on 127.0.0.1:`port` (0: a port of the system's choice). Nothing
  // when the port cannot be taken. A port left by a killed copy is taken
  // again at once; no other program can take ours from under us.
  static std::unique_ptr<Listener> open(int port);
  virtual ~Listener() = default;

  virtual int port() const = 0;
  // Serves until the process ends; returns only when accepting fails.
  virtual void serve(Handler handler, std::chrono::milliseconds headerLimit) = 0;
};

struct ClientAnswer {
  int status = 0;
  std::string body;
};

// One request to "http://" + address + path with an overall time limit;
// at most `maxBody` bytes of the answer's body are kept. Nothing on any
// failure (refused, time-out, malformed answer).
std::optional<ClientAnswer> httpRequest(const std::string& address, const std::string& method,
                                        const std::string& path, const std::string& body,
                                        const std::string& token, std::chrono::milliseconds limit,
                                        size_t maxBody);

}  // namespace mirvalet
