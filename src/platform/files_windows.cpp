#include "platform/system_files.h"
#include "platform/files_windows.h"

#include <windows.h>
#include <aclapi.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/win_handle.h"
#include "platform/win_text.h"

namespace mirvalet::platform {

namespace {

bool fail(DWORD code, std::string* error) {
  if (error != nullptr) *error = systemText(code);
  return false;
}

bool trustedSid(PSID owner) {
  static const std::string user = processUserSid();
  return trustedAccount(owner, user.empty() ? nullptr : const_cast<char*>(user.data()));
}

// Whether `path` lies on a network share or a mapped network drive.
bool isRemote(const std::string& path) {
  const std::wstring wide = systemPath(path);
  if (wide.starts_with(L"\\\\?\\UNC\\") || (wide.starts_with(L"\\\\") && !wide.starts_with(L"\\\\?\\"))) {
    return true;
  }
  const size_t drive = wide.starts_with(L"\\\\?\\") ? 4 : 0;
  if (wide.size() < drive + 2 || wide[drive + 1] != L':') return false;
  const std::wstring root = wide.substr(drive, 2) + L"\\";
  return GetDriveTypeW(root.c_str()) == DRIVE_REMOTE;
}

bool isFolder(const std::wstring& path) {
  DWORD a = GetFileAttributesW(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Length of the root of an extended-length path: "\\?\C:\" or
// "\\?\UNC\server\share\"; 0 for any other form.
size_t rootLength(const std::wstring& path) {
  if (path.starts_with(L"\\\\?\\UNC\\")) {
    size_t server = path.find(L'\\', 8);
    if (server == std::wstring::npos) return path.size();
    size_t share = path.find(L'\\', server + 1);
    return share == std::wstring::npos ? path.size() : share + 1;
  }
  if (path.starts_with(L"\\\\?\\") && path.size() >= 7 && path[5] == L':') return 7;
  return 0;
}

bool makeFoldersWide(const std::wstring& path, std::string* error) {
  // The missing folders, deepest first, up to the first one that exists.
  std::vector<std::wstring> missing;
  std::wstring at = path;
  const size_t root = rootLength(path);
  while (at.size() > root && !isFolder(at)) {
    missing.push_back(at);
    size_t sep = at.find_last_of(L'\\');
    if (sep == std::wstring::npos || sep < root) break;
    at.resize(sep);
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (CreateDirectoryW(it->c_str(), nullptr)) continue;
    DWORD code = GetLastError();
    if (code == ERROR_ALREADY_EXISTS && isFolder(*it)) continue;
    return fail(code, error);
  }
  return true;
}

// Opens `path` for writing, created or emptied. A leftover file that is
// hidden, system or read-only refuses CREATE_ALWAYS: its attributes are
// cleared and it is deleted first.
HANDLE createForWriting(const std::wstring& path) {
  auto open = [&] {
    return CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                       CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  };
  HANDLE h = INVALID_HANDLE_VALUE;
  retryBriefHolds([&] {
    h = open();
    if (h != INVALID_HANDLE_VALUE) return true;
    DWORD code = GetLastError();
    constexpr DWORD kRefusing =
        FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_READONLY;
    DWORD a = GetFileAttributesW(path.c_str());
    if (code == ERROR_ACCESS_DENIED && a != INVALID_FILE_ATTRIBUTES &&
        (a & FILE_ATTRIBUTE_DIRECTORY) == 0 && (a & kRefusing) != 0 &&
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL)) {
      DeleteFileW(path.c_str());
      h = open();
      if (h != INVALID_HANDLE_VALUE) return true;
      code = GetLastError();
    }
    SetLastError(code);
    return false;
  });
  return h;
}

// FILE_RENAME_INFO as Windows 10 1607 and later read it for FileRenameInfoEx
// (the SDK shows the Flags member only to programs built for that version).
struct RenameInfoEx {
  DWORD Flags;
  HANDLE RootDirectory;
  DWORD FileNameLength;
  WCHAR FileName[1];
};
constexpr auto kFileRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);
constexpr DWORD kReplaceIfExists = 0x1;  // FILE_RENAME_FLAG_REPLACE_IF_EXISTS
constexpr DWORD kPosixSemantics = 0x2;   // FILE_RENAME_FLAG_POSIX_SEMANTICS

// Renames the open file `h` to `to` (an extended-length path), replacing
// what is there with POSIX semantics: handles open on the old target, if
// they allow deletion, keep reading the old file and do not block the
// rename. False with the system's error where the system or the file
// system has no such rename (before Windows 10 1809; FAT).
bool posixRename(HANDLE h, const std::wstring& to) {
  // The call takes a native name: "\??\C:\..." for "\\?\C:\...".
  std::wstring target = to;
  if (target.starts_with(L"\\\\?\\")) target[1] = L'?';
  const size_t bytes = offsetof(RenameInfoEx, FileName) + (target.size() + 1) * sizeof(WCHAR);
  std::vector<unsigned char> buffer(bytes, 0);
  auto* info = reinterpret_cast<RenameInfoEx*>(buffer.data());
  info->Flags = kReplaceIfExists | kPosixSemantics;
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(target.size() * sizeof(WCHAR));
  std::memcpy(info->FileName, target.c_str(), (target.size() + 1) * sizeof(WCHAR));
  return SetFileInformationByHandle(h, kFileRenameInfoEx, info, static_cast<DWORD>(bytes)) != 0;
}

// Opens `path` for reading, in the extended-length form, sharing read, write
// and delete (so replaceFile may rename over it while it is read), waiting
// out a brief hold such as a scanner's; the name itself, never what a
// reparse point there leads to, and only a plain file of a trusted owner.
// On kRead `*h` is the open file.
ReadOutcome openToRead(const std::string& path, DWORD flags, Handle* h, std::string* error) {
  retryBriefHolds([&] {
    *h = Handle(CreateFileW(systemPath(path).c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, flags | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    return h->valid();
  });
  if (!h->valid()) {
    fail(GetLastError(), error);
    return ReadOutcome::kFailed;
  }
  switch (trustOf(h->get(), !isRemote(path))) {
    case Trust::kLink:
      return ReadOutcome::kIsLink;
    case Trust::kOtherOwner:
      return ReadOutcome::kOtherOwner;
    case Trust::kTrusted:
      break;
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(h->get(), &info)) {
    fail(GetLastError(), error);
    return ReadOutcome::kFailed;
  }
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    fail(ERROR_ACCESS_DENIED, error);
    return ReadOutcome::kFailed;
  }
  return ReadOutcome::kRead;
}

}  // namespace

std::string processUserSid() {
  HANDLE raw = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) return {};
  Handle token(raw);
  DWORD size = 0;
  GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  if (size == 0) return {};
  std::vector<unsigned char> buffer(size);
  if (!GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size)) return {};
  auto* user = reinterpret_cast<TOKEN_USER*>(buffer.data());
  if (!IsValidSid(user->User.Sid)) return {};
  return std::string(static_cast<const char*>(user->User.Sid), GetLengthSid(user->User.Sid));
}

