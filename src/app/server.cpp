#include "app/server.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <limits>
#include <list>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "app/gate.h"
#include "app/proof.h"
#include "app/runtime.h"
#include "platform/peer.h"
#include "platform/sockets.h"

namespace mirvalet {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
}

// A socket's or acceptor's handle as the platform's socket calls take it.
template <class Socket>
platform::SocketHandle handleOf(Socket& socket) {
  return static_cast<platform::SocketHandle>(socket.native_handle());
}

// Runs one asynchronous operation of the client to its end on the client's
// own io_context, so its deadline (the stream's expiry) applies.
template <class Start>
beast::error_code runOp(asio::io_context& ioc, Start&& start) {
  beast::error_code result = asio::error::would_block;
  start([&result](beast::error_code ec, std::size_t) { result = ec; });
  ioc.restart();
  ioc.run();
  return result;
}

// ---- the connections being served ---------------------------------------------

// What the accept loop knows of one connection: when it last made progress
// (read or wrote a byte, or was accepted), when a request on it last carried
// the run's token, and whether its handler is running.
struct Slot {
  std::atomic<int64_t> lastProgress{nowMs()};
  std::atomic<int64_t> tokenShown{0};
  std::atomic<bool> handling{false};
  platform::SocketHandle socket = platform::kNoSocket;  // valid while the slot is registered
  bool shed = false;                                    // guarded by Registry::mu_
};

// The connections being served. When descriptors, threads or the connection
// bound run out, one is shed as connectionToShed picks it: the window's own
// connections, which carry the token, go last. A handler's own work is never
// cut off.
class Registry {
 public:
  size_t size() {
    std::lock_guard<std::mutex> lock(mu_);
    return slots_.size();
  }

  std::list<std::shared_ptr<Slot>>::iterator add(std::shared_ptr<Slot> slot) {
    std::lock_guard<std::mutex> lock(mu_);
    return slots_.insert(slots_.end(), std::move(slot));
  }

  // REQUIRES: called once per add, before the slot's socket is closed, so
  // that shedOne never shuts down a descriptor that was reused.
  void remove(std::list<std::shared_ptr<Slot>>::iterator at) {
    std::lock_guard<std::mutex> lock(mu_);
    slots_.erase(at);
  }

  // Shuts down the connection connectionToShed picks; its own thread then
  // sees the end and closes it. False when there is none to shed.
  bool shedOne() {
    std::lock_guard<std::mutex> lock(mu_);
    states_.clear();
    for (auto& slot : slots_) {
      states_.push_back({slot->lastProgress.load(), slot->tokenShown.load(), slot->handling.load(), slot->shed});
    }
    auto pick = connectionToShed(states_);
    if (!pick) return false;
    Slot& victim = **std::next(slots_.begin(), static_cast<std::ptrdiff_t>(*pick));
    victim.shed = true;
    platform::shutdownSocket(victim.socket);
    return true;
  }

 private:
  std::mutex mu_;
  std::list<std::shared_ptr<Slot>> slots_;  // guarded by mu_
  std::vector<ConnectionState> states_;     // guarded by mu_; kept for its room
};

// ---- a socket with deadlines ------------------------------------------------------

// A connection's socket as a synchronous stream whose every wait is bounded:
// by an overall point in time (the request's headers) and by a longest time
// without progress (bodies and answers). A wait that passes its bound fails
// with timed_out. Used by one thread at a time; needs no descriptor beyond
// the socket.
class DeadlineStream {
 public:
  using executor_type = tcp::socket::executor_type;

  DeadlineStream(tcp::socket& socket, Slot& slot) : socket_(socket), slot_(slot) {
    beast::error_code ec;
    socket_.non_blocking(true, ec);
  }

  executor_type get_executor() { return socket_.get_executor(); }

  // Every later wait ends by `until` at the latest.
  void endBy(Clock::time_point until) { until_ = until; }
  // Every later wait lasts at most `quiet` without progress; no overall end.
  void quietAtMost(std::chrono::milliseconds quiet) {
    until_.reset();
    quiet_ = quiet;
  }

