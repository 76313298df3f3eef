/*
 * Checks how news items are compared and identified: version order, the text form of an id, the
 * reading of an ad record with its fallbacks, and the error when a seen ad cannot be stored. The
 * first three work on values in memory; the last goes through the request handler to a real
 * folder.
 */
#include "news/news.h"

#include <gtest/gtest.h>

#include <string>

#include "test_util.h"

namespace mirvalet {
namespace {

using Json = nlohmann::json;

TEST(NewerThan, ComparesThreeNumericParts) {
  struct Case {
    const char* a;
    const char* b;
    bool newer;
  };
  const Case cases[] = {
      {"1.0.0", "1.0.0", false},
      {"1.0.1", "1.0.0", true},
      {"0.9.9", "1.0.0", false},
      {"1.10.0", "1.9.9", true},  // numbers, not text
      {"1.9.9", "1.10.0", false},
      {"2", "1.9.9", true},          // missing parts are 0
      {"1.0.0.1", "1.0.0", false},   // only three parts count
      {"v2.0.0", "1.0.0", false},    // a part not beginning with a digit is 0
      {"1.2rc.0", "1.1.9", true},    // leading digits only
      {"1.0.0", "", true},
      {"", "", false},
      {"99999999999999999999999.0.0", "1.0.0", true},  // too large for any int: still newest
  };
  for (const Case& c : cases) EXPECT_EQ(newerThan(c.a, c.b), c.newer) << c.a << " vs " << c.b;
}

TEST(IdText, WritesEachKindOfValueAsItsIdentity) {
  struct Case {
    const char* json;
    const char* id;
  };
  // Numbers are written with the shortest digits that give the same double, with an exponent from
  // a million up and below 0.0001. The largest 64-bit integer therefore comes out as 2^64, the
  // double nearest to it.
  const Case cases[] = {
      {R"(" a7 ")", "a7"},
      {R"("\t\u00a0\u3000מבצע\n")", "מבצע"},  // Unicode blanks too
      {R"("  ")", ""},
      {"null", ""},
      {"true", "true"},
      {"false", "false"},
      {"12", "12"},
      {"7.0", "7"},
      {"2.5", "2.5"},
      {"0", "0"},
      {"-0.0", "-0"},
      {"-3", "-3"},
      {"999999", "999999"},
      {"1000000", "1e+06"},
      {"123456789", "1.23456789e+08"},
      {"0.0001", "0.0001"},
      {"0.00001234", "1.234e-05"},
      {"0.1", "0.1"},
      {"1e300", "1e+300"},
      {"18446744073709551615", "1.8446744073709552e+19"},
      {R"([1, "a"])", R"([1,"a"])"},
  };
  for (const Case& c : cases) EXPECT_EQ(idText(Json::parse(c.json)), c.id) << c.json;
}

TEST(CentralAd, TakesCaptionTextAndLinkByTheirFallbacks) {
  CentralAd record;
  // Keys match in any letter case, and an empty string counts as missing, so body gives way to
  // Text and linkText to label.
  ASSERT_TRUE(CentralAd::read(Json::parse(R"({"TITLE": "T", "body": "", "Text": "from text",
      "link": "HTTPS://upper.example", "linkText": "", "label": "L"})"),
                              &record));
  NewsAd a = record.ad();
  EXPECT_EQ(a.Text, "from text");
  EXPECT_EQ(a.Label, "L");
  EXPECT_EQ(a.Link, "");  // only a link beginning with exactly "https://"
  // With no id in the record, the title and text joined by a bar stand in for it.
  EXPECT_EQ(a.Id, "T|from text");

  // A member of the wrong kind makes the record unreadable; null is absence.
  EXPECT_FALSE(CentralAd::read(Json::parse(R"({"title": 5})"), &record));
  EXPECT_FALSE(CentralAd::read(Json::parse(R"(["title"])"), &record));
  EXPECT_TRUE(CentralAd::read(Json::parse(R"({"title": null, "id": {"k": 1}})"), &record));
  EXPECT_EQ(record.ad().Id, R"({"k":1})");
}

TEST(AdSeen, ReportsAPreferencesFileThatCannotBeWritten) {
  testing::Scratch scratch;
  testing::put(scratch.root() / "config", "a file where the folder should be");
  scratch.setEnv("XDG_CONFIG_HOME", (scratch.root() / "config").string());
  ApiRequest req;
  req.body = R"({"id": "summer"})";
  Answer a = apiAdSeen(req);
  EXPECT_FALSE(a.error.empty());
  // Any error but kBadBody shows that the body was accepted and the failure came later, at the
  // file.
  EXPECT_NE(a.error, kBadBody);
}

}  // namespace
}  // namespace mirvalet
