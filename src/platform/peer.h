// Who is at the other end of a loopback connection.
//
// The loopback interface is shared by every account on the computer, so a
// connection says nothing by itself about who made it. These checks look the
// connection up among the system's TCP sockets and compare the owner of the
// socket with the user this process runs as. Safe to call from any thread.
// On Linux the kernel's socket diagnostics are asked for the one socket (the
// tables under /proc/net, read whole, where they cannot tell), through
// descriptors opened once, so a check needs no new descriptor even when the
// process has run out of them.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace mirvalet::platform {

// An IPv4 address and port, both in host byte order (127.0.0.1 is 0x7f000001).
struct Endpoint4 {
  uint32_t address = 0;
  uint16_t port = 0;
};

// True when the TCP socket whose own address is `owner` and whose peer is
// `other` belongs to a process of this process's user. False when it belongs
// to another user, or when its owner cannot be told (fail closed).
//
// For a connection accepted by a server: owner = the client's endpoint,
// other = the server's. For a connection made by a client: owner = the
// server's endpoint, other = the client's.
bool socketOfSameUser(Endpoint4 owner, Endpoint4 other);

// The owner's user id of the socket `owner` -> `other` in the text of a
// Linux /proc/net/tcp (or, with the address mapped to IPv6, tcp6) table, or
// nothing when no such line is there. Pure; used by every system that can
// read such a table (Linux itself, and Windows under Wine).
std::optional<uint32_t> ownerInTcpTable(std::string_view table, Endpoint4 owner, Endpoint4 other,
                                        bool mappedV6);

}  // namespace mirvalet::platform