  template <class Buffers>
  size_t read_some(const Buffers& buffers, beast::error_code& ec) {
    return transfer(true, [&](beast::error_code& e) { return socket_.read_some(buffers, e); }, ec);
  }
  template <class Buffers>
  size_t read_some(const Buffers& buffers) {
    beast::error_code ec;
    size_t n = read_some(buffers, ec);
    if (ec) BOOST_THROW_EXCEPTION(beast::system_error{ec});
    return n;
  }
  template <class Buffers>
  size_t write_some(const Buffers& buffers, beast::error_code& ec) {
    return transfer(false, [&](beast::error_code& e) { return socket_.write_some(buffers, e); }, ec);
  }
  template <class Buffers>
  size_t write_some(const Buffers& buffers) {
    beast::error_code ec;
    size_t n = write_some(buffers, ec);
    if (ec) BOOST_THROW_EXCEPTION(beast::system_error{ec});
    return n;
  }

 private:
  template <class Op>
  size_t transfer(bool reading, Op&& op, beast::error_code& ec) {
    for (;;) {
      size_t n = op(ec);
      if (ec != asio::error::would_block && ec != asio::error::try_again) {
        if (!ec && n > 0) slot_.lastProgress.store(nowMs());
        return n;
      }
      if (!wait(reading, ec)) return 0;
    }
  }

  // Waits until the socket is ready or a bound passes (timed_out).
  bool wait(bool reading, beast::error_code& ec) {
    auto end = Clock::now() + quiet_;
    if (until_) end = std::min(end, *until_);
    for (;;) {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now()).count();
      if (left <= 0) {
        ec = asio::error::timed_out;
        return false;
      }
      int ms = static_cast<int>(std::min<long long>(left, 1 << 30));
      platform::SocketWait w{.socket = handleOf(socket_), .forWriting = !reading};
      platform::PollOutcome polled = platform::pollSockets({&w, 1}, ms);
      if (polled.error != 0) {
        ec = beast::error_code(polled.error, asio::error::get_system_category());
        return false;
      }
      if (polled.ready > 0) return true;  // ready, or an error the next call reports
    }
  }

  tcp::socket& socket_;
  Slot& slot_;
  std::optional<Clock::time_point> until_;
  std::chrono::milliseconds quiet_{std::chrono::hours(24)};
};

// Stops sending and reads briefly what the client still sends, so that it
// sees our answer rather than a reset when we close with its body unread.
void closeGently(tcp::socket& socket, DeadlineStream& stream) {
  beast::error_code ec;
  socket.shutdown(tcp::socket::shutdown_send, ec);
  std::array<char, 65536> sink;
  stream.endBy(Clock::now() + std::chrono::seconds(2));
  size_t drained = 0;
  while (drained < (64u << 20)) {
    size_t got = stream.read_some(asio::buffer(sink), ec);
    if (ec) break;
    drained += got;
  }
}

// The bodies whose buffer a connection keeps for its next large one: below
// the least, preparing a buffer costs next to nothing.
constexpr size_t kKeptBodyLeast = 1u << 20;
constexpr size_t kKeptBodyMost = 16u << 20;

// Reads a body of `length` bytes into `*body`: what `buffer` already holds
// after the headers, then the rest straight from the socket. `*body` may
// hold an earlier body, whose bytes are overwritten: only a growth past its
// size is filled first, so the window's saves of a work of about one size
// take no time to prepare their buffer. False when the connection ends or
// stalls first.
bool readSizedBody(DeadlineStream& stream, beast::flat_buffer& buffer, size_t length,
                   std::string* body) {
  body->resize(length);
  const size_t early = std::min(length, buffer.size());
  asio::buffer_copy(asio::buffer(body->data(), early), buffer.data());
  buffer.consume(early);
  for (size_t have = early; have < length;) {
    beast::error_code ec;
    size_t got = stream.read_some(asio::buffer(body->data() + have, length - have), ec);
    if (ec || got == 0) return false;
    have += got;
  }
  return true;
}

