// A small ZIP writer: entries deflated in the order given, into memory.
//
// Every entry is dated 1980-01-01 00:00:00, the earliest DOS date, so the
// same entries always give the same bytes. No ZIP64: an archive of more than 65,535 entries or
// 4 GiB is refused. Pure function, safe from any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace mirvalet {

struct ZipEntry {
  std::string_view name;  // ASCII, with "/" between folders
  std::string_view data;
  int level = 6;          // zlib's compression level, 0 (stored blocks) to 9
};

// Writes the entries as one ZIP archive into `*out` (replacing what it held),
// each compressed with deflate. On failure returns false with a message in
// `*error`; `*out` is then unspecified.
bool zipDeflated(const std::vector<ZipEntry>& entries, std::string* out, std::string* error);

}  // namespace mirvalet
