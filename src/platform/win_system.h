// A function of a Windows system library, for the Windows units.
#pragma once

#include <windows.h>

#include <string>

namespace mirvalet::platform {

// A function of a system library, looked up by name; null when the library or
// the function is missing. The library is loaded from the system folder only,
// never from the program's folder or the current one, where anyone who can
// drop a file beside the program (a Downloads folder) could plant a copy. It
// stays loaded for the life of the process. Callers keep the result in a
// function-local static, so each is looked up once, at first use.
template <typename Fn>
Fn systemFunction(const wchar_t* library, const char* name) {
  // LOAD_LIBRARY_SEARCH_SYSTEM32 confines the library's own dependencies too;
  // Windows 7 without update KB2533623 refuses the flag, and then the full
  // path keeps at least the library itself in place.
  HMODULE module = LoadLibraryExW(library, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (module == nullptr && GetLastError() == ERROR_INVALID_PARAMETER) {
    wchar_t folder[MAX_PATH + 1];
    UINT n = GetSystemDirectoryW(folder, MAX_PATH + 1);
    if (n > 0 && n <= MAX_PATH) {
      module = LoadLibraryW((std::wstring(folder, n) + L"\\" + library).c_str());
    }
  }
  if (module == nullptr) return nullptr;
  // Through the generic function pointer type: FARPROC matches no real type.
  return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

}  // namespace mirvalet::platform
