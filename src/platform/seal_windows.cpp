/*
 * Seals and opens texts with Windows' BCrypt, each text in a single call. `openSealed` and
 * `sealText` check the sizes and hand over to `cipher`, which makes a key object for that call and
 * runs it in the direction asked. The function table and the algorithm handle are set up at first
 * use and then shared by all threads. If that setup fails, every call reports failure.
 */
#include "platform/seal.h"

#include <windows.h>
#include <bcrypt.h>

#include <cstring>
#include <limits>
#include <memory>

#include "platform/win_system.h"

namespace mirvalet::platform {

namespace {

// BCrypt's functions, looked up at first use in bcrypt.dll of the system
// folder: the library is no KnownDLL, so naming it in the import table would
// let a copy planted beside the program run first. Each is null when missing.
struct BCrypt {
  decltype(&BCryptOpenAlgorithmProvider) open =
      systemFunction<decltype(&BCryptOpenAlgorithmProvider)>(L"bcrypt.dll", "BCryptOpenAlgorithmProvider");
  decltype(&BCryptSetProperty) setProperty =
      systemFunction<decltype(&BCryptSetProperty)>(L"bcrypt.dll", "BCryptSetProperty");
  decltype(&BCryptCloseAlgorithmProvider) close =
      systemFunction<decltype(&BCryptCloseAlgorithmProvider)>(L"bcrypt.dll", "BCryptCloseAlgorithmProvider");
  decltype(&BCryptGenerateSymmetricKey) makeKey =
      systemFunction<decltype(&BCryptGenerateSymmetricKey)>(L"bcrypt.dll", "BCryptGenerateSymmetricKey");
  decltype(&BCryptDestroyKey) destroyKey =
      systemFunction<decltype(&BCryptDestroyKey)>(L"bcrypt.dll", "BCryptDestroyKey");
  decltype(&BCryptEncrypt) encrypt = systemFunction<decltype(&BCryptEncrypt)>(L"bcrypt.dll", "BCryptEncrypt");
  decltype(&BCryptDecrypt) decrypt = systemFunction<decltype(&BCryptDecrypt)>(L"bcrypt.dll", "BCryptDecrypt");

