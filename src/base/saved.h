// The saved work with its daily backups, the draft, and the preferences, all
// in the settings folder (see storage.h).
//
// The saved work and the draft are opaque: the exact bytes of one JSON value,
// never interpreted here, except that the listing of the daily backups
// counts the documents and students in each. Each save also makes the day's backup
// "backups/data-YYYY-MM-DD.json" (local date) when the day has none yet, so
// the backup keeps the day's first save, and keeps the kKeptBackups newest of them.
//
// The saved work has a revision (revisionOf) that names the exact bytes of
// data.json. A save may name the revision its work was based on
// (saveDataAgainst); it is then written only while data.json still has that
// revision, so two windows on the same work cannot silently overwrite each
// other.
//
// Thread safety: saveData, saveDataAgainst, saveDraft and the read functions
// may be called from any thread; each takes its file's lock (the data lock,
// the draft lock) for the whole write or read, so saves of one file never
// interleave and reads never overlap them. loadPrefs and savePrefs require
// the caller to hold a PrefsLock for the whole read or read-modify-write. No
// function here takes one of these locks while holding another.
//
// Every function reaches the disk through its `files` (see storage.h).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/storage.h"

namespace mirvalet {

// ---- saved work and backups -------------------------------------------------

// How many daily backups are kept.
inline constexpr size_t kKeptBackups = 40;

// Gives the current moment; the daily rules read the local date from it.
using Clock = std::function<std::chrono::system_clock::time_point()>;

// The local calendar date of `t` as "YYYY-MM-DD".
std::string localDay(std::chrono::system_clock::time_point t);

// The save sequence, under the data lock: writes `bytes` to data.json; then,
// when nothing exists yet under today's backup name, writes the same bytes
// there and trims the backups. Fails with "השמירה לא הצליחה" only when
// data.json could not be written, and then nothing else is done and
// data.json is unchanged; a failed backup or trim is not reported.
// `clock` defaults to the system clock.
Status saveData(std::string_view bytes, const Clock& clock = {},
                platform::Files& files = platform::systemFiles());

// The revision of the saved work when data.json holds `bytes`: a 64-bit
// MurmurHash64A (seed 0, the bytes read as little-endian 64-bit words) of the
// exact bytes, white space included, as 16 lower-case hex digits, then "-"
// and the byte count in decimal. It is computed without interpreting the
// work, and is the same on every run and platform, so a revision handed to a
// page stays comparable across restarts. The empty string when `bytes` holds
// anything but exactly one JSON value other than null (white space around
// it and a UTF-8 byte order mark before it allowed; the revision still
// covers every byte): exactly when /api/state reports the work as null.
// A byte order mark before whole work is what some editors write when a
// teacher opens the file and saves it again: the work is whole, so it is
// read as the work.
std::string revisionOf(std::string_view bytes);

// revisionOf for bytes the caller has already found to hold exactly one
// JSON value other than null, without scanning them again.
// REQUIRES: revisionOf(bytes) would not be "".
std::string revisionOfValue(std::string_view bytes);

// revisionOfValue of bytes given in pieces, for a file read without holding
// it whole: the pieces may be split anywhere.
class PiecewiseRevision {
 public:
  // `size`: the byte count the pieces are to come to.
  explicit PiecewiseRevision(uint64_t size);
  void add(std::string_view piece);
  // revisionOfValue of the pieces joined; "" when they did not come to
  // `size` bytes. Call once, after the last piece.
  std::string finish();