// Serves the requests of one connection whose first bytes, `early`, the
// waiting room has read already; its first head must be complete by
// `firstHeadBy`, every later one within limits.header of its start.
void serveConnection(tcp::socket& socket, Slot& slot, const Handler& handle, const ServeLimits& limits,
                     const std::string& early, Clock::time_point firstHeadBy) {
  DeadlineStream stream(socket, slot);
  beast::flat_buffer buffer;
  // The last large body's buffer, for the next: held only while the
  // connection lasts, which is at most limits.header after its last request.
  std::string kept;
  buffer.commit(asio::buffer_copy(buffer.prepare(early.size()), asio::buffer(early)));
  for (bool first = true;; first = false) {
    http::request_parser<http::string_body> parser;
    parser.header_limit(1 << 20);
    parser.body_limit(std::numeric_limits<std::uint64_t>::max());
    stream.endBy(first ? firstHeadBy : Clock::now() + limits.header);
    beast::error_code ec;
    http::read_header(stream, buffer, parser, ec);
    if (ec) break;  // end of stream, time-out or a malformed request
    stream.quietAtMost(limits.quiet);

    HttpRequest req;
    const auto& head = parser.get();
    req.method = std::string(head.method_string());
    req.target = std::string(head.target());
    if (auto it = head.find(http::field::host); it != head.end()) req.host = std::string(it->value());
    if (auto it = head.find("X-Token"); it != head.end()) req.token = std::string(it->value());
    if (!req.token.empty() && sameToken(req.token, runToken())) slot.tokenShown.store(nowMs());
    if (auto it = head.find("X-Rev"); it != head.end()) req.rev = std::string(it->value());
    if (auto it = head.find(http::field::origin); it != head.end()) req.origin = std::string(it->value());
    if (auto it = head.find("Sec-Fetch-Site"); it != head.end()) req.fetchSite = std::string(it->value());
    if (auto it = head.find(kChallengeHeader); it != head.end()) req.challenge = std::string(it->value());
    if (auto it = head.find(kSealHeader); it != head.end()) req.seal = std::string(it->value());

    bool closeAfter = false;
    auto length = parser.content_length();
    if (length && *length > kReadLimit) {
      req.tooLarge = true;
      closeAfter = true;
    } else if (length && !parser.is_done() && sameToken(req.token, runToken())) {
      // A body of a known length from the window itself: read straight into
      // a string of that size, in reads as large as the socket gives. Only
      // after the token and the limit have passed, so a flood of large
      // Content-Length headers reserves nothing.
      if (auto it = head.find(http::field::expect);
          it != head.end() && beast::iequals(it->value(), "100-continue")) {
        http::response<http::empty_body> cont{http::status::continue_, head.version()};
        http::write(stream, cont, ec);
        if (ec) break;
      }
      if (*length >= kKeptBodyLeast) req.body = std::exchange(kept, std::string());
      if (!readSizedBody(stream, buffer, static_cast<size_t>(*length), &req.body)) break;
    } else if (!parser.is_done()) {
      if (auto it = head.find(http::field::expect);
          it != head.end() && beast::iequals(it->value(), "100-continue")) {
        http::response<http::empty_body> cont{http::status::continue_, head.version()};
        http::write(stream, cont, ec);
        if (ec) break;
      }
      parser.body_limit(kReadLimit);
      http::read(stream, buffer, parser, ec);
      if (ec == http::error::body_limit) {
        req.tooLarge = true;
        closeAfter = true;
      } else if (ec) {
        break;
      }
    }
    if (!req.tooLarge && req.body.empty()) req.body = std::move(parser.get().body());

    HttpResponse out;
    slot.handling.store(true);
    try {
      out = handle(req);
    } catch (const std::exception&) {
      break;  // a page route that could not be assembled: drop the connection
    }
    slot.handling.store(false);
    if (req.body.size() >= kKeptBodyLeast && req.body.size() <= kKeptBodyMost) kept = std::move(req.body);
    slot.lastProgress.store(nowMs());
    http::response<http::string_body> res{static_cast<http::status>(out.status), head.version()};
    for (auto& [name, value] : out.headers) res.set(name, value);
    res.body() = std::move(out.body);
    res.keep_alive(head.keep_alive() && !closeAfter);
    res.prepare_payload();
    if (head.method() == http::verb::head) res.body().clear();  // the length stays
    http::write(stream, res, ec);
    if (ec) break;
    if (closeAfter) {
      closeGently(socket, stream);
      return;
    }
    if (!res.keep_alive()) break;
  }
  beast::error_code ec;
  socket.shutdown(tcp::socket::shutdown_send, ec);
}

// The two ends of a connected socket, when both are IPv4.
struct Ends {
  platform::Endpoint4 local, remote;
};

