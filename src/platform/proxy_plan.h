// Which proxy the feed's WinHTTP requests go through, from what Windows
// reports of the user's settings (the ones Edge and the system's Internet
// options use). Pure; the Windows HTTPS unit asks the system and follows
// the plan.
#pragma once

#include <string>

namespace mirvalet::platform {

// The user's proxy settings as WinHttpGetIEProxyConfigForCurrentUser gives
// them, texts as UTF-8.
struct UserProxySettings {
  bool read = false;          // the call succeeded; false leaves the rest empty
  bool autoDetect = false;    // "Automatically detect settings" (WPAD)
  std::string autoConfigUrl;  // "Use setup script": the PAC file's address
  std::string proxy;          // "host:port", or "https=host:port;http=..."
  std::string bypass;         // "<local>;*.school.example"
};

enum class ProxyRoute {
  // WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY (Windows 8.1 on): WinHTTP reads the
  // user's settings itself, runs the discovery or the script, and fails
  // over between the proxies it finds.
  kAutomatic,
  // Discovery or the script asked for the address (WinHttpGetProxyForUrl);
  // when that finds nothing, the named proxy below if any, else direct.
  kDiscover,
  kNamed,           // the user's named proxy and bypass list
  kMachineDefault,  // the machine's WinHTTP setting (netsh winhttp), as before
};

struct ProxyPlan {
  ProxyRoute route = ProxyRoute::kMachineDefault;
  bool autoDetect = false;    // kDiscover: try WPAD
  std::string autoConfigUrl;  // kDiscover: the script to run (after WPAD)
  std::string proxy;          // kNamed, and kDiscover's fallback; empty: direct
  std::string bypass;
};

// The plan for the user's settings `user`, on a system whose WinHTTP has
// the automatic access type (`automaticType`) or not. A user with no
// setting of any kind (or settings that could not be read) keeps the
// machine's WinHTTP setting, which administrators set for services.
ProxyPlan planProxy(const UserProxySettings& user, bool automaticType);

}  // namespace mirvalet::platform
