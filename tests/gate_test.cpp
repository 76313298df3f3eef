/*
 * Runs HTTP requests through the program's request handler by direct call and checks the status,
 * headers and body that come back. The fixture binds small page templates, fixes the listening
 * address and adds two routes of its own to the real ones, then builds one handler from them all.
 * Together the tests pin the order of the checks: Host and origin first, then the token, then the
 * method, and last the seal and the endpoint. Material, run token, filed jobs and the last sign of
 * life are reached through global functions, so the fixture puts the material back and tests of
 * the others compare before with after.
 */
#include "app/gate.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "app/material.h"
#include "app/proof.h"
#include "app/routes.h"
#include "app/runtime.h"
#include "platform/seal.h"
#include "seal_vectors.h"
#include "test_util.h"

namespace mirvalet {
namespace {

// GoogleTest makes a new fixture for each test, so the counters start at zero and the handler is
// built afresh. The endpoints capture `this`, so the handler must not be used once its fixture is
// gone.
class GateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Must be read before bindMaterial below, or TearDown would restore the test's templates
    // instead of the material bound earlier.
    saved_ = material();
    // A copy with just two pages replaced, so whatever else the material holds stays as it was.
    // The short templates let tests compare whole bodies, placeholders filled in.
    PageMaterial m = saved_;
    m.mainPage = "<html data-app=\"__APPID__\">__TOKEN__</html>";
    m.kitPage = "<kit>__DATA__|__PARTS__</kit>";
    bindMaterial(m);
    // The Host texts and origins in the tests repeat this address literally; change them together.
    setListenAddress("127.0.0.1:47930");
    // The callback stands in for ending the process: /api/quit raises a counter and the test run
    // goes on.
    std::vector<ApiRoute> rows = gateRoutes([this] { ++exits_; });
    // Listed for POST alone, so the same row serves two tests: a POST reaches the throw, while a
    // GET must be turned away with 405 before it.
    rows.push_back({.path = "/api/throws",
                    .endpoint = [](const ApiRequest&) -> Answer { throw std::bad_alloc(); },
                    .methods = Methods::kPost,
                    .what = "stops unexpectedly"});
    // Reports what the endpoint was really handed, after any opening of a seal, and counts its
    // runs so that a test can tell a refusal before the endpoint from one after it.
    rows.push_back({.path = "/api/echo",
                    .endpoint = [this](const ApiRequest& req) {
                      ++echoed_;
                      return Answer::value({{"body", std::string(req.body)}, {"tooLarge", req.tooLarge}});
                    },
                    .methods = Methods::kGetAndPost,
                    .reads = Reads::kAnyValue,
                    .what = "answers the body it was given"});
    handle_ = handler(std::move(rows), plainRoutes());
  }
  void TearDown() override { bindMaterial(saved_); }

  // An empty `host` optional means a request with no Host at all, which differs from an empty Host
  // text. Seal, challenge and origin stay unset here; tests that need them build their own
  // HttpRequest.
  HttpResponse call(std::string method, std::string target, std::optional<std::string> host,
                    std::string token = "", std::string body = "") {
    HttpRequest r;
    r.method = std::move(method);
    r.target = std::move(target);
    r.host = std::move(host);
    r.token = std::move(token);
    r.body = std::move(body);
    return handle_(r);
  }
  HttpResponse api(std::string target, std::string token = runToken(), std::string method = "POST") {
    return call(std::move(method), std::move(target), "127.0.0.1:47930", std::move(token));
  }
  static std::string header(const HttpResponse& r, const std::string& name) {
    for (auto& [n, v] : r.headers) if (n == name) return v;
    return "<none>";
  }

  PageMaterial saved_;
  Handler handle_;
  int exits_ = 0;
  int echoed_ = 0;
};

