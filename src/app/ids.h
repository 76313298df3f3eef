// Random names the program gives out: the run's token and the ids of jobs.
// Safe to call from any thread.
#pragma once

#include <cstddef>
#include <string>

namespace mirvalet {

// `n` random bytes from the secure source as lowercase hexadecimal.
std::string randomHex(size_t n);
inline std::string newToken() { return randomHex(24); }
inline std::string newID() { return randomHex(10); }

}  // namespace mirvalet
