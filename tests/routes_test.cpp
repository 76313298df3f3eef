// Every API route, walked from the route table itself: a route added to
// apiRoutes() is held to the frame's refusals without a test of its own.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/api.h"
#include "app/gate.h"
#include "app/identity.h"
#include "app/routes.h"
#include "app/runtime.h"
#include "app/state_endpoints.h"
#include "app/storage.h"
#include "news/news.h"
#include "test_util.h"

namespace mirvalet {
namespace {

namespace fs = std::filesystem;

// What a route does with the request body. The table does not say, so the
// walk keeps it here; a route of the table missing from this list fails the
// walk rather than being left out of the body cases.
enum class Reads { kNothing, kAnyValue, kObject };

struct Known {
  std::string_view path;
  Reads reads;
  std::string_view refusal = kBadBody;  // its message for a body it cannot read
};

constexpr Known kKnown[] = {
    {"/api/ping", Reads::kNothing},
    {"/api/quit", Reads::kNothing},
    {"/api/state", Reads::kNothing},
    {"/api/accept", Reads::kNothing},
    {"/api/backups", Reads::kNothing},
    {"/api/folder", Reads::kNothing},
    {"/api/news", Reads::kNothing},
    {"/api/draft", Reads::kAnyValue},
    {"/api/data", Reads::kAnyValue},
    {"/api/backupfile", Reads::kObject},
    {"/api/csv", Reads::kObject},
    {"/api/backupread", Reads::kObject, kNotFound},
    {"/api/print", Reads::kObject},
    {"/api/pdf", Reads::kObject},
    {"/api/link", Reads::kObject},
    {"/api/adseen", Reads::kObject},
    {"/api/docx", Reads::kObject},
    {"/api/perpdf", Reads::kObject},
    {"/api/perpdfstate", Reads::kObject},
    {"/api/perpdfcancel", Reads::kObject},
};

// A body every route that reads one would act on: sent where the gate must
// refuse, and flagged as too large, it shows the endpoint was never reached.
constexpr std::string_view kActionable =
    R"({"name":"walk","data":{"v":1},"parts":[],"text":"a","url":"https://example.invalid/",)"
    R"("id":"x","day":"2000-01-01","names":["a"],"classes":["b"]})";

struct BodyCase {
  const char* what;
  std::string_view body;
  bool tooLarge = false;
  bool objectOnly = false;  // a valid value, but not the object a record is read from
};

constexpr BodyCase kUnreadable[] = {
    {"an empty body", ""},
    {"a body of white space", " \r\n\t"},
    {"a body that is not JSON", "name=walk&data=1"},
    {"a truncated body", R"({"name":"walk","data":{"v":[1,2)"},
    {"a body that is not UTF-8", "{\"name\":\"\xFF\",\"data\":{}}"},
    {"a body over the limit", kActionable, true},
    {"an array for a body", R"([{"name":"walk","data":{}}])", false, true},
    {"a string for a body", R"("walk")", false, true},
    {"a number for a body", "42", false, true},
    {"a boolean for a body", "true", false, true},
};

// Every path under `root` with its bytes; folders as "/".
using Tree = std::map<std::string, std::string>;

Tree treeOf(const fs::path& root) {
  Tree t;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    t[e.path().string()] = e.is_directory() ? "/" : testing::slurp(e.path());
  }
  return t;
}

// The paths added, removed or rewritten, one a line; empty when none.
std::string changes(const Tree& before, const Tree& after) {
  std::string out;
  for (const auto& [p, bytes] : after) {
    auto it = before.find(p);
    if (it == before.end()) out += "added " + p + "\n";
    else if (it->second != bytes) out += "changed " + p + "\n";
  }
  for (const auto& [p, bytes] : before) {
    if (!after.contains(p)) out += "removed " + p + "\n";
  }
  return out;
}

std::string frameError(std::string_view message) {
  return R"({"error":")" + std::string(message) + "\"}\n";
}

// The news feed at a closed local port for as long as it lives.
struct FeedNowhere {
  FeedNowhere() { feedForTesting("https://127.0.0.1:9/", ""); }
  ~FeedNowhere() { feedForTesting(std::string(kMakerSite), ""); }
};

std::string contentType(const HttpResponse& r) {
  for (const auto& [name, value] : r.headers) {
    if (name == "Content-Type") return value;
  }
  return "<none>";
}

