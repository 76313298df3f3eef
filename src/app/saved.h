// The saved work with its daily backups, the draft, and the preferences, all
// in the settings folder (see storage.h).
//
// The saved work and the draft are opaque: the exact bytes of one JSON value,
// never interpreted here. Each save also makes the day's backup
// "backups/data-YYYY-MM-DD.json" (local date) when the day has none yet, so
// the backup keeps the day's first save, and keeps the kKeptBackups newest of them.
//
// Thread safety: saveData, saveDraft and the read functions may be called
// from any thread; each takes its file's lock (the data lock, the draft lock)
// for the whole write or read, so saves of one file never interleave and
// reads never overlap them. loadPrefs and savePrefs require the
// caller to hold a PrefsLock for the whole read or read-modify-write. No
// function here takes one of these locks while holding another.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "app/storage.h"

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
Status saveData(std::string_view bytes, const Clock& clock = {});

// Deletes the oldest names beginning with "data-" in the backups folder
// (sorted as text; whatever follows the prefix) while more than kKeptBackups
// remain.
// Failures are ignored: a name that cannot be deleted still counts as gone.
// REQUIRES: the caller holds the data lock, i.e. is saveData.
void trimBackups();

// Writes `bytes` to draft.json under the draft lock. On failure the message is
// the operating system's text and draft.json is unchanged.
Status saveDraft(std::string_view bytes);

// The stored bytes of data.json, draft.json or the day's backup
// ("YYYY-MM-DD"), appended to `*out`. Each is read under the lock of its
// writer, so a read never meets a save halfway: on Windows an open file
// blocks a rename over it where the system has no POSIX rename. On failure
// `*out` is as it was.
Status readData(std::string* out);
Status readDraft(std::string* out);
Status readBackup(std::string_view day, std::string* out);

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
Prefs loadPrefs();

// Writes prefs.json from the two values with writeFileSafe. On failure the
// message is the operating system's text and prefs.json is unchanged.
// REQUIRES: the caller holds a PrefsLock.
Status savePrefs(bool accepted, const std::map<std::string, bool>& seen);

// The prefs.json text: "accepted", then "seen" (left out when empty, its ids
// in byte order), one space of indentation per level, no line break at the
// end. Bytes that are not UTF-8 in an id are written as U+FFFD.
std::string mustJSON(const Prefs& prefs);

}  // namespace mirvalet
