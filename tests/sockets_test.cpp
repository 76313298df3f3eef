// The platform's socket calls on a real loopback connection.
#include "platform/sockets.h"

#include <gtest/gtest.h>

#include <array>

#include <boost/asio.hpp>

namespace mirvalet::platform {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

template <class Socket>
SocketHandle handleOf(Socket& s) {
  return static_cast<SocketHandle>(s.native_handle());
}

TEST(Sockets, PollTellsWhichAreReadyAndShutdownEndsTheConnectionForItsPeer) {
  asio::io_context ioc;
  tcp::acceptor acceptor(ioc, tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 0));
  tcp::socket client(ioc), server(ioc);
  client.connect(acceptor.local_endpoint());
  acceptor.accept(server);

  // Nothing sent yet: the server's side has nothing to read, the client's
  // can write, and a wait of 0 ms does not wait.
  std::array<SocketWait, 2> waits = {SocketWait{.socket = handleOf(server)},
                                     SocketWait{.socket = handleOf(client), .forWriting = true}};
  PollOutcome first = pollSockets(waits, 0);
  EXPECT_EQ(first.error, 0);
  EXPECT_EQ(first.ready, 1u);
  EXPECT_FALSE(waits[0].ready);
  EXPECT_TRUE(waits[1].ready);

  asio::write(client, asio::buffer("x", 1));
  std::array<SocketWait, 1> reading = {SocketWait{.socket = handleOf(server)}};
  PollOutcome sent = pollSockets(reading, 5000);
  EXPECT_EQ(sent.error, 0);
  EXPECT_EQ(sent.ready, 1u);
  EXPECT_TRUE(reading[0].ready);

  // Cut off from the server's side: the client reads the end of the
  // stream rather than waiting, while the server's socket stays open.
  shutdownSocket(handleOf(server));
  std::array<char, 4> buffer;
  boost::system::error_code ec;
  client.read_some(asio::buffer(buffer), ec);
  EXPECT_EQ(ec, asio::error::eof);
  EXPECT_TRUE(server.is_open());
}

}  // namespace
}  // namespace mirvalet::platform