TEST(RouteWalk, EveryApiRouteRefusesBadTokensOtherMethodsAndUnreadableBodies) {
  // The settings, the output folder and the search path all lie in the
  // scratch folder and the feed is nowhere: should a refusal ever let a
  // request through, no program can be found to start, nothing leaves the
  // machine, and any file a route writes shows in the tree.
  const FeedNowhere feedNowhere;
  testing::Scratch scratch{"mv-routes"};
  const fs::path root = scratch.root();
  fs::create_directories(root / "bin");
  scratch.setEnv("HOME", (root / "home").string());
  scratch.setEnv("XDG_CONFIG_HOME", (root / "config").string());
  scratch.setEnv("XDG_DATA_HOME", (root / "data").string());
  scratch.setEnv("PATH", (root / "bin").string());
  testing::put(dataPath(), R"({"v":2,"docs":[]})");
  testing::put(draftPath(), R"({"v":2,"docs":[{"id":"d"}]})");
  testing::put(prefsPath(), R"({"accepted":true})");
  testing::put(fs::path(backupDir()) / "data-2000-01-01.json", R"({"v":2})");
  ASSERT_FALSE(outputDir().empty());
  // Each change is told once, by the request that made it.
  Tree last = treeOf(root);
  auto changed = [&] {
    Tree now = treeOf(root);
    std::string told = changes(last, now);
    last = std::move(now);
    return told;
  };

  setListenAddress("127.0.0.1:47930");
  // Quit's endpoint ends the process 300 ms after it answers; here that only
  // counts, and outlives the test safely, should the walk ever reach it.
  auto exits = std::make_shared<std::atomic<int>>(0);
  const Handler handle = handler([exits] { ++*exits; });

  std::vector<std::string> routes = {"/api/ping", "/api/quit"};
  for (const auto& [path, endpoint] : apiRoutes()) routes.push_back(path);
  for (const Known& k : kKnown) {
    if (std::find(routes.begin(), routes.end(), k.path) == routes.end()) {
      ADD_FAILURE() << k.path << " is classified here but is no route of the table";
    }
  }

  auto send = [&](const std::string& path, const char* method, const std::string& token,
                  std::string_view body, bool tooLarge) {
    HttpRequest r;
    r.method = method;
    r.target = path;
    r.host = "127.0.0.1:47930";
    r.fetchSite = "same-origin";
    r.token = token;
    r.body = std::string(body);
    r.tooLarge = tooLarge;
    return handle(r);
  };

  std::string wrongToken = runToken();
  wrongToken.back() = wrongToken.back() == '0' ? '1' : '0';
  const std::string stale =
      R"({"error":")" + std::string(kOtherRun) + R"(","token":"stale"})" + "\n";
  const char* const methods[] = {"GET", "POST", "PUT", "DELETE", "PATCH", "HEAD", "OPTIONS", "get"};

  for (const std::string& path : routes) {
    // The token is looked at before the method, and neither refusal reaches
    // the endpoint.
    for (const char* method : methods) {
      for (const auto& [tokenCase, token] : {std::pair{"no token", std::string()},
                                             std::pair{"a wrong token", wrongToken}}) {
        const std::string what = std::string(method) + " " + path + " with " + tokenCase;
        HttpResponse r = send(path, method, token, kActionable, false);
        EXPECT_EQ(r.status, 403) << what;
        EXPECT_EQ(r.body, stale) << what;
        EXPECT_EQ(changed(), "") << what;
      }
      if (std::string_view(method) == "GET" || std::string_view(method) == "POST") continue;
      const std::string what = std::string(method) + " " + path + " with the run's token";
      HttpResponse r = send(path, method, runToken(), kActionable, false);
      EXPECT_EQ(r.status, 405) << what;
      EXPECT_EQ(r.body, "method\n") << what;
      EXPECT_EQ(changed(), "") << what;
    }

    const Known* known = nullptr;
    for (const Known& k : kKnown) {
      if (k.path == path) known = &k;
    }
    if (known == nullptr) {
      ADD_FAILURE() << path << ": the walk does not know whether it reads a body; "
                    << "classify it in kKnown so its unreadable bodies are walked";
      continue;
    }
    if (known->reads == Reads::kNothing) continue;  // it would act on any request it serves

    // A body it cannot read gets the frame's error, with either method it
    // serves, and nothing is written.
    for (const BodyCase& c : kUnreadable) {
      if (c.objectOnly && known->reads != Reads::kObject) continue;
      for (const char* method : {"GET", "POST"}) {
        const std::string what = std::string(method) + " " + path + " with " + c.what;
        HttpResponse r = send(path, method, runToken(), c.body, c.tooLarge);
        EXPECT_EQ(r.status, 400) << what;
        EXPECT_EQ(r.body, frameError(known->refusal)) << what;
        EXPECT_EQ(contentType(r), "application/json; charset=utf-8") << what;
        EXPECT_EQ(changed(), "") << what;
      }
    }
  }
}

}  // namespace
}  // namespace mirvalet
