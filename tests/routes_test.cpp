// Every API route, walked from the route table itself: a row added to
// apiRoutes() is held to the frame's refusals and to its own columns
// (methods, what it reads of the body, the revision check) without a test
// of its own.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/api.h"
#include "app/gate.h"
#include "base/identity.h"
#include "base/output.h"
#include "app/routes.h"
#include "app/runtime.h"
#include "base/storage.h"
#include "news/news.h"
#include "test_util.h"

namespace mirvalet {
namespace {

namespace fs = std::filesystem;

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

// The settings, the output folder and the search path all lie in the
// scratch folder and the feed is nowhere: should a refusal ever let a
// request through, no program can be found to start, nothing leaves the
// machine, and any file a route writes shows in the tree.
class RouteWalk : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root() / "bin");
    scratch_.setEnv("HOME", (root() / "home").string());
    scratch_.setEnv("XDG_CONFIG_HOME", (root() / "config").string());
    scratch_.setEnv("XDG_DATA_HOME", (root() / "data").string());
    scratch_.setEnv("PATH", (root() / "bin").string());
    testing::put(dataPath(), R"({"v":2,"docs":[]})");
    testing::put(draftPath(), R"({"v":2,"docs":[{"id":"d"}]})");
    testing::put(prefsPath(), R"({"accepted":true})");
    testing::put(fs::path(backupDir()) / "data-2000-01-01.json", R"({"v":2})");
    ASSERT_FALSE(outputDir().empty());
    last_ = treeOf(root());
    setListenAddress("127.0.0.1:47930");
  }

  const fs::path& root() const { return scratch_.root(); }

  // What changed under the scratch folder since the last call: each change
  // is told once, by the request that made it.
  std::string changed() {
    Tree now = treeOf(root());
    std::string told = changes(last_, now);
    last_ = std::move(now);
    return told;
  }

  HttpResponse send(const std::string& path, const char* method, const std::string& token,
                    std::string_view body, bool tooLarge, std::optional<std::string> rev = std::nullopt) {
    HttpRequest r;
    r.method = method;
    r.target = path;
    r.host = "127.0.0.1:47930";
    r.fetchSite = "same-origin";
    r.token = token;
    r.body = std::string(body);
    r.tooLarge = tooLarge;
    r.rev = std::move(rev);
    return handle_(r);
  }

  const FeedNowhere feedNowhere_;
  testing::Scratch scratch_{"mv-routes"};
  Tree last_;
  // Quit's endpoint ends the process 300 ms after it answers; here that only
  // counts, and outlives the test safely, should the walk ever reach it.
  std::shared_ptr<std::atomic<int>> exits_ = std::make_shared<std::atomic<int>>(0);
  const std::vector<ApiRoute> rows_ = apiRoutes([exits = exits_] { ++*exits; });
  const Handler handle_ = handler(apiRoutes([exits = exits_] { ++*exits; }), plainRoutes());
};

TEST_F(RouteWalk, EveryApiRouteRefusesBadTokensOtherMethodsAndUnreadableBodies) {
  std::set<std::string> paths;
  for (const ApiRoute& row : rows_) {
    EXPECT_TRUE(paths.insert(row.path).second) << row.path << " has two rows";
    EXPECT_TRUE(serves(row.methods, "GET") || serves(row.methods, "POST")) << row.path << " serves no method";
    EXPECT_FALSE(row.what.empty()) << row.path << " says nothing of what it does";
  }

  std::string wrongToken = runToken();
  wrongToken.back() = wrongToken.back() == '0' ? '1' : '0';
  const std::string stale =
      R"({"error":")" + std::string(kOtherRun) + R"(","token":"stale"})" + "\n";
  const char* const methods[] = {"GET", "POST", "PUT", "DELETE", "PATCH", "HEAD", "OPTIONS", "get"};

  for (const ApiRoute& row : rows_) {
    const std::string& path = row.path;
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
      if (serves(row.methods, method)) continue;
      const std::string what = std::string(method) + " " + path + " with the run's token";
      HttpResponse r = send(path, method, runToken(), kActionable, false);
      EXPECT_EQ(r.status, 405) << what;
      EXPECT_EQ(r.body, "method\n") << what;
      EXPECT_EQ(changed(), "") << what;
    }
    if (row.reads == Reads::kNothing) continue;  // it would act on any request it serves

    // A body it cannot read gets the frame's error, with each method it
    // serves, and nothing is written.
    for (const BodyCase& c : kUnreadable) {
      if (c.objectOnly && row.reads != Reads::kObject) continue;
      for (const char* method : {"GET", "POST"}) {
        if (!serves(row.methods, method)) continue;
        const std::string what = std::string(method) + " " + path + " with " + c.what;
        HttpResponse r = send(path, method, runToken(), c.body, c.tooLarge);
        EXPECT_EQ(r.status, 400) << what;
        EXPECT_EQ(r.body, frameError(row.badBody)) << what;
        EXPECT_EQ(contentType(r), "application/json; charset=utf-8") << what;
        EXPECT_EQ(changed(), "") << what;
      }
    }
  }
}

// A row that writes only over the revision it is sent refuses any other
// and writes nothing; sent the revision it names in its refusal, it writes.
TEST_F(RouteWalk, EveryRowThatChecksTheRevisionRefusesAStaleOne) {
  int checked = 0;
  for (const ApiRoute& row : rows_) {
    if (!row.checksRev) continue;
    ++checked;
    EXPECT_TRUE(row.writes) << row.path << " checks the revision of a write it never makes";
    const char* method = serves(row.methods, "POST") ? "POST" : "GET";
    HttpResponse refused = send(row.path, method, runToken(), kActionable, false, "0123stale");
    EXPECT_EQ(refused.status, 409) << row.path;
    EXPECT_EQ(changed(), "") << row.path;
    const nlohmann::json answer = nlohmann::json::parse(refused.body, nullptr, false);
    ASSERT_TRUE(answer.is_object() && answer.contains("rev") && answer["rev"].is_string()) << refused.body;
    EXPECT_TRUE(answer.contains("error")) << refused.body;

    HttpResponse stored = send(row.path, method, runToken(), kActionable, false, answer["rev"].get<std::string>());
    EXPECT_EQ(stored.status, 200) << row.path << ": " << stored.body;
    EXPECT_NE(changed(), "") << row.path << " wrote nothing at the saved work's own revision";
  }
  EXPECT_GT(checked, 0) << "no row checks the revision: the saved work's own should";
}

}  // namespace
}  // namespace mirvalet
