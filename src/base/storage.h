// Where the program keeps its files, how user-given names become file names,
// and how files are written so that a crash never leaves a damaged one.
//
// The settings folder is the user's configuration folder joined with the
// application identifier; the output folder is the Documents folder joined
// with the output folder name. No path is cached: every call works it out
// again, so a change of the user's folders takes effect at once.
//
// Thread safety: every function may be called from any thread and holds no
// lock. Two writeFileSafe calls of one target may overlap: each writes a
// temporary file of its own, and the later rename wins.
//
// Every function that reaches the disk does so through its `files`, the
// system's own unless a caller (a test) gives another.
//
// Paths are UTF-8 texts joined with the platform's separator.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/status.h"
#include "platform/files.h"

namespace mirvalet {

// ---- folders and paths --------------------------------------------------

// How a system writes paths: Linux takes "/" only; Windows takes "\" and
// "/" alike and writes "\".
enum class PathStyle { kPosix, kWindows };

// `folder` and `name` joined with the style's separator and cleaned (no
// doubled separators, no "." or ".." segments, no trailing separator except
// after a root like "/" or "C:\"). The root is kept as written and never
// climbed past: "/", "C:\", a share ("\\server\share") and the
// extended-length forms ("\\?\C:\", "\\?\UNC\server\share"); a path with no
// root stays relative. Pure text work: nothing is asked of the disk.
std::string joinPath(PathStyle style, std::string_view folder, std::string_view name);

// The same in this system's style.
std::string joinPath(std::string_view folder, std::string_view name);

// The folder that holds `path` (cleaned as joinPath cleans), its root when
// `path` is one name below it; empty when `path` has no folder part.
std::string parentPath(PathStyle style, std::string_view path);

// The settings folder: the user's configuration folder (on Windows the
// roaming application-data folder) + "MirvaletApp"; the user's own
// temporary folder (platform::userTempDir) + "MirvaletApp" when the system
// names no configuration folder. Not created here: prepareConfigDir and
// writeFileSafe create it.
std::string configDir();

// Makes the settings folder owner-only, once at start-up before anything is
// read from it. Fails, with a message fit to show that says why, when the
// folder is a symbolic link or belongs to another account: another account
// could have put it there to read the work or to hand back work of its own.
// A folder inside one that another account owns or may change is refused
// the same way, naming that folder. A folder that merely cannot be made is
// not a failure here: the saves report their own.
Status prepareConfigDir(platform::Files& files = platform::systemFiles());

// Files and folders inside the settings folder.
std::string dataPath();    // "data.json", the saved work
std::string draftPath();   // "draft.json"
std::string prefsPath();   // "prefs.json"
std::string secretPath();  // "window.key", the secret the windows check the program by
std::string backupDir();   // "backups", the daily backups

// The output folder and its choice are output.h's.

// The message for a file or folder that could not be made: kDocumentsBlocked
// for kRefused, kSaveFailed for anything else.
// REQUIRES: `outcome` is neither kCreated nor kExists.
std::string_view creationMessage(platform::CreateOutcome outcome);

// ---- writing ------------------------------------------------------------

// Replaces the file `path` with `bytes` so that it holds either its old
// content or all of the new one, even across a crash or power cut: creates
// the folder (with parents; owner-only, as the file is), writes a file of a
// fresh random name beside `path` (`path` + ".<hex>.tmp", made exclusively
// and never through a link), flushes it to the disk, renames it over `path`
// and flushes the rename. On failure the message is the operating system's
// text, the file under `path` is unchanged and the temporary file is gone.
// A success also removes `path` + ".tmp", which older versions left.
// When `keep` is given it is asked once, after the new bytes are on the disk
// under the temporary name and before they replace `path`; a false answer
// withdraws the write as a failure would (an error with an empty message),
// so that a check of the bytes can run while the disk works.
Status writeFileSafe(const std::string& path, std::string_view bytes,
                     const std::function<bool()>& keep = {},
                     platform::Files& files = platform::systemFiles());

// How writeFileSafeWith puts the new file in place; every member may be left
// empty.
struct SafeWrite {
  // As writeFileSafe's `keep`.
  std::function<bool()> keep;
  // Asked about the file the new one replaces, given the path under which it
  // can be read at that moment, or "" when `path` had no file. The new file
  // takes the old one's place by one exchange where the file system has one
  // (platform::Files::exchangeFiles), and `accept` is asked about the file
  // that was moved out: whatever reached `path` before the write is judged,
  // none is replaced unseen. Where the file system cannot exchange, it is
  // asked just before the rename. A false answer puts the old file back and
  // withdraws the write: an error with an empty message and `*refused` set.
  // Should putting it back fail, the write fails with the new file under
  // `path` and the old one kept beside it as `path` + ".<hex>.kept", a name
  // no sweep of leftovers removes (see `kept`).
  std::function<bool(const std::string& old)> accept;
  // Never replace anything: when something has the name `path` at the
  // moment of the rename, the write is withdrawn as a refusal.
  bool onlyNew = false;
  // When not null: the stamp of the file written, taken from it before it
  // took `path`'s place (see Files::writeNewPrivateFlushed).
  platform::FileStamp* stamp = nullptr;
  // When not null: set when the write was withdrawn by `accept` or `onlyNew`.
  bool* refused = nullptr;
  // When not null: the file name (without its folder) the old file was kept
  // under because it could not be put back; left alone otherwise.
  std::string* kept = nullptr;
  // The folder that holds `path` is one of the program's own (the settings
  // folder, its backups): it is checked as prepareConfigDir checks the
  // settings folder (Files::makeOwnFolder), and a link or another account's
  // folder under its name, or a folder above it that others may change,
  // fails the write, nothing written into it.
  bool ownFolder = false;
};

// Makes `folder` (with parents) and checks it as SafeWrite::ownFolder says:
// an error, with a message fit to show that names the folder and says why,
// when it is a link, another account's, or inside a folder others may change;
// the system's text when it cannot be made.
Status checkOwnFolder(const std::string& folder, platform::Files& files = platform::systemFiles());

// writeFileSafe, with the new file put in place as `how` says.
Status writeFileSafeWith(const std::string& path, std::string_view bytes, const SafeWrite& how,
                         platform::Files& files = platform::systemFiles());

// The name of a temporary file of writeFileSafe beside `target` (a file's
// name, no folder): `target` + "." + 16 lower-case hex digits + ".tmp", or
// that + ".old" (what a crash inside a Windows exchange leaves).
bool isTemporaryOf(std::string_view name, std::string_view target);

// ---- names --------------------------------------------------------------

// Makes a user's name into a file-name stem that is the same on every
// system and shows what it is: invisible characters (isInvisible in
// unicode.h: the direction controls, so no name shows in another order, the
// zero-width characters, the soft hyphen ...) are dropped and the rest is
// composed (NFC, toNfc), so one name typed two ways gives one stem;
// runs of < > : " / \ | ? * and U+0000..U+001F become one space,
// white space is trimmed and inner runs become one space, dots and spaces
// go from both ends (a leading dot would hide the file), and at most 60
// code points (and at most 235 bytes, so that a numbered name with the
// longest extension stays within 255) are kept, again without a dot or space
// at the end. A stem that a Windows
// system would take for a device (CON, PRN, AUX, NUL, COM0-9, LPT0-9, with
// ¹²³ too, in any letter case, alone or before a dot) gets "_" after the
// device word. Bytes that are not UTF-8 are read as U+FFFD, so the result is
// always valid UTF-8. When nothing is left, gives back `fallback`.
// REQUIRES: `fallback` is non-empty and already a safe stem.
std::string safeName(std::string_view name, std::string_view fallback);

// True when `stem` names a Windows device as described at safeName.
bool isDeviceName(std::string_view stem);

// The highest counter freePath tries: stem.ext, stem (2).ext ... stem (9999).ext.
inline constexpr int kMaxNameCounter = 9999;

// Finds the first of folder/stem+ext, folder/"stem (2)"+ext, ... under which
// nothing exists and reserves it by creating it, empty, exclusively: two
// callers at the same instant never get the same name, and nothing existing
// is replaced. On success `*path` is the reserved file's path: the caller
// writes into it, or renames its own file over it (a rename that replaces),
// and removes it if its own write fails.
// Fails with "השמירה לא הצליחה" when the folder cannot be examined or written,
// or when every counter up to kMaxNameCounter is taken, and with
// kDocumentsBlocked when Windows refuses the new file (creationMessage).
// `ext` includes its dot (".pdf").
Status freePath(const std::string& folder, std::string_view stem, std::string_view ext,
                std::string* path, platform::Files& files = platform::systemFiles());

// ---- reading and listing --------------------------------------------------

// Appends the whole file to `*out`; a concurrent writeFileSafe of the same
// file is seen either whole or not at all. On failure `*out` is as it was
// and the message is the operating system's text, or, for a link under
// `path` or a file of another account (see Files::readWhole), a message fit
// to show that names the file and says why nothing was read.
Status readFile(const std::string& path, std::string* out,
                platform::Files& files = platform::systemFiles());

// Gives the whole file to `each` in order, in pieces of at most 1 MiB,
// without holding it whole in memory; a concurrent writeFileSafe of the same
// file is seen either whole or not at all. On failure the message is as
// readFile's and the pieces given so far are a start of the content.
Status readFileInPieces(const std::string& path,
                        const std::function<void(std::string_view)>& each,
                        platform::Files& files = platform::systemFiles());

// The names in `folder`, sorted as byte strings, ascending; nothing when the
// folder cannot be listed.
std::optional<std::vector<std::string>> listFolder(const std::string& folder,
                                                   platform::Files& files = platform::systemFiles());

// True only when the file system reports that nothing exists under `path`
// (a failure to find out counts as "something is there").
bool nothingAt(const std::string& path, platform::Files& files = platform::systemFiles());

// The file's size in bytes, 0 when it cannot be told.
uint64_t fileSize(const std::string& path, platform::Files& files = platform::systemFiles());

// Deletes the file; true when it is gone.
bool removeFile(const std::string& path, platform::Files& files = platform::systemFiles());

}  // namespace mirvalet
