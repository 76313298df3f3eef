// Who holds the settings folder's lock: the record its holder writes beside
// the lock, so that a copy started on another computer that shares the
// folder (a roaming profile on a school's server, where the lock is seen by
// both computers but the holder's port on 127.0.0.1 is not) can say where
// the work is open, and since when.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "base/status.h"
#include "platform/files.h"

namespace mirvalet {

struct LockHolder {
  std::string computer;  // platform::computerName() where it runs
  std::string user;      // platform::userName() there; may be empty
  int64_t started = 0;   // when it took the lock, in seconds since 1970 (UTC)
  bool operator==(const LockHolder&) const = default;
};

// The record's text, one "key=value" line for each of "computer", "user" and
// "started". Characters below U+0020 and U+007F are dropped from the names
// and each is cut to 255 bytes (whole characters), so the text always reads
// back.
std::string holderText(const LockHolder& holder);

// The record in `text`, or nothing when the text is not one: more than
// 4 KiB, a line without "=" or with a control character, a key given twice,
// no computer, or a start that is not a positive decimal count of seconds.
// Lines of other keys are passed over, so a later version may add some.
std::optional<LockHolder> readHolderText(std::string_view text);

// Replaces the record file at `path` whole, owner-only (writeFileSafe).
Status writeHolder(const std::string& path, const LockHolder& holder,
                   platform::Files& files = platform::systemFiles());

// The record in the file at `path`; nothing when it is missing, unreadable
// or not a record (readHolderText).
std::optional<LockHolder> readHolder(const std::string& path,
                                     platform::Files& files = platform::systemFiles());

// True when `holder` runs on another computer than the one named `here`:
// the names differ other than in ASCII letter case (Windows gives its names
// in capitals, other systems as typed). An unknown `here` (empty) is never
// another computer.
bool onAnotherComputer(const LockHolder& holder, std::string_view here);

// The question put to the user when the lock is held on another computer:
// where the work is open and since when (`startedLocal`, the holder's start
// in this computer's local time), and whether to open it here too.
std::string openHereQuestion(const LockHolder& holder, const std::tm& startedLocal);

}  // namespace mirvalet