std::optional<Ends> endsOf(const tcp::socket& socket) {
  beast::error_code a, b;
  auto local = socket.local_endpoint(a);
  auto remote = socket.remote_endpoint(b);
  if (a || b || !local.address().is_v4() || !remote.address().is_v4()) return std::nullopt;
  return Ends{{local.address().to_v4().to_uint(), local.port()},
              {remote.address().to_v4().to_uint(), remote.port()}};
}

// How much of a request head the waiting room holds for one connection; a
// longer head is finished by the connection's own thread.
constexpr size_t kWaitingBytes = 8192;

// A connection accepted whose first request head has not all arrived.
struct Waiting {
  std::unique_ptr<tcp::socket> socket;
  std::string early;               // what it has sent so far
  Clock::time_point headBy;        // its head must be complete by then
  int64_t lastProgress = nowMs();  // when it was accepted or last sent a byte
};

// True when `early` holds a whole request head (or as much as the waiting
// room keeps). Looks only at what arrived since `before` bytes.
bool headArrived(const std::string& early, size_t before) {
  if (early.size() >= kWaitingBytes) return true;
  size_t from = before < 3 ? 0 : before - 3;
  return early.find("\r\n\r\n", from) != std::string::npos;
}

// The listening socket and the waiting room, on one thread: accepted
// connections wait in one poll set, holding a descriptor but no thread, until
// their first request head has arrived; only then does a connection get a
// thread of its own. Idle and slow clients thus cost no thread and no churn
// of threads, and a new connection of the window is accepted at once rather
// than behind them. The waiting room has its own bound (ServeLimits::waiting)
// and the connections with threads theirs (ServeLimits::connections); the
// first head's bound (ServeLimits::header) runs from the accept.
class TcpListener final : public Listener {
 public:
  explicit TcpListener(tcp::acceptor acceptor, std::shared_ptr<asio::io_context> ioc)
      : ioc_(std::move(ioc)), acceptor_(std::move(acceptor)) {}
  ~TcpListener() override {
    beast::error_code ec;
    acceptor_.close(ec);
  }

  int port() const override { return acceptor_.local_endpoint().port(); }

