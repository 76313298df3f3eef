#include "base/output.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "base/api.h"
#include "fake_files.h"
#include "test_util.h"

namespace mirvalet {
namespace {

namespace fs = std::filesystem;

// The folder choice with the system's Documents folders stood in: a folder
// under a plain file is one that cannot be reached or made, as a Documents
// redirected to a share that is offline.
class OutputChoice : public ::testing::Test {
 protected:
  void SetUp() override { testing::put(root_ / "plain", "x"); }
  std::string at(const char* rel) const { return (root_ / rel).string(); }
  std::string out(const char* rel) const { return (root_ / rel / "Mirvalet").string(); }

  testing::Scratch scratch_{"mv-output"};
  const fs::path root_ = scratch_.root();
};

TEST_F(OutputChoice, GoesOnlyWhereAsked) {
  struct Case {
    const char* what;
    const char* named;
    const char* local;
    Where where;
    bool ok;
    const char* dir;    // the folder chosen (and made, when ok)
    const char* offer;  // "" for none
  } cases[] = {
      {"named Documents reachable", "share/Docs", "home/Documents", Where::kNamed, true, "share/Docs", ""},
      {"named out of reach: the local one offered", "plain/Docs", "home/Documents", Where::kNamed, false,
       "plain/Docs", "home/Documents"},
      {"named out of reach and the same as local: nothing to offer", "plain/Docs", "plain/Docs",
       Where::kNamed, false, "plain/Docs", ""},
      {"the offered retry", "plain/Docs", "home/Documents", Where::kLocal, true, "home/Documents", ""},
      {"the retry out of reach too: no offer again", "plain/Docs", "plain/Home", Where::kLocal, false,
       "plain/Home", ""},
  };
  for (const Case& c : cases) {
    fs::remove_all(root_ / "share");
    fs::remove_all(root_ / "home");
    OutputFolder got = makeOutputDir({at(c.named), at(c.local)}, c.where, platform::systemFiles());
    EXPECT_EQ(got.status.ok(), c.ok) << c.what;
    EXPECT_EQ(got.dir, out(c.dir)) << c.what;
    EXPECT_EQ(got.offer, *c.offer ? out(c.offer) : "") << c.what;
    if (c.ok) {
      EXPECT_TRUE(fs::is_directory(got.dir)) << c.what;
    } else {
      EXPECT_EQ(got.status.message(), unreachableMessage(got.dir)) << c.what;
      EXPECT_NE(got.status.message().find(got.dir), std::string::npos) << c.what << ": names the folder";
    }
    // Nothing is ever made anywhere but the folder asked for.
    for (const char* other : {"share", "home"}) {
      if (got.dir.starts_with(at(other))) continue;
      EXPECT_FALSE(fs::exists(root_ / other)) << c.what << ": " << other << " was made";
    }
  }
}

TEST_F(OutputChoice, OtherFailuresOfferNothing) {
  OutputFolder none = makeOutputDir({"", at("home/Documents")}, Where::kNamed, platform::systemFiles());
  EXPECT_EQ(none.status.message(), kSaveFailed);
  EXPECT_TRUE(none.offer.empty());
  EXPECT_FALSE(fs::exists(root_ / "home"));

  // Documents is there, its folder cannot be made: not a Documents out of reach.
  fs::create_directories(root_ / "docs");
  testing::FakeFiles files;
  files.fail(testing::FakeFiles::Step::kCreate, 1);
  OutputFolder failed = makeOutputDir({at("docs"), at("home/Documents")}, Where::kNamed, files);
  EXPECT_EQ(failed.status.message(), kSaveFailed);
  EXPECT_TRUE(failed.offer.empty());
  EXPECT_EQ(folderFailure(failed).error, kSaveFailed);
}

TEST_F(OutputChoice, TheOfferReachesThePage) {
  OutputFolder got = makeOutputDir({at("plain/Docs"), at("home/Documents")}, Where::kNamed, platform::systemFiles());
  Answer a = folderFailure(got);
  EXPECT_EQ(a.status, 400);
  nlohmann::json body = nlohmann::json::parse(a.json);
  EXPECT_EQ(body["error"], got.status.message());
  EXPECT_EQ(body["local"], out("home/Documents"));
}

// The notices' name of the output folder: Documents by the name Explorer
// shows on Windows, the home folder as "~" elsewhere, a folder outside them
// whole.
TEST(ShownFolder, NamesTheFolderAsTheUserFindsIt) {
  struct Case {
    PathStyle style;
    const char* dir;
    const char* docs;
    const char* home;
    const char* shown;
  } cases[] = {
      {PathStyle::kWindows, "C:\\Users\\dana\\Documents\\Mirvalet", "C:\\Users\\dana\\Documents", "C:\\Users\\dana",
       "מסמכים\\Mirvalet"},
      {PathStyle::kWindows, "\\\\server\\home\\dana\\Mirvalet", "\\\\server\\home\\dana", "C:\\Users\\dana",
       "מסמכים\\Mirvalet"},
      {PathStyle::kWindows, "D:\\Other\\Mirvalet", "C:\\Users\\dana\\Documents", "", "D:\\Other\\Mirvalet"},
      {PathStyle::kPosix, "/home/dana/Documents/Mirvalet", "/home/dana/Documents", "/home/dana", "~/Documents/Mirvalet"},
      {PathStyle::kPosix, "/home/dana/מסמכים/Mirvalet", "/home/dana/מסמכים", "/home/dana", "~/מסמכים/Mirvalet"},
      {PathStyle::kPosix, "/home/danatwo/Documents/Mirvalet", "/home/danatwo/Documents", "/home/dana",
       "/home/danatwo/Documents/Mirvalet"},
      {PathStyle::kPosix, "/srv/docs/Mirvalet", "/srv/docs", "/home/dana", "/srv/docs/Mirvalet"},
      {PathStyle::kPosix, "Documents/Mirvalet", "Documents", "", "Documents/Mirvalet"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shownFolder(c.style, c.dir, c.docs, c.home), c.shown) << c.dir;
  }
}

}  // namespace
}  // namespace mirvalet
