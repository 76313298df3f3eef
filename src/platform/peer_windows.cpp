#include "platform/peer.h"

#include <winsock2.h>
#include <windows.h>
#include <iphlpapi.h>

#include <memory>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/win_handle.h"

namespace mirvalet::platform {

namespace {

using GetExtendedTcpTableFn = DWORD(WINAPI*)(PVOID, PDWORD, BOOL, ULONG, TCP_TABLE_CLASS, ULONG);

// iphlpapi.dll from the system folder only, looked up once.
GetExtendedTcpTableFn extendedTcpTable() {
  static const GetExtendedTcpTableFn fn = [] {
    wchar_t folder[MAX_PATH + 1];
    UINT n = GetSystemDirectoryW(folder, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return GetExtendedTcpTableFn(nullptr);
    std::wstring path = std::wstring(folder, n) + L"\\iphlpapi.dll";
    HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (module == nullptr) return GetExtendedTcpTableFn(nullptr);
    return reinterpret_cast<GetExtendedTcpTableFn>(
        reinterpret_cast<void (*)()>(GetProcAddress(module, "GetExtendedTcpTable")));
  }();
  return fn;
}

// The user's security identifier of a process token, as bytes, or empty.
std::string tokenUser(HANDLE token) {
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  if (size == 0) return {};
  std::vector<unsigned char> buffer(size);
  if (!GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) return {};
  auto* user = reinterpret_cast<TOKEN_USER*>(buffer.data());
  if (!IsValidSid(user->User.Sid)) return {};
  DWORD length = GetLengthSid(user->User.Sid);
  const char* sid = static_cast<const char*>(user->User.Sid);
  return std::string(sid, length);
}

// The user of process `pid`, or nothing when its process or its token
// cannot be opened (a protected process, one that just ended).
std::optional<std::string> processUser(uint32_t pid) {
  Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  if (!process.valid()) return std::nullopt;
  HANDLE raw = nullptr;
  if (!OpenProcessToken(process.get(), TOKEN_QUERY, &raw)) return std::nullopt;
  Handle token(raw);
  std::string user = tokenUser(token.get());
  if (user.empty()) return std::nullopt;
  return user;
}

const std::string& ownUser() {
  static const std::string user = [] {
    HANDLE raw = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) return std::string();
    Handle token(raw);
    return tokenUser(token.get());
  }();
  return user;
}

// The system's IPv4 connections with their owning processes; empty when
// the table cannot be read.
std::vector<OwnedConnection> ownedConnections() {
  std::vector<OwnedConnection> out;
  auto table = extendedTcpTable();
  if (table == nullptr) return out;
  std::vector<unsigned char> buffer(16384);
  for (int attempt = 0; attempt < 4; ++attempt) {
    DWORD size = static_cast<DWORD>(buffer.size());
    DWORD result = table(buffer.data(), &size, FALSE, AF_INET, TCP_TABLE_OWNER_PID_CONNECTIONS, 0);
    if (result == ERROR_INSUFFICIENT_BUFFER) {
      buffer.resize(size + 4096);
      continue;
    }
    if (result != NO_ERROR) return out;
    auto* rows = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(buffer.data());
    out.reserve(rows->dwNumEntries);
    for (DWORD i = 0; i < rows->dwNumEntries; ++i) {
      const MIB_TCPROW_OWNER_PID& row = rows->table[i];
      out.push_back({{ntohl(row.dwLocalAddr), ntohs(static_cast<u_short>(row.dwLocalPort))},
                     {ntohl(row.dwRemoteAddr), ntohs(static_cast<u_short>(row.dwRemotePort))},
                     row.dwOwningPid});
    }
    return out;
  }
  return out;
}

// What Windows itself says of the socket's owner.
PeerJudgement judgeBySystem(Endpoint4 owner, Endpoint4 other) {
  const std::string& self = ownUser();
  if (self.empty()) return {PeerVerdict::kOwnerUnreadable, GetCurrentProcessId()};
  return judgePeer(ownedConnections(), owner, other, GetCurrentProcessId(), self, processUser);
}

// ---- under Wine ---------------------------------------------------------------
//
// Under Wine the accounts are the host's: a client may be a host program
// with no Windows process at all, and what matters is its host user. The
// host's own tables are read through the drive Wine maps to its root.

bool underWine() {
  static const bool wine = [] {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
  }();
  return wine;
}

bool readHostFile(const wchar_t* path, std::string* out) {
  Handle h(CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, OPEN_EXISTING, 0, nullptr));
  if (!h.valid()) return false;
  char buffer[65536];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(h.get(), buffer, sizeof buffer, &got, nullptr)) return false;
    if (got == 0) return true;
    out->append(buffer, got);
  }
}

// This process's effective host user id, from the "Uid:" line of its status.
std::optional<uint32_t> hostUser() {
  std::string status;
  if (!readHostFile(L"Z:\\proc\\self\\status", &status)) return std::nullopt;
  size_t at = status.find("\nUid:");
  if (at == std::string::npos) return std::nullopt;
  const char* p = status.c_str() + at + 5;
  char* end = nullptr;
  std::strtoul(p, &end, 10);  // the real id; the effective one follows
  unsigned long effective = std::strtoul(end, &end, 10);
  return static_cast<uint32_t>(effective);
}

bool sameHostUser(Endpoint4 owner, Endpoint4 other) {
  static std::mutex mu;
  std::lock_guard<std::mutex> lock(mu);
  static const std::optional<uint32_t> self = hostUser();
  if (!self) return false;
  std::optional<uint32_t> uid;
  std::string table;
  if (readHostFile(L"Z:\\proc\\net\\tcp", &table)) uid = ownerInTcpTable(table, owner, other, false);
  table.clear();
  if (!uid && readHostFile(L"Z:\\proc\\net\\tcp6", &table)) {
    uid = ownerInTcpTable(table, owner, other, true);
  }
  return uid && *uid == *self;
}

}  // namespace

bool socketOfSameUser(Endpoint4 owner, Endpoint4 other) {
  const PeerJudgement judgement = judgeBySystem(owner, other);
  if (judgement.verdict == PeerVerdict::kSameUser) return true;
  // Under Wine a client may be a host program, which no Windows table
  // lists: its host user decides.
  if (underWine()) return sameHostUser(owner, other);
  if (judgement.verdict != PeerVerdict::kOtherUser) noteUnknownOwner(unknownOwnerText(judgement));
  return false;
}

}  // namespace mirvalet::platform
