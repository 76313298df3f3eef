// The program's one way to the disk: durable replacement of a file,
// exclusive creation, whole-file and piecewise reads that do not block a
// concurrent replacement, folders with fixed permissions, questions about
// names and removal, and the system's own text for a failure.
//
// Files is the interface; systemFiles() is the instance that production
// uses, and one unit per system (files_*.cpp and names_*.cpp for Linux and
// Windows) stands behind it. A test may hand storage another Files, one that
// fails chosen steps or cuts the power between them.
//
// Paths are UTF-8, and on Windows may pass 260 characters. On Windows
// a write, read, rename or removal that meets another program holding the
// file for a moment (a virus scanner, the search indexer, OneDrive) is
// retried for about 1.5 s. Every operation may be called from any thread;
// the system instance keeps no state between calls. On failure an operation
// that returns bool returns false and, when `error` is not null, stores the
// operating system's own description of the failure there (in the user's
// language where the system has one).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirvalet::platform {

// Outcome of makeOwnFolder.
enum class OwnFolder {
  kReady,       // the folder exists, belongs to this account and is owner-only
  kIsLink,      // `path` itself is a symbolic link
  kOtherOwner,  // `path` is a folder of another account
  kOpenParent,  // a folder above it belongs to another account or others may
                // write in it (its path in `error`); on Windows also the folder
                // itself when others may change it
  kFailed,      // it could not be made (the system's text in `error`)
};

// Whose files the program opens. Trusted owners are this account and the
// system's own (Linux: root; Windows: SYSTEM and the Administrators group);
// anything else may have been put there by another account to be read as the
// user's or written through.

// Outcome of the reads (readWhole, readPieces, readEnds).
enum class ReadOutcome {
  kRead,        // read as the call promises
  kIsLink,      // `path` is a symbolic link (Windows: a reparse point): nothing
                // was read through it
  kOtherOwner,  // the file belongs to an account that is not trusted: nothing was read
  kFailed,      // missing, not a plain file, or the read failed (the system's
                // text in `error`)
};

// Outcome of createExclusive and createFolder.
enum class CreateOutcome {
  kCreated,  // an empty file now exists under the name, made by this call
  kExists,   // something (file, folder, link) already has the name
  kRefused,  // Windows only: the folder exists and nothing has the name, yet
             // access was denied, as Controlled folder access (ransomware
             // protection) answers a program it does not trust
  kFailed,   // the name could not be tried (no folder, no room, ...)
};

// The largest piece readPieces gives at once.
inline constexpr size_t kPiece = 1u << 20;

// What readEnds gives: the file's size, and its first and last bytes.
struct FileEnds {
  uint64_t size = 0;
  std::string head;  // the first min(size, headBytes) bytes
  std::string tail;  // the last min(size, tailBytes) bytes
};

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

// True when `a` and `b` are stamps of one file with the same content as far
// as a stamp tells: the same file, size and time of last write. The time of
// last change is left out, as a rename moves it on Linux: a stamp taken of
// a file before it is renamed into place still names it afterwards.
inline bool sameContent(const FileStamp& a, const FileStamp& b) {
  return a.id == b.id && a.size == b.size && a.written == b.written;
}

// Outcome of exchangeFiles.
enum class Exchange {
  kDone,         // the two names have traded files
  kNoTarget,     // nothing has the name `to`: nothing changed
  kUnsupported,  // the file system cannot exchange in one step: nothing changed
  kFailed,       // nothing changed (the system's text in `error`)
};

class Files {
 public:
  virtual ~Files() = default;

  // ---- folders ----

  // Creates `path` and any missing parents as folders (0755 where the file
  // system has permissions). True when the folder exists afterwards. Each
  // folder made lasts across a power cut as a file renamed into it does: on
  // Linux its parent is flushed (a failure of that flush alone is not
  // reported); on Windows the journal that records it is committed by the
  // flush that follows a replaceFile.
  virtual bool makeFolders(const std::string& path, std::string* error) = 0;

  // As makeFolders, for the program's own folders, which no other account
  // may read: owner-only where the file system has permissions (0700), and
  // a last folder that exists already is made so too.
  virtual bool makePrivateFolders(const std::string& path, std::string* error) = 0;

  // Makes `path` (with parents) as makePrivateFolders does, then checks the
  // folder itself: a link or a folder of another account is refused, as
  // another account could have put it there to read or replace what the
  // program writes; a folder of ours that others may open (an older version
  // made it 0755) is made owner-only. The folders above it are checked too:
  // each must belong to a trusted owner, and none may let others write in it
  // unless it is sticky (as /tmp is), since whoever may rename an entry above
  // the folder could swap the folder itself. On Linux the path is resolved
  // first, so the folders checked are the ones the links above lead to. On
  // Windows the folder is refused when it is a reparse point; owners and
  // access lists take the place of modes: the folder and each folder above it
  // by name must be owned by a trusted owner; untrusted accounts may not
  // write in the folder, and in a folder above only add entries (as
  // Authenticated Users may in a default C:\ root), never delete, rename or
  // change permissions. On a network path only the folder's own access list
  // is read, as its owner is the server's account. A folder that others may
  // change is kOpenParent with its own path. What is accepted, exactly, is
  // in files_windows.h (Reach).
  virtual OwnFolder makeOwnFolder(const std::string& path, std::string* error) = 0;

  // As createExclusive, for one folder (0755) in a folder that exists:
  // kCreated when this call made it, kExists when anything has the name.
  virtual CreateOutcome createFolder(const std::string& path, std::string* error) = 0;

  // ---- writing ----

