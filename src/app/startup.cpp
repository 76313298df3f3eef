#include "app/startup.h"

#include <chrono>
#include <cstdlib>
#include <thread>

#include "app/gate.h"
#include "app/identity.h"
#include "app/runtime.h"
#include "app/server.h"
#include "platform/platform.h"

namespace mirvalet {

namespace {

constexpr auto kClientLimit = std::chrono::seconds(3);
constexpr size_t kPageLimit = 8388608;

bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isVersionChar(char c) { return (c >= '0' && c <= '9') || c == '.'; }
bool isLowerHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

[[noreturn]] void exitNow() { std::_Exit(0); }

std::string addressOf(int port) { return "127.0.0.1:" + std::to_string(port); }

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

RunningCopy running(const std::string& address) {
  auto answer = httpRequest(address, "GET", "/", "", "", kClientLimit, kPageLimit);
  if (!answer) return {};
  return readCopy(answer->body);
}

void askToQuit(const std::string& address, const std::string& token) {
  httpRequest(address, "POST", "/api/quit", "{}", token, kClientLimit, 65536);
}

void openMain(const std::string& address) {
  platform::openApp("http://" + address + "/", 1400, 900, true);
}

void run() {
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
      platform::messageBox("התוכנה לא הצליחה להיפתח. נסו להפעיל מחדש את המחשב.");
      return;
    }
  }
  setListenAddress(addressOf(listener->port()));

  std::thread([address = listenAddress()] {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    openMain(address);
  }).detach();
  Handler handle = handler(exitNow);
  std::thread([] { lifetime().watchWindows(exitNow); }).detach();
  listener->serve(std::move(handle), ServeLimits{});
}

}  // namespace mirvalet
