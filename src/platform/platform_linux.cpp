#include "platform/platform.h"

#include <fcntl.h>
#include <pwd.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <set>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <vector>

extern char** environ;

namespace mirvalet::platform {

namespace {

constexpr const char* kAppId = "MirvaletApp";
constexpr const char* kTitle = "Mirvalet";

// Browsers that can show an app window and print headless, best first.
constexpr const char* kBrowsers[] = {
    "microsoft-edge", "microsoft-edge-stable", "chromium",
    "chromium-browser", "google-chrome", "google-chrome-stable",
};

// How long the file manager may take to answer before the folder is opened
// instead.
constexpr int kFileManagerTimeoutMs = 5000;

// ---- environment and paths --------------------------------------------------

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? std::string(v) : std::string();
}

bool isAbsolute(const std::string& path) { return !path.empty() && path[0] == '/'; }

std::string withoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// An XDG base folder variable, or empty: the convention says a relative value
// is invalid and must be ignored.
std::string xdgFolder(const char* name) {
  std::string v = env(name);
  return isAbsolute(v) ? withoutTrailingSlashes(v) : std::string();
}

std::string home() { return withoutTrailingSlashes(env("HOME")); }

// The account's home as the user database has it, or empty.
std::string accountHome() {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
  struct passwd pw, *found = nullptr;
  if (::getpwuid_r(::geteuid(), &pw, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
      !isAbsolute(found->pw_dir)) {
    return {};
  }
  return withoutTrailingSlashes(found->pw_dir);
}

std::string configHome() {
  std::string dir = xdgFolder("XDG_CONFIG_HOME");
  if (dir.empty() && !home().empty()) dir = home() + "/.config";
  if (dir.empty()) {
    std::string account = accountHome();
    if (!account.empty() && account != "/") dir = account + "/.config";
  }
  return dir;
}

bool isExecutableFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The full path of `name` on the search path, or empty. Empty and relative
// entries of PATH are skipped, so that nothing is ever started from whatever
// the current folder happens to be. A name holding a slash is taken as a path.
std::string findProgram(const std::string& name) {
  if (name.empty()) return {};
  if (name.find('/') != std::string::npos) return isExecutableFile(name) ? name : std::string();
  const char* raw = std::getenv("PATH");
  std::string path = raw != nullptr ? raw : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  for (;;) {
    size_t end = path.find(':', start);
    std::string dir = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (isAbsolute(dir)) {
      std::string candidate = withoutTrailingSlashes(dir) + "/" + name;
      if (candidate.compare(0, 2, "//") == 0) candidate.erase(0, 1);
      if (isExecutableFile(candidate)) return candidate;
    }
    if (end == std::string::npos) return {};
    start = end + 1;
  }
}

// The value of XDG_DOCUMENTS_DIR in the text of a user-dirs.dirs file, or
// empty. Each line has the form XDG_DOCUMENTS_DIR="$HOME/Path" or
// XDG_DOCUMENTS_DIR="/Path", with backslash escapes inside the quotes; the
// last valid line wins, as when the file is read by a shell.
std::string documentsFromUserDirs(const std::string& text, const std::string& homeDir) {
  static constexpr std::string_view kKey = "XDG_DOCUMENTS_DIR=\"";
  std::string found;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    size_t i = line.find_first_not_of(" \t");
    if (i == std::string::npos || line.compare(i, kKey.size(), kKey) != 0) continue;
    i += kKey.size();
    std::string value;
    bool closed = false;
    for (; i < line.size(); ++i) {
      if (line[i] == '\\' && i + 1 < line.size()) {
        value += line[++i];
      } else if (line[i] == '"') {
        closed = true;
        break;
      } else {
        value += line[i];
      }
    }
    if (!closed) continue;
    if (value.compare(0, 5, "$HOME") == 0 && (value.size() == 5 || value[5] == '/')) {
      if (homeDir.empty()) continue;
      value = homeDir + value.substr(5);
    } else if (!isAbsolute(value)) {
      continue;
    }
    found = withoutTrailingSlashes(value);
  }
  return found;
}

std::string percentEncoded(const std::string& path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : path) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '.' || c == '_' || c == '~' || c == '/') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string absolutePath(const std::string& path) {
  if (isAbsolute(path)) return path;
  char buffer[4096];
  if (::getcwd(buffer, sizeof buffer) == nullptr) return path;
  std::string cwd = buffer;
  return (cwd == "/" ? "" : cwd) + "/" + path;
}

