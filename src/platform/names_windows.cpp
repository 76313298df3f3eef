#include "platform/system_files.h"
#include "platform/files_windows.h"

#include <windows.h>

#include "platform/win_handle.h"
#include "platform/win_text.h"

namespace mirvalet::platform {

bool SystemFiles::nothingNamed(const std::string& path) {
  if (GetFileAttributesW(systemPath(path).c_str()) != INVALID_FILE_ATTRIBUTES) return false;
  DWORD code = GetLastError();
  // A name still being deleted answers "access denied": it is not free yet.
  return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
}

std::optional<uint64_t> SystemFiles::sizeOfFile(const std::string& path) {
  std::optional<FileStamp> stamp = stampOfFile(path);
  if (!stamp) return std::nullopt;
  return stamp->size;
}

std::optional<FileStamp> SystemFiles::stampOfFile(const std::string& path) {
  // Attributes and owner only, every sharing allowed: no other program's
  // open is disturbed, and a rename over the file is not blocked. The name
  // itself: a reparse point there, or a file of an untrusted owner, gives
  // nothing.
  Handle h(CreateFileW(systemPath(path).c_str(), FILE_READ_ATTRIBUTES | READ_CONTROL,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  FileStamp stamp;
  if (!h.valid() || trustOf(h.get(), true) != Trust::kTrusted || !stampOfHandle(h.get(), &stamp)) {
    return std::nullopt;
  }
  return stamp;
}

bool stampOfHandle(HANDLE h, FileStamp* out) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(h, &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return false;
  }
  auto join = [](DWORD high, DWORD low) { return (static_cast<uint64_t>(high) << 32) | low; };
  FileStamp stamp;
  stamp.id = join(info.nFileIndexHigh, info.nFileIndexLow) ^
             (static_cast<uint64_t>(info.dwVolumeSerialNumber) << 32);
  stamp.size = join(info.nFileSizeHigh, info.nFileSizeLow);
  stamp.written = static_cast<int64_t>(join(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime));
  // The creation time stands for the entry's change: a file put in place by
  // a copy or a rename is another file with a time of its own.
  stamp.changed = static_cast<int64_t>(join(info.ftCreationTime.dwHighDateTime, info.ftCreationTime.dwLowDateTime));
  *out = stamp;
  return true;
}

int64_t stampTime(std::chrono::system_clock::time_point t) {
  // 1601-01-01 to 1970-01-01, in ticks of 100 ns.
  constexpr int64_t kTo1970 = 116444736000000000LL;
  return kTo1970 + std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count() / 100;
}

bool SystemFiles::removeFileNamed(const std::string& path) {
  const std::wstring w = systemPath(path);
  bool gone = retryBriefHolds([&] {
    if (DeleteFileW(w.c_str())) return true;
    DWORD code = GetLastError();
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return true;
    if (code == ERROR_ACCESS_DENIED) {
      // A read-only file is refused deletion until its attribute goes.
      DWORD a = GetFileAttributesW(w.c_str());
      if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_READONLY) != 0 &&
          (a & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
          SetFileAttributesW(w.c_str(), a & ~FILE_ATTRIBUTE_READONLY) && DeleteFileW(w.c_str())) {
        return true;
      }
    }
    SetLastError(code);
    return false;
  });
  return gone;
}

std::optional<std::vector<std::string>> SystemFiles::namesIn(const std::string& folder) {
  // Never what a reparse point under the name leads to.
  const DWORD attributes = GetFileAttributesW(systemPath(folder).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return std::nullopt;
  }
  std::wstring pattern = systemPath(folder);
  if (!pattern.empty() && pattern.back() != L'\\') pattern += L'\\';
  pattern += L'*';
  WIN32_FIND_DATAW entry;
  HANDLE find = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch,
                                 nullptr, 0);
  // Even an empty folder lists "." and "..", so finding nothing means no folder.
  if (find == INVALID_HANDLE_VALUE) return std::nullopt;
  std::vector<std::string> names;
  bool complete = true;
  for (;;) {
    std::wstring_view name(entry.cFileName);
    if (name != L"." && name != L"..") names.push_back(narrow(name));
    if (!FindNextFileW(find, &entry)) {
      complete = GetLastError() == ERROR_NO_MORE_FILES;
      break;
    }
  }
  FindClose(find);
  if (!complete) return std::nullopt;
  return names;
}

}  // namespace mirvalet::platform
