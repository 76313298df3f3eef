/*
 * Turns the user's proxy settings into one route by testing them in a fixed order: unread
 * settings, then discovery or a setup script, then a named proxy, then the machine's setting.
 */
#include "platform/proxy_plan.h"

namespace mirvalet::platform {

ProxyPlan planProxy(const UserProxySettings& user, bool automaticType) {
  ProxyPlan plan;
  if (!user.read) {
    // Nothing known of the user: the automatic type still reads what it can.
    plan.route = automaticType ? ProxyRoute::kAutomatic : ProxyRoute::kMachineDefault;
    return plan;
  }
  const bool automatic = user.autoDetect || !user.autoConfigUrl.empty();
  if (automatic) {
    if (automaticType) {
      plan.route = ProxyRoute::kAutomatic;
      return plan;
    }
    plan.route = ProxyRoute::kDiscover;
    plan.autoDetect = user.autoDetect;
    plan.autoConfigUrl = user.autoConfigUrl;
    plan.proxy = user.proxy;
    plan.bypass = user.bypass;
    return plan;
  }
  // Reached only when neither discovery nor a script is set; a bypass list without a proxy is
  // dropped.
  if (!user.proxy.empty()) {
    plan.route = ProxyRoute::kNamed;
    plan.proxy = user.proxy;
    plan.bypass = user.bypass;
    return plan;
  }
  plan.route = ProxyRoute::kMachineDefault;
  return plan;
}

}  // namespace mirvalet::platform
