// The request gate, the form of a route's row and the API frame.
//
// The handler is a pure function from a request to a response: it never
// touches a socket, so it is tested without a network. It is safe to call
// from many connection threads at once; it shares only read-only values.
// The rows themselves are made by the caller (routes.h holds the program's).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/api.h"
#include "app/http.h"

namespace mirvalet {

// The message of the refusal of an API request whose token is not this run's.
inline constexpr std::string_view kOtherRun = "החלון הזה שייך להפעלה קודמת של התוכנה.";

// The refusal of a sealed body (proof.h) that does not open: changed on the
// way, or sealed for another route or round. Nothing of it is acted on.
inline constexpr std::string_view kSealBroken = "המידע שנשלח הגיע פגום ולא נקלט. נסו שוב.";

// Constant-time comparison: the time depends only on the lengths.
bool sameToken(std::string_view a, std::string_view b);

// The first value of query parameter `name` in a raw query string (percent
// and '+' decoded), or empty.
std::string queryValue(std::string_view query, std::string_view name);

// The methods an API route serves, as the request line spells them
// ("GET", "POST": exact, upper case). Any other gets the gate's 405.
enum class Methods { kGet = 1, kPost = 2, kGetAndPost = 3 };

// True when `method` is one that `served` lists.
bool serves(Methods served, std::string_view method);

// What an API route reads of the request body.
enum class Reads {
  kNothing,   // no body: it acts on any request it serves
  kAnyValue,  // one JSON value at the body's start
  kObject,    // a JSON object whose members it reads
};

// One API route and its contract. The gate acts on `path`, `endpoint` and
// `methods`; the other columns say what the endpoint does, for its readers
// and for the tests that hold every row to them. A row is written with
// designated initializers; the build's warnings make `methods` and `what`
// required, the rest default to a route that reads and writes nothing.
struct ApiRoute {
  std::string path;
  Endpoint endpoint;
  Methods methods;
  Reads reads = Reads::kNothing;
  // Its frame error for a body it cannot read, when it reads one.
  std::string_view badBody = kBadBody;
  // It changes the saved work or leaves files (settings or output folder).
  bool writes = false;
  // It writes only while the saved work is at the revision its X-Rev names
  // (saved.h), else refuses with 409 and writes nothing.
  bool checksRev = false;
  std::string_view what;  // what it does, in one line
};

// A route outside the API: no token, any method, its answer as it gives it.
struct PlainRoute {
  std::string path;
  Handler serve;
  std::string_view what;
};

// The gate's own API rows: /api/ping, which answers ok (a copy of the
// program serves here with this token), and /api/quit, which answers ok and
// calls `exit` 300 ms later (the hand-over of a newer copy).
std::vector<ApiRoute> gateRoutes(std::function<void()> exit);

// Builds the gate around the rows; assembles the main page once.
// Every request whose Host is not exactly the listening address is refused
// with plain-text 403 "forbidden", and so, before anything else is looked
// at, is one that a browser marks as sent by another site: an Origin other
// than "http://" + the listening address (including "null"), or a
// Sec-Fetch-Site other than "same-origin" and "none" (a typed address or
// the program's own start of a window). Only requests that pass all of the
// gate count as signs of life for the lifetime watcher: pages, /alive, and
// API requests with this run's token; no other plain route (/gosite) and no
// refusal does. Pages ("/", "/kit") and /alive are the gate's own and need
// no token, so a page can always fetch "/" again for this run's token. An
// API request whose X-Token is not this run's token (compared in constant
// time) is refused with 403 and {"error": kOtherRun, "token": "stale"}:
// most often a window of an earlier run, whose token died with it. Then a
// method its row does not serve is refused with plain-text 405 "method".
// A body that comes with X-Seal reaches the endpoint only opened (proof.h:
// sealed for this method, path and X-Challenge with userSecret()'s seal
// key); one that does not open is refused with 400 and {"error":
// kSealBroken}. A body without X-Seal reaches it as sent (tools and tests;
// the windows seal every body). Either way a body over kBodyLimit counts as
// too large.
// Every answer to a request with a challenge of the form isChallenge takes
// (proof.h), refusals included, carries the proof of exactly the status and
// body it sends, keyed with userSecret(): a window trusts nothing else.
// REQUIRES: the page material is bound, the listening address is set, and
// no two rows share a path.
Handler handler(std::vector<ApiRoute> api, std::vector<PlainRoute> plain);

// Route bodies shared with the tests.
HttpResponse plainText(int status, std::string_view word);
HttpResponse htmlPage(std::string page);

}  // namespace mirvalet
