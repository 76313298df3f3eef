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

// The user's security identifier of a process token, or empty.
std::vector<unsigned char> tokenUser(HANDLE token) {
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  if (size == 0) return {};
  std::vector<unsigned char> buffer(size);
  if (!GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) return {};
  auto* user = reinterpret_cast<TOKEN_USER*>(buffer.data());
  DWORD length = GetLengthSid(user->User.Sid);
  auto* sid = static_cast<unsigned char*>(user->User.Sid);
  return std::vector<unsigned char>(sid, sid + length);
}

std::vector<unsigned char> processUser(DWORD pid) {
  Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  if (!process.valid()) return {};
  HANDLE raw = nullptr;
  if (!OpenProcessToken(process.get(), TOKEN_QUERY, &raw)) return {};
  Handle token(raw);
  return tokenUser(token.get());
}

const std::vector<unsigned char>& ownUser() {
  static const std::vector<unsigned char> user = [] {
    HANDLE raw = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) return std::vector<unsigned char>();
    Handle token(raw);
    return tokenUser(token.get());
  }();
  return user;
}

// The process owning the IPv4 socket `owner` -> `other`, or 0.
DWORD owningProcess(Endpoint4 owner, Endpoint4 other) {
  auto table = extendedTcpTable();
  if (table == nullptr) return 0;
  std::vector<unsigned char> buffer(16384);
  for (int attempt = 0; attempt < 4; ++attempt) {
    DWORD size = static_cast<DWORD>(buffer.size());
    DWORD result = table(buffer.data(), &size, FALSE, AF_INET, TCP_TABLE_OWNER_PID_CONNECTIONS, 0);
    if (result == ERROR_INSUFFICIENT_BUFFER) {
      buffer.resize(size + 4096);
      continue;
    }
    if (result != NO_ERROR) return 0;
    auto* rows = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(buffer.data());
    for (DWORD i = 0; i < rows->dwNumEntries; ++i) {
      const MIB_TCPROW_OWNER_PID& row = rows->table[i];
      if (ntohl(row.dwLocalAddr) == owner.address &&
          ntohs(static_cast<u_short>(row.dwLocalPort)) == owner.port &&
          ntohl(row.dwRemoteAddr) == other.address &&
          ntohs(static_cast<u_short>(row.dwRemotePort)) == other.port) {
        return row.dwOwningPid;
      }
    }
    return 0;
  }
  return 0;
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
  if (underWine()) return sameHostUser(owner, other);
  DWORD pid = owningProcess(owner, other);
  if (pid == 0) return false;  // not found, or the idle process: no user to compare
  if (pid == GetCurrentProcessId()) return true;
  const std::vector<unsigned char>& self = ownUser();
  std::vector<unsigned char> peer = processUser(pid);
  return !self.empty() && !peer.empty() && EqualSid(const_cast<unsigned char*>(self.data()), peer.data());
}

}  // namespace mirvalet::platform
