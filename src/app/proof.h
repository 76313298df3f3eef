// The proof that an answer comes from this user's program.
//
// The loopback port is open to every account on the computer: when the
// program is gone, anyone may listen where it listened. A window therefore
// trusts an answer only when it carries a proof made with a secret that only
// this user's program knows: the user's secret, kept owner-only in the
// settings folder and written into the page the program serves (which the
// server hands only to this user's processes). The window sends a fresh
// random challenge with each request; the answer's proof is
//   HMAC-SHA256(secret, challenge + "\n" + status + "\n" + body)
// in lowercase hexadecimal, keyed with the secret's text, so that neither an
// old proof nor a proof of another answer can pass for this one.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/files.h"

namespace mirvalet {

// The header a window's challenge comes in, and the one the proof goes out in.
inline constexpr std::string_view kChallengeHeader = "X-Challenge";
inline constexpr std::string_view kProofHeader = "X-Proof";

// True for a secret of the form the program makes: 64 lowercase hex digits.
bool isSecret(std::string_view text);

// True for a challenge the program answers with a proof: 16 to 128
// characters of [0-9A-Za-z_-]. Anything else gets no proof (and so fails
// the window's check), so that no sender picks what is hashed beyond that.
bool isChallenge(std::string_view text);

// The user's secret from the settings folder; when it is missing or not of
// the secret's form, a new one (32 random bytes as hex) is made and written
// there, owner-only. The value given back is the one the file holds after
// that (another copy starting at the same moment may have written first),
// or, when the file cannot be written or read, the new one alone: this run's
// windows still work, and only a window of an earlier run cannot prove the
// program. Never fails; never logs or shows the secret.
std::string loadSecret(platform::Files& files = platform::systemFiles());

// The proof of the answer `status`/`body` to `challenge`, as the header carries it.
std::string proofOf(std::string_view secret, std::string_view challenge, int status,
                    std::string_view body);

// The seal of a window's body. Whoever listens on the port in the moment
// between a proven round and the call it clears gets that call; so every
// body a window sends with its token is sealed with AES-256-GCM
// (platform/seal.h) under a key only a holder of the secret can make:
//   key = HMAC-SHA256(secret, "mirvalet seal v1")   (not the proof's key)
//   additional data = method + "\n" + path + "\n" + challenge
// where the path is the target's part before any "?" and the challenge is
// the request's own X-Challenge, so a sealed body opens only for the route
// and the round it was sealed for. The body is the ciphertext followed by
// its 16-byte tag; X-Seal carries the 12-byte IV as 24 lowercase hex digits.
inline constexpr std::string_view kSealHeader = "X-Seal";

// The 32 raw bytes of the seal's key made from `secret`.
std::string sealKeyOf(std::string_view secret);

// The additional data of a body sealed for `method`, `path` and `challenge`.
std::string sealData(std::string_view method, std::string_view path, std::string_view challenge);

// The plain body of a request sealed as above: `iv` is the X-Seal header's
// text, `challenge` the X-Challenge header's. Nullopt when the IV is not 24
// lowercase hex digits, the challenge is absent or not of isChallenge's
// form, or the seal does not open for exactly this key, method, path and
// challenge (a byte of the body changed, or it was sealed for another
// route or round).
std::optional<std::string> openBody(std::string_view secret, std::string_view iv,
                                    std::string_view method, std::string_view path,
                                    const std::optional<std::string>& challenge,
                                    std::string_view body);

}  // namespace mirvalet
