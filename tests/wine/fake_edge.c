/* A stand-in for msedge.exe, and for the programs the shell starts, under
   Wine. Appends its arguments as one JSON array of UTF-8 texts per line to
   the file named by MV_EDGE_LOG (args.txt beside itself when unset). A
   headless run (--headless=new) then does what MV_EDGE_HEADLESS says:
     write:N       write N bytes to the --print-to-pdf= file (framed by
                   "%PDF-1.4" and "%%EOF" from 16 bytes on) and exit
     sleep:MS,...  wait MS ms first, then do the rest
     hang          never exit
     grandchild    start a copy of itself that hangs, then hang
   (nothing set: exit without writing). Other runs first sleep MV_EDGE_DELAY
   ms.
   "fake_edge --hold FILE MS" instead opens FILE as a reader that allows
   reading, writing and deletion, prints "held", and keeps it open MS ms.
   "fake_edge --end-session" does to every top-level window of the desktop
   what Windows does at logoff: WM_QUERYENDSESSION, then, when none refused,
   WM_ENDSESSION; it prints how many windows were asked. */
#include <windows.h>
#include <shellapi.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

static void jsonText(FILE* f, const wchar_t* w) {
  char s[8192];
  int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, s, sizeof s, NULL, NULL);
  fputc('"', f);
  for (int i = 0; i + 1 < n; ++i) {
    unsigned char c = (unsigned char)s[i];
    if (c == '"' || c == '\\') fprintf(f, "\\%c", c);
    else if (c < 0x20) fprintf(f, "\\u%04x", c);
    else fputc(c, f);
  }
  fputc('"', f);
}

static void record(int argc, wchar_t** argv) {
  wchar_t path[MAX_PATH * 2];
  DWORD n = GetEnvironmentVariableW(L"MV_EDGE_LOG", path, MAX_PATH * 2);
  if (n == 0 || n >= MAX_PATH * 2) {
    n = GetModuleFileNameW(NULL, path, MAX_PATH);
    while (n > 0 && path[n - 1] != L'\\') --n;
    wcscpy(path + n, L"args.txt");
  }
  HANDLE lock = CreateMutexW(NULL, FALSE, L"MirvaletFakeEdgeLog");
  WaitForSingleObject(lock, 5000);
  FILE* f = _wfopen(path, L"ab");
  if (f) {
    fputc('[', f);
    for (int i = 1; i < argc; ++i) {
      if (i > 1) fputc(',', f);
      jsonText(f, argv[i]);
    }
    fputs("]\n", f);
    fclose(f);
  }
  ReleaseMutex(lock);
}

static DWORD envNumber(const wchar_t* name) {
  wchar_t v[64];
  DWORD n = GetEnvironmentVariableW(name, v, 64);
  return n > 0 && n < 64 ? (DWORD)wcstoul(v, NULL, 10) : 0;
}

static int asked, refused;

static BOOL CALLBACK askToEnd(HWND w, LPARAM end) {
  DWORD_PTR answer = TRUE;
  if (w == GetDesktopWindow()) return TRUE;
  if (end) {
    SendMessageTimeoutW(w, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, SMTO_NORMAL, 20000, &answer);
  } else {
    ++asked;
    if (SendMessageTimeoutW(w, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_NORMAL, 5000, &answer) &&
        !answer) {
      ++refused;
    }
  }
  return TRUE;
}

int wmain(void) {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argc == 2 && wcscmp(argv[1], L"--end-session") == 0) {
    EnumWindows(askToEnd, 0);
    if (refused == 0) EnumWindows(askToEnd, 1);
    printf("asked %d, refused %d\n", asked, refused);
    return refused == 0 ? 0 : 3;
  }
  if (argc == 4 && wcscmp(argv[1], L"--hold") == 0) {
    HANDLE h = CreateFileW(argv[2], GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           NULL, OPEN_EXISTING, 0, NULL);
    if (h == INVALID_HANDLE_VALUE) return 2;
    puts("held");
    fflush(stdout);
    Sleep((DWORD)wcstoul(argv[3], NULL, 10));
    CloseHandle(h);
    return 0;
  }
  /* Wine starts "explorer.exe /desktop" for the first window of a session
     (the program's hidden one among them): the shell's own process, not a
     call of the program's, so it is not recorded. */
  if (argc >= 2 && wcsncmp(argv[1], L"/desktop", 8) == 0) return 0;
  const wchar_t* out = NULL;
  int headless = 0;
  for (int i = 1; i < argc; ++i) {
    if (wcscmp(argv[i], L"--headless=new") == 0) headless = 1;
    if (wcsncmp(argv[i], L"--print-to-pdf=", 15) == 0) out = argv[i] + 15;
  }
  if (!headless) Sleep(envNumber(L"MV_EDGE_DELAY"));
  record(argc, argv);
  if (!headless) return 0;
  wchar_t buffer[64] = L"";
  GetEnvironmentVariableW(L"MV_EDGE_HEADLESS", buffer, 64);
  const wchar_t* mode = buffer;
  if (wcsncmp(mode, L"sleep:", 6) == 0) {
    Sleep((DWORD)wcstoul(mode + 6, NULL, 10));
    const wchar_t* rest = wcschr(mode, L',');
    mode = rest ? rest + 1 : L"";
  }
  if (wcsncmp(mode, L"write:", 6) == 0 && out) {
    size_t n = wcstoul(mode + 6, NULL, 10);
    char* bytes = calloc(n ? n : 1, 1);
    if (n >= 16) {  /* framed like a PDF file: "%PDF-1.4" ... "%%EOF" */
      memcpy(bytes, "%PDF-1.4\n", 9);
      memcpy(bytes + n - 7, "\n%%EOF\n", 7);
    }
    FILE* f = _wfopen(out, L"wb");
    if (f) {
      fwrite(bytes, 1, n, f);
      fclose(f);
    }
    free(bytes);
    return 0;
  }
  if (wcscmp(mode, L"grandchild") == 0) {
    SetEnvironmentVariableW(L"MV_EDGE_HEADLESS", L"hang");
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(NULL, self, MAX_PATH);
    wchar_t line[MAX_PATH + 64];
    swprintf(line, MAX_PATH + 64, L"\"%ls\" --headless=new --grandchild", self);
    STARTUPINFOW si = {0};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi;
    if (CreateProcessW(self, line, NULL, NULL, FALSE, 0, NULL, NULL, &si, &pi)) {
      CloseHandle(pi.hThread);
      CloseHandle(pi.hProcess);
    }
  }
  if (wcscmp(mode, L"hang") == 0 || wcscmp(mode, L"grandchild") == 0) Sleep(INFINITE);
  return 0;
}
