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

// Deletes the file `path`. True when nothing has the name afterwards.
bool removeFileNamed(const std::string& path);

// The names in `folder` ("." and ".." left out), in no particular order, or
// nothing when the folder cannot be listed.
std::optional<std::vector<std::string>> namesIn(const std::string& folder);

}  // namespace mirvalet::platform
