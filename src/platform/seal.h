// AES-256-GCM, the cipher a window seals the bodies it sends with (the
// page's WebCrypto on one end, this on the other), so that what it sends
// reads only to a holder of the user's secret.
//
// One unit per system stands behind this header: seal_linux.cpp (OpenSSL's
// EVP) and seal_windows.cpp (BCrypt, in bcrypt.dll). Both keep no state
// between calls beyond the system's algorithm object, so calls may run on
// any threads at once.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace mirvalet::platform {

inline constexpr size_t kSealKeyBytes = 32;  // AES-256
inline constexpr size_t kSealIvBytes = 12;   // the 96-bit IV of GCM's fast path
inline constexpr size_t kSealTagBytes = 16;  // the full 128-bit tag

// The plain text of `sealed` (the ciphertext followed by its 16-byte tag)
// under `key`, `iv` and the additional data `aad`; nullopt when the tag
// does not hold for exactly these four, or when a size is not the one above
// (the key's, the IV's, a sealed text shorter than the tag). Nothing of a
// text whose tag fails is ever given back.
std::optional<std::string> openSealed(std::string_view key, std::string_view iv,
                                      std::string_view aad, std::string_view sealed);

// The sealed form of `plain`, ciphertext then tag, which openSealed opens
// with the same key, IV and additional data; empty when a size is wrong or
// the system's cipher fails. An IV must never seal two texts under one key.
std::string sealText(std::string_view key, std::string_view iv, std::string_view aad,
                     std::string_view plain);

}  // namespace mirvalet::platform
