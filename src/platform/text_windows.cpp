/*
 * Converts text and paths between the program's UTF-8 and the UTF-16 of Windows calls, words
 * system errors, and judges which file errors are worth a retry. systemPath builds on wide, and
 * systemText on narrow. The last two functions serve the retry loop in the header, which asks
 * isBriefHold about a failure before it sleeps in pauseForHold.
 */
#include "platform/win_text.h"

#include <algorithm>
#include <vector>

namespace mirvalet::platform {

std::wstring wide(std::string_view utf8) {
  // The conversion call reports a length of 0 as an error, so empty text is answered here.
  if (utf8.empty()) return {};
  const int length = static_cast<int>(utf8.size());
  // The call without a buffer only measures. As the length is passed, no terminator is counted or
  // written; a failure gives 0 and so an empty string.
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, nullptr, 0);
  std::wstring out(static_cast<size_t>(std::max(n, 0)), L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, out.data(), n);
  return out;
}

std::string narrow(std::wstring_view text) {
  if (text.empty()) return {};
  const int length = static_cast<int>(text.size());
  int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(std::max(n, 0)), '\0');
  if (n > 0) WideCharToMultiByte(CP_UTF8, 0, text.data(), length, out.data(), n, nullptr, nullptr);
  return out;
}

namespace {

// `rest` split at backslashes, with "." dropped and ".." taking back the
// segment before it (never past the root).
std::wstring resolvedSegments(const std::wstring& rest) {
  std::vector<std::wstring> kept;
  size_t start = 0;
  // Empty parts, from doubled or closing backslashes, are dropped: a\\.\b\..\c becomes a\c.
  while (start <= rest.size()) {
    size_t end = rest.find(L'\\', start);
    if (end == std::wstring::npos) end = rest.size();
    std::wstring part = rest.substr(start, end - start);
    if (part == L"..") {
      if (!kept.empty()) kept.pop_back();
    } else if (!part.empty() && part != L".") {
      kept.push_back(std::move(part));
    }
    start = end + 1;
  }
  std::wstring out;
  for (size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) out += L'\\';
    out += kept[i];
  }
  return out;
}

}  // namespace

std::wstring systemPath(std::string_view utf8) {
  std::wstring path = wide(utf8);
  std::replace(path.begin(), path.end(), L'/', L'\\');
  if (path.starts_with(L"\\\\?\\") || path.starts_with(L"\\\\.\\")) return path;
  // C:/a/../b becomes \\?\C:\b, but C:b has no root and is returned unprefixed.
  const bool drive = path.size() >= 3 && path[1] == L':' && path[2] == L'\\';
  if (drive) return L"\\\\?\\" + path.substr(0, 3) + resolvedSegments(path.substr(3));
  if (path.starts_with(L"\\\\")) {  // \\server\share\...
    std::wstring rest = resolvedSegments(path.substr(2));
    return L"\\\\?\\UNC\\" + rest;
  }
  return path;  // relative: the system resolves it against the current folder
}

std::string systemText(DWORD code) {
  wchar_t* buffer = nullptr;
  // With ALLOCATE_BUFFER the system stores a pointer to its own memory in buffer, hence the cast
  // and the LocalFree below.
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                               FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text;
  if (n > 0 && buffer != nullptr) text = narrow(std::wstring_view(buffer, n));
  if (buffer != nullptr) LocalFree(buffer);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
    text.pop_back();
  }
  if (text.empty()) text = "Windows error " + std::to_string(code);
  return text;
}

// A lasting ERROR_ACCESS_DENIED also counts, so it is reported only after the retries run out.
bool isBriefHold(DWORD code) {
  return code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION ||
         code == ERROR_ACCESS_DENIED || code == ERROR_USER_MAPPED_FILE;
}

void pauseForHold(int attempt) { Sleep(attempt < 4 ? 10u << attempt : 160u); }

}  // namespace mirvalet::platform
