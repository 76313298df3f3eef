// Start-up and hand-over between copies of the program.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace mirvalet {

struct RunningCopy {
  bool ours = false;  // the page at "/" is this application's
  std::string version;
  std::string token;
};

// The first capture of a pattern "<prefix>([chars]+)<suffix>" in `text`,
// where `isChar` decides the class; empty when it does not match.
std::string firstCapture(std::string_view text, std::string_view prefix, bool (*isChar)(char),
                         std::string_view suffix);

// Reads what the main page served at `address` says about its program,
// waiting at most `limit` (3 s when not given) for it.
RunningCopy readCopy(std::string_view page);
RunningCopy running(const std::string& address);
RunningCopy running(const std::string& address, std::chrono::milliseconds limit);

// Asks the copy at `address` to quit, waiting at most `limit` (3 s when not
// given); every failure is ignored.
void askToQuit(const std::string& address, const std::string& token);
void askToQuit(const std::string& address, const std::string& token,
               std::chrono::milliseconds limit);

// Opens the main page of the copy at `address` in an app window.
void openMain(const std::string& address);

// Takes the user's instance lock in the settings folder (the only copy of
// this user writes there), then a port, and serves. A copy that finds the
// lock held hands over to its holder through the port recorded beside the
// lock: a window on it when it is this version, else it asks it to quit and
// takes its place. The hand-over takes at most 10 s in all; a holder that
// does not answer within them is reported as a copy that is open and not
// answering. Returns only when the user was handed over, or when the holder
// could not be reached or no port could be taken (one message box).
// The holder records its computer, user and start beside the lock
// (holder.h). When that record names another computer (a settings folder
// shared between computers), no hand-over is tried: the user is asked
// whether to open the work here too, and on "yes" the copy runs without the
// lock, beside the holder (saveBesideHolder: no daily backup, every save
// over the revision it was made on); on "no" it returns having written
// nothing.
void run();

}  // namespace mirvalet
