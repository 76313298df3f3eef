#include "app/server.h"

#include <limits>
#include <thread>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

namespace mirvalet {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

// Runs one asynchronous operation to its end on the connection's own
// io_context, so its deadline (the stream's expiry) applies.
template <class Start>
beast::error_code runOp(asio::io_context& ioc, Start&& start) {
  beast::error_code result = asio::error::would_block;
  start([&result](beast::error_code ec, std::size_t) { result = ec; });
  ioc.restart();
  ioc.run();
  return result;
}

// Stops sending and reads briefly what the client still sends, so that it
// sees our answer rather than a reset when we close with its body unread.
void closeGently(beast::tcp_stream& stream, asio::io_context& ioc) {
  beast::error_code ec;
  stream.socket().shutdown(tcp::socket::shutdown_send, ec);
  std::array<char, 65536> sink;
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  size_t drained = 0;
  while (std::chrono::steady_clock::now() < until && drained < (64u << 20)) {
    stream.expires_at(until);
    size_t got = 0;
    ec = runOp(ioc, [&](auto handler) {
      stream.async_read_some(asio::buffer(sink), [&got, handler](beast::error_code e, size_t n) {
        got = n;
        handler(e, n);
      });
    });
    if (ec) break;
    drained += got;
  }
  stream.socket().close(ec);
}

void serveConnection(asio::io_context& ioc, tcp::socket socket, const Handler& handle,
                     std::chrono::milliseconds headerLimit) {
  beast::tcp_stream stream(std::move(socket));
  beast::flat_buffer buffer;
  for (;;) {
    http::request_parser<http::string_body> parser;
    parser.header_limit(1 << 20);
    parser.body_limit(std::numeric_limits<std::uint64_t>::max());
    stream.expires_after(headerLimit);
    beast::error_code ec = runOp(ioc, [&](auto h) { http::async_read_header(stream, buffer, parser, h); });
    if (ec) break;  // end of stream, time-out or a malformed request
    stream.expires_never();

    HttpRequest req;
    const auto& head = parser.get();
    req.method = std::string(head.method_string());
    req.target = std::string(head.target());
    if (auto it = head.find(http::field::host); it != head.end()) req.host = std::string(it->value());
    if (auto it = head.find("X-Token"); it != head.end()) req.token = std::string(it->value());

    bool closeAfter = false;
    auto length = parser.content_length();
    if (length && *length > kBodyLimit) {
      req.tooLarge = true;
      closeAfter = true;
    } else if (!parser.is_done()) {
      if (auto it = head.find(http::field::expect);
          it != head.end() && beast::iequals(it->value(), "100-continue")) {
        http::response<http::empty_body> cont{http::status::continue_, head.version()};
        ec = runOp(ioc, [&](auto h) { http::async_write(stream, cont, h); });
        if (ec) break;
      }
      parser.body_limit(kBodyLimit);
      ec = runOp(ioc, [&](auto h) { http::async_read(stream, buffer, parser, h); });
      if (ec == http::error::body_limit) {
        req.tooLarge = true;
        closeAfter = true;
      } else if (ec) {
        break;
      }
    }
    if (!req.tooLarge) req.body = std::move(parser.get().body());

    HttpResponse out;
    try {
      out = handle(req);
    } catch (const std::exception&) {
      break;  // a page route that could not be assembled: drop the connection
    }
    http::response<http::string_body> res{static_cast<http::status>(out.status), head.version()};
    for (auto& [name, value] : out.headers) res.set(name, value);
    res.body() = std::move(out.body);
    res.keep_alive(head.keep_alive() && !closeAfter);
    res.prepare_payload();
    if (head.method() == http::verb::head) res.body().clear();  // the length stays
    ec = runOp(ioc, [&](auto h) { http::async_write(stream, res, h); });
    if (ec) break;
    if (closeAfter) {
      closeGently(stream, ioc);
      return;
    }
    if (!res.keep_alive()) break;
  }
  beast::error_code ec;
  stream.socket().shutdown(tcp::socket::shutdown_send, ec);
  stream.socket().close(ec);
}

// A connection's own io_context and its socket. Members are destroyed in
// reverse order, so the socket (moved-from or not) always goes first.
struct Connection {
  asio::io_context ioc{1};
  tcp::socket socket{ioc};
};

class TcpListener final : public Listener {
 public:
  explicit TcpListener(tcp::acceptor acceptor, std::unique_ptr<asio::io_context> ioc)
      : ioc_(std::move(ioc)), acceptor_(std::move(acceptor)) {}
  ~TcpListener() override {
    beast::error_code ec;
    acceptor_.close(ec);
  }

  int port() const override { return acceptor_.local_endpoint().port(); }

  void serve(Handler handler, std::chrono::milliseconds headerLimit) override {
    auto shared = std::make_shared<const Handler>(std::move(handler));
    for (;;) {
      auto conn = std::make_unique<Connection>();
      beast::error_code ec;
      acceptor_.accept(conn->socket, ec);
      if (ec) {
        if (ec == asio::error::connection_aborted || ec == asio::error::interrupted ||
            ec == asio::error::no_buffer_space || ec == asio::error::no_memory ||
            ec.value() == EMFILE || ec.value() == ENFILE) {
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
          continue;
        }
        return;
      }
      try {
        std::thread([conn = std::move(conn), shared, headerLimit]() mutable {
          serveConnection(conn->ioc, std::move(conn->socket), *shared, headerLimit);
        }).detach();
      } catch (const std::system_error&) {
        // No thread to be had: the connection is dropped.
      }
    }
  }

 private:
  std::unique_ptr<asio::io_context> ioc_;  // outlives the acceptor
  tcp::acceptor acceptor_;
};

}  // namespace

std::unique_ptr<Listener> Listener::open(int port) {
  auto ioc = std::make_unique<asio::io_context>(1);
  tcp::acceptor acceptor(*ioc);
  beast::error_code ec;
  tcp::endpoint ep(asio::ip::make_address_v4("127.0.0.1"), static_cast<unsigned short>(port));
  acceptor.open(ep.protocol(), ec);
  if (ec) return nullptr;
#ifdef _WIN32
  // Exclusive use: nobody else may bind our port while we hold it.
  acceptor.set_option(asio::detail::socket_option::boolean<SOL_SOCKET, SO_EXCLUSIVEADDRUSE>(true), ec);
#else
  // A port left in TIME_WAIT by a killed copy can be taken again at once.
  acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
#endif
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
