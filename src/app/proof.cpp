/*
 * Derives everything from one secret kept in a file: the proof that goes out with an answer, and
 * the key that opens a sealed body coming in. loadSecret supplies the secret's text, which proofOf
 * uses directly as its HMAC key, while openBody turns it into another key through sealKeyOf and
 * rebuilds the additional data with sealData before decrypting. No state is held in memory between
 * calls.
 */
#include "app/proof.h"

#include <algorithm>

#include "base/sha256.h"
#include "base/storage.h"
#include "app/ids.h"
#include "platform/seal.h"

namespace mirvalet {

namespace {

bool isLowerHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The bytes of `hex` (lowercase, even length), or nullopt.
std::optional<std::string> bytesOfHex(std::string_view hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  std::string out;
  for (size_t i = 0; i < hex.size(); i += 2) {
    const int hi = hexDigit(hex[i]), lo = hexDigit(hex[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    // Two digits make one byte: "a3" gives 10 * 16 + 3 = 163.
    out += static_cast<char>(hi * 16 + lo);
  }
  return out;
}

bool isChallengeChar(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
         c == '-';
}

std::string readSecret(platform::Files& files) {
  std::string text;
  // A failed read and a text of the wrong form both come back empty, which loadSecret takes as the
  // sign to make a new secret.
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
  // A challenge that passes isChallenge holds no newline and the status is only a number, so the
  // two separators leave one way to split the hashed text.
  return hexOf(hmacSha256(secret, {challenge, "\n", code, "\n", body}));
}

std::string sealKeyOf(std::string_view secret) {
  // This label has no newline while proofOf's message has at least two, so the same secret never
  // hashes the same message for both uses.
  const Digest d = hmacSha256(secret, {"mirvalet seal v1"});
  return std::string(d.begin(), d.end());
}

std::string sealData(std::string_view method, std::string_view path, std::string_view challenge) {
  std::string out;
  out.reserve(method.size() + path.size() + challenge.size() + 2);
  out.append(method).append("\n").append(path).append("\n").append(challenge);
  return out;
}

std::optional<std::string> openBody(std::string_view secret, std::string_view iv,
                                    std::string_view method, std::string_view path,
                                    const std::optional<std::string>& challenge,
                                    std::string_view body) {
  // Two hex digits stand for each IV byte, so the length is even and bytesOfHex can then fail only
  // on a wrong character.
  if (!challenge || !isChallenge(*challenge) || iv.size() != 2 * platform::kSealIvBytes) {
    return std::nullopt;
  }
  const std::optional<std::string> ivBytes = bytesOfHex(iv);
  if (!ivBytes) return std::nullopt;
  return platform::openSealed(sealKeyOf(secret), *ivBytes, sealData(method, path, *challenge), body);
}

}  // namespace mirvalet
