#include "platform/platform.h"

#include <gtest/gtest.h>

#include "seal_vectors.h"

#include <string>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <pwd.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>
#endif

namespace mirvalet::platform {
namespace {

// ---- The seal's cipher ------------------------------------------------------

TEST(Seal, MeetsTheGcmStandardVectors) { mirvalet::testing::checkGcmVectors(); }

// ---- Windows command lines ---------------------------------------------------

struct QuoteCase {
  const char* name;
  std::string program;
  std::vector<std::string> args;
  // The whole expected line, program included, compared byte for byte.
  std::string line;
};

// Quotes are expected only where an argument is empty or holds a blank or tab. Backslashes double
// only when a quote follows, be it a literal one or the closing one. So `C:\my dir\\` ends in four
// backslashes before its closing quote, and `a\\"b` gets 2*2+1 = 5 before its literal quote, yet
// no enclosing quotes because it has no blank.
TEST(WindowsCommandLine, QuotesAsTheCRuntimeExpects) {
  const QuoteCase cases[] = {
      {"plain", R"(C:\Windows\explorer.exe)", {"a", "--no-first-run"},
       R"(C:\Windows\explorer.exe a --no-first-run)"},
      {"program with blanks", R"(C:\Program Files\Microsoft\Edge\Application\msedge.exe)", {"--x"},
       R"("C:\Program Files\Microsoft\Edge\Application\msedge.exe" --x)"},
      {"no arguments", "rundll32.exe", {}, "rundll32.exe"},
      {"blank", "p", {"a b"}, R"(p "a b")"},
      {"tab", "p", {"a\tb"}, "p \"a\tb\""},
      {"empty argument", "p", {"", "x"}, R"(p "" x)"},
      {"quote without blank", "p", {R"(a"b)"}, R"(p a\"b)"},
      {"quote with blank", "p", {R"(say "hi")"}, R"(p "say \"hi\"")"},
      {"backslashes not before a quote stay single", "p", {R"(C:\a\b c\d)"}, R"(p "C:\a\b c\d")"},
      {"trailing backslash unquoted", "p", {R"(C:\dir\)"}, R"(p C:\dir\)"},
      {"trailing backslashes before the closing quote", "p", {R"(C:\my dir\\)"},
       R"(p "C:\my dir\\\\")"},
      {"backslashes before a quote", "p", {R"(a\\"b)"}, R"(p a\\\\\"b)"},
      {"path after /select,", "explorer.exe", {"/select,", R"(C:\Users\דנה\My Docs\כיתה א.pdf)"},
       R"(explorer.exe /select, "C:\Users\דנה\My Docs\כיתה א.pdf")"},
      {"switch holding a path with blanks", R"(C:\Program Files (x86)\e.exe)",
       {R"(--user-data-dir=C:\Users\A B\AppData\Local\MirvaletApp\window)", "--window-size=1400,900"},
       R"("C:\Program Files (x86)\e.exe" "--user-data-dir=C:\Users\A B\AppData\Local\MirvaletApp\window" --window-size=1400,900)"},
  };
  for (const QuoteCase& c : cases) {
    EXPECT_EQ(windowsCommandLine(c.program, c.args), c.line) << c.name;
  }
}

// The arguments after the program name as the Microsoft C runtime splits a
// command line: blanks and tabs separate outside quotes; 2n backslashes and a
// quote give n backslashes and toggle quoting, 2n+1 give n and a literal
// quote; "" inside quotes is a literal quote.
std::vector<std::string> splitLikeTheRuntime(const std::string& line) {
  // The program name follows simpler rules than the arguments: a quoted name runs to the next
  // quote, and backslashes mean nothing special in it.
  size_t i = 0;
  if (i < line.size() && line[i] == '"') {
    i = line.find('"', 1);
    // An unclosed quote takes the rest of the line as the program name, leaving no arguments.
    i = i == std::string::npos ? line.size() : i + 1;
  } else {
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
  }
  std::vector<std::string> args;
  for (;;) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    // Tested after the blanks are skipped, so blanks at the end of the line don't produce an extra
    // empty argument.
    if (i >= line.size()) return args;
    std::string arg;
    bool quoted = false;
    while (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t'))) {
      // The run of backslashes is counted before anything is stored, since its meaning depends on
      // whether a quote comes next.
      size_t backslashes = 0;
      while (i < line.size() && line[i] == '\\') ++backslashes, ++i;
      if (i < line.size() && line[i] == '"') {
        // Five backslashes and a quote give 5/2 = 2 backslashes and, the count being odd, a
        // literal quote. Four give two backslashes, and the quote then opens or closes quoting.
        arg.append(backslashes / 2, '\\');
        if (backslashes % 2 == 1) {
          arg += '"';
        } else if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
          // Steps over the first quote of the pair here and over the second at the shared
          // increment below; quoting stays on.
          arg += '"';
          ++i;
        } else {
          quoted = !quoted;
        }
        ++i;
      } else {
        arg.append(backslashes, '\\');
        if (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t'))) arg += line[i++];
      }
    }
    // Reached for `""` as well: the quotes toggle twice, nothing is added, and the empty argument
    // is still kept.
    args.push_back(arg);
  }
}

// Complements the table above: it doesn't fix the form of the quoting, only that splitting the
// line again gives back the same list.
TEST(WindowsCommandLine, EveryArgumentArrivesWhole) {
  // Mixes the cases that are easily confused. `a\` can stay bare, but `a b\` needs quotes for its
  // blank, and then its last backslash has to be doubled or it would escape the closing quote.
  const std::vector<std::string> args = {
      "", " ", "\t", "\"", "\\", "\\\\", "\\\"", "a\\", "a b\\", "a b\\\\", "\\\\\"x y\\\"",
      "\"\"", "x\"\"y", "--print-to-pdf=C:\\Users\\Dana Levi\\Documents\\Mirvalet\\א.pdf.part.pdf",
      "http://127.0.0.1:47930/kit?job=0123456789abcdef0123&auto=1",
  };
  const std::string line = windowsCommandLine("C:\\Program Files\\x\\msedge.exe", args);
  EXPECT_EQ(splitLikeTheRuntime(line), args) << line;
}

#ifndef _WIN32

namespace fs = std::filesystem;
using std::chrono::milliseconds;

// A file that doesn't exist reads as an empty string, not as an error; loops that wait for a file
// to fill rely on this.
std::string readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Replaces earlier content. The stream is a temporary, so the file is closed by the end of the
// statement. A new file gets no executable bit, which some tests below depend on.
void put(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// Each test gets a temporary root and controls the variables the desktop
// operations read; all of them are put back afterwards.
class DesktopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/mv-platform-XXXXXX";
    // mkdtemp writes the chosen name into its argument, hence the writable array above.
    root_ = mkdtemp(tmpl);
    // Cleared as well as saved, so that the session the tests run in can't affect them; a real
    // DISPLAY, for instance, would change the message box cases.
    for (const char* name : {"PATH", "HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "TMPDIR", "DISPLAY",
                             "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR"}) {
      const char* v = std::getenv(name);
      saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
      unsetenv(name);
    }
    fs::create_directories(bin());
    fs::create_directories(root_ / "home");
    // The root's own folder is the whole PATH, so a browser or xdg-open installed on the machine
    // isn't found by name.
    setenv("PATH", bin().c_str(), 1);
    setenv("HOME", (root_ / "home").c_str(), 1);
  }
  void TearDown() override {
    for (auto& [name, value] : saved_) {
      // A variable that was not set before is removed again, not left as an empty string.
      if (value) setenv(name.c_str(), value->c_str(), 1); else unsetenv(name.c_str());
    }
    fs::remove_all(root_);
  }

  fs::path bin() const { return root_ / "bin"; }
  std::string home() const { return (root_ / "home").string(); }

  // An executable shell script under `dir` (bin() by default); it finds the
  // system's tools whatever PATH the test set.
  void script(const std::string& name, const std::string& body, std::optional<fs::path> dir = {}) {
    fs::path p = dir.value_or(bin()) / name;
    // The script sets its own PATH because it would otherwise inherit the test's, in which mv,
    // sleep and readlink can't be found.
    put(p, "#!/bin/sh\nPATH=/usr/bin:/bin\n" + body + "\n");
    fs::permissions(p, fs::perms::owner_all);
  }

  // A stand-in that appends its arguments, NUL-terminated, to <root>/<name>.log
  // and then runs `then`.
  void recorder(const std::string& name, const std::string& then = "") {
    // The log is written under another name and then renamed, so once it exists it is complete;
    // recorded() relies on that. Each run replaces the previous log. `then` runs only after the
    // rename, so a test that has seen the log can't assume that `then` has finished. Started
    // without arguments, the script logs one empty string, since printf uses its format once
    // anyway.
    std::string log = (root_ / (name + ".log")).string();
    script(name, "printf '%s\\0' \"$@\" > '" + log + ".tmp'; mv '" + log + ".tmp' '" + log + "'\n" + then);
  }

  // The arguments the recorder `name` was started with, waiting for it a
  // while (detached programs run on their own time); nullopt if it never ran.
  std::optional<std::vector<std::string>> recorded(const std::string& name, milliseconds wait = milliseconds(5000)) {
    fs::path log = root_ / (name + ".log");
    // The file is looked for before the clock, so a wait of zero still finds a log that is already
    // there.
    for (auto end = std::chrono::steady_clock::now() + wait; !fs::exists(log);) {
      if (std::chrono::steady_clock::now() > end) return std::nullopt;
      std::this_thread::sleep_for(milliseconds(10));
    }
    std::vector<std::string> args;
    std::string text = readAll(log);
    // Each argument ends with a NUL, so empty ones survive: "a", NUL, NUL gives "a" and "".
    for (size_t start = 0, end; (end = text.find('\0', start)) != std::string::npos; start = end + 1) {
      args.push_back(text.substr(start, end - start));
    }
    return args;
  }

  // Holds everything a test creates, and is deleted with its contents in TearDown().
  fs::path root_;
  // The variables as SetUp() found them; nullopt stands for one that was not set.
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// ---- folders -----------------------------------------------------------------

TEST_F(DesktopTest, DocumentsFolderComesFromTheUserDirsFile) {
  struct Case {
    const char* name;
    std::string file;  // empty: no file
    std::string expected;
  };
  const std::string h = home();
  // A line that can't be used falls back to ~/Documents: a relative path, a missing closing quote,
  // or `$HOMEX`, which merely begins like `$HOME`. A backslash protects the next character, so
  // `\"Docs\" \$1` reads as `"Docs" $1`, and a slash at the end is dropped.
  const Case cases[] = {
      {"no file", "", h + "/Documents"},
      {"below home", "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n", h + "/Dokumente"},
      {"Hebrew name", "XDG_DOCUMENTS_DIR=\"$HOME/מסמכים\"\n", h + "/מסמכים"},
      {"absolute", "XDG_DOCUMENTS_DIR=\"/srv/docs/\"\n", "/srv/docs"},
      {"escapes", "XDG_DOCUMENTS_DIR=\"$HOME/My \\\"Docs\\\" \\$1\"\n", h + "/My \"Docs\" $1"},
      {"comments, other keys, last line wins",
       "# XDG_DOCUMENTS_DIR=\"$HOME/no\"\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
       "XDG_DOCUMENTS_DIR=\"$HOME/a\"\n  XDG_DOCUMENTS_DIR=\"$HOME/b\"\n",
       h + "/b"},
      {"relative value ignored", "XDG_DOCUMENTS_DIR=\"docs\"\n", h + "/Documents"},
      {"another variable is not $HOME", "XDG_DOCUMENTS_DIR=\"$HOMEX/d\"\n", h + "/Documents"},
      {"unclosed quote ignored", "XDG_DOCUMENTS_DIR=\"$HOME/d\n", h + "/Documents"},
  };
  const fs::path config = root_ / "config";
  fs::create_directories(config);
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  for (const Case& c : cases) {
    // Removed first so that the "no file" row and its neighbours don't see each other's text. The
    // rows share one process, so documentsDir() has to read the file anew on each call.
    fs::remove(config / "user-dirs.dirs");
    if (!c.file.empty()) put(config / "user-dirs.dirs", c.file);
    EXPECT_EQ(documentsDir(), c.expected) << c.name;
  }
}

TEST_F(DesktopTest, DocumentsFolderWithoutConfigFolderOrHome) {
  unsetenv("XDG_CONFIG_HOME");
  fs::create_directories(root_ / "home/.config");
  put(root_ / "home/.config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n");
  EXPECT_EQ(documentsDir(), home() + "/Docs") << "read from ~/.config";
  unsetenv("HOME");
  // With no HOME the bare relative name is expected, unlike userConfigDir(), which the next test
  // expects to turn to the user database.
  EXPECT_EQ(documentsDir(), "Documents");
}

TEST_F(DesktopTest, LocalAndConfigFoldersFollowTheXdgVariables) {
  setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
  // The slash at the end is deliberate: the returned path must come without it.
  setenv("XDG_CONFIG_HOME", (root_ / "config/").c_str(), 1);
  EXPECT_EQ(localDir(), (root_ / "data/MirvaletApp").string());
  EXPECT_EQ(userConfigDir(), (root_ / "config").string());

  // Relative values are invalid by the XDG rules and fall back to home.
  setenv("XDG_DATA_HOME", "data", 1);
  setenv("XDG_CONFIG_HOME", "config", 1);
  EXPECT_EQ(localDir(), home() + "/.local/share/MirvaletApp");
  EXPECT_EQ(userConfigDir(), home() + "/.config");

  // Both XDG variables still hold the relative values set above, so they can't supply the answer.
  // The two folders then part ways: local data moves below the temporary folder, the configuration
  // stays with the account's home.
  unsetenv("HOME");
  setenv("TMPDIR", (root_ / "tmp").c_str(), 1);
  EXPECT_EQ(tempDir(), (root_ / "tmp").string());
  EXPECT_EQ(localDir(), (root_ / "tmp/MirvaletApp").string());
  // Without HOME, the account's home as the user database has it.
  const passwd* account = getpwuid(geteuid());
  ASSERT_NE(account, nullptr);
  EXPECT_EQ(userConfigDir(), std::string(account->pw_dir) + "/.config");
  unsetenv("TMPDIR");
  EXPECT_EQ(tempDir(), "/tmp");
}

// ---- finding the browser -----------------------------------------------------

TEST_F(DesktopTest, BrowserIsTheFirstNameFoundOnThePath) {
  const fs::path a = root_ / "a", b = root_ / "b";
  fs::create_directories(a);
  fs::create_directories(b);
  fs::create_directories(root_ / "cwd");
  // The leading colon makes an empty entry, which a shell would take for the current folder, just
  // like the "." after it.
  setenv("PATH", (":.:" + a.string() + ":" + b.string()).c_str(), 1);
  EXPECT_EQ(edgePath(), "");

  script("google-chrome", "", a);
  script("chromium", "", b);
  put(a / "microsoft-edge", "");  // not executable: skipped
  // Put in the current folder under a name that outranks chromium, as the last check shows, so
  // searching that folder would change the result.
  script("microsoft-edge-stable", "", root_ / "cwd");
  const fs::path before = fs::current_path();
  fs::current_path(root_ / "cwd");  // an empty or relative PATH entry is never searched
  const std::string found = edgePath();
  // Restored before the check, so that the process doesn't stay in a folder that TearDown()
  // deletes.
  fs::current_path(before);
  // google-chrome lies in the earlier folder, yet chromium in the later one wins.
  EXPECT_EQ(found, (b / "chromium").string()) << "the name's rank decides, not the folder's";

  script("microsoft-edge-stable", "", b);
  EXPECT_EQ(edgePath(), (b / "microsoft-edge-stable").string());
}

// ---- app window and shell actions ----------------------------------------------

std::vector<std::string> withExtra(std::vector<std::string> args) {
  // Chromium refuses to run as root with its sandbox on, so a test run as root, common in
  // containers, expects two more switches at the end.
  if (geteuid() == 0) args.insert(args.end(), {"--no-sandbox", "--test-type"});
  return args;
}

TEST_F(DesktopTest, AppWindowGetsExactlyItsSwitches) {
  setenv("XDG_DATA_HOME", (root_ / "my data").c_str(), 1);
  // Set to something other than Hebrew, so that the "he" seen by the browser must come from
  // openApp().
  setenv("LANGUAGE", "en_US", 1);
  const fs::path env = root_ / "env.txt";
  recorder("chromium", "printf '%s|%s' \"$LANGUAGE\" \"$XDG_DATA_HOME\" > '" + env.string() + "'");
  recorder("xdg-open");
  EXPECT_TRUE(openApp("http://127.0.0.1:47930/kit?auto=1&job=ab", 1000, 800, true));
  // Order counts too, as whole lists are compared. The blank in "my data" shows that the path
  // arrives as one argument.
  EXPECT_EQ(recorded("chromium"), withExtra({
                                      "--app=http://127.0.0.1:47930/kit?auto=1&job=ab",
                                      "--user-data-dir=" + (root_ / "my data/MirvaletApp/window").string(),
                                      "--no-first-run",
                                      "--no-default-browser-check",
                                      "--disable-features=Translate",
                                      "--lang=he",
                                      "--autoplay-policy=no-user-gesture-required",
                                      "--disable-background-timer-throttling",
                                      "--window-size=1000,800",
                                  }));
  // The environment is written after the log, so finding the log doesn't mean this file is there
  // yet.
  for (auto end = std::chrono::steady_clock::now() + milliseconds(5000);
       !fs::exists(env) && std::chrono::steady_clock::now() < end;) {
    std::this_thread::sleep_for(milliseconds(10));
  }
  EXPECT_EQ(readAll(env), "he|" + (root_ / "my data").string())
      << "the window's texts in Hebrew; the rest of the environment as it is";
  unsetenv("LANGUAGE");
  // That something doesn't happen can only be checked by waiting a while; 300 ms keeps the test
  // short.
  EXPECT_EQ(recorded("xdg-open", milliseconds(300)), std::nullopt) << "no fallback once a window started";
}

// openApp() returns false in all three rows, even where the page opens in the default browser: the
// result tells whether an app window started, not whether anything opened.
TEST_F(DesktopTest, AppWindowFallsBackToTheDefaultBrowser) {
  struct Case {
    const char* name;
    bool brokenBrowser;  // present, but cannot be started
    bool fallback;
  };
  for (Case c : {Case{"no browser", false, true}, Case{"browser fails to start", true, true},
                 Case{"no fallback wanted", false, false}}) {
    fs::remove_all(bin());
    fs::create_directories(bin());
    // A log left by an earlier row would make the "no fallback wanted" row fail.
    fs::remove(root_ / "xdg-open.log");
    if (c.brokenBrowser) {
      // It passes a test of the executable bit, but has neither a program header nor a #! line, so
      // the failure shows only on starting it.
      put(bin() / "chromium", "not a program\n");  // executable bit, but exec fails
      fs::permissions(bin() / "chromium", fs::perms::owner_all);
    }
    recorder("xdg-open");
    EXPECT_FALSE(openApp("http://127.0.0.1:47930/", 1400, 900, c.fallback)) << c.name;
    if (c.fallback) {
      EXPECT_EQ(recorded("xdg-open"), std::vector<std::string>{"http://127.0.0.1:47930/"}) << c.name;
    } else {
      EXPECT_EQ(recorded("xdg-open", milliseconds(300)), std::nullopt) << c.name;
    }
  }
}

TEST_F(DesktopTest, OpenedProgramsGetNoneOfOurDescriptorsAndAreReaped) {
  // The stand-in outlives the call; if it held the write end of our pipe (as
  // it would hold a listening socket) the read below would see no end.
  const std::string streams = (root_ / "streams").string();
  // `$$` stays the script's own process id inside `$( )`, so readlink reports the script's streams
  // and not the pipe of the substitution. `exec sleep` then keeps that same process alive with
  // whatever descriptors it was given.
  recorder("xdg-open", "s=$(readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2); echo \"$s\" > '" +
                           streams + "'; exec sleep 5");
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);  // inheritable on purpose
  openFile("-report.pdf");
  ASSERT_EQ(recorded("xdg-open"), std::vector<std::string>{"./-report.pdf"})
      << "a leading '-' is not read as an option";
  // Our own write end has to go first; while it is open, the read end never reports the end.
  close(fds[1]);
  struct pollfd p = {fds[0], POLLIN, 0};
  // The 3 seconds are shorter than the script's sleep of 5, so a write end held by the script
  // shows as a timeout here rather than passing once the script ends.
  ASSERT_EQ(poll(&p, 1, 3000), 1);
  char c;
  // Zero bytes means end of file: no process has the write end open any more.
  EXPECT_EQ(read(fds[0], &c, 1), 0) << "the started program holds our pipe";
  close(fds[0]);
  for (int i = 0; i < 200 && readAll(streams).empty(); ++i) std::this_thread::sleep_for(milliseconds(10));
  EXPECT_EQ(readAll(streams), "/dev/null\n/dev/null\n/dev/null\n");
  int status;
  errno = 0;
  EXPECT_EQ(waitpid(-1, &status, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD) << "no child of ours is left to reap";
}

TEST_F(DesktopTest, SelectInFolderAsksTheFileManagerThenOpensTheFolder) {
  // The names bring together what needs encoding in a file address: a comma, blanks, Hebrew
  // letters and a percent sign.
  const std::string folder = (root_ / "out, מסמכים").string();
  const std::string file = folder + "/גיבוי 1%.mirva";
  // The temporary root holds only letters, digits and '-'. No comma may stay
  // unencoded: dbus-send would split the address there.
  const std::string encoded = "file://" + root_.string() +
                              "/out%2C%20%D7%9E%D7%A1%D7%9E%D7%9B%D7%99%D7%9D/"
                              "%D7%92%D7%99%D7%91%D7%95%D7%99%201%25.mirva";
  // With --print-reply dbus-send waits for the answer, so its exit status can tell whether the
  // file manager did its part; the timeout limits that wait to 5 seconds.
  const std::vector<std::string> call = {
      "--session", "--print-reply", "--reply-timeout=5000", "--dest=org.freedesktop.FileManager1",
      "--type=method_call", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1.ShowItems",
      "array:string:" + encoded, "string:"};

  struct Case {
    const char* name;
    bool bus;
    int fileManagerExit;
    bool askedFileManager, openedFolder;
  };
  for (Case c : {Case{"file manager shows it", true, 0, true, false},
                 Case{"file manager fails", true, 1, true, true},
                 Case{"no session bus", false, 0, false, true}}) {
    fs::remove(root_ / "dbus-send.log");
    fs::remove(root_ / "xdg-open.log");
    if (c.bus) setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent", 1);
    else unsetenv("DBUS_SESSION_BUS_ADDRESS");
    recorder("dbus-send", "exit " + std::to_string(c.fileManagerExit));
    recorder("xdg-open");
    selectInFolder(file);
    if (c.askedFileManager) {
      EXPECT_EQ(recorded("dbus-send"), call) << c.name;
    } else {
      // Checked without waiting: the exit status decides about the fallback, so a request would
      // have finished before selectInFolder() returned.
      EXPECT_FALSE(fs::exists(root_ / "dbus-send.log")) << c.name;
    }
    if (c.openedFolder) {
      // xdg-open gets the folder as a plain path, not in the encoded form sent to the file
      // manager.
      EXPECT_EQ(recorded("xdg-open"), std::vector<std::string>{folder}) << c.name;
    } else {
      EXPECT_EQ(recorded("xdg-open", milliseconds(300)), std::nullopt) << c.name;
    }
  }
}

// Runs `fn` with standard error sent to a file and returns what it wrote.
template <typename Fn>
std::string capturedStderr(const fs::path& file, Fn fn) {
  // Text still buffered from before goes to the real standard error, not into the file.
  fflush(stderr);
  int saved = dup(2);
  int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // Redirects the descriptor itself, so output from any stdio or stream call is caught, and that
  // of child processes that inherit it. `fn` has to return normally, because the restoring is done
  // by the lines after it.
  dup2(fd, 2);
  close(fd);
  fn();
  dup2(saved, 2);
  close(saved);
  return readAll(file);
}

TEST_F(DesktopTest, MessageBoxUsesZenityWhenItCanElseStandardError) {
  // The tags and the ampersand would be read as markup by zenity, hence the --no-markup expected
  // below.
  const std::string text = "התוכנה לא הצליחה להיפתח. <b>&</b>";
  struct Case {
    const char* name;
    bool display;
    int zenityExit;
    bool shown;
  };
  // Text must reach the user one way or the other: any row in which zenity doesn't exit with 0
  // expects it on standard error, followed by a newline.
  for (Case c : {Case{"no display", false, 0, false}, Case{"shown", true, 0, true},
                 Case{"zenity fails", true, 5, false}}) {
    fs::remove(root_ / "zenity.log");
    if (c.display) setenv("DISPLAY", ":99", 1); else unsetenv("DISPLAY");
    recorder("zenity", "exit " + std::to_string(c.zenityExit));
    std::string err = capturedStderr(root_ / "stderr", [&] { messageBox(text); });
    EXPECT_EQ(err, c.shown ? "" : text + "\n") << c.name;
    if (c.display) {
      // Waited for: the box is closed when the call returns.
      EXPECT_EQ(recorded("zenity", milliseconds(0)),
                (std::vector<std::string>{"--info", "--title", "Mirvalet", "--no-markup", "--text", text}))
          << c.name;
    } else {
      EXPECT_FALSE(fs::exists(root_ / "zenity.log")) << c.name;
    }
  }
}

TEST_F(DesktopTest, AskYesNoIsYesOnlyWhenTheFirstButtonIsChosen) {
  const std::string question = "לפתוח כאן? <b>&</b>";
  struct Case {
    const char* name;
    bool display;
    int zenityExit;
    bool yes;
    bool onStandardError;
  };
  // Exit status 1 is an answer, so "no" prints nothing. Status 5 or a missing display means that
  // nobody was asked: the question goes to standard error and the result is no.
  for (Case c : {Case{"yes", true, 0, true, false}, Case{"no", true, 1, false, false},
                 Case{"zenity fails", true, 5, false, true}, Case{"no display", false, 0, false, true}}) {
    fs::remove(root_ / "zenity.log");
    if (c.display) setenv("DISPLAY", ":99", 1); else unsetenv("DISPLAY");
    recorder("zenity", "exit " + std::to_string(c.zenityExit));
    // Starts as true, so that the rows expecting false pass only if askYesNo() really returned it.
    bool yes = true;
    std::string err = capturedStderr(root_ / "stderr", [&] { yes = askYesNo(question); });
    EXPECT_EQ(yes, c.yes) << c.name;
    EXPECT_EQ(err, c.onStandardError ? question + "\n" : "") << c.name;
    if (c.display) {
      EXPECT_EQ(recorded("zenity", milliseconds(0)),
                (std::vector<std::string>{"--question", "--ok-label", "כן", "--cancel-label", "לא",
                                          "--title", "Mirvalet", "--no-markup", "--text", question}))
          << c.name;
    } else {
      EXPECT_FALSE(fs::exists(root_ / "zenity.log")) << c.name;
    }
  }
}

// ---- hidden runs -----------------------------------------------------------------

// True once `pid` has ended (gone, or a zombie waiting for the system's reaper).
bool ended(pid_t pid) {
  // Up to 300 looks 10 ms apart, about 3 seconds, because a killed process doesn't vanish at once.
  for (int i = 0; i < 300; ++i) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The line reads like `123 (sleep) S 1 ...`. The name in parentheses may itself hold blanks or
    // parentheses, so the state is looked for after the last one.
    size_t paren = text.rfind(')');
    // A file that can't be opened, or text without a parenthesis, means that the process is gone.
    if (!stat || paren == std::string::npos || text.compare(paren + 1, 3, " Z ") == 0) return true;
    std::this_thread::sleep_for(milliseconds(10));
  }
  return false;
}

TEST_F(DesktopTest, HiddenRunEndsOnExitOrIsKilledWithItsChildrenAtTheDeadline) {
  setenv("PATH", (bin().string() + ":/usr/bin:/bin").c_str(), 1);
  const std::string marker = (root_ / "ran").string();
  // The exit status of 3 shows that kExited says only that the program ended by itself, not that
  // it succeeded. Each argument is followed by a bar, so "a b" and "" leave `a b||`.
  script("tool", "printf '%s|' \"$@\" > '" + marker + "'; exit 3");
  EXPECT_EQ(runHidden("tool", {"a b", ""}, milliseconds(10000)), RunOutcome::kExited);
  EXPECT_EQ(readAll(marker), "a b||") << "found on the path, arguments whole";

  const std::string pidFile = (root_ / "grandchild").string();
  // Ignored signals stay ignored in the sleep the script starts, so neither process yields to a
  // polite request. Killing the script alone would leave the sleep running.
  script("stuck", "trap '' TERM INT HUP; sleep 60 & echo $! > '" + pidFile + "'; wait");
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(runHidden((bin() / "stuck").string(), {}, milliseconds(500)), RunOutcome::kKilled);
  // 30 seconds is well below the sleep of 60, so a call that waited for the sleep to end by itself
  // would fail here.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30)) << "returned after the kill";
  pid_t grandchild = std::atoi(readAll(pidFile).c_str());
  // A missing or empty file gives 0, which is no process to look for, so the test stops here.
  ASSERT_GT(grandchild, 0);
  // The sleep is a grandchild, which waitpid() can't report on, so its state is read from /proc.
  EXPECT_TRUE(ended(grandchild)) << "the process the run started was killed too";
  int status;
  EXPECT_EQ(waitpid(-1, &status, WNOHANG), -1) << "the killed run was reaped";
}

TEST_F(DesktopTest, HiddenRunThatCannotStart) {
  // Two different failures: this file lacks the executable bit, while the next one has it and
  // fails only when it is started.
  put(bin() / "not-executable", "#!/bin/sh\n");
  put(bin() / "not-a-program", "text\n");
  fs::permissions(bin() / "not-a-program", fs::perms::owner_all);
  // Besides those two, the names cover one that isn't on the path, a full path to nothing, and an
  // empty name.
  for (std::string program : {std::string("no-such-program"), (root_ / "missing").string(),
                              std::string("not-executable"), std::string("not-a-program"),
                              std::string("")}) {
    EXPECT_EQ(runHidden(program, {}, milliseconds(2000)), RunOutcome::kNotStarted) << program;
  }
  int status;
  EXPECT_EQ(waitpid(-1, &status, WNOHANG), -1) << "a child whose exec failed was reaped";
}

// ---- random bytes and time -------------------------------------------------------

TEST(SecureRandom, FillsTheWholeBuffer) {
  // Bytes past the end must stay as they are; a large request is filled to
  // its last byte (the source returns at most 32 MiB per call).
  std::vector<unsigned char> big((40u << 20) + 8, 0);
  secureRandom(big.data(), big.size() - 8);
  size_t zerosAtEnd = 0;
  for (size_t i = big.size() - 8 - 64; i < big.size() - 8; ++i) zerosAtEnd += big[i] == 0;
  // Among 64 random bytes 64/256 = 0.25 zeros are expected, so eight or more practically never
  // occur by chance, while an unfilled end would show 64.
  EXPECT_LT(zerosAtEnd, 8u);
  EXPECT_EQ(std::vector<unsigned char>(big.end() - 8, big.end()), std::vector<unsigned char>(8, 0));
  unsigned char a[24], b[24];
  secureRandom(a, sizeof a);
  secureRandom(b, sizeof b);
  // Two equal results of 24 bytes are out of the question for a working source, so this catches
  // one that repeats itself.
  EXPECT_NE(std::vector<unsigned char>(a, a + 24), std::vector<unsigned char>(b, b + 24));
}

TEST(AwakeTime, AdvancesWithTheClock) {
  milliseconds before = awakeTime();
  std::this_thread::sleep_for(milliseconds(30));
  milliseconds after = awakeTime();
  EXPECT_GE(after - before, milliseconds(29));
  // Loose enough for a busy machine, yet tight enough to notice a wrong unit: 30 ms counted in
  // microseconds would read as 30000.
  EXPECT_LT(after - before, milliseconds(10000));
}

#endif  // _WIN32

}  // namespace
}  // namespace mirvalet::platform
