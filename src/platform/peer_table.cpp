/*
 * Decides who owns a TCP connection from data the caller has already fetched, without asking the
 * system itself. One path searches the text of a kernel table for a user id, by writing both
 * endpoints the way the kernel prints them and comparing text. The other searches rows of
 * connections and process ids and gives a verdict, which can be turned into a message for the
 * user. The first such message handed in is kept under a mutex, the only state shared between
 * calls.
 */
#include "platform/peer.h"

#include <cstdio>
#include <mutex>
#include <string>

namespace mirvalet::platform {

namespace {

// A 32-bit word as the kernel prints an address word: the bytes in network
// order, read as a number of this machine, in eight upper-case hex digits.
std::string kernelWord(uint32_t hostOrder) {
  unsigned char bytes[4] = {static_cast<unsigned char>(hostOrder >> 24),
                            static_cast<unsigned char>(hostOrder >> 16),
                            static_cast<unsigned char>(hostOrder >> 8),
                            static_cast<unsigned char>(hostOrder)};
  uint32_t asStored = 0;
  static_assert(sizeof asStored == sizeof bytes);
  __builtin_memcpy(&asStored, bytes, sizeof bytes);
  char text[9];
  std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(asStored));
  return text;
}

std::string tableEndpoint(Endpoint4 ep, bool mappedV6) {
  std::string address = kernelWord(ep.address);
  // An IPv4-mapped address is two zero words, the FFFF marker word and then the IPv4 word, each
  // converted separately, so the text has 32 digits.
  if (mappedV6) address = kernelWord(0) + kernelWord(0) + kernelWord(0x0000FFFF) + address;
  char port[6];
  // Unlike the address, the port is printed from its host-order value: 8080 becomes "1F90".
  std::snprintf(port, sizeof port, "%04X", static_cast<unsigned>(ep.port));
  return address + ":" + port;
}

// Compares hex text with the case of a to f ignored, so a match does not depend on which case the
// table uses.
bool sameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'f') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'f') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

std::optional<uint32_t> ownerInTcpTable(std::string_view table, Endpoint4 owner, Endpoint4 other,
                                        bool mappedV6) {
  const std::string local = tableEndpoint(owner, mappedV6);
  const std::string remote = tableEndpoint(other, mappedV6);
  while (!table.empty()) {
    size_t end = table.find('\n');
    std::string_view line = table.substr(0, end);
    table = end == std::string_view::npos ? std::string_view() : table.substr(end + 1);
    // sl local rem st tx:rx tr:when retrnsmt uid ...
    std::string_view fields[8];
    size_t n = 0;
    size_t i = 0;
    while (n < 8) {
      while (i < line.size() && line[i] == ' ') ++i;
      if (i == line.size()) break;
      size_t j = line.find(' ', i);
      if (j == std::string_view::npos) j = line.size();
      fields[n++] = line.substr(i, j - i);
      i = j;
    }
    // This also passes over the heading line, whose column titles cannot equal an endpoint, and
    // any line too short to have a uid in its eighth field.
    if (n < 8 || !sameText(fields[1], local) || !sameText(fields[2], remote)) continue;
    uint64_t uid = 0;
    // Ten digits are enough for any 32-bit id and cannot overflow the 64-bit sum, so the range
    // check after the loop is reliable. A malformed uid on the matching line ends the search with
    // no owner.
    if (fields[7].empty() || fields[7].size() > 10) return std::nullopt;
    for (char c : fields[7]) {
      if (c < '0' || c > '9') return std::nullopt;
      uid = uid * 10 + static_cast<uint64_t>(c - '0');
    }
    if (uid > 0xFFFFFFFFu) return std::nullopt;
    return static_cast<uint32_t>(uid);
  }
  return std::nullopt;
}

namespace {

bool sameEnd(Endpoint4 a, Endpoint4 b) { return a.address == b.address && a.port == b.port; }

std::mutex g_reasonMu;
std::string g_reason;  // guarded by g_reasonMu

}  // namespace

PeerJudgement judgePeer(std::span<const OwnedConnection> table, Endpoint4 owner, Endpoint4 other,
                        uint32_t selfPid, const std::string& self,
                        const std::function<std::optional<std::string>(uint32_t pid)>& userOf) {
  for (const OwnedConnection& row : table) {
    if (!sameEnd(row.local, owner) || !sameEnd(row.remote, other)) continue;
    // Our own process is recognised by its id alone, before `userOf` is called, so this verdict
    // does not depend on opening a process.
    if (row.pid == selfPid) return {PeerVerdict::kSameUser, row.pid};
    // Windows' idle process (0) owns sockets in TIME_WAIT, the system (4)
    // those made in the kernel, as by a filter that proxies loopback.
    if (row.pid == 0 || row.pid == 4) return {PeerVerdict::kSystem, row.pid};
    std::optional<std::string> user = userOf(row.pid);
    // An empty identifier is treated like a missing one, so it never reaches the comparison with
    // `self`.
    if (!user || user->empty()) return {PeerVerdict::kOwnerUnreadable, row.pid};
    return {*user == self ? PeerVerdict::kSameUser : PeerVerdict::kOtherUser, row.pid};
  }
  return {PeerVerdict::kNotListed, 0};
}

std::string unknownOwnerText(const PeerJudgement& judgement) {
  const uint32_t pid = judgement.pid;
  switch (judgement.verdict) {
    case PeerVerdict::kNotListed:
      return "המערכת לא הראתה לאיזו תוכנה שייך החיבור";
    case PeerVerdict::kSystem:
      return "החיבור הגיע מהמערכת עצמה ולא מתוכנה של המשתמש (תהליך " + std::to_string(pid) + ")";
    case PeerVerdict::kOwnerUnreadable:
      return "לא ניתן היה לברר לאיזה משתמש שייכת התוכנה שפתחה את החיבור (תהליך " +
             std::to_string(pid) + ")";
    case PeerVerdict::kSameUser:
    case PeerVerdict::kOtherUser:
      break;
  }
  return {};
}

void noteUnknownOwner(const std::string& text) {
  std::lock_guard<std::mutex> lock(g_reasonMu);
  // An empty text leaves the slot free, so a later real reason can still be kept.
  if (g_reason.empty()) g_reason = text;
}

std::string unknownOwnerReason() {
  std::lock_guard<std::mutex> lock(g_reasonMu);
  return g_reason;
}

}  // namespace mirvalet::platform