  // Creates or empties the file `path` (0644), writes all of `bytes` and
  // forces them to the disk before returning. A symbolic link at `path`, or a
  // file there of an untrusted owner, is refused (false) with nothing written
  // through it. On failure the file may hold part of the bytes.
  virtual bool writeFlushed(const std::string& path, std::string_view bytes, std::string* error) = 0;

  // As writeFlushed, for the program's own files: owner-only (0600) where
  // the file system has permissions, and a file that exists already is made
  // so too.
  virtual bool writePrivateFlushed(const std::string& path, std::string_view bytes,
                                   std::string* error) = 0;

  // As writePrivateFlushed, for a name that nothing may have yet: the file is
  // made by this call (never one that exists, never through a symbolic link
  // at `path`), and removed again when any step fails. When `stamp` is not
  // null it receives the stamp of the file written, taken from the open file
  // after its flush: it names this file, whatever has the name meanwhile.
  virtual bool writeNewPrivateFlushed(const std::string& path, std::string_view bytes,
                                      FileStamp* stamp, std::string* error) = 0;

  // Renames `from` to `to`, replacing any file at `to`, so that a reader of
  // `to` sees either the old file or the new one whole. The rename itself is
  // made durable as far as the file system allows: on Linux the folder is
  // flushed; on Windows the renamed file is flushed after the rename, which
  // on NTFS commits the journal that records it (on FAT the rename lasts
  // once the system writes its cache). A failure of that flush alone is not
  // reported: the rename has happened and readers see the new file. On
  // Windows a reader of `to` does not block the rename where the system
  // renames with POSIX semantics (Windows 10 1809 and later, NTFS) and the
  // reader allows deletion; elsewhere, and for other programs holding either
  // file for a moment, the rename is retried for about 1.5 s. On failure
  // `to` is unchanged.
  virtual bool replaceFile(const std::string& from, const std::string& to, std::string* error) = 0;

  // Puts the file `from` under the name `to` and the file that had the name
  // `to` under `from`, in one step of the file system: there is no moment at
  // which a reader finds no file under `to`, and a file that anyone put under
  // `to` before the step ends under `from`, where the caller can look at it
  // and exchange again to put it back. Lasts across a power cut as
  // replaceFile does. Linux: renameat2 with RENAME_EXCHANGE. Windows:
  // ReplaceFileW with a backup name beside `from`, which is then renamed to
  // `from` (a crash between the two leaves it as `from` + ".old").
  virtual Exchange exchangeFiles(const std::string& from, const std::string& to,
                                 std::string* error) = 0;

  // Renames `from` to `to` only while nothing has the name `to`, the check
  // and the rename one step of the file system: kCreated when renamed (made
  // to last as replaceFile's rename), kExists when something has the name
  // (nothing changes), kFailed otherwise.
  virtual CreateOutcome renameNew(const std::string& from, const std::string& to,
                                  std::string* error) = 0;

  // Creates an empty file under `path` (0644) only if nothing has that name
  // yet. Of two callers racing for one name, exactly one gets kCreated.
  // `error` is set for kRefused and kFailed.
  virtual CreateOutcome createExclusive(const std::string& path, std::string* error) = 0;

  // Deletes the file `path`. True when nothing has the name afterwards.
  virtual bool removeFileNamed(const std::string& path) = 0;

  // ---- reading ----
  //
  // A read opens `path` itself, never through a symbolic link at `path`
  // (Windows: a reparse point), and reads only a plain file of a trusted
  // owner; the check is made on the file opened, so nothing swapped in after
  // it is read.

  // Appends the whole content of the file `path` to `*out`. While it reads,
  // the file may be replaced by replaceFile (the read sees the old content).
  // On failure `*out` is restored to its length at the call.
  virtual ReadOutcome readWhole(const std::string& path, std::string* out, std::string* error) = 0;

  // Gives the content of the file `path` to `each` in order, in pieces of at
  // most kPiece bytes, without ever holding it whole: for reading a large
  // file only to look at it once. As with readWhole, the file may be
  // replaced while it is read. On failure the pieces given so far are a
  // start of the content.
  virtual ReadOutcome readPieces(const std::string& path,
                                 const std::function<void(std::string_view)>& each,
                                 std::string* error) = 0;

  // Reads the size and both ends of the file `path` without reading the
  // rest: for checking a large file's form. As with readWhole, another
  // program's brief hold is waited out on Windows.
  virtual ReadOutcome readEnds(const std::string& path, size_t headBytes, size_t tailBytes,
                               FileEnds* out, std::string* error) = 0;

  // ---- names ----

  // True only when the system answers that nothing at all has the name; any
  // other answer, a failure to find out included, is false.
  virtual bool nothingNamed(const std::string& path) = 0;

  // The size in bytes of the file `path`, or nothing when it cannot be told
  // (also a link at `path`, or a file of an untrusted owner).
  virtual std::optional<uint64_t> sizeOfFile(const std::string& path) = 0;

  // The stamp of the file `path`, or nothing when it cannot be told (no such
  // file, a folder, a link at `path`, a file of an untrusted owner).
  virtual std::optional<FileStamp> stampOfFile(const std::string& path) = 0;

  // The names in `folder` ("." and ".." left out), in no particular order,
  // or nothing when the folder cannot be listed, `folder` is a link (Windows:
  // a reparse point) or it belongs to an untrusted owner.
  virtual std::optional<std::vector<std::string>> namesIn(const std::string& folder) = 0;
};

// `t` in the units of FileStamp::written on this system (nanoseconds since
// 1970 on Linux; 100-nanosecond ticks since 1601 on Windows), so that a
// file's time of last write can be compared with a moment.
int64_t stampTime(std::chrono::system_clock::time_point t);

// The files of the system the program runs on; lives as long as the process.
Files& systemFiles();

}  // namespace mirvalet::platform
