/*
 * Seals and opens texts through OpenSSL's EVP interface. Both directions check the sizes, get a
 * fresh context from `keyed`, pass the text through `run` and then finish the context. Sealing
 * reads the tag after that last step, while opening must supply it before, because the last step
 * is where the tag is compared.
 */
#include "platform/seal.h"

#include <openssl/evp.h>

#include <algorithm>
#include <memory>

namespace mirvalet::platform {

namespace {

struct CipherFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using Cipher = std::unique_ptr<EVP_CIPHER_CTX, CipherFree>;

const unsigned char* bytes(std::string_view s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

// Must pass before `keyed`: EVP takes the key as a bare pointer and reads 32 bytes from it, so a
// shorter key would be read past its end.
bool sizesHold(std::string_view key, std::string_view iv) {
  return key.size() == kSealKeyBytes && iv.size() == kSealIvBytes;
}

// A context keyed for one direction, the additional data already given.
Cipher keyed(bool encrypt, std::string_view key, std::string_view iv, std::string_view aad) {
  Cipher c(EVP_CIPHER_CTX_new());
  if (!c) return nullptr;
  auto init = encrypt ? EVP_EncryptInit_ex : EVP_DecryptInit_ex;
  auto update = encrypt ? EVP_EncryptUpdate : EVP_DecryptUpdate;
  int n = 0;
  // The order matters: the cipher comes first, then the IV's length, and only then the key and IV,
  // which are read by those settings. An update with a null output takes its input as additional
  // data, not as text.
  if (init(c.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(c.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(iv.size()), nullptr) != 1 ||
      init(c.get(), nullptr, nullptr, bytes(key), bytes(iv)) != 1 ||
      (!aad.empty() && update(c.get(), nullptr, &n, bytes(aad), static_cast<int>(aad.size())) != 1)) {
    return nullptr;
  }
  return c;
}

// Runs `in` through the context in pieces an int can count.
bool run(EVP_CIPHER_CTX* c, bool encrypt, std::string_view in, std::string* out) {
  // 2.5 GiB goes through as pieces of 1, 1 and 0.5 GiB.
  constexpr size_t kPiece = size_t{1} << 30;
  // GCM's output is as long as its input, so one resize is enough and each piece lands at its own
  // offset.
  out->resize(in.size());
  auto update = encrypt ? EVP_EncryptUpdate : EVP_DecryptUpdate;
  for (size_t at = 0; at < in.size(); at += kPiece) {
    const size_t len = std::min(kPiece, in.size() - at);
    int n = 0;
    if (update(c, reinterpret_cast<unsigned char*>(out->data() + at), &n, bytes(in.substr(at, len)),
               static_cast<int>(len)) != 1 ||
        static_cast<size_t>(n) != len) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::optional<std::string> openSealed(std::string_view key, std::string_view iv,
                                      std::string_view aad, std::string_view sealed) {
  // The length test also keeps the subtraction below from wrapping.
  if (!sizesHold(key, iv) || sealed.size() < kSealTagBytes) return std::nullopt;
  const std::string_view body = sealed.substr(0, sealed.size() - kSealTagBytes);
  std::string tag(sealed.substr(body.size()));
  Cipher c = keyed(false, key, iv, aad);
  std::string plain;
  // These bytes are not yet authenticated; they stay in the local `plain` until the final call has
  // accepted the tag.
  if (!c || !run(c.get(), false, body, &plain)) return std::nullopt;
  unsigned char rest[16];
  int n = 0;
  if (EVP_CIPHER_CTX_ctrl(c.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(tag.size()), tag.data()) != 1 ||
      EVP_DecryptFinal_ex(c.get(), rest, &n) != 1) {
    return std::nullopt;
  }
  return plain;
}

std::string sealText(std::string_view key, std::string_view iv, std::string_view aad,
                     std::string_view plain) {
  if (!sizesHold(key, iv)) return {};
  Cipher c = keyed(true, key, iv, aad);
  std::string out;
  if (!c || !run(c.get(), true, plain, &out)) return {};
  unsigned char rest[16];
  int n = 0;
  char tag[kSealTagBytes];
  // The tag covers the whole text, so it can be fetched only after the final call.
  if (EVP_EncryptFinal_ex(c.get(), rest, &n) != 1 ||
      EVP_CIPHER_CTX_ctrl(c.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kSealTagBytes), tag) != 1) {
    return {};
  }
  // Five bytes of text give 21 sealed ones and an empty text gives 16, so an empty result can only
  // mean failure.
  out.append(tag, kSealTagBytes);
  return out;
}

}  // namespace mirvalet::platform
