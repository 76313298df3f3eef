#include "platform/peer.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace mirvalet::platform {
namespace {

constexpr uint32_t kLoopback = 0x7F000001;

// Lines as Linux prints them on a little-endian machine: 127.0.0.1 is
// "0100007F"; ports are in hexadecimal.
constexpr std::string_view kTcp =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
    "   0: 0100007F:BB3A 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 1 1\n"
    "   1: 0100007F:BB3A 0100007F:D431 01 00000000:00000000 00:00000000 00000000  1000        0 2 1\n"
    "   2: 0100007F:D431 0100007F:BB3A 01 00000000:00000000 00:00000000 00000000  1001        0 3 1\n"
    "   3: 0100007F:D432 0100007F:BB3A 06 00000000:00000000 03:00000000 00000000     0        0 0 3\n";
constexpr std::string_view kTcp6 =
    "  sl  local_address                         remote_address                        st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
    "   0: 0000000000000000FFFF00000100007F:D433 0000000000000000FFFF00000100007F:BB3A 01 00000000:00000000 00:00000000 00000000  1002        0 4 1\n";

TEST(OwnerInTcpTable, FindsTheLineOfTheSocketByBothEnds) {
  if (htonl(1) == 1) GTEST_SKIP() << "the fixture is little-endian";
  const Endpoint4 server{kLoopback, 47930}, client{kLoopback, 54321};
  EXPECT_EQ(ownerInTcpTable(kTcp, client, server, false), 1001u) << "the client's end";
  EXPECT_EQ(ownerInTcpTable(kTcp, server, client, false), 1000u) << "the server's end";
  EXPECT_EQ(ownerInTcpTable(kTcp, {kLoopback, 54322}, server, false), 0u) << "time-wait shows 0";
  EXPECT_EQ(ownerInTcpTable(kTcp, {kLoopback, 54323}, server, false), std::nullopt);
  EXPECT_EQ(ownerInTcpTable(kTcp6, {kLoopback, 54323}, server, true), 1002u) << "an IPv6 client";
  EXPECT_EQ(ownerInTcpTable(kTcp6, {kLoopback, 54323}, server, false), std::nullopt);
}

TEST(SocketOfSameUser, TellsThisProcessesConnectionFromAnUnknownOne) {
  int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(kLoopback);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  socklen_t len = sizeof a;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
  int client = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  sockaddr_in c{};
  len = sizeof c;
  ::getsockname(client, reinterpret_cast<sockaddr*>(&c), &len);
  const Endpoint4 server{kLoopback, ntohs(a.sin_port)}, mine{kLoopback, ntohs(c.sin_port)};

  EXPECT_TRUE(socketOfSameUser(mine, server));
  EXPECT_TRUE(socketOfSameUser(server, mine)) << "the server's end, before it is accepted";
  EXPECT_FALSE(socketOfSameUser({kLoopback, static_cast<uint16_t>(mine.port + 1)}, server)) << "no such socket";
  ::close(client);
  ::close(listener);
}

}  // namespace
}  // namespace mirvalet::platform
