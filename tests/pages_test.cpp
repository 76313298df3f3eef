/*
 * Checks the filling of page templates, the encoding of images as data URIs, the form of random
 * tokens and ids, and the freeing of idle jobs. The page tests share a fixture that binds small
 * known material before each test and restores the earlier material afterwards, since fillPage
 * reads what is bound rather than taking it as an argument. The job test runs on a clock it moves
 * itself.
 */
#include "app/pages.h"

#include <gtest/gtest.h>

#include <memory>

#include "app/ids.h"
#include "app/jobs.h"
#include "app/material.h"

namespace mirvalet {
namespace {

constexpr std::string_view kToken = "0123abcd";

class FillPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = material();
    PageMaterial m;
    m.baseHtml = "<dlg>__TITLE__ __VERSION__ __SIG__</dlg>";
    m.baseCss = "css{}";
    m.baseJs = "var TOKEN = \"__TOKEN__\";";
    m.core = "CORE";
    m.sig = "<sig src=\"__EMBLEM__\">";
    m.emblem = "ab";
    m.logo = "abc";
    bindMaterial(m);
  }
  void TearDown() override { bindMaterial(saved_); }
  PageMaterial saved_;
};

TEST_F(FillPageTest, PlaceholdersBroughtInByTheFirstPassAreFilled) {
  // Filling has to reach several levels down: __BASEHTML__ brings in __SIG__, which brings in
  // __EMBLEM__, whose bytes "ab" become YWI= in base64.
  std::string page = fillPage("[__BASEHTML__|__BASECSS__|__BASEJS__|__CORE__|__APPID__|__LOGO__|__SECRET__]",
                              kToken, "k3y", std::nullopt, std::nullopt);
  EXPECT_EQ(page,
            "[<dlg>Mirvalet 1.0.0 <sig src=\"data:image/png;base64,YWI=\"></dlg>|css{}|var TOKEN = \"" +
                std::string(kToken) + "\";|CORE|MirvaletApp|data:image/png;base64,YWJj|k3y]");
}

TEST_F(FillPageTest, UserDataIsNeverTakenForAPlaceholderAndCannotEndTheScript) {
  std::string data = "{\"t\":\"__TITLE__ </script> \xE2\x80\xA8 \xE2\x80\xA9 __DATA__\"}";
  std::string page = fillPage("<script>var d = __DATA__, p = __PARTS__;</script>", kToken, "", data,
                              std::vector<std::string>{"__TOKEN__", "<b>"});
  EXPECT_EQ(page,
            "<script>var d = {\"t\":\"__TITLE__ \\u003c/script> \\u2028 \\u2029 __DATA__\"}, "
            "p = [\"__TOKEN__\",\"\\u003cb>\"];</script>");
}

TEST_F(FillPageTest, NoDataAndNoPartsGiveNull) {
  EXPECT_EQ(fillPage("__DATA__,__PARTS__", kToken, "", std::nullopt, std::nullopt), "null,null");
  // An empty list is still a list, so the page gets [] and not null.
  EXPECT_EQ(fillPage("__PARTS__", kToken, "", std::string_view("1"), std::vector<std::string>{}), "[]");
}

TEST_F(FillPageTest, UnknownUnderscoresPassThrough) {
  // Of the three underscores before TITLE the last two belong to the placeholder, and the first
  // stays in the page.
  EXPECT_EQ(fillPage("a__b ___TITLE__ __ __X__", kToken, "", std::nullopt, std::nullopt),
            "a__b _Mirvalet __ __X__");
}

TEST(DataURI, PadsToAMultipleOfFour) {
  struct Case { std::string in, out; };
  for (const auto& c : std::vector<Case>{{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"},
                                         {"\xff\xfe\xfd\xfc", "//79/A=="}}) {
    EXPECT_EQ(dataURI("image/png", c.in), "data:image/png;base64," + c.out) << c.in;
  }
}

TEST(RandomHex, TokenAndIdFormats) {
  for (const std::string& s : {newToken(), newID()}) {
    for (char c : s) EXPECT_NE(std::string("0123456789abcdef").find(c), std::string::npos) << s;
  }
  EXPECT_EQ(newToken().size(), 48u);
  EXPECT_EQ(newID().size(), 20u);
  EXPECT_NE(newToken(), newToken());
}

// A job is freed once it has gone kJobIdle without use; loads, its window's
// signs of life and holds keep it.
TEST(JobTable, AJobIsFreedAfterSomeMinutesWithoutUse) {
  using std::chrono::minutes;
  auto t = std::chrono::steady_clock::time_point{} + std::chrono::hours(100);
  JobTable table([&] { return t; });
  const std::string loaded = table.addJob("{\"a\":1}", std::vector<std::string>{"x"});
  const std::string watched = table.addJob("2", std::nullopt);
  const std::string printing = table.addJob("3", std::nullopt);
  const std::string forgotten = table.addJob("4", std::nullopt);
  // Kept behind a pointer so that the hold can be ended in the middle of the test.
  auto hold = std::make_unique<JobTable::Hold>(table, printing);

  t += kJobIdle - minutes(1);
  ASSERT_TRUE(table.getJob(loaded));  // the first load frees nothing
  EXPECT_EQ(table.getJob(loaded)->Data, "{\"a\":1}");
  EXPECT_EQ(*table.getJob(loaded)->Parts, std::vector<std::string>{"x"});
  table.touch(watched);
  t += minutes(2);  // forgotten has gone kJobIdle + 1 min without use
  // An empty id names no job, so this call renews none of them, and the idle one is gone after it.
  table.touch("");
  EXPECT_FALSE(table.getJob(forgotten));
  EXPECT_TRUE(table.getJob(loaded));
  EXPECT_TRUE(table.getJob(watched));

  t += kJobIdle * 3;  // held all this time; its time starts when the hold ends
  EXPECT_TRUE(table.getJob(printing));
  hold.reset();
  // The hold's end restarted the count, so printing is one minute short of the limit, while the
  // other two were last used almost four limits ago.
  t += kJobIdle - minutes(1);
  table.touch("");
  EXPECT_TRUE(table.getJob(printing));
  EXPECT_FALSE(table.getJob(loaded));
  EXPECT_FALSE(table.getJob(watched));
  // The getJob check above counted as a use, so a full limit and a minute more must pass from
  // there.
  t += kJobIdle + minutes(1);
  table.touch("");
  EXPECT_FALSE(table.getJob(printing));
  EXPECT_FALSE(table.getJob(""));
}

}  // namespace
}  // namespace mirvalet
