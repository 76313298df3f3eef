#include "platform/system_files.h"
#include "platform/files_windows.h"

#include <windows.h>

#include "platform/win_text.h"

namespace mirvalet::platform {

// The program's own files live under the user's profile, whose folders give
// access to that user (and the system and administrators) only; what is made
// below inherits that, so no permission is set here.

bool SystemFiles::makePrivateFolders(const std::string& path, std::string* error) {
  return makeFolders(path, error);
}

bool SystemFiles::writePrivateFlushed(const std::string& path, std::string_view bytes,
                                      std::string* error) {
  return writeFlushed(path, bytes, error);
}

OwnFolder SystemFiles::makeOwnFolder(const std::string& path, std::string* error) {
  if (!makeFolders(path, error)) return OwnFolder::kFailed;
  // A junction or a link under the name leads elsewhere: refused as on Linux.
  const DWORD attributes = GetFileAttributesW(systemPath(path).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return OwnFolder::kIsLink;
  }
  return checkOwnFolder(path, error);
}

}  // namespace mirvalet::platform
