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

// What the open file or folder `h` (opened with FILE_FLAG_OPEN_REPARSE_POINT,
// and READ_CONTROL where the owner is to be told) is to the program.
enum class Trust {
  kTrusted,     // no reparse point, and its owner is trusted (or cannot be told)
  kLink,        // a reparse point: a symbolic link, a junction, a mount point
  kOtherOwner,  // owned by an account that is neither the user, SYSTEM nor Administrators
};

// The trust of `h`. The owner is asked only on a local volume: on a network
// path the owner is the server's account, so it is not held against the file.
// An owner that cannot be told (FAT keeps none) counts as trusted.
Trust trustOf(HANDLE h, bool askOwner);

// The stamp of the open file `h` into `*out`; false when it cannot be told
// or `h` is a folder.
bool stampOfHandle(HANDLE h, FileStamp* out);

}  // namespace mirvalet::platform
