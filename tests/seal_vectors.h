// The AES-256 cases of the GCM specification's test vectors (McGrew and
// Viega, test cases 13 to 16, as NIST republished them), run against
// platform/seal.h: both directions, and a tag that fails for one changed
// bit of the ciphertext, the tag or the additional data. Included by the
// Linux unit tests and by the Windows units' tests under Wine, so both
// systems' units meet the same table.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "platform/seal.h"

namespace mirvalet::testing {

inline std::string bytesOf(std::string_view hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  }
  return out;
}

inline void checkGcmVectors() {
  constexpr std::string_view k15 = "feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308";
  constexpr std::string_view iv15 = "cafebabefacedbaddecaf888";
  constexpr std::string_view p15 =
      "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a72"
      "1c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b391aafd255";
  constexpr std::string_view c15 =
      "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa"
      "8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a0abcc9f662898015ad";
  const struct Case {
    const char* name;
    std::string_view key, iv, plain, aad, cipher, tag;
  } cases[] = {
      {"13: empty", std::string_view("0000000000000000000000000000000000000000000000000000000000000000"),
       "000000000000000000000000", "", "", "", "530f8afbc74536b9a963b4f1c4cb738b"},
      {"14: one zero block", "0000000000000000000000000000000000000000000000000000000000000000",
       "000000000000000000000000", "00000000000000000000000000000000", "",
       "cea7403d4d606b6e074ec5d3baf39d18", "d0d1c8a799996bf0265b98b5d48ab919"},
      {"15: four blocks", k15, iv15, p15, "", c15, "b094dac5d93471bdec1a502270e3cc6c"},
      {"16: a part block and additional data", k15, iv15, p15.substr(0, 120),
       "feedfacedeadbeeffeedfacedeadbeefabaddad2", c15.substr(0, 120),
       "76fc6ece0f4e1768cddf8853bb2d551b"},
  };
  for (const Case& c : cases) {
    const std::string key = bytesOf(c.key), iv = bytesOf(c.iv), aad = bytesOf(c.aad);
    const std::string sealed = bytesOf(c.cipher) + bytesOf(c.tag);
    EXPECT_EQ(platform::sealText(key, iv, aad, bytesOf(c.plain)), sealed) << c.name;
    EXPECT_EQ(platform::openSealed(key, iv, aad, sealed), bytesOf(c.plain)) << c.name;
    for (size_t at : {size_t{0}, sealed.size() - 1}) {
      std::string changed = sealed;
      changed[at] ^= 1;
      EXPECT_EQ(platform::openSealed(key, iv, aad, changed), std::nullopt) << c.name << ", byte " << at;
    }
    EXPECT_EQ(platform::openSealed(key, iv, aad + "x", sealed), std::nullopt) << c.name << ", other data";
  }
  // Sizes other than the cipher's are refused, not guessed at.
  const std::string key(32, 'k'), iv(12, 'i');
  EXPECT_EQ(platform::openSealed(key.substr(1), iv, "", std::string(16, 0)), std::nullopt);
  EXPECT_EQ(platform::openSealed(key, iv.substr(1), "", std::string(16, 0)), std::nullopt);
  EXPECT_EQ(platform::openSealed(key, iv, "", std::string(15, 0)), std::nullopt);
  EXPECT_EQ(platform::sealText(key, iv + "x", "", "text"), "");
}

}  // namespace mirvalet::testing
