/*
 * Answers questions about names by asking the file system afresh on each call. Size and stamp
 * share one lstat check, which admits only a regular file owned by the effective user or root; the
 * folder listing applies the same owner rule to the descriptor it reads. A refused name gives
 * nullopt, just as a missing one does.
 */
#include "platform/system_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

namespace mirvalet::platform {

namespace fs = std::filesystem;

// The link itself is examined, so a dangling link still counts as a name. A lookup refused for
// lack of permission gives file_type::none, hence false.
bool SystemFiles::nothingNamed(const std::string& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() == fs::file_type::not_found;
}

namespace {

// The plain file under `path` itself (a link there is not followed), when
// this account or the system owns it.
std::optional<struct stat> trustedFile(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  if (st.st_uid != ::geteuid() && st.st_uid != 0) return std::nullopt;
  return st;
}

}  // namespace

std::optional<uint64_t> SystemFiles::sizeOfFile(const std::string& path) {
  std::optional<struct stat> st = trustedFile(path);
  if (!st) return std::nullopt;
  return static_cast<uint64_t>(st->st_size);
}

std::optional<FileStamp> SystemFiles::stampOfFile(const std::string& path) {
  std::optional<struct stat> st = trustedFile(path);
  if (!st) return std::nullopt;
  return stampOfStat(*st);
}

FileStamp stampOfStat(const struct stat& st) {
  auto ns = [](const timespec& t) { return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec; };
  FileStamp stamp;
  // The device goes in from bit 40 up: inode 5 on device 1 gives 0x10000000005.
  stamp.id = static_cast<uint64_t>(st.st_ino) ^ (static_cast<uint64_t>(st.st_dev) << 40);
  stamp.size = static_cast<uint64_t>(st.st_size);
  stamp.written = ns(st.st_mtim);
  stamp.changed = ns(st.st_ctim);
  return stamp;
}

// Nanoseconds since 1970, the unit stampOfStat uses, so the two compare directly.
int64_t stampTime(std::chrono::system_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

// A name already missing sets no error, so it gives true.
bool SystemFiles::removeFileNamed(const std::string& path) {
  std::error_code ec;
  fs::remove(path, ec);
  return !ec;
}

std::optional<std::vector<std::string>> SystemFiles::namesIn(const std::string& folder) {
  // The folder itself, never through a link, checked on the descriptor opened.
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st;
  if (::fstat(fd, &st) != 0 || (st.st_uid != ::geteuid() && st.st_uid != 0)) {
    ::close(fd);
    return std::nullopt;
  }
  // On success the stream owns fd, and closedir closes it.
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    ::close(fd);
    return std::nullopt;
  }
  std::vector<std::string> names;
  // readdir returns null both at the end and on failure; only errno tells them apart.
  errno = 0;
  while (const struct dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  // Read before closedir, which may change errno.
  const bool whole = errno == 0;
  ::closedir(dir);
  if (!whole) return std::nullopt;
  return names;
}

}  // namespace mirvalet::platform
