#include "platform/files.h"

#include <windows.h>

#include <algorithm>

#include "platform/win_handle.h"

namespace mirvalet::platform {

namespace {

std::wstring wide(const std::string& utf8) {
  if (utf8.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) {
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  }
  return out;
}

std::string narrow(const wchar_t* text, int length) {
  int n = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n > 0 ? n : 0), '\0');
  if (n > 0) WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), n, nullptr, nullptr);
  return out;
}

// The system's text for `code`, in the user's language, as UTF-8.
std::string systemText(DWORD code) {
  wchar_t* buffer = nullptr;
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                               FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text;
  if (n > 0 && buffer != nullptr) text = narrow(buffer, static_cast<int>(n));
  if (buffer != nullptr) LocalFree(buffer);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
    text.pop_back();
  }
  if (text.empty()) text = "Windows error " + std::to_string(code);
  return text;
}

bool fail(DWORD code, std::string* error) {
  if (error != nullptr) *error = systemText(code);
  return false;
}


bool isFolder(const std::wstring& path) {
  DWORD a = GetFileAttributesW(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool exists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The folder part of `path` (separators / or \), or empty when there is none.
std::wstring parentOf(const std::wstring& path) {
  size_t end = path.find_last_not_of(L"\\/");
  if (end == std::wstring::npos) return {};
  size_t sep = path.find_last_of(L"\\/", end);
  if (sep == std::wstring::npos) return {};
  size_t keep = path.find_last_not_of(L"\\/", sep);
  if (keep == std::wstring::npos) return path.substr(0, sep + 1);
  return path.substr(0, keep + 1);
}

bool makeFoldersWide(const std::wstring& path, std::string* error) {
  if (isFolder(path)) return true;
  std::wstring parent = parentOf(path);
  if (!parent.empty() && parent != path && !makeFoldersWide(parent, error)) return false;
  if (CreateDirectoryW(path.c_str(), nullptr)) return true;
  DWORD code = GetLastError();
  if (code == ERROR_ALREADY_EXISTS && isFolder(path)) return true;
  return fail(code, error);
}

}  // namespace

bool makeFolders(const std::string& path, std::string* error) {
  if (path.empty()) return fail(ERROR_PATH_NOT_FOUND, error);
  return makeFoldersWide(wide(path), error);
}

bool writeFlushed(const std::string& path, std::string_view bytes, std::string* error) {
  Handle h(CreateFileW(wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                       nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h.valid()) return fail(GetLastError(), error);
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(left, 1u << 30));
    DWORD written = 0;
    if (!WriteFile(h.get(), p, chunk, &written, nullptr)) return fail(GetLastError(), error);
    p += written;
    left -= written;
  }
  if (!FlushFileBuffers(h.get())) return fail(GetLastError(), error);
  if (!h.close()) return fail(GetLastError(), error);
  return true;
}

bool replaceFile(const std::string& from, const std::string& to, std::string* error) {
  if (!MoveFileExW(wide(from).c_str(), wide(to).c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return fail(GetLastError(), error);
  }
  return true;
}

CreateOutcome createExclusive(const std::string& path, std::string* error) {
  std::wstring w = wide(path);
  Handle h(CreateFileW(w.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                       CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (h.valid()) return CreateOutcome::kCreated;
  DWORD code = GetLastError();
  if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS) return CreateOutcome::kExists;
  // A folder, or a file being deleted, under the name answers "access denied".
  if (code == ERROR_ACCESS_DENIED && exists(w)) return CreateOutcome::kExists;
  fail(code, error);
  return CreateOutcome::kFailed;
}

bool readWhole(const std::string& path, std::string* out, std::string* error) {
  const size_t start = out->size();
  // Sharing delete lets replaceFile rename over the file while it is read.
  Handle h(CreateFileW(wide(path).c_str(), GENERIC_READ,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!h.valid()) return fail(GetLastError(), error);
  LARGE_INTEGER size;
  size_t room = 65536;
  if (GetFileSizeEx(h.get(), &size) && size.QuadPart > 0) {
    room = static_cast<size_t>(size.QuadPart) + 1;
  }
  out->resize(start + room);
  size_t have = start;
  for (;;) {
    if (have == out->size()) out->resize(have + std::max<size_t>(65536, have - start));
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(out->size() - have, 1u << 30));
    DWORD got = 0;
    if (!ReadFile(h.get(), out->data() + have, chunk, &got, nullptr)) {
      DWORD code = GetLastError();
      out->resize(start);
      return fail(code, error);
    }
    if (got == 0) break;
    have += got;
  }
  out->resize(have);
  return true;
}

}  // namespace mirvalet::platform
