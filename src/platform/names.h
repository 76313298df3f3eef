// Questions about names in the file system, and removal, that storage needs
// beyond files.h.
//
// One unit per system (names_linux.cpp, names_windows.cpp). Paths are UTF-8
// and on Windows may be longer than 260 characters. Every function may be
// called from any thread and keeps no state. On Windows a removal that meets
// another program holding the file for a moment (a virus scanner, the search
// indexer, OneDrive) is retried for about 1.5 s.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mirvalet::platform {

// True only when the system answers that nothing at all has the name; any
// other answer, a failure to find out included, is false.
bool nothingNamed(const std::string& path);

// The size in bytes of the file `path`, or nothing when it cannot be told.
std::optional<uint64_t> sizeOfFile(const std::string& path);

// What tells one state of a file from another without reading it: which
// file the name leads to, its size and its times of last write and of last
// change. A replacement by rename gives another file; a write in place
// moves the times, as far as the file system's clock resolves them (a
// write of the same size within one tick of the last may keep the stamp).
struct FileStamp {
  uint64_t id = 0;        // the file itself (inode and device; index and volume)
  uint64_t size = 0;
  int64_t written = 0;    // time of the last write, in the system's own units
  int64_t changed = 0;    // time of the last change of the file or its entry
  bool operator==(const FileStamp&) const = default;
};

// The stamp of the file `path`, or nothing when it cannot be told (no such
// file, a folder).
std::optional<FileStamp> stampOfFile(const std::string& path);

// Deletes the file `path`. True when nothing has the name afterwards.
bool removeFileNamed(const std::string& path);

// The names in `folder` ("." and ".." left out), in no particular order, or
// nothing when the folder cannot be listed.
std::optional<std::vector<std::string>> namesIn(const std::string& folder);

}  // namespace mirvalet::platform
