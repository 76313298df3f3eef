#include "platform/platform.h"

namespace mirvalet::platform {

std::vector<std::string> appWindowArgs(const std::string& address, const std::string& profile,
                                       int width, int height) {
  std::vector<std::string> args = {
      "--app=" + address,
      "--user-data-dir=" + profile,
      "--no-first-run",
      "--no-default-browser-check",
      "--disable-features=Translate",
      // The window's own texts (menus, the print preview) in Hebrew.
      "--lang=he",
      "--autoplay-policy=no-user-gesture-required",
      // A minimised window's timers keep their pace, so its heartbeat goes on.
      "--disable-background-timer-throttling",
      "--window-size=" + std::to_string(width) + "," + std::to_string(height),
  };
  for (std::string& extra : browserExtraArgs()) args.push_back(std::move(extra));
  return args;
}

}  // namespace mirvalet::platform
