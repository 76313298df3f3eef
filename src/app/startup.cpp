#include "app/startup.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <thread>

#include "app/gate.h"
#include "app/holder.h"
#include "base/identity.h"
#include "app/pdf.h"
#include "app/proof.h"
#include "app/routes.h"
#include "app/runtime.h"
#include "base/saved.h"
#include "app/server.h"
#include "base/storage.h"
#include "base/timings.h"
#include "platform/instance.h"
#include "platform/peer.h"
#include "platform/platform.h"

namespace mirvalet {

namespace {

constexpr auto kClientLimit = std::chrono::seconds(3);
constexpr size_t kPageLimit = 8388608;

bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isVersionChar(char c) { return (c >= '0' && c <= '9') || c == '.'; }
bool isLowerHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

constexpr std::string_view kStartFailed = "התוכנה לא הצליחה להיפתח. נסו להפעיל מחדש את המחשב.";

// The holder of the lock did not answer within kTimings.handOver: a copy of
// this user that hangs, or one still starting on a very slow computer.
constexpr std::string_view kCopyNotAnswering =
    "התוכנה כבר פתוחה, אבל החלון שלה לא מגיב. סגרו אותה (או חכו רגע) ונסו לפתוח שוב.";

// The program's end on purpose: a save under way finishes first and none
// starts after; no hidden run may write once its partial file is gone, so
// the runs end before the leftovers go.
void endAndClean() {
  holdSavesForGood();
  platform::endHiddenRuns();
  removeUnfinishedPrints();
}

[[noreturn]] void exitNow() {
  endAndClean();
  std::_Exit(0);
}

constexpr std::string_view kWindowRefused =
    "חלון התוכנה לא הצליח להתחבר אליה, ולכן היא נסגרה: ";
constexpr std::string_view kWindowRefusedAdvice =
    ". ייתכן שתוכנת אבטחה במחשב מתווכת את החיבורים שבתוך המחשב; אפשרו לתוכנה להתחבר אל עצמה, או "
    "פנו לאחראי המחשבים.";

// The watcher's end. A window that was never heard from, while connections
// were refused because their owner could not be told, was most likely one
// of them: the user saw a blank window and is told why before the end.
[[noreturn]] void exitUnheard(std::chrono::milliseconds startedAt) {
  std::string why = platform::unknownOwnerReason();
  if (lifetime().lastSeen() != startedAt || why.empty()) exitNow();
  endAndClean();
  platform::messageBox(std::string(kWindowRefused) + why + std::string(kWindowRefusedAdvice));
  std::_Exit(0);
}

std::string addressOf(int port) { return "127.0.0.1:" + std::to_string(port); }

// Beside the lock in the settings folder: the port its holder listens on.
std::string lockPath() { return joinPath(configDir(), "running.lock"); }
std::string portPath() { return joinPath(configDir(), "running.port"); }
// Beside the lock: who holds it (holder.h).
std::string holderPath() { return joinPath(configDir(), "running.host"); }

// The record of this process as the lock's holder, from now.
LockHolder thisHolder() {
  auto now = std::chrono::system_clock::now();
  return {platform::computerName(), platform::userName(),
          std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count()};
}

// The lock's holder when its record names another computer: one that shares
// this settings folder, whose port on 127.0.0.1 cannot be reached from
// here. Nothing when the record names this computer, or there is none (an
// older version holds the lock, or its holder has not written it yet): the
// holder is then looked for here, as always.
std::optional<LockHolder> holderElsewhere() {
  std::optional<LockHolder> holder = readHolder(holderPath());
  if (!holder || !onAnotherComputer(*holder, platform::computerName())) return std::nullopt;
  return holder;
}

// Asks the user whether to open the work here beside `holder`, its start in
// this computer's local time.
bool openHereToo(const LockHolder& holder) {
  std::time_t at = static_cast<std::time_t>(holder.started);
  std::tm local{};
  // Start-up is the only caller of the C library's clock here, on its one thread.
  if (const std::tm* t = std::localtime(&at)) local = *t;
  return platform::askYesNo(openHereQuestion(holder, local));
}

// The port the lock's holder recorded, or 0.
int recordedPort() {
  std::string text;
  if (!readFile(portPath(), &text).ok() || text.empty() || text.size() > 5) return 0;
  int port = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    port = port * 10 + (c - '0');
  }
  return port <= 65535 ? port : 0;
}

enum class HandOver { kHandedOver, kLockTaken, kNoCopy };

// Another process of this user holds the lock: the copy that runs. Hands the
// user over to it as to a copy on the port: a window on it when it is this
// version; else it is asked to quit once and the lock is waited for.
HandOver handOverToHolder() {
  using std::chrono::steady_clock;
  const auto end = steady_clock::now() + kTimings.handOver;
  // Each request gets what is left of the hand-over's time, at most its own.
  auto left = [&] {
    auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(end - steady_clock::now());
    return std::clamp(rest, std::chrono::milliseconds(0),
                      std::chrono::milliseconds(kClientLimit));
  };
  bool asked = false;
  for (;;) {
    if (int port = recordedPort(); port > 0 && left().count() > 0) {
      const std::string address = addressOf(port);
      RunningCopy copy = running(address, left());
      if (copy.ours && copy.version == kIdentity.version) {
        openMain(address);
        return HandOver::kHandedOver;
      }
      if (copy.ours && !copy.token.empty() && !asked && left().count() > 0) {
        askToQuit(address, copy.token, left());
        asked = true;
      }
    }
    // Not answering yet (it is starting) or going away (it was asked to).
    if (steady_clock::now() + std::chrono::milliseconds(250) >= end) return HandOver::kNoCopy;
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    if (platform::lockForLife(lockPath()) == platform::LockOutcome::kTaken) return HandOver::kLockTaken;
  }
}

}  // namespace