// The match is on the text, not on where it leads: "localhost:47930" is refused too, as is the
// right address with a space after it. "/" and "/alive" ask for no token, yet they are refused
// here as well.
TEST_F(GateTest, OnlyTheExactListeningAddressIsAdmitted) {
  const std::optional<std::string> hosts[] = {"localhost:47930", "127.0.0.1", "127.0.0.2:47930",
                                              "[::1]:47930", "example.com", "127.0.0.1:47930 ",
                                              "", std::nullopt};
  for (const auto& host : hosts) {
    for (const char* path : {"/", "/alive", "/kit", "/api/ping"}) {
      // The Host is checked first: a wrong token changes nothing here.
      for (const std::string& token : {runToken(), std::string("0")}) {
        HttpResponse r = call("GET", path, host, token);
        EXPECT_EQ(r.status, 403) << path << " " << host.value_or("(none)");
        EXPECT_EQ(r.body, "forbidden\n");
        EXPECT_EQ(header(r, "Content-Type"), "text/plain; charset=utf-8");
        EXPECT_EQ(header(r, "X-Content-Type-Options"), "nosniff");
      }
    }
  }
}

TEST_F(GateTest, TheTokenMustMatchExactly) {
  std::string upper = runToken();
  for (char& c : upper) c = static_cast<char>(std::toupper(c));
  std::string offByOne = runToken();
  // Changes the last character and keeps the length: a final '0' becomes '1' and anything else
  // becomes '0', so the result can't equal the token.
  offByOne.back() = offByOne.back() == '0' ? '1' : '0';
  for (const std::string& bad : {std::string(), upper, offByOne, runToken().substr(0, 47), runToken() + "0"}) {
    // In the API's own form, so that a window of an earlier run can tell
    // that its token died rather than that it did something wrong.
    HttpResponse r = api("/api/ping", bad);
    EXPECT_EQ(r.status, 403) << bad;
    EXPECT_EQ(r.body, "{\"error\":\"החלון הזה שייך להפעלה קודמת של התוכנה.\",\"token\":\"stale\"}\n");
    EXPECT_EQ(header(r, "Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(header(r, "Cache-Control"), "no-store");
  }
  // The counterpart to the refusals: the same call with the right token passes, so the 403s above
  // came from the token and nothing else.
  HttpResponse ok = api("/api/ping");
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.body, "{\"ok\":true}\n");
  EXPECT_EQ(header(ok, "Content-Type"), "application/json; charset=utf-8");
  EXPECT_EQ(header(ok, "Cache-Control"), "no-store");
}

// A window trusts only an answer whose proof it can check: every answer,
// refusals too, carries the proof of what it sends, for this challenge.
TEST_F(GateTest, EveryAnswerToAChallengeCarriesTheProofOfWhatItSends) {
  // One row for each way an answer can come about: served, refused by token, method or Host, a
  // throwing endpoint, an empty 204, a page and a 404. No two rows may share both status and body,
  // because the count of proofs at the end relies on it.
  struct Case {
    const char* method;
    const char* target;
    std::optional<std::string> host;
    std::string token;
    int status;
  } cases[] = {
      {"GET", "/api/ping", "127.0.0.1:47930", runToken(), 200},
      {"POST", "/api/ping", "127.0.0.1:47930", "", 403},
      {"PUT", "/api/ping", "127.0.0.1:47930", runToken(), 405},
      {"POST", "/api/throws", "127.0.0.1:47930", runToken(), 400},
      {"GET", "/api/ping", "127.0.0.1:9", runToken(), 403},
      {"GET", "/alive", "127.0.0.1:47930", "", 204},
      {"GET", "/", "127.0.0.1:47930", "", 200},
      {"GET", "/nothing", "127.0.0.1:47930", "", 404},
  };
  const std::string one = "0123456789abcdef0123456789abcdef", two = "fedcba9876543210fedcba9876543210";
  // Holds the proofs for challenge `one` alone. The two 200s and the two 403s differ just in their
  // bodies, so a proof that left the body out would make the set smaller than the table.
  std::set<std::string> proofs;
  for (const Case& c : cases) {
    const std::string what = std::string(c.method) + " " + c.target + " " + c.host.value_or("");
    HttpRequest r;
    r.method = c.method;
    r.target = c.target;
    r.host = c.host;
    r.token = c.token;
    r.challenge = one;
    HttpResponse a = handle_(r);
    // The request is otherwise unchanged, so the differing proofs checked below can come from the
    // challenge alone.
    r.challenge = two;
    HttpResponse b = handle_(r);
    EXPECT_EQ(a.status, c.status) << what;
    // Recomputed from the status and body received, so a body altered after its proof was made
    // would show here.
    EXPECT_EQ(header(a, "X-Proof"), proofOf(userSecret(), one, a.status, a.body)) << what;
    EXPECT_EQ(header(b, "X-Proof"), proofOf(userSecret(), two, b.status, b.body)) << what;
    EXPECT_NE(header(a, "X-Proof"), header(b, "X-Proof")) << what;
    proofs.insert(header(a, "X-Proof"));
    // No challenge, or one not of the form, gets no proof at all.
    for (std::optional<std::string> none : {std::optional<std::string>(), std::optional<std::string>("short")}) {
      r.challenge = none;
      EXPECT_EQ(header(handle_(r), "X-Proof"), "<none>") << what;
    }
  }
  EXPECT_EQ(proofs.size(), std::size(cases)) << "another answer, another proof";
}

// A window's body sealed as proof.h says reaches the endpoint opened; one
// changed on the way, or sealed for another route, method or round, is
// refused before the endpoint runs, and the refusal is still proven.
TEST_F(GateTest, SealedBodiesReachTheEndpointOnlyOpened) {
  const std::string ch = "0123456789abcdef0123456789abcdef", other = "fedcba9876543210fedcba9876543210";
  const std::string iv = "00112233445566778899aabb", plain = R"({"name":"דנה"})";
  // Method, path and challenge go in as sealed data beside the text, so a row can seal for one
  // call and send another.
  auto sealFor = [&](std::string_view method, std::string_view path, std::string_view challenge) {
    return platform::sealText(sealKeyOf(userSecret()), testing::bytesOf(iv),
                              sealData(method, path, challenge), plain);
  };
  const std::string good = sealFor("POST", "/api/echo", ch);
  std::string changed = good;
  // Flips a single bit and keeps the length, so the refusal can't be put down to a short body.
  changed[3] ^= 0x20;
  // The first row sends "?x=1" though the seal names the bare path: the query is not part of what
  // is sealed. The echo route takes GET as well, so the row for another method fails on its seal
  // with 400 and not on its method with 405. The upper-case IV spells the same hex digits as the
  // good one and is refused for its form.
  struct Case {
    const char* name;
    std::string method, target, body;
    std::optional<std::string> seal, challenge;
    bool opens;
  } cases[] = {
      {"sealed for this call", "POST", "/api/echo?x=1", good, iv, ch, true},
      {"one byte changed", "POST", "/api/echo", changed, iv, ch, false},
      {"tag cut off", "POST", "/api/echo", good.substr(0, good.size() - 1), iv, ch, false},
      {"sealed for another path", "POST", "/api/echo", sealFor("POST", "/api/ping", ch), iv, ch, false},
      {"sealed for another method", "GET", "/api/echo", good, iv, ch, false},
      {"sealed for another round", "POST", "/api/echo", good, iv, other, false},
      {"no challenge", "POST", "/api/echo", good, iv, std::nullopt, false},
      {"another IV", "POST", "/api/echo", good, "00112233445566778899aabc", ch, false},
      {"an IV not of the form", "POST", "/api/echo", good, "00112233445566778899AABB", ch, false},
      {"sealed with another secret", "POST", "/api/echo",
       platform::sealText(sealKeyOf(std::string(64, 'a')), testing::bytesOf(iv),
                          sealData("POST", "/api/echo", ch), plain),
       iv, ch, false},
  };
  for (const Case& c : cases) {
    HttpRequest r;
    r.method = c.method;
    r.target = c.target;
    r.host = "127.0.0.1:47930";
    r.token = runToken();
    r.body = c.body;
    r.seal = c.seal;
    r.challenge = c.challenge;
    // The counter runs on across rows, so each row compares with its own starting value; the first
    // row has already raised it to 1.
    const int before = echoed_;
    HttpResponse a = handle_(r);
    if (c.opens) {
      EXPECT_EQ(a.status, 200) << c.name;
      EXPECT_EQ(nlohmann::json::parse(a.body).at("body"), plain) << c.name;
    } else {
      EXPECT_EQ(a.status, 400) << c.name;
      EXPECT_EQ(nlohmann::json::parse(a.body).at("error"), kSealBroken) << c.name;
      EXPECT_EQ(echoed_, before) << c.name << ": the endpoint ran";
    }
    // The row without a challenge has nothing to prove against, and reading its empty optional
    // would be undefined.
    if (c.challenge) {
      EXPECT_EQ(header(a, "X-Proof"), proofOf(userSecret(), *c.challenge, a.status, a.body)) << c.name;
    }
  }
}

// Tools and tests post plain bodies; the limit holds for the body the
// endpoint sees, a sealed one's tag on top of it not counted.
TEST_F(GateTest, PlainBodiesPassAsSentAndTheLimitCountsTheOpenedBody) {
  HttpRequest r;
  r.method = "POST";
  r.target = "/api/echo";
  r.host = "127.0.0.1:47930";
  r.token = runToken();
  r.body = R"({"plain":true})";
  HttpResponse a = handle_(r);
  EXPECT_EQ(nlohmann::json::parse(a.body).at("body"), r.body);
  // One byte over the limit still reaches the endpoint, flagged `tooLarge`, rather than being
  // refused on the way; the answer parsed here is the endpoint's own.
  r.body = std::string(kBodyLimit + 1, 'x');
  EXPECT_EQ(nlohmann::json::parse(handle_(r).body).at("tooLarge"), true);

  const std::string ch = "0123456789abcdef0123456789abcdef", iv = "00112233445566778899aabb";
  r.challenge = ch;
  r.seal = iv;
  // The text is exactly kBodyLimit long, the longest that must not be flagged. Sealing makes it
  // longer, so a limit applied to the bytes as sent would wrongly report it as too large.
  r.body = platform::sealText(sealKeyOf(userSecret()), testing::bytesOf(iv),
                              sealData("POST", "/api/echo", ch), std::string(kBodyLimit, 'y'));
  // Ties the two constants together: the read limit must leave room for a full body plus what
  // sealing adds, and no more.
  ASSERT_EQ(r.body.size(), kReadLimit);
  a = handle_(r);
  // Stops the test here on a refusal, whose body would have no "tooLarge" to look up.
  ASSERT_EQ(a.status, 200);
  EXPECT_EQ(nlohmann::json::parse(a.body).at("tooLarge"), false);
}

// PUT gives 405 with the right token but 403 with a wrong one, which fixes the order. Methods are
// compared with case, so "get" is not GET, and a query does not keep a path from finding its
// route.
TEST_F(GateTest, MethodsAreCheckedAfterTheToken) {
  EXPECT_EQ(api("/api/ping", runToken(), "PUT").status, 405);
  EXPECT_EQ(api("/api/ping", runToken(), "PUT").body, "method\n");
  EXPECT_EQ(api("/api/ping", "nope", "PUT").status, 403);
  EXPECT_EQ(api("/api/ping", runToken(), "get").status, 405);
  // A method its row does not list never reaches the endpoint.
  EXPECT_EQ(api("/api/throws", runToken(), "GET").status, 405);
  EXPECT_EQ(api("/api/ping?x=1", runToken(), "GET").status, 200);
}

// Near misses of real routes, such as "/api/ping/" and "/kit/", get 404 and not the stale-token
// 403 although no token is sent: paths match whole, and a token is asked for only once an API
// route is found.
TEST_F(GateTest, UnknownPathsFallToTheMainPageRouteAnd404WithoutATokenTest) {
  for (const char* path : {"/api/ping/", "/api/nothing", "/favicon.ico", "/index.html", "//", "/kit/"}) {
    HttpResponse r = call("GET", path, "127.0.0.1:47930");
    EXPECT_EQ(r.status, 404) << path;
    EXPECT_EQ(r.body, "404 page not found\n");
  }
}

TEST_F(GateTest, MainPageIsAssembledOnceAndServedAsHtml) {
  HttpResponse a = call("GET", "/", "127.0.0.1:47930");
  // Another method and a query on the same path: neither changes the page.
  HttpResponse b = call("DELETE", "/?x", "127.0.0.1:47930");
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.body, "<html data-app=\"MirvaletApp\">" + runToken() + "</html>");
  EXPECT_EQ(a.body, b.body);
  EXPECT_EQ(header(a, "Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(header(a, "Cache-Control"), "no-store");
  EXPECT_EQ(header(a, "X-Frame-Options"), "DENY");
}

TEST_F(GateTest, KitServesFiledJobsAndRefusesOthers) {
  std::string id = jobs().addJob("{\"x\":\"</script>\"}", std::nullopt);
  HttpResponse r = call("GET", "/kit?auto=1&job=" + id, "127.0.0.1:47930");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "<kit>{\"x\":\"\\u003c/script>\"}|null</kit>");
  // A second read gives the same page, so serving a job does not use it up, and leaving out `auto`
  // changes nothing in the body.
  EXPECT_EQ(call("GET", "/kit?job=" + id, "127.0.0.1:47930").body, r.body);
  // No id, an empty id and an id that was not filed all get the same answer.
  for (std::string target : {"/kit", "/kit?job=", "/kit?job=0123456789abcdef0123"}) {
    HttpResponse miss = call("GET", target, "127.0.0.1:47930");
    EXPECT_EQ(miss.status, 404) << target;
    EXPECT_EQ(miss.body, "החלון הזה כבר לא פעיל. אפשר לפתוח אותו שוב מהתוכנה.\n");
  }
}

TEST_F(GateTest, AliveAnswers204ToAnyMethodWithoutAToken) {
  for (const char* m : {"GET", "POST", "PUT", "HEAD"}) {
    HttpResponse r = call(m, "/alive", "127.0.0.1:47930");
    EXPECT_EQ(r.status, 204) << m;
    EXPECT_TRUE(r.body.empty());
  }
}

TEST_F(GateTest, QuitAnswersFirstAndEndsTheProcess300msLater) {
  // Refused for its Host despite the right token. It must not start an exit either: if it did, the
  // count at the end would be 2.
  EXPECT_EQ(call("POST", "/api/quit", "localhost:47930", runToken()).status, 403);
  HttpResponse q = api("/api/quit");
  EXPECT_EQ(q.status, 200);
  EXPECT_EQ(q.body, "{\"ok\":true}\n");
  EXPECT_EQ(exits_, 0) << "quit must answer before it ends the process";
  // Twice the 300 ms delay, to leave room on a busy machine. The wait also keeps the fixture alive
  // until the callback, which holds `this`, has run.
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  EXPECT_EQ(exits_, 1);
}

TEST_F(GateTest, AnEndpointThatStopsUnexpectedlyStillAnswersInTheFrameForm) {
  HttpResponse r = api("/api/throws");
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.body, "{\"error\":\"הפעולה לא הצליחה. נסו שוב.\"}\n");
  // The handler goes on serving after an exception.
  EXPECT_EQ(api("/api/ping").status, 200);
}

