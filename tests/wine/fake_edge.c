/* A stand-in for msedge.exe in the Wine smoke test: appends its command line
   (UTF-8) to args.txt beside itself and exits. */
#include <windows.h>
#include <stdio.h>

int main(void) {
  wchar_t path[MAX_PATH];
  DWORD n = GetModuleFileNameW(NULL, path, MAX_PATH);
  while (n > 0 && path[n - 1] != L'\\') --n;
  wcscpy(path + n, L"args.txt");
  char line[8192];
  int len = WideCharToMultiByte(CP_UTF8, 0, GetCommandLineW(), -1, line, sizeof line, NULL, NULL);
  FILE* f = _wfopen(path, L"ab");
  if (f && len > 0) {
    fwrite(line, 1, (size_t)len - 1, f);
    fputc('\n', f);
  }
  if (f) fclose(f);
  return 0;
}