  // All or nothing: `aesGcm` gives no handle unless this holds, so code that has a key may call
  // any of these pointers without a null test.
  bool whole() const { return open && setProperty && close && makeKey && destroyKey && encrypt && decrypt; }
};

// A function-local static is initialised once even when several threads arrive together.
const BCrypt& bcrypt() {
  static const BCrypt b;
  return b;
}

// AES in GCM mode, opened once; BCrypt's algorithm handles may be shared by
// threads. Null when the system has none.
BCRYPT_ALG_HANDLE aesGcm() {
  // The outcome is kept either way: a null from a failed first try is also what later calls get.
  // The handle stays open as long as the process runs.
  static const BCRYPT_ALG_HANDLE alg = [] {
    const BCrypt& b = bcrypt();
    BCRYPT_ALG_HANDLE h = nullptr;
    if (!b.whole() || !BCRYPT_SUCCESS(b.open(&h, BCRYPT_AES_ALGORITHM, nullptr, 0))) return BCRYPT_ALG_HANDLE{};
    // A writable array, because the property call takes a non-const pointer; its `sizeof` is the
    // size in bytes, closing null included.
    wchar_t mode[] = BCRYPT_CHAIN_MODE_GCM;
    if (!BCRYPT_SUCCESS(b.setProperty(h, BCRYPT_CHAINING_MODE, reinterpret_cast<PUCHAR>(mode), sizeof(mode), 0))) {
      // The provider was already opened, so it must be closed here or its handle would leak.
      b.close(h, 0);
      return BCRYPT_ALG_HANDLE{};
    }
    return h;
  }();
  return alg;
}

struct KeyClose {
  void operator()(void* k) const { bcrypt().destroyKey(static_cast<BCRYPT_KEY_HANDLE>(k)); }
};
using Key = std::unique_ptr<void, KeyClose>;

// A new key object for each call, so threads share only the algorithm handle. The null object
// buffer leaves its memory to BCrypt, and `KeyClose` releases it.
Key keyOf(std::string_view key) {
  BCRYPT_ALG_HANDLE alg = aesGcm();
  BCRYPT_KEY_HANDLE k = nullptr;
  std::string secret(key);
  if (!alg || !BCRYPT_SUCCESS(bcrypt().makeKey(alg, &k, nullptr, 0,
                                                          reinterpret_cast<PUCHAR>(secret.data()),
                                                          static_cast<ULONG>(secret.size()), 0))) {
    return nullptr;
  }
  return Key(k);
}

// BCrypt declares its inputs without const; the cast is for pointers it only reads, never for
// output.
PUCHAR bytes(std::string_view s) {
  return reinterpret_cast<PUCHAR>(const_cast<char*>(s.data()));
}

// BCrypt counts in ULONG, so a text must fit in 32 bits. Callers pass the sealed length, tag
// included, so that whatever can be sealed can also be opened.
bool sizesHold(std::string_view key, std::string_view iv, size_t text) {
  return key.size() == kSealKeyBytes && iv.size() == kSealIvBytes &&
         text <= std::numeric_limits<ULONG>::max();
}

// One call of BCrypt's GCM over `in` into `out` (resized to it), with the
// tag read from or written to `tag`.
bool cipher(bool encrypt, std::string_view key, std::string_view iv, std::string_view aad,
            std::string_view in, std::string* out, unsigned char* tag) {
  Key k = keyOf(key);
  if (!k) return false;
  BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO info;
  // Clears the structure and fills in its size and version, so it has to come before the fields
  // are set.
  BCRYPT_INIT_AUTH_MODE_INFO(info);
  info.pbNonce = bytes(iv);
  info.cbNonce = static_cast<ULONG>(iv.size());
  info.pbAuthData = aad.empty() ? nullptr : bytes(aad);
  info.cbAuthData = static_cast<ULONG>(aad.size());
  info.pbTag = tag;
  info.cbTag = static_cast<ULONG>(kSealTagBytes);
  out->resize(in.size());
  // For an empty text both pointers go to this spare byte: a null output would ask BCrypt only for
  // the size needed. With length 0 the byte is not used as text.
  unsigned char none = 0;
  PUCHAR src = in.empty() ? &none : bytes(in);
  PUCHAR dst = in.empty() ? &none : reinterpret_cast<PUCHAR>(out->data());
  ULONG n = 0;
  auto call = encrypt ? bcrypt().encrypt : bcrypt().decrypt;
  // The IV argument stays null because GCM takes its nonce from `info`. When decrypting, a tag
  // that does not match comes back as a failing status.
  NTSTATUS st = call(static_cast<BCRYPT_KEY_HANDLE>(k.get()), src, static_cast<ULONG>(in.size()), &info,
                     nullptr, 0, dst, static_cast<ULONG>(in.size()), &n, 0);
  return BCRYPT_SUCCESS(st) && n == in.size();
}

}  // namespace

std::optional<std::string> openSealed(std::string_view key, std::string_view iv,
                                      std::string_view aad, std::string_view sealed) {
  // The tag length is tested first, as the subtraction below relies on it.
  if (sealed.size() < kSealTagBytes || !sizesHold(key, iv, sealed.size())) return std::nullopt;
  const std::string_view body = sealed.substr(0, sealed.size() - kSealTagBytes);
  unsigned char tag[kSealTagBytes];
  std::memcpy(tag, sealed.data() + body.size(), kSealTagBytes);
  std::string plain;
  // On failure `plain` may have been resized or written to, so it is dropped here.
  if (!cipher(false, key, iv, aad, body, &plain, tag)) return std::nullopt;
  return plain;
}

std::string sealText(std::string_view key, std::string_view iv, std::string_view aad,
                     std::string_view plain) {
  if (!sizesHold(key, iv, plain.size() + kSealTagBytes)) return {};
  unsigned char tag[kSealTagBytes];
  std::string out;
  if (!cipher(true, key, iv, aad, plain, &out, tag)) return {};
  // The tag goes last, where `openSealed` cuts it off: 5 bytes of text become 21.
  out.append(reinterpret_cast<const char*>(tag), kSealTagBytes);
  return out;
}

}  // namespace mirvalet::platform
