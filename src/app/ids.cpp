/*
 * Spells bytes from the platform's secure random source as hexadecimal text, two digits a byte.
 */
#include "app/ids.h"

#include <vector>

#include "platform/platform.h"

namespace mirvalet {

std::string randomHex(size_t n) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::vector<unsigned char> bytes(n);
  platform::secureRandom(bytes.data(), n);
  std::string out;
  out.reserve(2 * n);
  for (unsigned char c : bytes) {
    // High half first: byte 0x3f gives "3f".
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

}  // namespace mirvalet
