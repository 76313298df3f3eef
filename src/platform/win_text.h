// Text and path conversions shared by the Windows units. Windows only.
//
// The program holds text and paths as UTF-8; Windows calls take UTF-16.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace mirvalet::platform {

// UTF-8 to UTF-16 and back. Bytes that are not UTF-8 become U+FFFD.
std::wstring wide(std::string_view utf8);
std::string narrow(std::wstring_view text);

// The UTF-16 form of `utf8` to hand the system's file calls: slashes become
// backslashes, and an absolute path takes the extended-length form
// ("\\?\C:\..." or "\\?\UNC\server\share\..."), which is not limited to 260
// characters on any supported Windows, manifest or not. Such paths are
// taken literally, so "." and ".." segments are resolved here first.
std::wstring systemPath(std::string_view utf8);

// The system's own text for an error code, in the user's language, without a
// closing line break; "Windows error N" when the system has none.
std::string systemText(DWORD code);

// A file being scanned, indexed, synchronised or backed up by another
// program answers for a moment with one of these errors.
bool isBriefHold(DWORD code);

// Calls `attempt` until it succeeds or fails with an error that is not a
// brief hold, or until about 1.5 s have passed: antivirus scanners, the
// search indexer and OneDrive open new files for a moment. `attempt` returns
// true on success and otherwise leaves its error in GetLastError. Returns the
// last attempt's outcome, with GetLastError as it left it.
template <typename Attempt>
bool retryBriefHolds(Attempt attempt);

void pauseForHold(int attempt);  // sleeps a little longer on each attempt
inline constexpr int kHoldAttempts = 13;  // pauses of 10, 20, 40, 80, then 160 ms: 1.43 s in all

template <typename Attempt>
bool retryBriefHolds(Attempt attempt) {
  for (int i = 0;; ++i) {
    if (attempt()) return true;
    DWORD code = GetLastError();
    if (i + 1 >= kHoldAttempts || !isBriefHold(code)) return false;
    pauseForHold(i);
    SetLastError(code);
  }
}

}  // namespace mirvalet::platform
