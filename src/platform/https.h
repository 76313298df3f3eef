// One HTTPS GET with an overall deadline and a capped body: the program's only
// way out to the network (the maker's version notice and announcements).
//
// One unit per system stands behind this header: https_linux.cpp (libcurl)
// and https_windows.cpp (WinHTTP, loaded at first use from the system
// folder only). Every call makes a client of its own and keeps nothing, so
// calls may run on any threads at once.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace mirvalet::platform {

struct HttpsRequest {
  std::string address;               // must begin with "https://"
  std::vector<std::string> headers;  // whole header lines, "Name: value"
  // The whole exchange: name lookup, connecting, the TLS handshake, sending,
  // the answer's head and its body.
  std::chrono::milliseconds limit{8000};
  size_t maxBody = 0;  // bytes of the body read at most
  // Empty: the server's certificate is checked against the system's trusted
  // roots. Otherwise a PEM file whose certificates are the only ones trusted;
  // for tests that run their own server. Checking is never turned off.
  std::string trustFile;
};

struct HttpsAnswer {
  int status = 0;
  // Only for status 200: the first maxBody bytes of the body (reading stops
  // there, which is not a failure). Empty for any other status: such a body
  // is not read.
  std::string body;
  bool cut = false;  // the body went on past maxBody
};

// GETs `req.address` with `req.headers` and no redirect followed. True when
// an answer's head arrived and, for status 200, the body was read to its end
// or to maxBody. False, with the system's description of the failure in
// `*error`, when there was no usable answer: no network, name not found,
// connection refused or lost, the limit passed, a certificate not trusted or
// not for this host, an address that is not HTTPS. On failure `*out` holds
// nothing usable.
bool httpsGet(const HttpsRequest& req, HttpsAnswer* out, std::string* error);

}  // namespace mirvalet::platform
