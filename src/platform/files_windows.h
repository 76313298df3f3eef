// What the Windows file unit makes of a refused creation, apart from the
// calls, so that tests can give it answers Wine never gives (Wine has no
// Controlled folder access and, run as root, no refusing folder).
#pragma once

#include <windows.h>

#include "platform/files.h"

namespace mirvalet::platform {

// What reading the attributes of the name gave after the creation failed.
enum class NameProbe {
  kTaken,       // something has the name
  kMissing,     // nothing has it (file or path not found)
  kUnreadable,  // another error: a file still being deleted answers so
};

// The outcome of a creation (of a file or a folder) that failed with the
// system's error `code`. "Access denied" is also what a folder under the
// name and a file still being deleted answer, so it counts as taken unless
// the name is missing; then, if the folder to create in exists, the folder
// itself refused the write: kRefused. Any other error is kFailed, except
// the two that say the name exists.
CreateOutcome creationFailure(DWORD code, NameProbe name, bool folderExists);

// The stamp of the open file `h` into `*out`; false when it cannot be told
// or `h` is a folder.
bool stampOfHandle(HANDLE h, FileStamp* out);

}  // namespace mirvalet::platform
