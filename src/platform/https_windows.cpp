#include "platform/https.h"
#include "platform/win_text.h"

#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <string>

namespace mirvalet::platform {

namespace {

// WinHTTP, loaded at first use from the system folder only, so that a
// winhttp.dll placed beside the program is never loaded.
struct WinHttp {
  decltype(&WinHttpOpen) open = nullptr;
  decltype(&WinHttpCrackUrl) crackUrl = nullptr;
  decltype(&WinHttpConnect) connect = nullptr;
  decltype(&WinHttpOpenRequest) openRequest = nullptr;
  decltype(&WinHttpSetOption) setOption = nullptr;
  decltype(&WinHttpSetTimeouts) setTimeouts = nullptr;
  decltype(&WinHttpSendRequest) sendRequest = nullptr;
  decltype(&WinHttpReceiveResponse) receiveResponse = nullptr;
  decltype(&WinHttpQueryHeaders) queryHeaders = nullptr;
  decltype(&WinHttpQueryDataAvailable) queryDataAvailable = nullptr;
  decltype(&WinHttpReadData) readData = nullptr;
  decltype(&WinHttpCloseHandle) closeHandle = nullptr;
  HMODULE module = nullptr;

  bool ready() const { return closeHandle != nullptr; }
};

template <typename Fn>
void lookUp(HMODULE module, const char* name, Fn* out) {
  // Through the generic function pointer type: FARPROC matches no real type.
  *out = reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

const WinHttp& winHttp() {
  static const WinHttp api = [] {
    WinHttp w;
    w.module = LoadLibraryExW(L"winhttp.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (w.module == nullptr) return w;
    lookUp(w.module, "WinHttpOpen", &w.open);
    lookUp(w.module, "WinHttpCrackUrl", &w.crackUrl);
    lookUp(w.module, "WinHttpConnect", &w.connect);
    lookUp(w.module, "WinHttpOpenRequest", &w.openRequest);
    lookUp(w.module, "WinHttpSetOption", &w.setOption);
    lookUp(w.module, "WinHttpSetTimeouts", &w.setTimeouts);
    lookUp(w.module, "WinHttpSendRequest", &w.sendRequest);
    lookUp(w.module, "WinHttpReceiveResponse", &w.receiveResponse);
    lookUp(w.module, "WinHttpQueryHeaders", &w.queryHeaders);
    lookUp(w.module, "WinHttpQueryDataAvailable", &w.queryDataAvailable);
    lookUp(w.module, "WinHttpReadData", &w.readData);
    lookUp(w.module, "WinHttpCloseHandle", &w.closeHandle);
    const bool all = w.open && w.crackUrl && w.connect && w.openRequest && w.setOption &&
                     w.setTimeouts && w.sendRequest && w.receiveResponse && w.queryHeaders &&
                     w.queryDataAvailable && w.readData && w.closeHandle;
    if (!all) w.closeHandle = nullptr;
    return w;
  }();
  return api;
}

// A WinHTTP handle, closed when it goes out of scope.
class Internet {
 public:
  explicit Internet(HINTERNET h = nullptr) : h_(h) {}
  Internet(const Internet&) = delete;
  Internet& operator=(const Internet&) = delete;
  ~Internet() {
    if (h_ != nullptr) winHttp().closeHandle(h_);
  }
  HINTERNET get() const { return h_; }
  explicit operator bool() const { return h_ != nullptr; }

 private:
  HINTERNET h_;
};

// The one translator from WinHTTP's failures to the interface's text: the
// error code, as no text of WinHTTP's reaches the user.
bool fail(std::string* error, const char* step) {
  if (error != nullptr) {
    *error = std::string(step) + ": WinHTTP error " + std::to_string(GetLastError());
  }
  return false;
}

// Milliseconds left until `deadline`, at least 1 while any are left (0 means
// "no limit" to some WinHTTP timeouts), 0 once it has passed.
int leftMs(ULONGLONG deadline) {
  ULONGLONG now = GetTickCount64();
  if (now >= deadline) return 0;
  return static_cast<int>(std::min<ULONGLONG>(deadline - now, 0x7fffffff));
}

// Every WinHTTP timeout of the request set to what is left of the whole
// exchange, before each step that waits, so no step runs past the deadline.
bool limitStep(const WinHttp& w, HINTERNET request, ULONGLONG deadline, std::string* error) {
  int left = leftMs(deadline);
  if (left == 0) {
    SetLastError(ERROR_WINHTTP_TIMEOUT);
    return fail(error, "the time limit passed");
  }
  DWORD wait = static_cast<DWORD>(left);
  if (!w.setTimeouts(request, left, left, left, left) ||
      !w.setOption(request, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &wait, sizeof wait)) {
    return fail(error, "setting the time limit");
  }
  return true;
}

}  // namespace

bool httpsGet(const HttpsRequest& req, HttpsAnswer* out, std::string* error) {
  *out = HttpsAnswer();
  const ULONGLONG deadline =
      GetTickCount64() + static_cast<ULONGLONG>(std::max<long long>(1, req.limit.count()));
  if (!req.address.starts_with("https://")) {
    if (error != nullptr) *error = "not an HTTPS address";
    return false;
  }
  if (!req.trustFile.empty()) {
    // Only the system's certificate store is used here.
    if (error != nullptr) *error = "a trust file is not supported on this system";
    return false;
  }
  const WinHttp& w = winHttp();
  if (!w.ready()) return fail(error, "loading winhttp.dll");

  std::wstring address = wide(req.address);
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (!w.crackUrl(address.c_str(), static_cast<DWORD>(address.size()), 0, &parts) ||
      parts.nScheme != INTERNET_SCHEME_HTTPS) {
    return fail(error, "reading the address");
  }
  std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
  std::wstring path(parts.lpszUrlPath, parts.dwUrlPathLength);
  path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  if (path.empty()) path = L"/";

  // The system's WinHTTP proxy setting; no discovery, which could take longer
  // than the whole limit. No agent name: no header of the program's own.
  Internet session(w.open(nullptr, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                          WINHTTP_NO_PROXY_BYPASS, 0));
  if (!session) return fail(error, "opening a session");
  // TLS 1.2 and 1.3 where the system has 1.3; older systems default to less.
  DWORD protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2 | WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3;
  if (!w.setOption(session.get(), WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols)) {
    protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2;
    w.setOption(session.get(), WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols);
  }
  Internet connection(w.connect(session.get(), host.c_str(), parts.nPort, 0));
  if (!connection) return fail(error, "connecting");
  Internet request(w.openRequest(connection.get(), L"GET", path.c_str(), nullptr,
                                 WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                 WINHTTP_FLAG_SECURE));
  if (!request) return fail(error, "opening the request");
  DWORD features = WINHTTP_DISABLE_REDIRECTS | WINHTTP_DISABLE_COOKIES;
  w.setOption(request.get(), WINHTTP_OPTION_DISABLE_FEATURE, &features, sizeof features);

  std::wstring headers;
  for (const std::string& line : req.headers) headers += wide(line) + L"\r\n";
  if (!limitStep(w, request.get(), deadline, error)) return false;
  if (!w.sendRequest(request.get(), headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : headers.c_str(),
                     headers.empty() ? 0 : static_cast<DWORD>(-1), WINHTTP_NO_REQUEST_DATA, 0, 0,
                     0)) {
    return fail(error, "sending the request");
  }
  if (!limitStep(w, request.get(), deadline, error)) return false;
  if (!w.receiveResponse(request.get(), nullptr)) return fail(error, "receiving the answer");

  DWORD status = 0;
  DWORD size = sizeof status;
  if (!w.queryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                      WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX)) {
    return fail(error, "reading the status");
  }
  if (status != 200) {
    out->status = static_cast<int>(status);
    return true;
  }
  // Each round waits (within the deadline) until some of the body is there,
  // then reads just that much, which does not wait: a read of a fixed size
  // could wait for a slow server to fill it.
  std::string body;
  char chunk[16384];
  for (;;) {
    if (!limitStep(w, request.get(), deadline, error)) return false;
    DWORD ready = 0;
    if (!w.queryDataAvailable(request.get(), &ready)) return fail(error, "waiting for the body");
    if (ready == 0) break;  // the end of the body
    DWORD got = 0;
    if (!w.readData(request.get(), chunk, std::min<DWORD>(ready, sizeof chunk), &got)) {
      return fail(error, "reading the body");
    }
    const size_t room = req.maxBody - body.size();
    body.append(chunk, std::min<size_t>(room, got));
    if (got > room) {
      out->cut = true;
      break;
    }
  }
  out->status = 200;
  out->body = std::move(body);
  return true;
}

}  // namespace mirvalet::platform