Trust trustOf(HANDLE h, bool askOwner) {
  FILE_ATTRIBUTE_TAG_INFO tag;
  if (GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag, sizeof tag) &&
      (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return Trust::kLink;
  }
  if (!askOwner) return Trust::kTrusted;
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetSecurityInfo(h, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                      &descriptor) != ERROR_SUCCESS) {
    return Trust::kTrusted;
  }
  const bool trusted = owner == nullptr || !IsValidSid(owner) || trustedSid(owner);
  LocalFree(descriptor);
  return trusted ? Trust::kTrusted : Trust::kOtherOwner;
}

namespace {

// The verdict on the folder `path` (an extended-length path), followed where
// a name leads; kClosed when its descriptor cannot be read.
Guard guardOfFolder(const std::wstring& path, Reach reach, bool askOwner) {
  Handle h(CreateFileW(path.c_str(), READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!h.valid()) return Guard::kClosed;
  DWORD volume = 0;
  if (GetVolumeInformationByHandleW(h.get(), nullptr, 0, nullptr, nullptr, &volume, nullptr, 0) &&
      (volume & FILE_PERSISTENT_ACLS) == 0) {
    return Guard::kClosed;  // FAT and the like: nothing to read
  }
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetSecurityInfo(h.get(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, nullptr,
                      nullptr, nullptr, nullptr, &descriptor) != ERROR_SUCCESS) {
    return Guard::kClosed;
  }
  static const std::string user = processUserSid();
  const Guard guard = guardOf(descriptor, user.empty() ? nullptr : const_cast<char*>(user.data()), reach, askOwner);
  LocalFree(descriptor);
  return guard;
}

// `path` as the user reads it: without the extended-length prefix.
std::string shownPath(const std::wstring& path) {
  if (path.starts_with(L"\\\\?\\UNC\\")) return narrow(L"\\" + path.substr(7));
  if (path.starts_with(L"\\\\?\\")) return narrow(path.substr(4));
  return narrow(path);
}

}  // namespace

OwnFolder checkOwnFolder(const std::string& path, std::string* error) {
  std::wstring folder = systemPath(path);
  const size_t root = rootLength(folder);
  while (folder.size() > root && folder.back() == L'\\') folder.pop_back();
  const bool remote = isRemote(path);
  switch (guardOfFolder(folder, Reach::kOwn, !remote)) {
    case Guard::kOtherOwner:
      return OwnFolder::kOtherOwner;
    case Guard::kOpen:
      if (error != nullptr) *error = shownPath(folder);
      return OwnFolder::kOpenParent;
    case Guard::kClosed:
      break;
  }
  if (remote || root == 0) return OwnFolder::kReady;
  std::wstring above = folder;
  while (above.size() > root) {
    const size_t sep = above.find_last_of(L'\\');
    if (sep == std::wstring::npos || sep + 1 < root) break;
    above.resize(std::max(sep, root));  // a drive's root keeps its separator
    if (guardOfFolder(above, Reach::kAbove, true) != Guard::kClosed) {
      if (error != nullptr) *error = shownPath(above);
      return OwnFolder::kOpenParent;
    }
  }
  return OwnFolder::kReady;
}

bool SystemFiles::makeFolders(const std::string& path, std::string* error) {
  if (path.empty()) return fail(ERROR_PATH_NOT_FOUND, error);
  return makeFoldersWide(systemPath(path), error);
}

bool SystemFiles::writeFlushed(const std::string& path, std::string_view bytes, std::string* error) {
  Handle h(createForWriting(systemPath(path)));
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

bool SystemFiles::writeNewPrivateFlushed(const std::string& path, std::string_view bytes, FileStamp* stamp,
                                         std::string* error) {
  const std::wstring name = systemPath(path);
  Handle h(CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                       CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!h.valid()) return fail(GetLastError(), error);
  auto failed = [&](DWORD code) {
    h.close();
    retryBriefHolds([&] { return DeleteFileW(name.c_str()) != 0; });  // ours: made above
    return fail(code, error);
  };
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(left, 1u << 30));
    DWORD written = 0;
    if (!WriteFile(h.get(), p, chunk, &written, nullptr)) return failed(GetLastError());
    p += written;
    left -= written;
  }
  if (!FlushFileBuffers(h.get())) return failed(GetLastError());
  if (stamp != nullptr && !stampOfHandle(h.get(), stamp)) return failed(GetLastError());
  if (!h.close()) return failed(GetLastError());
  return true;
}

