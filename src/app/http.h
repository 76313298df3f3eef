// A request as the server read it and the response it writes back: the
// whole of what passes between the transport (server.h) and the gate
// (gate.h), which never touches a socket.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace mirvalet {

inline constexpr size_t kBodyLimit = 41943040;  // 40 MiB
// What the server reads of a body at most: a sealed body (proof.h) of
// kBodyLimit bytes comes with its 16-byte tag on top.
inline constexpr size_t kReadLimit = kBodyLimit + 16;

struct HttpRequest {
  std::string method;
  std::string target;               // path and query as sent
  std::optional<std::string> host;  // the Host header, absent when not sent
  std::string token;                // the X-Token header, empty when absent
  std::optional<std::string> rev;   // the X-Rev header, absent when not sent
  std::optional<std::string> origin;     // the Origin header, absent when not sent
  std::optional<std::string> fetchSite;  // the Sec-Fetch-Site header, absent when not sent
  std::optional<std::string> challenge;  // the X-Challenge header (proof.h), absent when not sent
  std::optional<std::string> seal;       // the X-Seal header (proof.h), absent when not sent
  std::string body;                 // at most kReadLimit bytes
  bool tooLarge = false;            // the client sent more than kReadLimit
};

struct HttpResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

using Handler = std::function<HttpResponse(const HttpRequest&)>;

}  // namespace mirvalet