std::string folderOf(const std::string& path) {
  std::string p = withoutTrailingSlashes(path);
  size_t slash = p.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : p.substr(0, slash);
}

// True when a session bus can be reached without starting one: asking for
// the session bus without it would make the D-Bus tools try to launch a new
// bus on the display.
bool hasSessionBus() {
  if (!env("DBUS_SESSION_BUS_ADDRESS").empty()) return true;
  std::string runtime = xdgFolder("XDG_RUNTIME_DIR");
  struct stat st;
  return !runtime.empty() && ::stat((runtime + "/bus").c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

// ---- starting processes -----------------------------------------------------
//
// A forked child of this threaded process may only make async-signal-safe
// calls until it execs, so everything it needs is prepared before the fork.

// A program's full path, its argument vector and its environment (this
// process's, with the "NAME=value" entries of `setEnv` in place of any of
// the same names), ready for execve.
class Command {
 public:
  Command(std::string path, const std::vector<std::string>& args,
          const std::vector<std::string>& setEnv = {})
      : strings_{std::move(path)} {
    strings_.insert(strings_.end(), args.begin(), args.end());
    for (std::string& s : strings_) argv_.push_back(s.data());
    argv_.push_back(nullptr);
    if (setEnv.empty()) return;
    for (char** e = environ; *e != nullptr; ++e) {
      std::string_view entry(*e);
      bool replaced = false;
      for (const std::string& set : setEnv) {
        std::string_view name(set.data(), set.find('='));
        replaced = replaced || (entry.size() > name.size() && entry.substr(0, name.size()) == name &&
                                entry[name.size()] == '=');
      }
      if (!replaced) env_.emplace_back(entry);
    }
    env_.insert(env_.end(), setEnv.begin(), setEnv.end());
    for (std::string& s : env_) envp_.push_back(s.data());
    envp_.push_back(nullptr);
  }
  Command(const Command&) = delete;
  Command& operator=(const Command&) = delete;
  Command(Command&& other) noexcept = default;

  const char* path() const { return strings_[0].c_str(); }
  char* const* argv() const { return argv_.data(); }
  char* const* envp() const { return envp_.empty() ? environ : envp_.data(); }

 private:
  std::vector<std::string> strings_;
  std::vector<char*> argv_;
  std::vector<std::string> env_;
  std::vector<char*> envp_;
};

// What the child sets up before it execs.
struct ChildPlan {
  sigset_t emptyMask;
  struct sigaction defaultAction;
  int fdLimit;  // descriptors below it are closed when close_range is missing
};

ChildPlan makePlan() {
  ChildPlan plan{};
  sigemptyset(&plan.emptyMask);
  plan.defaultAction.sa_handler = SIG_DFL;
  sigemptyset(&plan.defaultAction.sa_mask);
  struct rlimit limit;
  plan.fdLimit = 4096;
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    plan.fdLimit = static_cast<int>(std::min<rlim_t>(limit.rlim_cur, 65536));
  }
  return plan;
}

// Closes every descriptor from 3 up, except `keep` (-1 for none).
void closeDescriptors(int keep, int fdLimit) {
#ifdef SYS_close_range
  if (keep < 0) {
    if (::syscall(SYS_close_range, 3u, ~0u, 0u) == 0) return;
  } else {
    bool ok = keep == 3 || ::syscall(SYS_close_range, 3u, static_cast<unsigned>(keep - 1), 0u) == 0;
    if (ok && ::syscall(SYS_close_range, static_cast<unsigned>(keep + 1), ~0u, 0u) == 0) return;
  }
#endif
  for (int fd = 3; fd < fdLimit; ++fd) {
    if (fd != keep) ::close(fd);
  }
}

// In a child: default signal handling, no blocked signals, the standard
// streams on /dev/null and no other descriptor of the parent (the server's
// listening socket above all) but `keep`.
void cleanChild(const ChildPlan& plan, int keep) {
  ::sigaction(SIGPIPE, &plan.defaultAction, nullptr);
  ::sigaction(SIGCHLD, &plan.defaultAction, nullptr);
  ::sigprocmask(SIG_SETMASK, &plan.emptyMask, nullptr);
  int null = ::open("/dev/null", O_RDWR);
  if (null >= 0) {
    for (int fd = 0; fd <= 2; ++fd) {
      if (null != fd) ::dup2(null, fd);
    }
  }
  closeDescriptors(keep, plan.fdLimit);
}

// In a child: becomes the program. If exec fails, the error number goes to
// `report` (when it is not -1) and the child ends.
[[noreturn]] void execCommand(const Command& command, int report) {
  ::execve(command.path(), command.argv(), command.envp());
  int error = errno;
  if (report >= 0) {
    [[maybe_unused]] ssize_t n = ::write(report, &error, sizeof error);
  }
  ::_exit(127);
}

// Closes the descriptor when it goes out of scope.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  int get() const { return fd_; }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

// A pipe whose write end a child holds until it execs (close-on-exec) or
// ends; it carries the error number when the exec fails.
struct ReportPipe {
  Fd read;
  Fd write;
};

// Above the standard streams, so that the child's redirection cannot hit it.
int aboveStdio(int fd) {
  if (fd < 0 || fd > 2) return fd;
  int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  ::close(fd);
  return moved;
}

bool openReportPipe(ReportPipe& pipe) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  pipe.read.reset(aboveStdio(fds[0]));
  pipe.write.reset(aboveStdio(fds[1]));
  return pipe.read.get() >= 0 && pipe.write.get() >= 0;
}