bool SystemFiles::replaceFile(const std::string& from, const std::string& to, std::string* error) {
  const std::wstring source = systemPath(from);
  const std::wstring target = systemPath(to);
  // DELETE access is what a rename through the handle needs; sharing
  // everything keeps this open from getting in anyone's way.
  Handle h;
  retryBriefHolds([&] {
    h = Handle(CreateFileW(source.c_str(), DELETE | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    return h.valid();
  });
  if (!h.valid()) return fail(GetLastError(), error);

  bool renamed = posixRename(h.get(), target);
  if (!renamed) {
    // No POSIX rename here: an ordinary move, which a reader of the target
    // blocks, so brief holds are waited out.
    h.close();
    renamed = retryBriefHolds([&] {
      return MoveFileExW(source.c_str(), target.c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    });
    if (!renamed) return fail(GetLastError(), error);
    h = Handle(CreateFileW(target.c_str(), GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  }
  // The rename stays in the file system's cache until it is flushed: on
  // NTFS, flushing the renamed file commits the journal that holds the
  // rename. Where the file cannot be reopened the rename is still made.
  if (h.valid()) FlushFileBuffers(h.get());
  return true;
}

Exchange SystemFiles::exchangeFiles(const std::string& from, const std::string& to, std::string* error) {
  const std::wstring source = systemPath(from);
  const std::wstring target = systemPath(to);
  const std::wstring aside = systemPath(from + ".old");
  const bool replaced = retryBriefHolds([&] {
    return ReplaceFileW(target.c_str(), source.c_str(), aside.c_str(), REPLACEFILE_IGNORE_MERGE_ERRORS,
                        nullptr, nullptr) != 0;
  });
  if (!replaced) {
    const DWORD code = GetLastError();
    if (code == ERROR_FILE_NOT_FOUND && GetFileAttributesW(source.c_str()) != INVALID_FILE_ATTRIBUTES) {
      return Exchange::kNoTarget;
    }
    if (code == ERROR_UNABLE_TO_MOVE_REPLACEMENT || code == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2 ||
        code == ERROR_UNABLE_TO_REMOVE_REPLACED) {
      // ReplaceFileW tells these apart from a clean refusal: the files may
      // have moved. Whatever is under `aside` goes back where it was.
      MoveFileExW(aside.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH);
    }
    fail(code, error);
    return Exchange::kFailed;
  }
  retryBriefHolds([&] { return MoveFileExW(aside.c_str(), source.c_str(), MOVEFILE_WRITE_THROUGH) != 0; });
  // As replaceFile: flushing the file renamed in commits the journal.
  Handle h(CreateFileW(target.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (h.valid()) FlushFileBuffers(h.get());
  return Exchange::kDone;
}

CreateOutcome SystemFiles::renameNew(const std::string& from, const std::string& to, std::string* error) {
  const std::wstring source = systemPath(from);
  const std::wstring target = systemPath(to);
  const bool moved = retryBriefHolds(
      [&] { return MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH) != 0; });
  if (moved) return CreateOutcome::kCreated;
  const DWORD code = GetLastError();
  if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS) return CreateOutcome::kExists;
  fail(code, error);
  return CreateOutcome::kFailed;
}

CreateOutcome creationFailure(DWORD code, NameProbe name, bool folderExists) {
  if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS) return CreateOutcome::kExists;
  if (code == ERROR_SHARING_VIOLATION) return CreateOutcome::kExists;  // open by someone
  if (code != ERROR_ACCESS_DENIED) return CreateOutcome::kFailed;
  if (name != NameProbe::kMissing) return CreateOutcome::kExists;
  return folderExists ? CreateOutcome::kRefused : CreateOutcome::kFailed;
}

namespace {

// The outcome of the failed creation of `w` (an extended-length path),
// with GetLastError() still the creation's error; the system's text goes
// to `error` unless the name is taken.
CreateOutcome failedCreation(const std::wstring& w, std::string* error) {
  const DWORD code = GetLastError();
  NameProbe name = NameProbe::kTaken;
  bool folderExists = false;
  if (code == ERROR_ACCESS_DENIED) {
    if (GetFileAttributesW(w.c_str()) == INVALID_FILE_ATTRIBUTES) {
      const DWORD probe = GetLastError();
      name = probe == ERROR_FILE_NOT_FOUND || probe == ERROR_PATH_NOT_FOUND ? NameProbe::kMissing
                                                                            : NameProbe::kUnreadable;
    }
    // The name's folder; a drive's or a share's root keeps its closing separator.
    const size_t root = rootLength(w);
    const size_t sep = w.find_last_of(L'\\');
    folderExists = sep != std::wstring::npos && sep + 1 >= root &&
                   isFolder(w.substr(0, std::max(sep, root)));
  }
  const CreateOutcome outcome = creationFailure(code, name, folderExists);
  if (outcome != CreateOutcome::kExists) fail(code, error);
  return outcome;
}

}  // namespace

CreateOutcome SystemFiles::createExclusive(const std::string& path, std::string* error) {
  const std::wstring w = systemPath(path);
  Handle h(CreateFileW(w.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                       CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (h.valid()) return CreateOutcome::kCreated;
  return failedCreation(w, error);
}

CreateOutcome SystemFiles::createFolder(const std::string& path, std::string* error) {
  const std::wstring w = systemPath(path);
  if (CreateDirectoryW(w.c_str(), nullptr)) return CreateOutcome::kCreated;
  return failedCreation(w, error);
}

ReadOutcome SystemFiles::readWhole(const std::string& path, std::string* out, std::string* error) {
  const size_t start = out->size();
  Handle h;
  if (ReadOutcome open = openToRead(path, FILE_FLAG_SEQUENTIAL_SCAN, &h, error); open != ReadOutcome::kRead) {
    return open;
  }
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
      fail(code, error);
      return ReadOutcome::kFailed;
    }
    if (got == 0) break;
    have += got;
  }
  out->resize(have);
  return ReadOutcome::kRead;
}

ReadOutcome SystemFiles::readPieces(const std::string& path,
                                    const std::function<void(std::string_view)>& each,
                                    std::string* error) {
  Handle h;
  if (ReadOutcome open = openToRead(path, FILE_FLAG_SEQUENTIAL_SCAN, &h, error); open != ReadOutcome::kRead) {
    return open;
  }
  std::vector<char> buffer(kPiece);
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(h.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) {
      fail(GetLastError(), error);
      return ReadOutcome::kFailed;
    }
    if (got == 0) return ReadOutcome::kRead;
    each(std::string_view(buffer.data(), got));
  }
}

ReadOutcome SystemFiles::readEnds(const std::string& path, size_t headBytes, size_t tailBytes,
                                  FileEnds* out, std::string* error) {
  Handle h;
  if (ReadOutcome open = openToRead(path, FILE_ATTRIBUTE_NORMAL, &h, error); open != ReadOutcome::kRead) {
    return open;
  }
  LARGE_INTEGER size;
  if (!GetFileSizeEx(h.get(), &size)) {
    fail(GetLastError(), error);
    return ReadOutcome::kFailed;
  }
  const uint64_t total = static_cast<uint64_t>(size.QuadPart);
  auto readAt = [&](uint64_t at, size_t n, std::string* into) {
    into->assign(n, '\0');
    LARGE_INTEGER to;
    to.QuadPart = static_cast<LONGLONG>(at);
    if (!SetFilePointerEx(h.get(), to, nullptr, FILE_BEGIN)) return fail(GetLastError(), error);
    size_t have = 0;
    while (have < n) {
      DWORD got = 0;
      if (!ReadFile(h.get(), into->data() + have, static_cast<DWORD>(n - have), &got, nullptr)) {
        return fail(GetLastError(), error);
      }
      if (got == 0) break;
      have += got;
    }
    into->resize(have);
    return true;
  };
  const size_t head = static_cast<size_t>(std::min<uint64_t>(total, headBytes));
  const size_t tail = static_cast<size_t>(std::min<uint64_t>(total, tailBytes));
  if (!readAt(0, head, &out->head) || !readAt(total - tail, tail, &out->tail)) return ReadOutcome::kFailed;
  out->size = total;
  return ReadOutcome::kRead;
}

Files& systemFiles() {
  // Never destroyed: a thread still saving while the process ends finds it.
  static SystemFiles* const files = new SystemFiles;
  return *files;
}

}  // namespace mirvalet::platform
