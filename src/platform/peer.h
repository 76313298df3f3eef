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
#include <functional>
#include <optional>
#include <span>
#include <string>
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

// One row of the system's table of TCP connections and their owning
// processes (on Windows, GetExtendedTcpTable's owner-PID rows), addresses
// and ports in host byte order.
struct OwnedConnection {
  Endpoint4 local;
  Endpoint4 remote;
  uint32_t pid = 0;
};

enum class PeerVerdict {
  kSameUser,         // a process of this process's user (this process included)
  kOtherUser,        // a process of another user
  kNotListed,        // no row for the socket: the owner cannot be told
  kSystem,           // the idle (0) or system (4) process: no user's program
  kOwnerUnreadable,  // the owner's process or token could not be opened
};

struct PeerJudgement {
  PeerVerdict verdict = PeerVerdict::kNotListed;
  uint32_t pid = 0;  // the owning process the row named (0 when none)
};

// Who owns the socket `owner` -> `other` by the rows of `table`: the first
// row whose local end is `owner` and remote end `other` names the process,
// whose user `userOf` gives (as the bytes of its security identifier, or
// nothing when the process or its token cannot be opened) and is compared
// with `self`. Only kSameUser admits a connection. Pure, given `userOf`.
// REQUIRES: `self` is not empty.
PeerJudgement judgePeer(std::span<const OwnedConnection> table, Endpoint4 owner, Endpoint4 other,
                        uint32_t selfPid, const std::string& self,
                        const std::function<std::optional<std::string>(uint32_t pid)>& userOf);

// Why a connection of an owner that could not be told (kNotListed, kSystem,
// kOwnerUnreadable) was refused, in Hebrew, for the message the user sees.
// Empty for kSameUser and kOtherUser, whose refusal needs no word.
std::string unknownOwnerText(const PeerJudgement& judgement);

// Keeps the first such reason of the run; a later one is dropped. Safe from
// any thread.
void noteUnknownOwner(const std::string& text);

// The reason noteUnknownOwner kept, or empty when no connection was refused
// for want of a known owner. The program shows it when it ends without ever
// having heard from its window: a window whose connections were all refused
// stays blank, and the user must learn why.
std::string unknownOwnerReason();

}  // namespace mirvalet::platform