// Reads the report until every child has closed it: true when no exec failed.
bool execSucceeded(const Fd& read) {
  int error = 0;
  ssize_t n;
  do {
    n = ::read(read.get(), &error, sizeof error);
  } while (n < 0 && errno == EINTR);
  return n == 0;
}

bool reap(pid_t pid, int* status) {
  for (;;) {
    if (::waitpid(pid, status, 0) == pid) return true;
    if (errno != EINTR) return false;
  }
}

// Starts `steps` in a process of its own session that this process does not
// wait for: the first step runs, and while a step exits unsuccessfully the
// next one runs. An intermediate child that ends at once is reaped here, so
// the started processes belong to the system's reaper. True when there was
// one step and it was started, or when the steps were handed to the helper.
bool startDetached(const std::vector<Command>& steps) {
  if (steps.empty()) return false;
  ReportPipe report;
  if (!openReportPipe(report)) return false;
  const ChildPlan plan = makePlan();
  const int reportFd = report.write.get();

  pid_t middle = ::fork();
  if (middle < 0) return false;
  if (middle == 0) {
    ::setsid();
    pid_t worker = ::fork();
    if (worker != 0) {
      if (worker < 0) {
        int error = errno;
        [[maybe_unused]] ssize_t n = ::write(reportFd, &error, sizeof error);
      }
      ::_exit(worker < 0 ? 1 : 0);
    }
    if (steps.size() == 1) {
      cleanChild(plan, reportFd);
      execCommand(steps[0], reportFd);
    }
    cleanChild(plan, -1);  // the report pipe too: nobody waits for a chain
    for (size_t i = 0; i + 1 < steps.size(); ++i) {
      pid_t step = ::fork();
      if (step == 0) execCommand(steps[i], -1);
      int status = 0;
      if (step > 0 && reap(step, &status) && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        ::_exit(0);
      }
    }
    execCommand(steps.back(), -1);
  }

  report.write.reset();
  int status = 0;
  bool middleOk = reap(middle, &status) && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return execSucceeded(report.read) && middleOk;
}

