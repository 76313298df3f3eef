#include "app/runtime.h"

#include "app/ids.h"

namespace mirvalet {

namespace {
std::string g_address;
std::string g_secret = randomHex(32);
}  // namespace

const std::string& runToken() {
  static const std::string token = newToken();
  return token;
}

const std::string& userSecret() { return g_secret; }
void setUserSecret(std::string secret) { g_secret = std::move(secret); }

const std::string& listenAddress() { return g_address; }
void setListenAddress(std::string address) { g_address = std::move(address); }

JobTable& jobs() {
  static JobTable table;
  return table;
}

Lifetime& lifetime() {
  static Lifetime life;
  return life;
}

// Made at program start, before main, so the run's values exist before any
// thread can ask for them.
namespace {
[[maybe_unused]] const bool g_started = (runToken(), jobs(), lifetime(), true);
}  // namespace

}  // namespace mirvalet