std::string firstCapture(std::string_view text, std::string_view prefix, bool (*isChar)(char),
                         std::string_view suffix) {
  for (size_t at = text.find(prefix); at != std::string_view::npos; at = text.find(prefix, at + 1)) {
    size_t b = at + prefix.size();
    size_t e = b;
    while (e < text.size() && isChar(text[e])) ++e;
    if (e > b && text.substr(e, suffix.size()) == suffix) return std::string(text.substr(b, e - b));
  }
  return {};
}

RunningCopy readCopy(std::string_view page) {
  RunningCopy copy;
  if (firstCapture(page, "data-app=\"", isLetter, "\"") != kIdentity.appId) return copy;
  copy.ours = true;
  copy.version = firstCapture(page, "data-version=\"", isVersionChar, "\"");
  copy.token = firstCapture(page, "var TOKEN = \"", isLowerHex, "\"");
  return copy;
}

RunningCopy running(const std::string& address) { return running(address, kClientLimit); }

RunningCopy running(const std::string& address, std::chrono::milliseconds limit) {
  auto answer = httpRequest(address, "GET", "/", "", "", limit, kPageLimit);
  if (!answer) return {};
  return readCopy(answer->body);
}

void askToQuit(const std::string& address, const std::string& token) {
  askToQuit(address, token, kClientLimit);
}

void askToQuit(const std::string& address, const std::string& token,
               std::chrono::milliseconds limit) {
  httpRequest(address, "POST", "/api/quit", "{}", token, limit, 65536);
}

void openMain(const std::string& address) {
  platform::openApp("http://" + address + "/", 1400, 900, true);
}

void run() {
  // Files of saves cut off before this moment are leftovers of a crash.
  const auto startedAt = std::chrono::system_clock::now();
  platform::onEndRequest(endAndClean);
  // Before anything is read from it or written to it.
  if (Status folder = prepareConfigDir(); !folder.ok()) {
    platform::messageBox(folder.message());
    return;
  }
  // One copy per user: two would both write the same settings folder.
  platform::LockOutcome lock = platform::lockForLife(lockPath());
  if (lock == platform::LockOutcome::kHeld) {
    if (std::optional<LockHolder> away = holderElsewhere()) {
      if (!openHereToo(*away)) return;
      // Beside the holder, without the lock: the folder is the holder's to
      // tidy, and each save here writes only over the work it was made on.
      saveBesideHolder(true);
    } else {
      switch (handOverToHolder()) {
        case HandOver::kHandedOver:
          return;
        case HandOver::kNoCopy:
          platform::messageBox(std::string(kCopyNotAnswering));
          return;
        case HandOver::kLockTaken:
          lock = platform::LockOutcome::kTaken;
          break;
      }
    }
  }
  // A folder that cannot hold a lock cannot hold the work either: the
  // program runs, and its saves report their failure.
  if (lock == platform::LockOutcome::kTaken) {
    // A failure only leaves a later copy on another computer without word
    // of this one: it then looks for the holder on its own computer.
    writeHolder(holderPath(), thisHolder());
    removeLeftoverPrints();
    // Only what is ten minutes older than this start: a copy opened beside
    // this one on another computer may be writing its own save just now.
    removeCrashLeftovers(startedAt - std::chrono::minutes(10));
  }

  // Before the page that carries it is made, and before any thread starts.
  setUserSecret(loadSecret());

  std::string address = addressOf(kIdentity.port);
  auto listener = Listener::open(kIdentity.port);
  if (!listener) {
    RunningCopy copy = running(address);
    if (copy.ours && copy.version == kIdentity.version) {
      openMain(address);
      return;
    }
    if (copy.ours && !copy.token.empty()) {
      askToQuit(address, copy.token);
      for (int i = 0; i < 40 && !listener; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        listener = Listener::open(kIdentity.port);
      }
    }
  }
  if (!listener) {
    listener = Listener::open(0);
    if (!listener) {
      platform::messageBox(std::string(kStartFailed));
      return;
    }
  }
  setListenAddress(addressOf(listener->port()));
  // For a later copy of this user, whatever port this one has.
  if (lock == platform::LockOutcome::kTaken) writeFileSafe(portPath(), std::to_string(listener->port()));

  std::thread([address = listenAddress()] {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    openMain(address);
  }).detach();
  Handler handle = handler(apiRoutes(exitNow), plainRoutes());
  std::thread([startedAt = lifetime().lastSeen()] {
    lifetime().watchWindows([startedAt] { exitUnheard(startedAt); });
  }).detach();
  listener->serve(std::move(handle), ServeLimits{});
}

}  // namespace mirvalet