// How a waited-for process ended; `status` is waitpid's when started.
struct Ending {
  RunOutcome outcome;
  int status;
};

using Clock = std::chrono::steady_clock;

// Waits for `pid` until `until` (forever when unset). True when it ended, with
// its status; false when the time ran out and it was not reaped.
bool waitUntil(pid_t pid, std::optional<Clock::time_point> until, int* status) {
  if (!until) return reap(pid, status);
#ifdef SYS_pidfd_open
  Fd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  if (pidfd.get() >= 0) {
    for (;;) {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(*until - Clock::now()).count();
      struct pollfd p = {pidfd.get(), POLLIN, 0};
      int ready = ::poll(&p, 1, static_cast<int>(std::clamp<long long>(left, 0, 1 << 30)));
      if (ready > 0) return reap(pid, status);
      if (ready == 0 && left <= 0) return false;
      if (ready < 0 && errno != EINTR) break;  // fall back to looking now and then
    }
  }
#endif
  for (;;) {
    pid_t got = ::waitpid(pid, status, WNOHANG);
    if (got == pid) return true;
    if (got < 0 && errno != EINTR) return false;
    auto left = *until - Clock::now();
    if (left <= Clock::duration::zero()) return false;
    auto nap = std::min<Clock::duration>(left, std::chrono::milliseconds(10));
    struct timespec ts = {0, static_cast<long>(std::chrono::nanoseconds(nap).count())};
    ::nanosleep(&ts, nullptr);
  }
}

// The process groups of the hidden runs going now, for endHiddenRuns: the
// parent-death signal ends only a group's leader, and what the leader
// started may outlive it.
std::mutex g_runsLock;
std::set<pid_t> g_runs;

// Runs `command` in a new process group and waits for it; past `deadline`
// (none: no limit) the whole group is killed and the process reaped. The
// command is killed too when this process ends first.
Ending runAndWait(const Command& command, std::optional<std::chrono::milliseconds> deadline) {
  std::optional<Clock::time_point> until;
  if (deadline) until = Clock::now() + std::max(*deadline, std::chrono::milliseconds(0));
  ReportPipe report;
  if (!openReportPipe(report)) return {RunOutcome::kNotStarted, 0};
  const ChildPlan plan = makePlan();
  const int reportFd = report.write.get();

  const pid_t parent = ::getpid();
  pid_t pid = ::fork();
  if (pid < 0) return {RunOutcome::kNotStarted, 0};
  if (pid == 0) {
    ::setpgid(0, 0);
    // A run never outlives the program, however the program ends: the
    // leader of the run's group is killed with it (its own children end
    // with their leader, as a browser's do).
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);  // the program ended already
    cleanChild(plan, reportFd);
    execCommand(command, reportFd);
  }
  ::setpgid(pid, pid);  // also here, so the group exists whichever runs first
  {
    std::lock_guard<std::mutex> hold(g_runsLock);
    g_runs.insert(pid);
  }
  struct Unlist {
    pid_t pid;
    ~Unlist() {
      std::lock_guard<std::mutex> hold(g_runsLock);
      g_runs.erase(pid);
    }
  } unlist{pid};
  report.write.reset();
  int status = 0;
  if (!execSucceeded(report.read)) {
    reap(pid, &status);
    return {RunOutcome::kNotStarted, 0};
  }
  if (waitUntil(pid, until, &status)) return {RunOutcome::kExited, status};
  // The process is not reaped yet, so its group id cannot have been reused.
  ::kill(-pid, SIGKILL);
  ::kill(pid, SIGKILL);
  reap(pid, &status);
  return {RunOutcome::kKilled, status};
}

void startProgram(const std::string& name, const std::vector<std::string>& args) {
  std::string path = findProgram(name);
  if (path.empty()) return;
  std::vector<Command> steps;
  steps.emplace_back(path, args);
  startDetached(steps);
}

}  // namespace

void endHiddenRuns() {
  // A group leaves the list at once after its leader is reaped, and the
  // program ends right after this call, so a group id reused in between is
  // not a practical risk.
  std::lock_guard<std::mutex> hold(g_runsLock);
  for (pid_t group : g_runs) ::kill(-group, SIGKILL);
}

