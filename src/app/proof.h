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

}  // namespace mirvalet
