#include "platform/https.h"
#include "platform/proxy_plan.h"
#include "platform/win_text.h"

#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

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
  // The user's proxy settings and their discovery; a request goes without
  // them (the machine's setting) where they are missing.
  decltype(&WinHttpGetIEProxyConfigForCurrentUser) userProxy = nullptr;
  decltype(&WinHttpGetProxyForUrl) proxyForUrl = nullptr;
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
    lookUp(w.module, "WinHttpGetIEProxyConfigForCurrentUser", &w.userProxy);
    lookUp(w.module, "WinHttpGetProxyForUrl", &w.proxyForUrl);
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

// A text WinHTTP allocated, as UTF-8; it is freed.
std::string takeText(LPWSTR text) {
  if (text == nullptr) return {};
  std::string out = narrow(text);
  GlobalFree(text);
  return out;
}

UserProxySettings readUserProxy(const WinHttp& w) {
  UserProxySettings user;
  WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config{};
  if (w.userProxy == nullptr || !w.userProxy(&config)) return user;
  user.read = true;
  user.autoDetect = config.fAutoDetect != FALSE;
  user.autoConfigUrl = takeText(config.lpszAutoConfigUrl);
  user.proxy = takeText(config.lpszProxy);
  user.bypass = takeText(config.lpszProxyBypass);
  return user;
}

// A session that goes the plan's way; for the automatic type, which only
// Windows 8.1 and later know, nothing when the system refuses it.
HINTERNET openSession(const WinHttp& w, const ProxyPlan& plan) {
  // No agent name: no header of the program's own.
  switch (plan.route) {
    case ProxyRoute::kAutomatic:
      return w.open(nullptr, WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                    WINHTTP_NO_PROXY_BYPASS, 0);
    case ProxyRoute::kNamed:
    case ProxyRoute::kDiscover:
      if (!plan.proxy.empty()) {
        const std::wstring proxy = wide(plan.proxy), bypass = wide(plan.bypass);
        return w.open(nullptr, WINHTTP_ACCESS_TYPE_NAMED_PROXY, proxy.c_str(),
                      bypass.empty() ? WINHTTP_NO_PROXY_BYPASS : bypass.c_str(), 0);
      }
      return w.open(nullptr, WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                    WINHTTP_NO_PROXY_BYPASS, 0);
    case ProxyRoute::kMachineDefault:
      break;
  }
  return w.open(nullptr, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                WINHTTP_NO_PROXY_BYPASS, 0);
}

// kDiscover: the proxy that discovery or the script names for `address`
// becomes the request's; when they find none, the session's own way stays.
void discoverProxy(const WinHttp& w, HINTERNET session, HINTERNET request,
                   const std::wstring& address, const ProxyPlan& plan) {
  if (w.proxyForUrl == nullptr) return;
  const std::wstring script = wide(plan.autoConfigUrl);
  WINHTTP_AUTOPROXY_OPTIONS options{};
  // With both, discovery is tried first and the script when it finds none.
  if (plan.autoDetect) {
    options.dwFlags |= WINHTTP_AUTOPROXY_AUTO_DETECT;
    options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
  }
  if (!script.empty()) {
    options.dwFlags |= WINHTTP_AUTOPROXY_CONFIG_URL;
    options.lpszAutoConfigUrl = script.c_str();
  }
  options.fAutoLogonIfChallenged = TRUE;
  WINHTTP_PROXY_INFO info{};
  if (!w.proxyForUrl(session, address.c_str(), &options, &info)) return;
  w.setOption(request, WINHTTP_OPTION_PROXY, &info, sizeof info);
  if (info.lpszProxy != nullptr) GlobalFree(info.lpszProxy);
  if (info.lpszProxyBypass != nullptr) GlobalFree(info.lpszProxyBypass);
}

// The whole exchange, on whichever thread; its WinHTTP steps are limited by
// `deadline` (GetTickCount64's time).
bool exchange(const HttpsRequest& req, ULONGLONG deadline, HttpsAnswer* out, std::string* error) {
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

  // The user's proxy, as the system's Internet options set it.
  const UserProxySettings user = readUserProxy(w);
  ProxyPlan plan = planProxy(user, true);
  HINTERNET opened = openSession(w, plan);
  if (opened == nullptr && plan.route == ProxyRoute::kAutomatic) {
    plan = planProxy(user, false);
    opened = openSession(w, plan);
  }
  Internet session(opened);
  if (!session) return fail(error, "opening a session");
  // Discovery and the script's download are held to the same deadline.
  if (int left = leftMs(deadline); left > 0) w.setTimeouts(session.get(), left, left, left, left);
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
  if (plan.route == ProxyRoute::kDiscover) discoverProxy(w, session.get(), request.get(), address, plan);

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

}  // namespace

bool httpsGet(const HttpsRequest& req, HttpsAnswer* out, std::string* error) {
  *out = HttpsAnswer();
  const auto limit = std::chrono::milliseconds(std::max<long long>(1, req.limit.count()));
  const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(limit.count());
  const auto until = std::chrono::steady_clock::now() + limit;
  if (!req.address.starts_with("https://")) {
    if (error != nullptr) *error = "not an HTTPS address";
    return false;
  }
  if (!req.trustFile.empty()) {
    // Only the system's certificate store is used here.
    if (error != nullptr) *error = "a trust file is not supported on this system";
    return false;
  }
  // WinHTTP's own timeouts cover each step, but not every wait inside a
  // proxy's discovery: the exchange runs on a thread of its own, and the
  // caller gets its answer at the deadline whatever that thread still does
  // (it ends by its own timeouts and drops what it finds).
  struct Shared {
    std::mutex mu;
    std::condition_variable done;
    bool finished = false;  // guarded by mu, as are the three below
    bool ok = false;
    HttpsAnswer answer;
    std::string error;
  };
  auto shared = std::make_shared<Shared>();
  try {
    std::thread([shared, req, deadline] {
      HttpsAnswer answer;
      std::string error;
      bool ok = exchange(req, deadline, &answer, &error);
      std::lock_guard<std::mutex> lock(shared->mu);
      shared->ok = ok;
      shared->answer = std::move(answer);
      shared->error = std::move(error);
      shared->finished = true;
      shared->done.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    return exchange(req, deadline, out, error);  // no thread to spare: on this one
  }
  std::unique_lock<std::mutex> lock(shared->mu);
  // A little past the deadline, so a step that WinHTTP ends at it is heard.
  if (!shared->done.wait_until(lock, until + std::chrono::milliseconds(200),
                               [&] { return shared->finished; })) {
    if (error != nullptr) *error = "the time limit passed";
    return false;
  }
  if (error != nullptr) *error = std::move(shared->error);
  *out = std::move(shared->answer);
  return shared->ok;
}

}  // namespace mirvalet::platform
