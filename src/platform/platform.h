// The desktop and operating-system operations the program needs.
//
// This is the only interface to the desktop: one unit per system
// (platform_linux.cpp, platform_windows.cpp) stands behind it. Every
// operation may be called from any thread; none keeps state between calls,
// and none waits for a program it starts. Paths and texts are UTF-8.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace mirvalet::platform {

// Full path of the browser used for app windows and PDF printing, or empty
// when none is found. Looked up anew on each call. On Windows, Edge: where
// its installer registered it (App Paths, the user's and the machine's),
// else its default places under the Program Files and local application
// data folders, which the system gives whatever the environment holds.
std::string edgePath();

// The program's local folder (browser profiles live below it). Not created.
std::string localDir();

// The processors this process may run on (its affinity, not the machine's
// count), at least 1.
unsigned usableCores();

// Opens `address` in an app window of the given size. True when a browser
// window process was started. When none was started and `fallback` is set,
// the address goes to openBrowser.
bool openApp(const std::string& address, int width, int height, bool fallback);

// Hand a web address, or a file or folder, to the system's default handler.
// Failures are ignored.
void openBrowser(const std::string& address);
void openFile(const std::string& path);

// Shows the file's folder with the file selected; failures are ignored.
void selectInFolder(const std::string& path);

// Shows `text` to the user and blocks until it is dismissed. When no box can
// be shown the call returns as if it had been.
void messageBox(const std::string& text);

// Asks `question` in a box with the buttons "yes" and "no" (in the user's
// words, read right to left) and blocks until one is chosen. True only for
// "yes": a box that is closed, or that cannot be shown, answers no (the
// question then goes where messageBox puts a text it cannot show).
bool askYesNo(const std::string& question);

// This computer's name as the system gives it (on Windows the name shown in
// its settings), or empty when it cannot be told.
std::string computerName();

// The name of the account this process runs as, or empty.
std::string userName();

// The user's Documents folder as the system names it, whether or not it can
// be reached now (never cached): on Windows the known folder's path, which
// may be redirected to a share that is offline; on Linux XDG_DOCUMENTS_DIR.
std::string documentsDir();

// The Documents folder in the user's profile on this computer: the home
// folder joined with "Documents" (USERPROFILE on Windows, HOME on Linux; the
// relative "Documents" when there is no home). It is what documentsDir names
// when the user has not moved Documents elsewhere.
std::string localDocumentsDir();

// The user's configuration folder as the system reports it, or empty. On
// Linux: $XDG_CONFIG_HOME, else $HOME/.config, else the account's home in
// the user database + "/.config".
std::string userConfigDir();

// The system's temporary folder.
std::string tempDir();

// A folder for this user alone when userConfigDir names none: on Linux
// $XDG_RUNTIME_DIR, else the temporary folder + "/user-<uid>" (which another
// account could make first: callers check it with makeOwnFolder); on Windows
// the user's own temporary folder.
std::string userTempDir();

// Fills `out` with `n` bytes from the system's cryptographically secure
// random source. Aborts the process if the source fails: nothing secure can
// be made without it.
void secureRandom(void* out, size_t n);

// Time since an arbitrary fixed point that does not advance while the
// computer sleeps, so that a wake from sleep never looks like silence.
std::chrono::milliseconds awakeTime();

// How a waited-for process ended.
enum class RunOutcome { kNotStarted, kExited, kKilled };

// Starts `program` (a full path, or a name found on the search path) with
// `args`, with no visible window, and waits at most `deadline` for it to end.
// Past the deadline the process and every process it started are killed; it
// is ended, too, when this process ends first.
RunOutcome runHidden(const std::string& program, const std::vector<std::string>& args,
                     std::chrono::milliseconds deadline);

// Ends every hidden run still going, with all it started, before this
// process ends on purpose (quit, an end request), so that no run can write
// after the program has cleaned up its partial files. Where the system ends
// a run's processes with the program in any case, this does nothing.
void endHiddenRuns();

// Forms a command line from a program path and its arguments by the quoting
// convention that the Microsoft C runtime parses. Pure; used by the Windows
// unit and tested on every system.
std::string windowsCommandLine(const std::string& program, const std::vector<std::string>& args);

// The command line that has Explorer (at `explorer`) open the folder of
// `path` with that file selected: "/select," and the path in double quotes,
// backslashes only. Explorer splits its switches at commas, so an unquoted
// path that holds a comma would select the wrong item. Pure.
std::string explorerSelectLine(const std::string& explorer, const std::string& path);

// The switches of an app window, in order: the address, the profile folder,
// no first-run or default-browser prompts, no translation offer, sound
// without a gesture, the window size; then browserExtraArgs(). Pure.
std::vector<std::string> appWindowArgs(const std::string& address, const std::string& profile,
                                       int width, int height);

// Arguments added to every browser start for the browser to run at all in
// this process's situation (on Linux as root: --no-sandbox --test-type).
std::vector<std::string> browserExtraArgs();

}  // namespace mirvalet::platform
