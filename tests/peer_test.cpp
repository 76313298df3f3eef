/*
 * Checks how the program finds out which user owns the other end of a loopback TCP connection.
 * Fixed text in the layout of Linux's TCP tables goes to ownerInTcpTable, a real connection within
 * this process goes to socketOfSameUser, and hand-made rows go to judgePeer. judgePeer gets its
 * user lookup as a function, so the Windows cases need no Windows processes. A verdict that leaves
 * the owner unknown becomes a text, and the first such text is kept for the whole process, which
 * the last test has to allow for.
 */
#include "platform/peer.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <vector>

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
// An IPv4 client seen through an IPv6 socket, ::ffff:127.0.0.1. Each 32-bit word is printed by
// itself in the machine's byte order, so the bytes 00 00 FF FF appear as FFFF0000. D433 is port
// 54323.
constexpr std::string_view kTcp6 =
    "  sl  local_address                         remote_address                        st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
    "   0: 0000000000000000FFFF00000100007F:D433 0000000000000000FFFF00000100007F:BB3A 01 00000000:00000000 00:00000000 00000000  1002        0 4 1\n";

TEST(OwnerInTcpTable, FindsTheLineOfTheSocketByBothEnds) {
  // True only on a big-endian machine, where the kernel would print the addresses the other way
  // round.
  if (htonl(1) == 1) GTEST_SKIP() << "the fixture is little-endian";
  const Endpoint4 server{kLoopback, 47930}, client{kLoopback, 54321};
  EXPECT_EQ(ownerInTcpTable(kTcp, client, server, false), 1001u) << "the client's end";
  EXPECT_EQ(ownerInTcpTable(kTcp, server, client, false), 1000u) << "the server's end";
  // A zero here comes from a line that was found, unlike nullopt, which means that no line
  // matched.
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
  // The port is still 0, so the system picks a free one; getsockname reads it back afterwards.
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  socklen_t len = sizeof a;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
  int client = ::socket(AF_INET, SOCK_STREAM, 0);
  // This completes although nothing calls accept: the system finishes the handshake and queues the
  // connection, so both ends already exist.
  ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  sockaddr_in c{};
  len = sizeof c;
  ::getsockname(client, reinterpret_cast<sockaddr*>(&c), &len);
  const Endpoint4 server{kLoopback, ntohs(a.sin_port)}, mine{kLoopback, ntohs(c.sin_port)};

  EXPECT_TRUE(socketOfSameUser(mine, server));
  EXPECT_TRUE(socketOfSameUser(server, mine)) << "the server's end, before it is accepted";
  // The sum is an int, and the cast brings it back to 16 bits, as the braces allow no narrowing.
  EXPECT_FALSE(socketOfSameUser({kLoopback, static_cast<uint16_t>(mine.port + 1)}, server)) << "no such socket";
  ::close(client);
  ::close(listener);
}

// The shapes of Windows' owner-PID table around the program's server
// (pid 100, user "me") and an accepted connection from port 50000. What the
// table and the tokens really say on Windows (which pid Edge's network
// process, a security product's proxy or TIME_WAIT show) only Windows
// shows; these are the shapes it is known to give.
TEST(JudgePeer, TellsEachOwnerShapeWindowsGives) {
  const Endpoint4 server{kLoopback, 47930};
  const std::map<uint32_t, std::optional<std::string>> users = {
      {200, "me"},           // the browser's network process, another pid of this user
      {300, "someone else"}, // another account's process
      {400, std::nullopt},   // a protected process whose token cannot be opened
      {500, ""},             // a token without a readable user
  };
  // Both a pid that is not in the map, such as 600, and one listed without a value, 400, come back
  // as nullopt.
  auto userOf = [&](uint32_t pid) -> std::optional<std::string> {
    auto it = users.find(pid);
    return it == users.end() ? std::nullopt : it->second;
  };
  struct Case {
    const char* what;
    std::vector<OwnedConnection> rows;
    PeerVerdict verdict;
    uint32_t pid;
  };
  // The client's end is the local one here, as in the table line that belongs to the client's
  // process.
  auto row = [&](uint16_t clientPort, uint32_t pid) {
    return OwnedConnection{{kLoopback, clientPort}, server, pid};
  };
  // The server's own end of the same connection, listed first as Windows may.
  const OwnedConnection serverEnd{server, {kLoopback, 50000}, 100};
  const Case cases[] = {
      {"this process", {serverEnd, row(50000, 100)}, PeerVerdict::kSameUser, 100},
      {"the browser's network process", {serverEnd, row(50000, 200)}, PeerVerdict::kSameUser, 200},
      {"another user's process", {serverEnd, row(50000, 300)}, PeerVerdict::kOtherUser, 300},
      {"the idle process", {row(50000, 0)}, PeerVerdict::kSystem, 0},
      {"the system process", {row(50000, 4)}, PeerVerdict::kSystem, 4},
      {"a token that cannot be opened", {row(50000, 400)}, PeerVerdict::kOwnerUnreadable, 400},
      {"a token without a user", {row(50000, 500)}, PeerVerdict::kOwnerUnreadable, 500},
      {"a process gone before it was asked", {row(50000, 600)}, PeerVerdict::kOwnerUnreadable, 600},
      {"no row for the socket", {serverEnd, row(50001, 200)}, PeerVerdict::kNotListed, 0},
      {"an empty table", {}, PeerVerdict::kNotListed, 0},
      {"the first matching row counts", {row(50000, 300), row(50000, 200)}, PeerVerdict::kOtherUser, 300},
      {"another address on the port", {{{0x7F000002, 50000}, server, 200}}, PeerVerdict::kNotListed, 0},
  };
  for (const Case& c : cases) {
    PeerJudgement j = judgePeer(c.rows, {kLoopback, 50000}, server, 100, "me", userOf);
    EXPECT_EQ(j.verdict, c.verdict) << c.what;
    EXPECT_EQ(j.pid, c.pid) << c.what;
    // Same user and other user are clear answers. The remaining verdicts leave the owner unknown,
    // and only those have a text.
    const bool needsWord = c.verdict != PeerVerdict::kSameUser && c.verdict != PeerVerdict::kOtherUser;
    EXPECT_EQ(unknownOwnerText(j).empty(), !needsWord) << c.what;
  }
}

TEST(JudgePeer, KeepsTheFirstUnknownOwnerOfTheRun) {
  // The reason lives as long as the process, so one noted earlier must survive both calls.
  // Otherwise the first of the two stays, recognised by its pid 4242.
  const std::string before = unknownOwnerReason();
  noteUnknownOwner(unknownOwnerText({PeerVerdict::kOwnerUnreadable, 4242}));
  noteUnknownOwner(unknownOwnerText({PeerVerdict::kNotListed, 0}));
  if (before.empty()) {
    EXPECT_NE(unknownOwnerReason().find("4242"), std::string::npos) << unknownOwnerReason();
  } else {
    EXPECT_EQ(unknownOwnerReason(), before);
  }
}

}  // namespace
}  // namespace mirvalet::platform
