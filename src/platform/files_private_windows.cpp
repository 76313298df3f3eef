#include "platform/system_files.h"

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
  return makeFolders(path, error) ? OwnFolder::kReady : OwnFolder::kFailed;
}

}  // namespace mirvalet::platform
