#include "app/server.h"
#include "app/runtime.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/error.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <cerrno>
#include <string>
#include <thread>
#include <vector>

namespace mirvalet {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr size_t kBigAnswer = 64u << 20;

// One server for the whole file, with short bounds: 1 s for headers and 1 s
// without progress. "/big" answers 64 MiB; "/hash" the body's length and
// hash; everything else echoes the body's length.
int serverPort() {
  static const int port = [] {
    Listener* listener = Listener::open(0).release();  // serves for the test's life
    int p = listener->port();
    std::thread([listener] {
      listener->serve(
          [](const HttpRequest& req) {
            HttpResponse r;
            if (req.target == "/big") {
              r.body = std::string(kBigAnswer, 'x');
            } else if (req.target == "/hash") {
              r.body = std::to_string(req.body.size()) + " " + std::to_string(std::hash<std::string>{}(req.body));
            } else {
              r.body = std::to_string(req.body.size());
            }
            return r;
          },
          ServeLimits{1000ms, 1000ms, 64});
    }).detach();
    return p;
  }();
  return port;
}

// A blocking client socket; reads give up after 10 s.
class Client {
 public:
  Client() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(serverPort()));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    timeval tv{10, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  }
  ~Client() { ::close(fd_); }
  // True while the server keeps the connection open and has sent nothing.
  bool openAndSilent() {
    char b;
    ssize_t n = ::recv(fd_, &b, 1, MSG_DONTWAIT | MSG_PEEK);
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }
  bool connected() const { return connected_; }
  int fd() const { return fd_; }
  void send(const std::string& s) { ASSERT_EQ(::send(fd_, s.data(), s.size(), MSG_NOSIGNAL), ssize_t(s.size())); }
  // Reads one answer whose body is `Content-Length` long; its body.
  std::string readAnswer() {
    std::string all;
    char b[65536];
    for (;;) {
      size_t end = all.find("\r\n\r\n");
      if (end != std::string::npos) {
        size_t at = all.find("Content-Length: ");
        size_t length = std::stoul(all.substr(at + 16));
        if (all.size() >= end + 4 + length) return all.substr(end + 4, length);
      }
      ssize_t n = ::recv(fd_, b, sizeof b, 0);
      if (n <= 0) return "<closed> " + all;
      all.append(b, size_t(n));
    }
  }
  // Reads until the server closes (or 10 s pass); the bytes read.
  std::string readToEnd() {
    std::string all;
    char b[65536];
    for (;;) {
      ssize_t n = ::recv(fd_, b, sizeof b, 0);
      if (n <= 0) break;
      all.append(b, size_t(n));
    }
    return all;
  }

 private:
  int fd_;
  bool connected_ = false;
};

const std::string kHead = "POST /echo HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Length: 10\r\n\r\n";

TEST(ServerDeadlines, ABodyThatStallsIsCutOffAfterTheQuietLimit) {
  Client c;
  ASSERT_TRUE(c.connected());
  c.send(kHead + "12345");
  auto t0 = Clock::now();
  EXPECT_EQ(c.readToEnd(), "");
  auto took = Clock::now() - t0;
  EXPECT_GE(took, 900ms);
  EXPECT_LT(took, 5s);
}

TEST(ServerDeadlines, AnAnswerNeverReadIsCutOff) {
  Client c;
  ASSERT_TRUE(c.connected());
  c.send("GET /big HTTP/1.1\r\nHost: x\r\n\r\n");
  std::this_thread::sleep_for(2500ms);  // the server's write stalls, then gives up
  std::string got = c.readToEnd();
  EXPECT_GT(got.size(), 0u);
  EXPECT_LT(got.size(), kBigAnswer) << "the connection was closed before the whole answer";
}

TEST(ServerDeadlines, ASlowBodyThatKeepsMovingIsServed) {
  Client c;
  ASSERT_TRUE(c.connected());
  c.send(kHead);
  for (char d : std::string("0123456789")) {  // 10 bytes over 1.5 s, longer than the bound
    std::this_thread::sleep_for(150ms);
    c.send(std::string(1, d));
  }
  std::string answer = c.readToEnd();
  EXPECT_NE(answer.find("200 OK"), std::string::npos) << answer;
  EXPECT_TRUE(answer.ends_with("\r\n\r\n10")) << answer;
}

