// The request gate, the route table and the API frame.
//
// The handler is a pure function from a request to a response: it never
// touches a socket, so it is tested without a network. It is safe to call
// from many connection threads at once; it shares only read-only values.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/api.h"
#include "app/http.h"

namespace mirvalet {

// The message of the refusal of an API request whose token is not this run's.
inline constexpr std::string_view kOtherRun = "החלון הזה שייך להפעלה קודמת של התוכנה.";

// Constant-time comparison: the time depends only on the lengths.
bool sameToken(std::string_view a, std::string_view b);

// The first value of query parameter `name` in a raw query string (percent
// and '+' decoded), or empty.
std::string queryValue(std::string_view query, std::string_view name);

// Builds the gate around the route table; assembles the main page once.
// Every request whose Host is not exactly the listening address is refused
// with plain-text 403 "forbidden", and so, before anything else is looked
// at, is one that a browser marks as sent by another site: an Origin other
// than "http://" + the listening address (including "null"), or a
// Sec-Fetch-Site other than "same-origin" and "none" (a typed address or
// the program's own start of a window). Only requests that pass all of the
// gate count as signs of life for the lifetime watcher: pages, /alive, and
// API requests with this run's token; no other plain route (/gosite) and no
// refusal does. Pages need no token, so a page can always
// fetch "/" again for this run's token. An API request whose X-Token is not
// this run's token (compared in constant time) is refused with 403 and
// {"error": kOtherRun, "token": "stale"}: most often a window of an earlier
// run, whose token died with it. The method is checked after the token.
// `exit` ends the process (used by /api/quit). REQUIRES: the page material is
// bound and the listening address is set.
// `extra` adds API routes after the table's (used by tests).
Handler handler(std::function<void()> exit,
                std::vector<std::pair<std::string, Endpoint>> extra = {});

// Route bodies shared with the tests.
HttpResponse plainText(int status, std::string_view word);
HttpResponse htmlPage(std::string page);

}  // namespace mirvalet
