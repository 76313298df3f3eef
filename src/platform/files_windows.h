// What the Windows file unit makes of a refused creation, apart from the
// calls, so that tests can give it answers Wine never gives (Wine has no
// Controlled folder access and, run as root, no refusing folder).
#pragma once

#include <windows.h>

#include <string>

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

// ---- who may change a folder or file ----
//
// What a security descriptor lets other accounts do, told apart from the
// calls that read one so that tests can hand it descriptors made in memory.
//
// Trusted accounts: `user`, SYSTEM, the Administrators group, TrustedInstaller
// (the owner of a default C:\), and the Domain Admins of the user's own
// domain (members of Administrators on every computer of the domain). An
// ACE for OWNER RIGHTS counts as the owner's. CREATOR OWNER and CREATOR GROUP
// grant nothing on the object itself (they only pass on to what is made
// inside), and neither does any inherit-only ACE. Generic rights are read
// as the file system maps them.
enum class Guard {
  kClosed,      // only trusted accounts may change it
  kOtherOwner,  // the owner is asked and is not trusted
  kOpen,        // an untrusted account is granted a right that `Reach` forbids,
                // or the descriptor has no access list at all (anyone may do anything)
};

// Which rights count against a folder or file.
enum class Reach {
  // The settings folder itself (or a file in it): no untrusted account may
  // write or add entries, delete, rename, or change permissions or owner.
  kOwn,
  // A folder above it: an untrusted account may add entries (the root of a
  // default C: drive lets Authenticated Users make folders there, and what
  // they make is theirs, which the checks below it refuse), but may not
  // delete or rename the folder or an entry in it, nor change permissions or
  // owner, since that is what swapping a folder on the path takes.
  kAbove,
};

// Whether `sid` is a trusted account for the user `user` (null: no user known).
bool trustedAccount(PSID sid, PSID user);

// The verdict on `descriptor` for the user `user`. The owner is held
// against it only when `askOwner` (on a network path the owner shown is the
// server's account); one the descriptor does not name is not held against
// it. Deny ACEs are weighed as the system does, in order, and only where
// they certainly apply: a plain deny for Everyone, or for the very account
// of a later grant.
Guard guardOf(PSECURITY_DESCRIPTOR descriptor, PSID user, Reach reach, bool askOwner);

// The security identifier of this process's user, as bytes; empty when it
// cannot be told.
std::string processUserSid();

// The checks of makeOwnFolder after the folder is made (`path` is a folder
// and not a reparse point). Local volume: the folder must be owned by a
// trusted account and closed (Reach::kOwn), and each folder above it, by
// name up to the drive's root, owned by a trusted account and closed as
// Reach::kAbove says. Network path (a share or a mapped drive): the owner is
// the server's account and the folders above belong to the server, so only
// the folder's own access list is read, with the Reach::kOwn rules. A folder
// whose descriptor cannot be read (no right to read it, a file system that
// keeps no access lists such as FAT, or Wine giving none) is not held
// against it: a refusal there would lock the user out with nothing to mend.
// kOtherOwner for another account's folder; kOpenParent with the open
// folder's path in `error` (the folder itself when it is the open one).
OwnFolder checkOwnFolder(const std::string& path, std::string* error);

// The stamp of the open file `h` into `*out`; false when it cannot be told
// or `h` is a folder.
bool stampOfHandle(HANDLE h, FileStamp* out);

}  // namespace mirvalet::platform