// The test server serves 64 connections on threads at once; connections
// that have not sent a whole request head wait without counting against
// that, and end at the header bound (1 s) counted from their accept.
TEST(ServerWaitingRoom, ConnectionsWithoutAWholeHeadWaitBesideTheServedOnes) {
  std::vector<std::unique_ptr<Client>> waiting;
  for (int i = 0; i < 150; ++i) {
    waiting.push_back(std::make_unique<Client>());
    ASSERT_TRUE(waiting.back()->connected());
    if (i % 2 == 1) waiting.back()->send("GET /alive HTTP/1.1\r\nHost: x\r\nX-Slow: a");
  }
  // A head cut anywhere, even inside its closing blank line, is read whole
  // and its body, sent with it, is not lost.
  const std::string request = kHead + "0123456789";
  for (size_t cut : {size_t(5), kHead.size() - 3, kHead.size() - 1, kHead.size() + 4}) {
    Client c;
    ASSERT_TRUE(c.connected());
    c.send(request.substr(0, cut));
    std::this_thread::sleep_for(50ms);
    c.send(request.substr(cut));
    std::string answer = c.readToEnd();
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 OK") && answer.ends_with("\r\n\r\n10"))
        << "cut at " << cut << ": " << answer;
  }
  int open = 0;
  for (auto& w : waiting) open += w->openAndSilent();
  EXPECT_EQ(open, 150) << "none of those waiting was shed for the ones served";
  for (auto& w : waiting) EXPECT_EQ(w->readToEnd(), "") << "closed at the header bound, unanswered";
}

// A connection keeps its last large body's buffer for the next one from the
// window (the run's token), whose bytes overwrite it: each body must arrive
// as sent, whether shorter, longer or small, and a body cut off must not be
// answered with bytes of the one before.
TEST(ServerBodies, EachBodyOnAKeptAliveConnectionArrivesExactlyAsSent) {
  const std::string head = "POST /hash HTTP/1.1\r\nHost: x\r\nX-Token: " + runToken() + "\r\nContent-Length: ";
  Client c;
  ASSERT_TRUE(c.connected());
  const std::pair<size_t, char> bodies[] = {
      {3u << 20, 'a'}, {(3u << 20) / 2, 'b'}, {2u << 20, 'c'}, {100, 'd'}, {(2u << 20) + 7, 'e'}, {0, 'f'},
  };
  for (auto [size, fill] : bodies) {
    std::string body(size, fill);
    if (size > 0) body[size / 2] = '!';  // one byte that differs from the last body's there
    c.send(head + std::to_string(size) + "\r\n\r\n" + body);
    EXPECT_EQ(c.readAnswer(), std::to_string(size) + " " + std::to_string(std::hash<std::string>{}(body)))
        << size << " bytes of '" << fill << "'";
  }
  c.send(head + std::to_string(4u << 20) + "\r\n\r\n" + std::string(1u << 20, 'g'));
  ::shutdown(c.fd(), SHUT_WR);
  EXPECT_EQ(c.readToEnd(), "") << "a body cut off is never answered";
}

TEST(ServerAccept, OnlyASocketThatNoLongerListensEndsServing) {
  namespace e = boost::asio::error;
  for (auto code : {e::connection_reset, e::connection_aborted, e::no_descriptors, e::no_buffer_space,
                    e::no_memory, e::interrupted, e::timed_out, e::network_down}) {
    boost::system::error_code ec = code;
    EXPECT_FALSE(acceptErrorEndsServing(ec)) << ec.message();
  }
  for (auto code : {e::bad_descriptor, e::not_socket, e::invalid_argument, e::operation_aborted}) {
    boost::system::error_code ec = code;
    EXPECT_TRUE(acceptErrorEndsServing(ec)) << ec.message();
  }
}

// Each case: the connections as the shedding choice sees them, and which one
// it must shed (-1: none).
TEST(ServerShedding, TheConnectionThatLastCarriedTheTokenGoesLast) {
  using S = ConnectionState;
  const S window{900, 900, false, false};     // the window's kept-alive connection
  const S oldWindow{950, 100, false, false};  // carried the token long ago
  const S idle{100, 0, false, false};         // a flood's connection, never a byte
  const S loris{800, 0, false, false};        // a flood's connection sending a byte now and then
  const S busy{10, 0, true, false};           // running its handler
  const S going{5, 0, false, true};           // already being shed
  struct Case {
    const char* what;
    std::vector<S> connections;
    int shed;
  } cases[] = {
      {"the window idle longest of all still outlasts a flood", {window, loris, idle}, 2},
      {"of the flood, the one quiet longest goes first", {loris, idle, window}, 1},
      {"a quiet window outlasts a talking stranger", {{10, 10, false, false}, loris}, 1},
      {"among token carriers, the one that carried it longest ago", {window, oldWindow}, 1},
      {"same token time: the quieter", {{500, 900, false, false}, window}, 0},
      {"only the window left: it goes rather than nothing", {busy, window}, 1},
      {"handlers and connections already going are never picked", {busy, going}, -1},
      {"nothing open", {}, -1},
  };
  for (const Case& c : cases) {
    auto got = connectionToShed(c.connections);
    EXPECT_EQ(got ? static_cast<int>(*got) : -1, c.shed) << c.what;
  }
}

}  // namespace
}  // namespace mirvalet
