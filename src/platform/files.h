// File operations that the standard library does not give portably: durable
// replacement of a file, exclusive creation, whole-file and piecewise reads
// that do not block a concurrent replacement, folders with fixed
// permissions, and the system's own text for a failure.
//
// One unit per system (files_linux.cpp, files_windows.cpp) stands behind this
// header. Paths are UTF-8, and on Windows may pass 260 characters. On Windows
// a write, read or rename that meets another program holding the file for
// a moment (a virus scanner, the search indexer, OneDrive) is retried for
// about 1.5 s. Every function may be called from any thread; none
// keeps state between calls. On failure a function returns false and, when
// `error` is not null, stores the operating system's own description of the
// failure there (in the user's language where the system has one).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace mirvalet::platform {

// Creates `path` and any missing parents as folders (0755 where the file
// system has permissions). True when the folder exists afterwards.
bool makeFolders(const std::string& path, std::string* error);

// Creates or empties the file `path` (0644), writes all of `bytes` and forces
// them to the disk before returning. On failure the file may hold part of the
// bytes.
bool writeFlushed(const std::string& path, std::string_view bytes, std::string* error);

// As makeFolders and writeFlushed, for the program's own files, which no
// other account may read: owner-only where the file system has permissions
// (folders 0700, files 0600), and a file or a last folder that exists
// already is made so too.
bool makePrivateFolders(const std::string& path, std::string* error);
bool writePrivateFlushed(const std::string& path, std::string_view bytes, std::string* error);

// As writePrivateFlushed, for a name that nothing may have yet: the file is
// made by this call (never one that exists, never through a symbolic link
// at `path`), and removed again when any step fails.
bool writeNewPrivateFlushed(const std::string& path, std::string_view bytes, std::string* error);

// Outcome of makeOwnFolder.
enum class OwnFolder {
  kReady,       // the folder exists, belongs to this account and is owner-only
  kIsLink,      // `path` itself is a symbolic link
  kOtherOwner,  // `path` is a folder of another account
  kFailed,      // it could not be made (the system's text in `error`)
};

// Makes `path` (with parents) as makePrivateFolders does, then checks the
// folder itself: a link or a folder of another account is refused, as
// another account could have put it there to read or replace what the
// program writes; a folder of ours that others may open (an older version
// made it 0755) is made owner-only. On Windows, where the profile's folders
// already give access to the user alone, only making it can fail.
OwnFolder makeOwnFolder(const std::string& path, std::string* error);

// Renames `from` to `to`, replacing any file at `to`, so that a reader of `to`
// sees either the old file or the new one whole. The rename itself is made
// durable as far as the file system allows: on Linux the folder is flushed;
// on Windows the renamed file is flushed after the rename, which on NTFS
// commits the journal that records it (on FAT the rename lasts once the
// system writes its cache). On Windows a reader of `to` does not block the
// rename where the system renames with POSIX semantics (Windows 10 1809 and
// later, NTFS) and the reader allows deletion; elsewhere, and for other
// programs holding either file for a moment, the rename is retried for about
// 1.5 s. On failure `to` is unchanged.
bool replaceFile(const std::string& from, const std::string& to, std::string* error);

// Outcome of createExclusive.
enum class CreateOutcome {
  kCreated,  // an empty file now exists under the name, made by this call
  kExists,   // something (file, folder, link) already has the name
  kRefused,  // Windows only: the folder exists and nothing has the name, yet
             // access was denied, as Controlled folder access (ransomware
             // protection) answers a program it does not trust
  kFailed,   // the name could not be tried (no folder, no room, ...)
};

// Creates an empty file under `path` (0644) only if nothing has that name yet.
// Of two callers racing for one name, exactly one gets kCreated. `error` is set
// for kRefused and kFailed.
CreateOutcome createExclusive(const std::string& path, std::string* error);

// As createExclusive, for one folder (0755) in a folder that exists: kCreated
// when this call made it, kExists when anything has the name.
CreateOutcome createFolder(const std::string& path, std::string* error);

// Appends the whole content of the file `path` to `*out`. While it reads, the
// file may be replaced by replaceFile (the read sees the old content). On
// failure `*out` is restored to its length at the call.
bool readWhole(const std::string& path, std::string* out, std::string* error);

// Gives the content of the file `path` to `each` in order, in pieces of at
// most kPiece bytes, without ever holding it whole: for reading a large file
// only to look at it once. As with readWhole, the file may be replaced while
// it is read. On failure the pieces given so far are a start of the content.
inline constexpr size_t kPiece = 1u << 20;
bool readPieces(const std::string& path, const std::function<void(std::string_view)>& each,
                std::string* error);

// What readEnds gives: the file's size, and its first and last bytes.
struct FileEnds {
  uint64_t size = 0;
  std::string head;  // the first min(size, headBytes) bytes
  std::string tail;  // the last min(size, tailBytes) bytes
};

// Reads the size and both ends of the file `path` without reading the rest:
// for checking a large file's form. As with readWhole, another program's
// brief hold is waited out on Windows.
bool readEnds(const std::string& path, size_t headBytes, size_t tailBytes, FileEnds* out,
              std::string* error);

}  // namespace mirvalet::platform