 private:
  uint64_t size_, seen_ = 0, h_;
  unsigned char carry_[8] = {};  // the start of a word cut by a piece's end
  size_t carried_ = 0;
};

// What saveDataAgainst did.
struct SaveOutcome {
  enum Kind { kSaved, kStale, kFailed, kInvalid };
  Kind kind = kFailed;
  // kSaved: the revision of the bytes now in data.json. kStale: the revision
  // of data.json as it was found. kFailed: empty.
  std::string rev;
  // kFailed: "השמירה לא הצליחה", or kWorkHeld with the system's text when
  // data.json is there and cannot be read (nothing is written over it).
  // Empty otherwise.
  std::string message;
};

// Whether the bytes of a save are what may be stored; asked at most once.
using SaveCheck = std::function<bool()>;

// saveData's sequence, when `base` is given made conditional on it: under
// the data lock, reads the revision of data.json as it is now and, only when
// it equals `*base`, writes as saveData does (kSaved); otherwise writes
// nothing, neither data.json nor a backup, and reports kStale. The compare
// and the write are one critical section: of saves made concurrently against
// the same base at most one is kSaved, and data.json holds its bytes whole.
// Without `base` the save is unconditional, as saveData. A failed write
// (kFailed) leaves data.json unchanged and makes no backup.
// The new file takes data.json's place by one exchange where the file
// system has one, and the file moved out is checked against `base` again:
// a file put in data.json's place meanwhile is put back, and the answer is
// kStale. The revision remembered for the next check names the file
// written, by its stamp taken before the exchange, so any change after it
// reads as a change. A data.json that is there but not whole work is first
// kept beside (see readWork); when that cannot be done nothing is written.
// A save that replaced such a file makes no day's backup of it: the day's
// backup keeps the teacher's work, not what replaced it.
// `valid`, when given, is the check of `bytes` (which may still be running
// on another thread): it is asked once the bytes are on the disk and before
// they take data.json's place, or before a kStale answer; when it answers
// false nothing changes, as for a failed write, and the outcome is kInvalid.
// REQUIRES: `bytes` holds exactly one JSON value other than null, unless
// `valid` is given and says so.
SaveOutcome saveDataAgainst(std::optional<std::string_view> base, std::string_view bytes,
                            const Clock& clock = {}, const SaveCheck& valid = {},
                            platform::Files& files = platform::systemFiles());

// What data.json was found to hold when the work was asked for.
struct FoundWork {
  enum Kind {
    kNone,     // nothing has the name: a first start
    kWhole,    // one JSON value other than null (a byte order mark before it allowed)
    kHeld,     // something has the name and it cannot be read now
    kDamaged,  // it was read and is not whole work; a copy of it is kept beside
  };
  Kind kind = kNone;
  std::string rev;        // kWhole: its revision (of the file's exact bytes)
  std::string why;        // kHeld: the system's text
  std::string kept;       // kDamaged: the copy's file name in the settings folder; "" when none could be made
  std::string part;       // kDamaged: the longest whole part (see longestWhole); "" when none
  std::string backupDay;  // kDamaged: the day of the newest backup that is whole work; "" when none
};

// Reads data.json under the data lock. When it is whole, appends its value
// (without the byte order mark and the white space around it) to `*out`;
// otherwise appends nothing. A damaged file is kept beside under
// damagedName's name before this returns, once for the same bytes however
// often it is found.
FoundWork readWork(std::string* out, const Clock& clock = {},
                   platform::Files& files = platform::systemFiles());

// The name a damaged data.json is kept under on `day`: "data.json.damaged-"
// + day, then with "-2", "-3", ... while the name is taken.
std::string damagedName(std::string_view day, int n);

// The longest start of `text` that is whole work, as JSON text: the whole
// value when one is there (whatever follows it: NULs after the work), else
// the object's members that are whole, and of the member cut short, when it
// is a list (the documents), the items before the cut. "" when no member is
// whole, or `text` is no object at all.
std::string longestWhole(std::string_view text);

// Whether this process saves beside the holder of the settings folder's
// lock rather than as it: a copy opened on a second computer while the
// first holds the folder (a profile on a school's server). From a call with
// true on, the save sequence makes no daily backup, which is the holder's
// to make and trim, and saveDataAgainst without a base is taken as made on
// no saved work (base ""), so that no save of this process can replace work
// it has not seen. False (the default) puts both back.
void saveBesideHolder(bool beside);

// Deletes the oldest names beginning with "data-" in the backups folder
// (sorted as text; whatever follows the prefix) while more than kKeptBackups
// remain.
// Failures are ignored: a name that cannot be deleted still counts as gone.
// REQUIRES: the caller holds the data lock, i.e. is saveData or saveDataAgainst.
void trimBackups(platform::Files& files = platform::systemFiles());

// Writes `bytes` to draft.json under the draft lock. On failure the message is
// the operating system's text and draft.json is unchanged.
Status saveDraft(std::string_view bytes, platform::Files& files = platform::systemFiles());

// The stored bytes of data.json, draft.json or the day's backup
// ("YYYY-MM-DD"), appended to `*out`. Each is read under the lock of its
// writer, so a read never meets a save halfway: on Windows an open file
// blocks a rename over it where the system has no POSIX rename. On failure
// `*out` is as it was; a link or another account's file under the name, and
// for a backup a backups folder that is either (checkOwnFolder), is a
// failure that says so.
Status readData(std::string* out, platform::Files& files = platform::systemFiles());
Status readDraft(std::string* out, platform::Files& files = platform::systemFiles());
Status readBackup(std::string_view day, std::string* out,
                  platform::Files& files = platform::systemFiles());

// One daily backup as listBackups finds it.
struct BackupEntry {
  std::string day;      // the name between "data-" and ".json"
  uint64_t size = 0;    // in bytes; 0 when it cannot be told
  // The copy could not be read, or is not one JSON object whose "docs" is an
  // array: it holds no work that can be put back. docs and students are 0.
  bool damaged = false;
  size_t docs = 0;      // the elements of "docs"
  size_t students = 0;  // the elements of "students", summed over the documents that are objects
  bool operator==(const BackupEntry&) const = default;
};

// The "data-*.json" files of the backups folder, newest (greatest name)
// first; empty when the folder cannot be listed. Unlike everything else
// here it looks into the stored work, to count it: as the page reads a
// store, "docs" and "students" are matched exactly and a repeated member
// counts by its last occurrence. Each copy is read as readBackup reads it,
// one at a time, and checked without building its document tree, so a
// listing holds at most one copy in memory and a save waits for at most one
// read. A copy whose file stamp is what an earlier listing saw is not read
// again (the program never rewrites a daily copy, it only makes new ones).
std::vector<BackupEntry> listBackups(platform::Files& files = platform::systemFiles());

// Removes what saves cut off by a crash left: in the settings folder and its
// backups folder, the temporary files of writeFileSafe (isTemporaryOf) of
// the program's own files (data.json, draft.json, prefs.json, the damaged
// copies and the day's backups) last written before `started`. Nothing
// else is touched, however named. A file an interrupted exchange moved
// aside ("<name>.<hex>.tmp.old") while nothing has its name is put back
// under that name instead, whatever its age.
// REQUIRES: the caller holds the settings folder's lock (one copy runs).
void removeCrashLeftovers(std::chrono::system_clock::time_point started,
                          platform::Files& files = platform::systemFiles());

// For the program's end: waits until a save of data.json, draft.json or
// prefs.json that is under way has finished, then keeps every save from
// starting for the rest of the process's life, so the end cuts none off.
// REQUIRES: the process ends right after; the caller holds no PrefsLock.
void holdSavesForGood();

// ---- preferences ------------------------------------------------------------

// The content of prefs.json.
struct Prefs {
  bool Accepted = false;              // the terms of use were accepted
  std::map<std::string, bool> Seen;   // dismissed announcement ids
};

// Holds the preferences lock for its lifetime.
class PrefsLock {
 public:
  PrefsLock();
  PrefsLock(const PrefsLock&) = delete;
  PrefsLock& operator=(const PrefsLock&) = delete;

 private:
  std::lock_guard<std::mutex> guard_;
};

// Reads prefs.json. A missing, unreadable or damaged file gives the defaults
// (not accepted, nothing seen); in a readable object a member of the wrong
// kind is skipped and the others are taken. Member names match exactly or
// else without regard to ASCII letter case.
// REQUIRES: the caller holds a PrefsLock.
Prefs loadPrefs(platform::Files& files = platform::systemFiles());

// Writes prefs.json from the two values with writeFileSafe. On failure the
// message is the operating system's text and prefs.json is unchanged.
// REQUIRES: the caller holds a PrefsLock.
Status savePrefs(bool accepted, const std::map<std::string, bool>& seen,
                 platform::Files& files = platform::systemFiles());

// The prefs.json text: "accepted", then "seen" (left out when empty, its ids
// in byte order), one space of indentation per level, no line break at the
// end. Bytes that are not UTF-8 in an id are written as U+FFFD.
std::string mustJSON(const Prefs& prefs);

}  // namespace mirvalet
