#include "platform/proxy_plan.h"

#include <gtest/gtest.h>

namespace mirvalet::platform {
namespace {

// What the system reports of the user's settings, on systems with and
// without WinHTTP's automatic access type (Windows 8.1 and later / 7).
// Whether WinHTTP then really reaches a proxy that WPAD or a script names,
// and falls back in time when none answers, only a Windows network with one
// shows.
TEST(PlanProxy, FollowsTheUsersSettings) {
  const UserProxySettings unread{};
  const UserProxySettings direct{true, false, "", "", ""};
  const UserProxySettings named{true, false, "", "proxy.school.example:8080", "<local>"};
  const UserProxySettings detect{true, true, "", "", ""};
  const UserProxySettings script{true, false, "http://wpad.school.example/proxy.pac", "", ""};
  const UserProxySettings all{true, true, "http://wpad.school.example/proxy.pac",
                              "proxy.school.example:8080", "*.school.example"};
  struct Case {
    const char* what;
    const UserProxySettings& user;
    bool automaticType;
    ProxyRoute route;
  };
  const Case cases[] = {
      {"settings unread, 8.1", unread, true, ProxyRoute::kAutomatic},
      {"settings unread, 7", unread, false, ProxyRoute::kMachineDefault},
      {"no proxy, 8.1", direct, true, ProxyRoute::kMachineDefault},
      {"no proxy, 7", direct, false, ProxyRoute::kMachineDefault},
      {"named, 8.1", named, true, ProxyRoute::kNamed},
      {"named, 7", named, false, ProxyRoute::kNamed},
      {"auto-detect, 8.1", detect, true, ProxyRoute::kAutomatic},
      {"auto-detect, 7", detect, false, ProxyRoute::kDiscover},
      {"script, 8.1", script, true, ProxyRoute::kAutomatic},
      {"script, 7", script, false, ProxyRoute::kDiscover},
      {"everything, 8.1", all, true, ProxyRoute::kAutomatic},
      {"everything, 7", all, false, ProxyRoute::kDiscover},
  };
  for (const Case& c : cases) {
    ProxyPlan plan = planProxy(c.user, c.automaticType);
    EXPECT_EQ(plan.route, c.route) << c.what;
    if (plan.route == ProxyRoute::kNamed || plan.route == ProxyRoute::kDiscover) {
      EXPECT_EQ(plan.proxy, c.user.proxy) << c.what;
      EXPECT_EQ(plan.bypass, c.user.bypass) << c.what;
    } else {
      EXPECT_EQ(plan.proxy, "") << c.what;
    }
  }
}

TEST(PlanProxy, DiscoveryTriesWhatTheUserTurnedOn) {
  ProxyPlan both = planProxy({true, true, "http://wpad.school.example/proxy.pac", "p:1", ""}, false);
  EXPECT_TRUE(both.autoDetect);
  EXPECT_EQ(both.autoConfigUrl, "http://wpad.school.example/proxy.pac");
  EXPECT_EQ(both.proxy, "p:1") << "the named proxy when discovery finds none";
  ProxyPlan scriptOnly = planProxy({true, false, "http://x.example/p.pac", "", ""}, false);
  EXPECT_FALSE(scriptOnly.autoDetect);
  EXPECT_EQ(scriptOnly.proxy, "") << "direct when the script finds none";
}

}  // namespace
}  // namespace mirvalet::platform
