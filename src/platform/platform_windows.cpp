#include "platform/platform.h"

#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdlib>
#include <cwchar>
#include <initializer_list>

#include "platform/win_handle.h"
#include "platform/win_system.h"
#include "platform/win_text.h"

namespace mirvalet::platform {

namespace {

constexpr const wchar_t* kAppId = L"MirvaletApp";
constexpr const wchar_t* kTitle = L"Mirvalet";

// MB_OK | MB_ICONINFORMATION | MB_RIGHT | MB_RTLREADING: one OK button, the
// information icon, the text right-aligned and read right to left.
constexpr UINT kMessageBoxStyle = 1572928;

// MB_YESNO | MB_ICONQUESTION | MB_RIGHT | MB_RTLREADING: the buttons "yes"
// (the default) and "no" in the system's language, the question icon, the
// text as above.
constexpr UINT kQuestionStyle = 1572900;
constexpr int kAnsweredYes = 6;  // IDYES

// The longest path a known-folder answer is read to.
constexpr size_t kMaxPathUnits = 32768;

// KF_FLAG_DONT_VERIFY (shlobj.h): the path even when the folder cannot be
// reached.
constexpr DWORD kKnownFolderDontVerify = 0x00004000;

// {FDD39AD0-238F-46AF-ADB4-6C85480369C7}
constexpr GUID kDocumentsFolder = {0xFDD39AD0, 0x238F, 0x46AF,
                                   {0xAD, 0xB4, 0x6C, 0x85, 0x48, 0x03, 0x69, 0xC7}};
// {7C5A40EF-A0FB-4BFC-874A-C0F2E0B9FA8E}
constexpr GUID kProgramFilesX86Folder = {0x7C5A40EF, 0xA0FB, 0x4BFC,
                                         {0x87, 0x4A, 0xC0, 0xF2, 0xE0, 0xB9, 0xFA, 0x8E}};
// {6D809377-6AF0-444B-8957-A3773F02200E}
constexpr GUID kProgramFilesX64Folder = {0x6D809377, 0x6AF0, 0x444B,
                                         {0x89, 0x57, 0xA3, 0x77, 0x3F, 0x02, 0x20, 0x0E}};
// {F1B32785-6FBA-4FCF-9D55-7B8E7F157091}
constexpr GUID kLocalAppDataFolder = {0xF1B32785, 0x6FBA, 0x4FCF,
                                      {0x9D, 0x55, 0x7B, 0x8E, 0x7F, 0x15, 0x70, 0x91}};
// {3EB685DB-65F9-4CF6-A03A-E3EF65729F3D}
constexpr GUID kRoamingAppDataFolder = {0x3EB685DB, 0x65F9, 0x4CF6,
                                        {0xA0, 0x3A, 0xE3, 0xEF, 0x65, 0x72, 0x9F, 0x3D}};

// ---- handles and system libraries --------------------------------------------


using MessageBoxWFn = int(WINAPI*)(HWND, LPCWSTR, LPCWSTR, UINT);
using SHGetKnownFolderPathFn = HRESULT(WINAPI*)(const GUID&, DWORD, HANDLE, PWSTR*);
using ShellExecuteExWFn = BOOL(WINAPI*)(SHELLEXECUTEINFOW*);
using CoTaskMemFreeFn = void(WINAPI*)(LPVOID);
using CoInitializeExFn = HRESULT(WINAPI*)(LPVOID, DWORD);
using CoUninitializeFn = void(WINAPI*)();
using BCryptGenRandomFn = LONG(WINAPI*)(void*, PUCHAR, ULONG, ULONG);

// Memory the shell allocated for an answer, released with CoTaskMemFree.
class TaskMemory {
 public:
  TaskMemory() = default;
  TaskMemory(const TaskMemory&) = delete;
  TaskMemory& operator=(const TaskMemory&) = delete;
  ~TaskMemory() {
    static const auto taskMemFree = systemFunction<CoTaskMemFreeFn>(L"ole32.dll", "CoTaskMemFree");
    if (p_ != nullptr && taskMemFree != nullptr) taskMemFree(p_);
  }
  PWSTR* out() { return &p_; }
  PWSTR get() const { return p_; }