std::string edgePath() {
  for (const char* name : kBrowsers) {
    std::string path = findProgram(name);
    if (!path.empty()) return path;
  }
  return {};
}

unsigned usableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
}

std::string localDir() {
  std::string data = xdgFolder("XDG_DATA_HOME");
  if (data.empty() && !home().empty()) data = home() + "/.local/share";
  if (data.empty()) data = tempDir();
  return data + "/" + kAppId;
}

std::vector<std::string> browserExtraArgs() {
  // Chromium refuses to run as root with its sandbox; --test-type hides the
  // warning bar that switching it off would show in the window.
  if (::geteuid() == 0) return {"--no-sandbox", "--test-type"};
  return {};
}

bool openApp(const std::string& address, int width, int height, bool fallback) {
  bool started = false;
  std::string browser = edgePath();
  if (!browser.empty()) {
    std::vector<std::string> args = appWindowArgs(address, localDir() + "/window", width, height);
    std::vector<Command> steps;
    // Chromium on Linux takes the language of its own texts (the print
    // preview's among them) from the environment, not from --lang.
    steps.emplace_back(browser, args, std::vector<std::string>{"LANGUAGE=he"});
    started = startDetached(steps);
  }
  if (!started && fallback) openBrowser(address);
  return started;
}

void openBrowser(const std::string& address) { startProgram("xdg-open", {address}); }

void openFile(const std::string& path) {
  // xdg-open would read a leading '-' as an option.
  startProgram("xdg-open", {!path.empty() && path[0] == '-' ? "./" + path : path});
}

void selectInFolder(const std::string& path) {
  const std::string full = absolutePath(path);
  // Percent-encoding leaves no comma (dbus-send's list separator) and no quote
  // (GVariant text) in the address.
  const std::string uri = "file://" + percentEncoded(full);
  std::vector<Command> steps;
  if (hasSessionBus()) {
    if (std::string send = findProgram("dbus-send"); !send.empty()) {
      steps.emplace_back(send, std::vector<std::string>{
                                   "--session", "--print-reply",
                                   "--reply-timeout=" + std::to_string(kFileManagerTimeoutMs),
                                   "--dest=org.freedesktop.FileManager1", "--type=method_call",
                                   "/org/freedesktop/FileManager1",
                                   "org.freedesktop.FileManager1.ShowItems",
                                   "array:string:" + uri, "string:"});
    } else if (std::string gdbus = findProgram("gdbus"); !gdbus.empty()) {
      steps.emplace_back(gdbus, std::vector<std::string>{
                                    "call", "--session", "--dest", "org.freedesktop.FileManager1",
                                    "--object-path", "/org/freedesktop/FileManager1", "--method",
                                    "org.freedesktop.FileManager1.ShowItems",
                                    "--timeout", std::to_string(kFileManagerTimeoutMs / 1000),
                                    "['" + uri + "']", "''"});
    }
  }
  if (std::string open = findProgram("xdg-open"); !open.empty()) {
    steps.emplace_back(open, std::vector<std::string>{folderOf(full)});
  }
  startDetached(steps);
}

