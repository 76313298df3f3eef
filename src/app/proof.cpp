#include "app/proof.h"

#include <algorithm>

#include "base/sha256.h"
#include "base/storage.h"
#include "app/ids.h"

namespace mirvalet {

namespace {

bool isLowerHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

bool isChallengeChar(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
         c == '-';
}

std::string readSecret(platform::Files& files) {
  std::string text;
  if (!readFile(secretPath(), &text, files).ok()) return {};
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return isSecret(text) ? text : std::string();
}

}  // namespace

bool isSecret(std::string_view text) {
  return text.size() == 64 && std::all_of(text.begin(), text.end(), isLowerHex);
}

bool isChallenge(std::string_view text) {
  return text.size() >= 16 && text.size() <= 128 &&
         std::all_of(text.begin(), text.end(), isChallengeChar);
}

std::string loadSecret(platform::Files& files) {
  if (std::string kept = readSecret(files); !kept.empty()) return kept;
  std::string fresh = randomHex(32);
  if (!writeFileSafe(secretPath(), fresh, {}, files).ok()) return fresh;
  std::string kept = readSecret(files);
  return kept.empty() ? fresh : kept;
}

std::string proofOf(std::string_view secret, std::string_view challenge, int status,
                    std::string_view body) {
  const std::string code = std::to_string(status);
  return hexOf(hmacSha256(secret, {challenge, "\n", code, "\n", body}));
}

}  // namespace mirvalet
