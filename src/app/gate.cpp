#include "app/gate.h"

#include <chrono>
#include <map>
#include <memory>
#include <thread>

#include "base/identity.h"
#include "app/material.h"
#include "app/pages.h"
#include "app/proof.h"
#include "app/runtime.h"

namespace mirvalet {

namespace {

enum class Layer { kPage, kApi, kPlain };

struct Route {
  Layer layer;
  Handler page;       // kPage, kPlain
  Endpoint endpoint;  // kApi
  Methods methods{};  // kApi
};

std::pair<std::string_view, std::string_view> splitTarget(std::string_view target) {
  size_t q = target.find('?');
  if (q == std::string_view::npos) return {target, {}};
  return {target.substr(0, q), target.substr(q + 1)};
}

// Takes the answer whole: a 5 MB state is moved into the response, not copied.
HttpResponse apiAnswer(Answer a) {
  HttpResponse r;
  r.headers = {{"Content-Type", "application/json; charset=utf-8"}, {"Cache-Control", "no-store"}};
  if (!a.error.empty()) {
    r.status = 400;
    r.body = nlohmann::json{{"error", a.error}}.dump(-1, ' ', false,
                                                     nlohmann::json::error_handler_t::replace);
  } else {
    if (a.status != 0) r.status = a.status;
    r.body = a.json.empty() ? std::string(R"({"ok":true})") : std::move(a.json);
  }
  r.body += '\n';  // within the room the endpoints leave for it
  return r;
}

// The answer to an API request whose token is not this run's. The usual
// sender is a window left from an earlier run of the program, whose token
// died with it: "token": "stale" lets its page tell this from any other
// refusal and read the new token from "/", which needs none.
HttpResponse staleToken() {
  HttpResponse r = apiAnswer(Answer::refuse(
      403, {{"error", std::string(kOtherRun)}, {"token", "stale"}}));
  r.headers.emplace_back("X-Content-Type-Options", "nosniff");
  return r;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string unescapeQuery(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%' && i + 2 < s.size() && hexValue(s[i + 1]) >= 0 && hexValue(s[i + 2]) >= 0) {
      out += static_cast<char>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// False for a request that a browser says another site sent. Browsers send
// Sec-Fetch-Site with every request and Origin with every request but a
// same-origin GET; a client that sends neither (this program's own
// hand-over, a tool of the user's) is no web page and passes.
bool fromOurOwnSite(const HttpRequest& req) {
  if (req.origin && *req.origin != "http://" + listenAddress()) return false;
  if (req.fetchSite && *req.fetchSite != "same-origin" && *req.fetchSite != "none") return false;
  return true;
}

}  // namespace

bool sameToken(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  volatile unsigned char diff = 0;
  for (size_t i = 0; i < a.size(); ++i) diff = diff | (a[i] ^ b[i]);
  return diff == 0;
}

std::string queryValue(std::string_view query, std::string_view name) {
  while (!query.empty()) {
    size_t amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    size_t eq = pair.find('=');
    std::string_view key = pair.substr(0, eq);
    if (unescapeQuery(key) == name) {
      return eq == std::string_view::npos ? std::string() : unescapeQuery(pair.substr(eq + 1));
    }
  }
  return {};
}

HttpResponse plainText(int status, std::string_view word) {
  HttpResponse r;
  r.status = status;
  r.headers = {{"Content-Type", "text/plain; charset=utf-8"}, {"X-Content-Type-Options", "nosniff"}};
  r.body = std::string(word) + "\n";
  return r;
}

HttpResponse htmlPage(std::string page) {
  HttpResponse r;
  r.headers = {{"Content-Type", "text/html; charset=utf-8"},
               {"Cache-Control", "no-store"},
               {"X-Frame-Options", "DENY"}};
  r.body = std::move(page);
  return r;
}

bool serves(Methods served, std::string_view method) {
  const int bit = method == "GET" ? static_cast<int>(Methods::kGet)
                  : method == "POST" ? static_cast<int>(Methods::kPost)
                                     : 0;
  return (static_cast<int>(served) & bit) != 0;
}

std::vector<ApiRoute> gateRoutes(std::function<void()> exit) {
  return {
      {.path = "/api/ping",
       .endpoint = [](const ApiRequest&) { return Answer::ok(); },
       .methods = Methods::kGetAndPost,
       .what = "answers ok: a copy of the program serves here with this token"},
      {.path = "/api/quit",
       .endpoint =
           [exit](const ApiRequest&) {
             std::thread([exit] {
               std::this_thread::sleep_for(std::chrono::milliseconds(300));
               exit();
             }).detach();
             return Answer::ok();
           },
       .methods = Methods::kPost,
       .what = "answers ok, then ends the program (a newer copy takes over)"},
  };
}

Handler handler(std::vector<ApiRoute> api, std::vector<PlainRoute> plain) {
  auto mainPage = std::make_shared<const std::string>(
      fillPage(material().mainPage, runToken(), userSecret(), std::nullopt, std::nullopt));
  auto routes = std::make_shared<std::map<std::string, Route, std::less<>>>();

  auto page = [&](std::string path, Handler f) {
    (*routes)[std::move(path)] = Route{Layer::kPage, std::move(f), {}};
  };
  page("/", [mainPage](const HttpRequest&) { return htmlPage(*mainPage); });
  page("/kit", [](const HttpRequest& req) {
    auto [path, query] = splitTarget(req.target);
    auto job = jobs().getJob(queryValue(query, "job"));
    if (!job) return plainText(404, "החלון הזה כבר לא פעיל. אפשר לפתוח אותו שוב מהתוכנה.");
    return htmlPage(fillPage(material().kitPage, runToken(), userSecret(), job->Data, job->Parts));
  });
  for (ApiRoute& row : api) {
    (*routes)[std::move(row.path)] = Route{Layer::kApi, {}, std::move(row.endpoint), row.methods};
  }
  for (PlainRoute& row : plain) {
    (*routes)[std::move(row.path)] = Route{Layer::kPlain, std::move(row.serve), {}};
  }
  (*routes)["/alive"] = Route{Layer::kPlain, [](const HttpRequest& req) {
    jobs().touch(queryValue(splitTarget(req.target).second, "job"));  // a print window keeps its job
    HttpResponse r;
    r.status = 204;
    return r;
  }, {}};

  auto answer = [routes](const HttpRequest& req) -> HttpResponse {
    if (!req.host || *req.host != listenAddress()) return plainText(403, "forbidden");
    if (!fromOurOwnSite(req)) return plainText(403, "forbidden");

    auto [path, query] = splitTarget(req.target);
    auto it = routes->find(path);
    if (it == routes->end()) it = routes->find(std::string_view("/"));
    const Route& route = it->second;
    if (route.layer != Layer::kApi) {
      if (route.layer == Layer::kPage && it->first == "/" && path != "/") {
        return plainText(404, "404 page not found");
      }
      if (route.layer == Layer::kPage || it->first == "/alive") lifetime().seen();
      return route.page(req);
    }
    if (!sameToken(req.token, runToken())) return staleToken();
    lifetime().seen();
    if (!serves(route.methods, req.method)) return plainText(405, "method");
    std::string opened;
    if (req.seal && !req.tooLarge) {
      auto plain = openBody(userSecret(), *req.seal, req.method, path, req.challenge, req.body);
      if (!plain) return apiAnswer(Answer::fail(kSealBroken));
      opened = std::move(*plain);
    }
    const std::string_view body = req.seal ? std::string_view(opened) : std::string_view(req.body);
    ApiRequest areq{body, req.tooLarge || body.size() > kBodyLimit, query, req.rev};
    try {
      return apiAnswer(route.endpoint(areq));
    } catch (const std::exception&) {
      // An endpoint that stops unexpectedly (memory exhausted, a library
      // throwing) still answers in the frame's form, and the program lives on.
      return apiAnswer(Answer::fail(kUnexpected));
    }
  };
  return [answer](const HttpRequest& req) {
    HttpResponse r = answer(req);
    if (req.challenge && isChallenge(*req.challenge)) {
      r.headers.emplace_back(kProofHeader, proofOf(userSecret(), *req.challenge, r.status, r.body));
    }
    return r;
  };
}

}  // namespace mirvalet
