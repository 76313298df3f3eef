#include "platform/system_files.h"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>

namespace mirvalet::platform {

namespace fs = std::filesystem;

bool SystemFiles::nothingNamed(const std::string& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() == fs::file_type::not_found;
}

std::optional<uint64_t> SystemFiles::sizeOfFile(const std::string& path) {
  std::error_code ec;
  uintmax_t size = fs::file_size(path, ec);
  if (ec) return std::nullopt;
  return static_cast<uint64_t>(size);
}

std::optional<FileStamp> SystemFiles::stampOfFile(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return stampOfStat(st);
}

FileStamp stampOfStat(const struct stat& st) {
  auto ns = [](const timespec& t) { return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec; };
  FileStamp stamp;
  stamp.id = static_cast<uint64_t>(st.st_ino) ^ (static_cast<uint64_t>(st.st_dev) << 40);
  stamp.size = static_cast<uint64_t>(st.st_size);
  stamp.written = ns(st.st_mtim);
  stamp.changed = ns(st.st_ctim);
  return stamp;
}

int64_t stampTime(std::chrono::system_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

bool SystemFiles::removeFileNamed(const std::string& path) {
  std::error_code ec;
  fs::remove(path, ec);
  return !ec;
}

std::optional<std::vector<std::string>> SystemFiles::namesIn(const std::string& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return std::nullopt;
  std::vector<std::string> names;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return std::nullopt;
    names.push_back(it->path().filename().string());
  }
  if (ec) return std::nullopt;
  return names;
}

}  // namespace mirvalet::platform
