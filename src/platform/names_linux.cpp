#include "platform/names.h"

#include <filesystem>
#include <system_error>

namespace mirvalet::platform {

namespace fs = std::filesystem;

bool nothingNamed(const std::string& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() == fs::file_type::not_found;
}

std::optional<uint64_t> sizeOfFile(const std::string& path) {
  std::error_code ec;
  uintmax_t size = fs::file_size(path, ec);
  if (ec) return std::nullopt;
  return static_cast<uint64_t>(size);
}

bool removeFileNamed(const std::string& path) {
  std::error_code ec;
  fs::remove(path, ec);
  return !ec;
}

std::optional<std::vector<std::string>> namesIn(const std::string& folder) {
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
