/*
 * Feeds small page fragments to readCopy and checks whether each is recognised as this program's
 * own page, and which version and token are read from it.
 */
#include "app/startup.h"

#include <gtest/gtest.h>

namespace mirvalet {
namespace {

TEST(ReadCopy, FindsTheMarkersOfARunningCopy) {
  struct Case {
    const char* page;
    // When false, version and token must come back empty even if the page carries both, as the
    // OtherApp row does.
    bool ours;
    const char* version;
    const char* token;
  };
  // Matching is exact: "00FF" in capitals is passed over and the later "ab" taken, while a missing
  // space after the equals sign yields no token.
  const Case cases[] = {
      {R"(<html data-app="MirvaletApp" data-version="0.9.0"><script>var TOKEN = "00ff";)", true, "0.9.0", "00ff"},
      {R"(<html data-app="OtherApp" data-version="1.0.0">var TOKEN = "00ff";)", false, "", ""},
      {R"(<html data-app="mirvaletapp">)", false, "", ""},
      {R"(<html data-app="" data-app="MirvaletApp">)", true, "", ""},
      {R"(<html data-app="MirvaletApp2">)", false, "", ""},
      {R"(data-app="MirvaletApp" var TOKEN = "00FF"; var TOKEN = "ab";)", true, "", "ab"},
      {R"(data-app="MirvaletApp" var TOKEN ="ab";)", true, "", ""},
      {"", false, "", ""},
  };
  for (const Case& c : cases) {
    RunningCopy copy = readCopy(c.page);
    EXPECT_EQ(copy.ours, c.ours) << c.page;
    EXPECT_EQ(copy.version, c.version) << c.page;
    EXPECT_EQ(copy.token, c.token) << c.page;
  }
}

}  // namespace
}  // namespace mirvalet
