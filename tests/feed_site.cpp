// Linked only into mirvalet_feedtest, the copy of the program that the feed
// tests run, and mirvalet_shorttime, the one with short waits: points the feed at the test's own HTTPS server named by
// MV_FEED_SITE ("https://127.0.0.1:port/.../"), trusting only the
// certificates in the PEM file MV_FEED_TRUST. The shipped program reads
// neither variable and trusts only the system's roots.
#include <cstdlib>

#include "news/news.h"

namespace {

const bool kFeedPointed = [] {
  const char* site = std::getenv("MV_FEED_SITE");
  const char* trust = std::getenv("MV_FEED_TRUST");
  if (site == nullptr) return false;
  mirvalet::feedForTesting(site, trust != nullptr ? trust : "");
  return true;
}();

}  // namespace