// A web page in any browser of the user can send requests to the loopback
// port. Those a browser marks as another site's are refused before the
// token is looked at, and only requests that pass the whole gate keep the
// program alive: a foreign page calling /gosite kept it open for good.
TEST_F(GateTest, OtherSitesAreRefusedFirstAndOnlyAdmittedRequestsAreSignsOfLife) {
  testing::Scratch scratch{"mv-gate"};
  scratch.setEnv("PATH", scratch.root().string());  // /gosite finds no browser to open
  const std::string own = "http://127.0.0.1:47930";
  // An empty `origin` or `site` means that header was not sent. `alive` tells whether the request
  // must move the last sign of life, which a 204 from /gosite does not do although it is admitted.
  // The row from port 8080 shows that the same machine on another port counts as another site.
  struct Case {
    const char* method;
    std::string target, token;
    std::optional<std::string> origin, site;
    int status;
    bool alive;
  } cases[] = {
      // The window's own: a fetch, a navigation, the page re-reading "/" for
      // a new token after a restart, the program's own requests (no headers).
      {"POST", "/api/ping", runToken(), own, "same-origin", 200, true},
      {"GET", "/api/ping", runToken(), std::nullopt, "same-origin", 200, true},
      {"GET", "/", "", std::nullopt, "none", 200, true},
      {"GET", "/", "", std::nullopt, "same-origin", 200, true},
      {"GET", "/alive", "", std::nullopt, "same-origin", 204, true},
      {"GET", "/", "", std::nullopt, std::nullopt, 200, true},
      // Admitted, but no sign of life.
      {"GET", "/gosite", "", std::nullopt, std::nullopt, 204, false},
      {"GET", "/api/ping", "0", own, "same-origin", 403, false},
      {"GET", "/nothing-here", "", std::nullopt, "same-origin", 404, false},
      // Another site's, even with the right token.
      {"POST", "/api/ping", runToken(), "http://evil.example", "cross-site", 403, false},
      {"POST", "/api/ping", runToken(), "http://evil.example", std::nullopt, 403, false},
      {"POST", "/api/ping", runToken(), "null", std::nullopt, 403, false},
      {"POST", "/api/ping", runToken(), "http://127.0.0.1:8080", "same-site", 403, false},
      {"GET", "/gosite", "", std::nullopt, "cross-site", 403, false},
      {"GET", "/alive", "", std::nullopt, "cross-site", 403, false},
      {"GET", "/", "", std::nullopt, "same-site", 403, false},
      {"GET", "/api/ping", runToken(), std::nullopt, "cross-site", 403, false},
  };
  for (const Case& c : cases) {
    // Lets the clock move on between rows; otherwise a fresh sign of life could carry the same
    // time as the one before and look like none.
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    const auto before = lifetime().lastSeen();
    HttpRequest r;
    r.method = c.method;
    r.target = c.target;
    r.host = "127.0.0.1:47930";
    r.token = c.token;
    r.origin = c.origin;
    r.fetchSite = c.site;
    HttpResponse out = handle_(r);
    const std::string what = std::string(c.method) + " " + c.target + " origin " +
                             c.origin.value_or("-") + " site " + c.site.value_or("-");
    EXPECT_EQ(out.status, c.status) << what;
    // A 403 with the right token can only come from the origin check, which answers in plain text.
    // The row with token "0" is refused later, in the API's JSON form, and is left out.
    if (c.status == 403 && c.token == runToken()) {
      EXPECT_EQ(out.body, "forbidden\n") << what;
    }
    EXPECT_EQ(lifetime().lastSeen() != before, c.alive) << what;
  }
}

// Both "%20" and "+" become a space, and the name must match whole, so "jobs" is not "job". A
// missing name, a name without "=" and an empty query all give the empty text, so callers can't
// tell them apart.
TEST(Query, FirstValueDecoded) {
  EXPECT_EQ(queryValue("job=a%20b&job=c", "job"), "a b");
  EXPECT_EQ(queryValue("auto=1&job=x+y", "job"), "x y");
  EXPECT_EQ(queryValue("jobs=1", "job"), "");
  EXPECT_EQ(queryValue("job", "job"), "");
  EXPECT_EQ(queryValue("", "job"), "");
}

// A text that is merely the beginning of the other is not equal, and an empty one does not match a
// token.
TEST(SameToken, ComparesWholeTexts) {
  EXPECT_TRUE(sameToken("abc", "abc"));
  EXPECT_FALSE(sameToken("abc", "abd"));
  EXPECT_FALSE(sameToken("abc", "ab"));
  EXPECT_FALSE(sameToken("", "a"));
}

}  // namespace
}  // namespace mirvalet