 private:
  PWSTR p_ = nullptr;
};

// COM for the calling thread while in scope, as the shell's handlers may
// need it; a thread that already has COM keeps it as it is.
class ComScope {
 public:
  ComScope() {
    static const auto init = systemFunction<CoInitializeExFn>(L"ole32.dll", "CoInitializeEx");
    balanced_ = init != nullptr &&
                SUCCEEDED(init(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE));
  }
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;
  ~ComScope() {
    static const auto uninit = systemFunction<CoUninitializeFn>(L"ole32.dll", "CoUninitialize");
    if (balanced_ && uninit != nullptr) uninit();
  }

 private:
  bool balanced_;
};

// ---- environment and paths -----------------------------------------------------

std::wstring envVar(const wchar_t* name) {
  std::wstring value(256, L'\0');
  for (;;) {
    DWORD n = GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
    if (n == 0) return {};  // unset, or set to nothing
    if (n < value.size()) {
      value.resize(n);
      return value;
    }
    value.resize(n);  // n counts the terminating zero when the buffer was short
  }
}

bool endsWithSeparator(const std::wstring& path) {
  return !path.empty() && (path.back() == L'\\' || path.back() == L'/');
}

std::wstring joined(const std::wstring& folder, const std::wstring& name) {
  if (folder.empty()) return name;
  return endsWithSeparator(folder) ? folder + name : folder + L'\\' + name;
}

bool isFile(const std::wstring& path) {
  DWORD a = GetFileAttributesW(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool isAbsolute(const std::wstring& path) {
  return (path.size() >= 3 && path[1] == L':' && (path[2] == L'\\' || path[2] == L'/')) ||
         (path.size() >= 2 && path[0] == L'\\' && path[1] == L'\\');
}

// A folder the system reports through `call`, which fills a buffer of the
// given size and returns the length (or the size needed when it is short).
template <typename Call>
std::wstring systemFolder(Call call) {
  std::wstring buffer(MAX_PATH + 1, L'\0');
  UINT n = call(buffer.data(), static_cast<UINT>(buffer.size()));
  if (n >= buffer.size()) {
    buffer.resize(n + 1);
    n = call(buffer.data(), static_cast<UINT>(buffer.size()));
  }
  if (n == 0 || n >= buffer.size()) return {};
  buffer.resize(n);
  return buffer;
}

std::wstring windowsFolder() {
  return systemFolder([](wchar_t* b, UINT size) { return GetWindowsDirectoryW(b, size); });
}

// The full path of a program given by name: the system folders first, then
// the absolute entries of PATH. Unlike the loader's own search, the program's
// folder and the current folder are never looked in, so no file planted
// there can be started in its place.
std::wstring findProgram(const std::wstring& name) {
  if (name.empty()) return {};
  if (name.find_first_of(L"\\/:") != std::wstring::npos) return isFile(name) ? name : std::wstring();
  const bool hasExtension = name.find(L'.') != std::wstring::npos;
  auto lookIn = [&](const std::wstring& folder) -> std::wstring {
    if (!isAbsolute(folder)) return {};
    std::wstring candidate = joined(folder, name);
    if (isFile(candidate)) return candidate;
    if (!hasExtension && isFile(candidate + L".exe")) return candidate + L".exe";
    return {};
  };
  std::wstring system =
      systemFolder([](wchar_t* b, UINT size) { return GetSystemDirectoryW(b, size); });
  for (const std::wstring& folder : {system, windowsFolder()}) {
    if (std::wstring found = lookIn(folder); !found.empty()) return found;
  }
  std::wstring path = envVar(L"PATH");
  size_t start = 0;
  for (;;) {
    size_t end = path.find(L';', start);
    std::wstring folder = path.substr(start, end == std::wstring::npos ? end : end - start);
    folder.erase(std::remove(folder.begin(), folder.end(), L'"'), folder.end());
    if (std::wstring found = lookIn(folder); !found.empty()) return found;
    if (end == std::wstring::npos) return {};
    start = end + 1;
  }
}

// A known folder's path, or empty when the system cannot give it; `flags`
// are SHGetKnownFolderPath's.
std::wstring knownFolder(const GUID& id, DWORD flags = 0) {
  static const auto getPath =
      systemFunction<SHGetKnownFolderPathFn>(L"shell32.dll", "SHGetKnownFolderPath");
  if (getPath == nullptr) return {};
  TaskMemory path;
  if (getPath(id, flags, nullptr, path.out()) != S_OK || path.get() == nullptr) return {};
  return std::wstring(path.get(), wcsnlen(path.get(), kMaxPathUnits));
}

// The key under which Windows finds a program by its name, as the Run box
// and the shell do; its default value is the program's path.
constexpr const wchar_t* kEdgeAppPath =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\msedge.exe";

// The default value of `key` under `root` in the registry view `view`, with
// any quotes and environment references resolved; empty when there is none.
std::wstring registeredPath(HKEY root, REGSAM view, const wchar_t* key) {
  HKEY opened = nullptr;
  if (RegOpenKeyExW(root, key, 0, KEY_QUERY_VALUE | view, &opened) != ERROR_SUCCESS) return {};
  std::wstring value(MAX_PATH + 1, L'\0');
  DWORD type = 0;
  DWORD bytes = static_cast<DWORD>(value.size() * sizeof(wchar_t));
  LONG read = RegQueryValueExW(opened, nullptr, nullptr, &type,
                               reinterpret_cast<BYTE*>(value.data()), &bytes);
  if (read == ERROR_MORE_DATA && bytes < kMaxPathUnits * sizeof(wchar_t)) {
    value.assign(bytes / sizeof(wchar_t) + 1, L'\0');
    bytes = static_cast<DWORD>(value.size() * sizeof(wchar_t));
    read = RegQueryValueExW(opened, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(value.data()),
                            &bytes);
  }
  RegCloseKey(opened);
  if (read != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return {};
  value.resize(wcsnlen(value.data(), std::min<size_t>(value.size(), bytes / sizeof(wchar_t))));
  if (type == REG_EXPAND_SZ) {
    std::wstring expanded(kMaxPathUnits, L'\0');
    DWORD n = ExpandEnvironmentStringsW(value.c_str(), expanded.data(), kMaxPathUnits);
    if (n == 0 || n > kMaxPathUnits) return {};
    expanded.resize(n - 1);
    value = std::move(expanded);
  }
  value.erase(std::remove(value.begin(), value.end(), L'"'), value.end());
  return value;
}

// ---- starting processes -------------------------------------------------------

// The folder children start in: the system folder, so that no child (an app
// window outlives the program) keeps the folder the program was started
// from, a USB stick perhaps, busy.
std::wstring childFolder() {
  return systemFolder([](wchar_t* b, UINT size) { return GetSystemDirectoryW(b, size); });
}

// Starts `program` (a full path) with the command line `line`. The child
// inherits no handle of this process, the server's sockets included.
bool startProcess(const std::wstring& program, std::wstring line, bool hidden, DWORD flags,
                  PROCESS_INFORMATION* info) {
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  if (hidden) {
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_HIDE;
  }
  *info = {};
  const std::wstring folder = childFolder();
  return CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, flags, nullptr,
                        folder.empty() ? nullptr : folder.c_str(), &startup, info) != 0;
}

std::wstring commandLine(const std::wstring& program, const std::vector<std::string>& args) {
  return wide(windowsCommandLine(narrow(program), args));
}

// Starts `program` with the command line `line` and lets it run on its own.
// True when it started.
bool startDetached(const std::wstring& program, const std::wstring& line) {
  if (program.empty()) return false;
  PROCESS_INFORMATION info;
  if (!startProcess(program, line, false, 0, &info)) return false;
  Handle process(info.hProcess);
  Handle thread(info.hThread);
  return true;
}

// Hands `target` (a web address, a file or a folder) to the handler the user
// chose for it. Unlike a command line through rundll32, the text stays UTF-16
// all the way, so names in any script open whatever the system code page is.
// With `quiet`, the system shows nothing when it has no handler; otherwise
// it may ask which program to open the file with, as Explorer does.
void shellOpen(const std::string& target, bool quiet) {
  static const auto shellExecuteEx =
      systemFunction<ShellExecuteExWFn>(L"shell32.dll", "ShellExecuteExW");
  if (shellExecuteEx == nullptr || target.empty()) return;
  std::wstring file = wide(target);
  const std::wstring folder = childFolder();
  ComScope com;
  SHELLEXECUTEINFOW info = {};
  info.cbSize = sizeof info;
  // Done before returning, since the calling task may end at once.
  info.fMask = SEE_MASK_NOASYNC | (quiet ? SEE_MASK_FLAG_NO_UI : 0);
  info.lpVerb = L"open";
  info.lpFile = file.c_str();
  info.lpDirectory = folder.empty() ? nullptr : folder.c_str();
  info.nShow = SW_SHOWNORMAL;
  shellExecuteEx(&info);
}

// Processes still running in `job`; 0 also when the system cannot tell.
DWORD processesIn(HANDLE job) {
  JOBOBJECT_BASIC_ACCOUNTING_INFORMATION info = {};
  if (!QueryInformationJobObject(job, JobObjectBasicAccountingInformation, &info, sizeof info,
                                 nullptr)) {
    return 0;
  }
  return info.ActiveProcesses;
}

// Waits up to `ms` until no process of `job` runs. True when none does.
bool waitEmpty(HANDLE job, DWORD ms) {
  const ULONGLONG end = GetTickCount64() + ms;
  for (;;) {
    if (processesIn(job) == 0) return true;
    if (GetTickCount64() >= end) return false;
    Sleep(20);
  }
}

}  // namespace

std::string edgePath() {
  // Where Edge's installer registers it, for the user or the machine, in
  // both registry views (its installer was a 32-bit program for years).
  for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    for (REGSAM view : {KEY_WOW64_64KEY, KEY_WOW64_32KEY}) {
      std::wstring registered = registeredPath(root, view, kEdgeAppPath);
      if (!registered.empty() && isAbsolute(registered) && isFile(registered)) {
        return narrow(registered);
      }
    }
  }
  // Then where it is installed by default. The known folders come first:
  // the environment variables are missing where a launcher or a test runner
  // starts the program with an environment of its own.
  for (const std::wstring& base :
       {knownFolder(kProgramFilesX86Folder), knownFolder(kProgramFilesX64Folder),
        knownFolder(kLocalAppDataFolder), envVar(L"ProgramFiles(x86)"), envVar(L"ProgramFiles"),
        envVar(L"LocalAppData")}) {
    if (base.empty()) continue;  // never a path relative to the current folder
    std::wstring candidate = joined(base, L"Microsoft\\Edge\\Application\\msedge.exe");
    if (isFile(candidate)) return narrow(candidate);
  }
  return {};
}

unsigned usableCores() {
  DWORD_PTR mine = 0, system = 0;
  if (!GetProcessAffinityMask(GetCurrentProcess(), &mine, &system) || mine == 0) return 1;
  unsigned n = 0;
  for (; mine; mine &= mine - 1) ++n;
  return n;
}

std::string localDir() {
  std::wstring base = envVar(L"LocalAppData");
  if (base.empty()) base = wide(tempDir());
  return narrow(joined(base, kAppId));
}

std::vector<std::string> browserExtraArgs() { return {}; }

bool openApp(const std::string& address, int width, int height, bool fallback) {
  bool started = false;
  std::string edge = edgePath();
  if (!edge.empty()) {
    std::vector<std::string> args =
        appWindowArgs(address, narrow(joined(wide(localDir()), L"window")), width, height);
    started = startDetached(wide(edge), commandLine(wide(edge), args));
  }
  if (!started && fallback) openBrowser(address);
  return started;
}

void openBrowser(const std::string& address) { shellOpen(address, true); }

void openFile(const std::string& path) { shellOpen(path, false); }

void selectInFolder(const std::string& path) {
  const std::wstring explorer = findProgram(L"explorer.exe");
  if (explorer.empty()) return;
  startDetached(explorer, wide(explorerSelectLine(narrow(explorer), path)));
}

void messageBox(const std::string& text) {
  static const auto messageBoxW = systemFunction<MessageBoxWFn>(L"user32.dll", "MessageBoxW");
  if (messageBoxW == nullptr) return;
  messageBoxW(nullptr, wide(text).c_str(), kTitle, kMessageBoxStyle);
}

bool askYesNo(const std::string& question) {
  static const auto messageBoxW = systemFunction<MessageBoxWFn>(L"user32.dll", "MessageBoxW");
  if (messageBoxW == nullptr) return false;
  return messageBoxW(nullptr, wide(question).c_str(), kTitle, kQuestionStyle) == kAnsweredYes;
}

std::string computerName() {
  wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
  if (!GetComputerNameW(name, &size)) return {};
  return narrow(std::wstring(name, size));
}

std::string userName() {
  wchar_t name[257] = {};  // UNLEN + 1
  DWORD size = 257;
  if (!GetUserNameW(name, &size) || size == 0) return {};
  return narrow(std::wstring(name, size - 1));  // the size counts the closing zero
}

std::string documentsDir() {
  // Not verified: a Documents redirected to a share that is offline is still
  // the one the user knows, and the caller tells them it cannot be reached
  // instead of writing somewhere else.
  std::wstring documents = knownFolder(kDocumentsFolder, kKnownFolderDontVerify);
  if (!documents.empty()) return narrow(documents);
  return localDocumentsDir();
}

std::string localDocumentsDir() {
  // Joined even when empty: the relative "Documents" then.
  return narrow(joined(envVar(L"USERPROFILE"), L"Documents"));
}

std::string userConfigDir() {
  std::wstring roaming = envVar(L"APPDATA");
  if (roaming.empty()) roaming = knownFolder(kRoamingAppDataFolder);
  return narrow(roaming);
}

std::string tempDir() {
  std::wstring temp =
      systemFolder([](wchar_t* b, UINT size) { return static_cast<UINT>(GetTempPathW(size, b)); });
  if (temp.empty()) temp = joined(windowsFolder(), L"Temp");
  // Without its closing separator, except for a drive's root ("C:\").
  while (temp.size() > 3 && endsWithSeparator(temp)) temp.pop_back();
  return narrow(temp);
}

std::string userTempDir() { return tempDir(); }  // GetTempPathW gives the user's own

void secureRandom(void* out, size_t n) {
  static const auto genRandom = systemFunction<BCryptGenRandomFn>(L"bcrypt.dll", "BCryptGenRandom");
  constexpr ULONG kSystemPreferred = 0x00000002;  // BCRYPT_USE_SYSTEM_PREFERRED_RNG
  if (genRandom == nullptr) std::abort();
  auto* p = static_cast<unsigned char*>(out);
  while (n > 0) {
    ULONG chunk = static_cast<ULONG>(std::min<size_t>(n, 1u << 30));
    if (genRandom(nullptr, p, chunk, kSystemPreferred) != 0) std::abort();
    p += chunk;
    n -= chunk;
  }
}

std::chrono::milliseconds awakeTime() {
  // Interrupt time without the time spent asleep or hibernating, in 100 ns.
  ULONGLONG units = 0;
  if (!QueryUnbiasedInterruptTime(&units)) std::abort();
  return std::chrono::milliseconds(static_cast<long long>(units / 10000));
}

// Every run's job is closed with the program, and closing it ends all the
// job's processes: nothing is left to do here.
void endHiddenRuns() {}

RunOutcome runHidden(const std::string& program, const std::vector<std::string>& args,
                     std::chrono::milliseconds deadline) {
  std::wstring path = findProgram(wide(program));
  if (path.empty()) return RunOutcome::kNotStarted;
  // The process joins a job before it runs, so that everything it starts
  // ends with it: at the deadline, and when this program ends, since the
  // last handle to a job marked kill-on-close takes its processes with it.
  // Otherwise a browser left printing would keep its profile locked and
  // every later run on that profile would exit at once.
  Handle job(CreateJobObjectW(nullptr, nullptr));
  if (job.valid()) {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits,
                                 sizeof limits)) {
      job = Handle();
    }
  }
  PROCESS_INFORMATION info;
  if (!startProcess(path, commandLine(path, args), true, CREATE_NO_WINDOW | CREATE_SUSPENDED,
                    &info)) {
    return RunOutcome::kNotStarted;
  }
  Handle process(info.hProcess);
  Handle thread(info.hThread);
  // On Windows 7 a process that is itself in a job cannot put its child in
  // another one; then only the child can be ended.
  const bool inJob = job.valid() && AssignProcessToJobObject(job.get(), process.get()) != 0;
  ResumeThread(thread.get());

  const long long ms = std::clamp<long long>(deadline.count(), 0, INFINITE - 1);
  RunOutcome outcome = RunOutcome::kExited;
  if (WaitForSingleObject(process.get(), static_cast<DWORD>(ms)) != WAIT_OBJECT_0) {
    outcome = RunOutcome::kKilled;
    if (!inJob || !TerminateJobObject(job.get(), 1)) TerminateProcess(process.get(), 1);
    WaitForSingleObject(process.get(), 10000);
  }
  if (inJob) {
    // The browser's helpers may still hold the output file: give those of a
    // finished run a moment to close it, end whatever is left, and return
    // only once none of them runs, so the caller may measure, move or delete
    // the file.
    if (outcome == RunOutcome::kKilled || !waitEmpty(job.get(), 5000)) {
      TerminateJobObject(job.get(), 1);
    }
    waitEmpty(job.get(), 10000);
  }
  return outcome;
}

}  // namespace mirvalet::platform