namespace {

// The text goes where a user who started the program from a terminal sees
// it: for when no box could be shown.
void toStandardError(const std::string& text) {
  std::string line = text + "\n";
  const char* p = line.data();
  size_t left = line.size();
  while (left > 0) {
    ssize_t n = ::write(STDERR_FILENO, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    p += n;
    left -= static_cast<size_t>(n);
  }
}

// Shows a box through zenity (`zenityArgs`, then the title and text), else
// kdialog (`kdialogArgs`, the text after them), and waits for it to close:
// the box program's exit code, or nothing when no box could be shown.
std::optional<int> boxAnswer(const std::string& text, std::vector<std::string> zenityArgs,
                             std::vector<std::string> kdialogArgs) {
  const bool display = !env("DISPLAY").empty() || !env("WAYLAND_DISPLAY").empty();
  if (!display) return std::nullopt;
  std::optional<Command> box;
  if (std::string zenity = findProgram("zenity"); !zenity.empty()) {
    // Without --no-markup zenity reads the text as Pango markup.
    for (const char* a : {"--title", kTitle, "--no-markup", "--text"}) zenityArgs.emplace_back(a);
    zenityArgs.push_back(text);
    box.emplace(zenity, std::move(zenityArgs));
  } else if (std::string kdialog = findProgram("kdialog"); !kdialog.empty()) {
    kdialogArgs.insert(kdialogArgs.begin(), {"--title", kTitle});
    kdialogArgs.push_back(text);
    box.emplace(kdialog, std::move(kdialogArgs));
  }
  if (!box) return std::nullopt;
  Ending end = runAndWait(*box, std::nullopt);
  if (end.outcome != RunOutcome::kExited || !WIFEXITED(end.status)) return std::nullopt;
  return WEXITSTATUS(end.status);
}

}  // namespace

void messageBox(const std::string& text) {
  if (boxAnswer(text, {"--info"}, {"--msgbox"}) == 0) return;
  toStandardError(text);
}

bool askYesNo(const std::string& question) {
  // zenity and kdialog answer 0 for the first button and 1 for the second;
  // anything else is a box that failed.
  std::optional<int> answer =
      boxAnswer(question, {"--question", "--ok-label", "כן", "--cancel-label", "לא"}, {"--yesno"});
  if (answer == 0) return true;
  if (answer != 1) toStandardError(question);
  return false;
}

std::string computerName() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

std::string userName() {
  struct passwd entry;
  struct passwd* found = nullptr;
  std::vector<char> room(16384);
  if (::getpwuid_r(::geteuid(), &entry, room.data(), room.size(), &found) == 0 && found != nullptr &&
      found->pw_name != nullptr) {
    return found->pw_name;
  }
  return env("USER");
}

std::string documentsDir() {
  const std::string homeDir = home();
  std::string config = configHome();
  if (!config.empty()) {
    std::ifstream in(config + "/user-dirs.dirs", std::ios::binary);
    if (in) {
      std::ostringstream text;
      text << in.rdbuf();
      std::string dir = documentsFromUserDirs(text.str(), homeDir);
      if (!dir.empty()) return dir;
    }
  }
  return localDocumentsDir();
}

std::string localDocumentsDir() {
  const std::string homeDir = home();
  return homeDir.empty() ? std::string("Documents") : homeDir + "/Documents";
}

std::string userConfigDir() { return configHome(); }

std::string tempDir() {
  std::string dir = xdgFolder("TMPDIR");
  return dir.empty() ? std::string("/tmp") : dir;
}

std::string userTempDir() {
  std::string runtime = xdgFolder("XDG_RUNTIME_DIR");
  if (!runtime.empty()) return runtime;
  return tempDir() + "/user-" + std::to_string(::geteuid());
}

void secureRandom(void* out, size_t n) {
  auto* p = static_cast<unsigned char*>(out);
  while (n > 0) {
    ssize_t got = ::getrandom(p, n, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && errno == ENOSYS) break;  // a kernel before 3.17
    if (got <= 0) std::abort();
    p += got;
    n -= static_cast<size_t>(got);
  }
  if (n == 0) return;
  Fd fd(::open("/dev/urandom", O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) std::abort();
  while (n > 0) {
    ssize_t got = ::read(fd.get(), p, n);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) std::abort();
    p += got;
    n -= static_cast<size_t>(got);
  }
}

std::chrono::milliseconds awakeTime() {
  // CLOCK_MONOTONIC, unlike CLOCK_BOOTTIME, does not advance while suspended.
  struct timespec ts;
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return std::chrono::milliseconds(static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000);
}

RunOutcome runHidden(const std::string& program, const std::vector<std::string>& args,
                     std::chrono::milliseconds deadline) {
  std::string path = findProgram(program);
  if (path.empty()) return RunOutcome::kNotStarted;
  return runAndWait(Command(path, args), deadline).outcome;
}

}  // namespace mirvalet::platform
