// SHA-256 (FIPS 180-4) and HMAC-SHA256 (RFC 2104), for the proofs the
// program gives its windows. Pure and safe from any thread; nothing here
// keeps state between calls but a Sha256 object itself.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace mirvalet {

using Digest = std::array<uint8_t, 32>;

// A hash fed in pieces: the digest of the pieces is that of their join.
class Sha256 {
 public:
  Sha256();
  void update(std::string_view bytes);
  // The digest of everything given so far. The object is spent after it:
  // a later update or finish gives nothing meaningful.
  Digest finish();

 private:
  void block(const uint8_t* p);

  std::array<uint32_t, 8> state_;
  std::array<uint8_t, 64> pending_{};
  size_t pendingSize_ = 0;
  uint64_t total_ = 0;  // bytes given so far
};

Digest sha256(std::string_view bytes);

// HMAC-SHA256 of the join of `parts`, keyed with `key` (any length: a key
// longer than 64 bytes is hashed first, as the RFC says).
Digest hmacSha256(std::string_view key, std::initializer_list<std::string_view> parts);

// The digest as 64 lowercase hexadecimal digits, high nibble first.
std::string hexOf(const Digest& d);

}  // namespace mirvalet
