#include "platform/instance.h"
#include "platform/files_windows.h"
#include "platform/win_text.h"

#include <windows.h>

#include <atomic>
#include <string>
#include <system_error>
#include <thread>

namespace mirvalet::platform {

namespace {

// From here on a DLL loaded by name, by the program or by a system library
// on its behalf, comes from the system folder only: never from the
// program's own folder (often Downloads, where anything can lie) or the
// current one. Looked up by name, as Windows 7 without its update
// (KB2533623) lacks it; there the usual search stays.
void limitDllSearch() {
  using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD);
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  if (kernel == nullptr) return;
  auto set = reinterpret_cast<SetDefaultDllDirectoriesFn>(
      reinterpret_cast<void (*)()>(GetProcAddress(kernel, "SetDefaultDllDirectories")));
  if (set != nullptr) set(LOAD_LIBRARY_SEARCH_SYSTEM32);
}

// Before every other constructor of the program, since constructors of
// global objects may already load libraries; only the DLLs the .exe imports
// (all of them system ones) are loaded earlier, by the system.
__attribute__((constructor(101))) void limitDllSearchFirst() { limitDllSearch(); }

// ---- logoff and shutdown ----------------------------------------------------
//
// Windows tells a GUI program that the session ends through its top-level
// windows only (a message-only window hears nothing of it), so the program
// keeps one, never shown, on a thread of its own.

constexpr wchar_t kEndWindowClass[] = L"MirvaletEndSession";

void (*g_cleanup)() = nullptr;  // set once, before the window exists

LRESULT CALLBACK endWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_QUERYENDSESSION:
      return TRUE;  // the work is saved as it goes: nothing to ask the user
    case WM_ENDSESSION:
      // Windows ends the process once this returns, so the end runs here.
      if (wParam != FALSE) {
        g_cleanup();
        TerminateProcess(GetCurrentProcess(), 0);
      }
      return 0;
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

void runEndWindow() {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSW type{};
  type.lpfnWndProc = endWindowProc;
  type.hInstance = instance;
  type.lpszClassName = kEndWindowClass;
  if (RegisterClassW(&type) == 0) return;
  // WS_POPUP without WS_VISIBLE: a top-level window that is never shown and
  // has no taskbar button.
  HWND window = CreateWindowExW(WS_EX_TOOLWINDOW, kEndWindowClass, L"Mirvalet", WS_POPUP, 0, 0, 0, 0,
                                nullptr, nullptr, instance, nullptr);
  if (window == nullptr) return;
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

}  // namespace

// System texts come from FormatMessageW in the user's language already, and
// child processes are waited for through their handles.
void prepareProcess() { limitDllSearch(); }

void onEndRequest(void (*cleanup)()) {
  g_cleanup = cleanup;
  try {
    std::thread(runEndWindow).detach();
  } catch (const std::system_error&) {
    // No thread for it: logoff ends the program as it ends any other.
  }
}

namespace {
std::atomic<bool> g_lockHeld{false};  // set once, by the call that takes the lock
}  // namespace

bool holdsLockForLife() { return g_lockHeld.load(); }

LockOutcome lockForLife(const std::string& path) {
  // Full sharing, so a virus scanner or indexer opening the file never looks
  // like another copy; the byte-range lock is what excludes. A scanner that
  // opened the new file without sharing is waited out, and the
  // extended-length form takes a settings folder past 260 characters.
  const std::wstring name = systemPath(path);
  HANDLE h = INVALID_HANDLE_VALUE;
  retryBriefHolds([&] {
    h = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    return h != INVALID_HANDLE_VALUE;
  });
  if (h == INVALID_HANDLE_VALUE) return LockOutcome::kFailed;
  // Only a plain file of a trusted owner: a link under the name leads elsewhere.
  if (trustOf(h, true) != Trust::kTrusted) {
    CloseHandle(h);
    return LockOutcome::kFailed;
  }
  OVERLAPPED at = {};
  if (!LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
    DWORD code = GetLastError();
    CloseHandle(h);
    return code == ERROR_LOCK_VIOLATION || code == ERROR_IO_PENDING ? LockOutcome::kHeld
                                                                     : LockOutcome::kFailed;
  }
  g_lockHeld.store(true);
  return LockOutcome::kTaken;  // the handle stays open, and the lock held, for good
}

}  // namespace mirvalet::platform