  void serve(Handler handler, ServeLimits limits) override {
    auto shared = std::make_shared<const Handler>(std::move(handler));
    beast::error_code ec;
    acceptor_.non_blocking(true, ec);
    if (ec) return;
    for (;;) {
      try {
        if (!serveRound(shared, limits)) return;
      } catch (const std::exception&) {
        // Memory ran out between connections: pause, then go on serving.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    }
  }

 private:
  // Waits for the listener or a waiting connection, then accepts, reads and
  // hands over what is ready and closes what waited too long. False only
  // when the socket no longer listens.
  bool serveRound(const std::shared_ptr<const Handler>& handler, const ServeLimits& limits) {
    polled_.clear();
    polled_.push_back({.socket = handleOf(acceptor_)});
    for (const Waiting& w : waiting_) polled_.push_back({.socket = handleOf(*w.socket)});
    if (platform::pollSockets(polled_, msToNextDeadline()).error != 0) {
      // WSAPoll fails outright on a socket closed meanwhile: an accept then
      // tells whether the listener still listens.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      return acceptReady(limits);
    }
    // Those that became ready, from the end, so that removing one (the last
    // takes its place) leaves the others' indices as polled.
    for (size_t i = waiting_.size(); i-- > 0;) {
      if (polled_[i + 1].ready) readWaiting(i, handler, limits);
    }
    closeLate();
    if (polled_[0].ready) return acceptReady(limits);
    return true;
  }

  int msToNextDeadline() const {
    auto next = Clock::now() + std::chrono::seconds(1);
    for (const Waiting& w : waiting_) next = std::min(next, w.headBy);
    auto left = std::chrono::ceil<std::chrono::milliseconds>(next - Clock::now()).count();
    return static_cast<int>(std::max<long long>(left, 0));
  }

  // Accepts what the listener holds, a batch at a time so that the waiting
  // room is read between batches. False when the socket no longer listens.
  bool acceptReady(const ServeLimits& limits) {
    for (int n = 0; n < 64; ++n) {
      auto socket = std::make_unique<tcp::socket>(*ioc_);
      beast::error_code ec;
      acceptor_.accept(*socket, ec);
      if (ec == asio::error::would_block || ec == asio::error::try_again) return true;
      if (ec) return acceptFailed(ec);
      // Only this user's processes may talk to us: the loopback interface is
      // open to every account on the computer. Checked before it counts.
      auto ends = endsOf(*socket);
      if (!ends || !platform::socketOfSameUser(ends->remote, ends->local)) continue;
      socket->non_blocking(true, ec);
      if (ec) continue;
      waiting_.push_back({std::move(socket), {}, Clock::now() + limits.header});
      if (waiting_.size() > limits.waiting) shedWaiting();
    }
    return true;
  }

  // After an accept error: out of descriptors or buffers (or a client that
  // left before it was accepted), make room by shedding a waiting or a
  // stalled connection. False when the socket no longer listens.
  bool acceptFailed(const beast::error_code& ec) {
    if (acceptErrorEndsServing(ec)) return false;
    bool exhausted = ec == asio::error::no_descriptors || ec == asio::error::no_buffer_space ||
                     ec == asio::error::no_memory || ec.value() == ENFILE;
    if (!exhausted) return true;
    if (shedWaiting()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(registry_->shedOne() ? 2 : 20));
    return true;
  }

  // Reads what waiting connection `i` sent; hands it over once its head is
  // there, closes it when it ended.
  void readWaiting(size_t i, const std::shared_ptr<const Handler>& handler, const ServeLimits& limits) {
    Waiting& w = waiting_[i];
    std::array<char, 4096> chunk;
    beast::error_code ec;
    size_t got = w.socket->read_some(
        asio::buffer(chunk.data(), std::min(chunk.size(), kWaitingBytes - w.early.size())), ec);
    if (ec == asio::error::would_block || ec == asio::error::try_again) return;
    if (ec || got == 0) {
      dropWaiting(i);
      return;
    }
    size_t before = w.early.size();
    w.early.append(chunk.data(), got);
    w.lastProgress = nowMs();
    if (!headArrived(w.early, before)) return;
    Waiting ready = std::move(w);
    dropWaiting(i);
    startThread(std::move(ready), handler, limits);
  }

  // Closes the waiting connections whose head is past its bound.
  void closeLate() {
    auto now = Clock::now();
    for (size_t i = waiting_.size(); i-- > 0;) {
      if (waiting_[i].headBy <= now) dropWaiting(i);
    }
  }

  // Removes waiting connection `i` (closing it unless it was moved from).
  void dropWaiting(size_t i) {
    if (i + 1 != waiting_.size()) waiting_[i] = std::move(waiting_.back());
    waiting_.pop_back();
  }

  // Closes the waiting connection connectionToShed picks: none of them has
  // carried the token, so the one quiet longest. False when none waits.
  bool shedWaiting() {
    states_.clear();
    for (const Waiting& w : waiting_) states_.push_back({w.lastProgress, 0, false, false});
    auto pick = connectionToShed(states_);
    if (!pick) return false;
    dropWaiting(*pick);
    return true;
  }

  // Serves a connection whose head has arrived on a thread of its own.
  void startThread(Waiting ready, const std::shared_ptr<const Handler>& handler, const ServeLimits& limits) {
    auto slot = std::make_shared<Slot>();
    slot->socket = handleOf(*ready.socket);
    auto at = registry_->add(slot);
    if (registry_->size() > limits.connections) registry_->shedOne();
    try {
      std::thread([ioc = ioc_, registry = registry_, socket = std::move(ready.socket), slot, at, handler,
                   limits, early = std::move(ready.early), headBy = ready.headBy]() mutable {
        try {
          serveConnection(*socket, *slot, *handler, limits, early, headBy);
        } catch (const std::exception&) {
          // Memory ran out while serving: this connection ends, others go on.
        }
        registry->remove(at);
        socket.reset();  // closed before the io_context can go
      }).detach();
    } catch (const std::system_error&) {
      // No thread to be had: this connection is dropped, and a stalled one
      // makes room for the next.
      registry_->remove(at);
      registry_->shedOne();
    }
  }

  // Shared with the connection threads, which may outlive the listener.
  std::shared_ptr<asio::io_context> ioc_;  // outlives the acceptor and every socket
  tcp::acceptor acceptor_;
  std::shared_ptr<Registry> registry_ = std::make_shared<Registry>();
  // Used by the serving thread alone.
  std::vector<Waiting> waiting_;
  std::vector<platform::SocketWait> polled_;  // kept for its room
  std::vector<ConnectionState> states_;       // kept for its room
};

}  // namespace

std::optional<size_t> connectionToShed(std::span<const ConnectionState> connections) {
  std::optional<size_t> pick;
  auto before = [](const ConnectionState& a, const ConnectionState& b) {
    if ((a.tokenShown == 0) != (b.tokenShown == 0)) return a.tokenShown == 0;
    if (a.tokenShown != b.tokenShown) return a.tokenShown < b.tokenShown;
    return a.lastProgress < b.lastProgress;
  };
  for (size_t i = 0; i < connections.size(); ++i) {
    const ConnectionState& c = connections[i];
    if (c.handling || c.shed) continue;
    if (!pick || before(c, connections[*pick])) pick = i;
  }
  return pick;
}

bool acceptErrorEndsServing(const beast::error_code& ec) {
  return ec == asio::error::bad_descriptor || ec == asio::error::not_socket ||
         ec == asio::error::invalid_argument || ec == asio::error::operation_aborted;
}

std::unique_ptr<Listener> Listener::open(int port) {
  auto ioc = std::make_shared<asio::io_context>(1);
  tcp::acceptor acceptor(*ioc);
  beast::error_code ec;
  tcp::endpoint ep(asio::ip::make_address_v4("127.0.0.1"), static_cast<unsigned short>(port));
  acceptor.open(ep.protocol(), ec);
  if (ec) return nullptr;
  platform::prepareListening(handleOf(acceptor));
  acceptor.bind(ep, ec);
  if (ec) return nullptr;
  acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return nullptr;
  return std::make_unique<TcpListener>(std::move(acceptor), std::move(ioc));
}

std::optional<ClientAnswer> httpRequest(const std::string& address, const std::string& method,
                                        const std::string& path, const std::string& body,
                                        const std::string& token, std::chrono::milliseconds limit,
                                        size_t maxBody) {
  size_t colon = address.rfind(':');
  if (colon == std::string::npos) return std::nullopt;
  asio::io_context ioc(1);
  std::optional<ClientAnswer> answer;
  {
    beast::tcp_stream stream(ioc);
    stream.expires_after(limit);  // one limit for the whole exchange
    beast::error_code ec;
    auto addr = asio::ip::make_address(address.substr(0, colon), ec);
    if (ec) return std::nullopt;
    int port = std::atoi(address.c_str() + colon + 1);
    tcp::endpoint ep(addr, static_cast<unsigned short>(port));
    ec = runOp(ioc, [&](auto h) {
      stream.async_connect(ep, [h](beast::error_code e) { h(e, 0); });
    });
    if (ec) return std::nullopt;
    // Another account's server is no copy of ours to talk to.
    auto ends = endsOf(stream.socket());
    if (!ends || !platform::socketOfSameUser(ends->remote, ends->local)) return std::nullopt;

    http::request<http::string_body> req{method == "POST" ? http::verb::post : http::verb::get, path, 11};
    req.set(http::field::host, address);
    if (!token.empty()) req.set("X-Token", token);
    if (method == "POST") req.body() = body;
    req.keep_alive(false);
    req.prepare_payload();
    ec = runOp(ioc, [&](auto h) { http::async_write(stream, req, h); });
    if (ec) return std::nullopt;

    beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    parser.body_limit(std::numeric_limits<std::uint64_t>::max());
    parser.header_limit(1 << 20);
    ec = runOp(ioc, [&](auto h) { http::async_read_header(stream, buffer, parser, h); });
    if (ec) return std::nullopt;
    while (!parser.is_done() && parser.get().body().size() < maxBody) {
      ec = runOp(ioc, [&](auto h) { http::async_read_some(stream, buffer, parser, h); });
      if (ec) break;
    }
    if (ec && ec != http::error::end_of_stream && ec != asio::error::eof &&
        parser.get().body().size() < maxBody) {
      return std::nullopt;
    }
    answer = ClientAnswer{static_cast<int>(parser.get().result_int()), std::move(parser.get().body())};
    if (answer->body.size() > maxBody) answer->body.resize(maxBody);
    stream.socket().shutdown(tcp::socket::shutdown_both, ec);
  }
  return answer;
}

}  // namespace mirvalet
