// The saves under a failing disk and a power cut at every step, through the
// fake Files (fake_files.h); what a new start finds is read with the
// system's Files.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/api.h"
#include "base/saved.h"
#include "fake_files.h"
#include "test_util.h"

namespace mirvalet {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using testing::FakeFiles;
using Step = FakeFiles::Step;

system_clock::time_point dayN(int n) { return sys_days{2025y / January / 1} + days(n) + hours(12); }

std::string backupOf(int n) { return joinPath(backupDir(), "data-" + localDay(dayN(n)) + ".json"); }

// What a new start finds under `path`: its bytes, or nothing.
std::optional<std::string> found(const std::string& path) {
  if (nothingAt(path)) return std::nullopt;
  std::string bytes;
  if (!readFile(path, &bytes).ok()) return "(unreadable)";
  return bytes;
}

std::string shown(const std::optional<std::string>& bytes) {
  return bytes ? "\"" + *bytes + "\"" : "nothing";
}

class Power : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch_.setEnv("XDG_CONFIG_HOME", (scratch_.root() / "config").string());
  }
  // The settings folder emptied, or gone with its parent.
  void startOver(bool folderThere) {
    fs::remove_all(scratch_.root() / "config");
    if (folderThere) fs::create_directories(configDir());
  }
  testing::Scratch scratch_{"mv-power"};
};

// A file a save changes, and what it holds before and after the save
// (nothing: no such file).
struct Watched {
  std::function<std::string()> path;
  std::optional<std::string> before, after;
};

// A save in two versions: `save(false, files)` writes the state before,
// `save(true, files)` the one after; both report whether they succeeded.
struct SaveCase {
  const char* what;
  bool folderThere;  // the settings folder exists before the first save
  std::function<bool(bool, platform::Files&)> save;
  std::vector<Watched> watched;
};

const std::string kOld = "{\"docs\":[\"old\"]}";
const std::string kNew = "{\"docs\":[\"new\",\"longer than the old one\"]}";

std::vector<SaveCase> saveCases() {
  const Prefs oldPrefs{false, {}}, newPrefs{true, {{"news-1", true}}};
  auto prefs = [=](bool after, platform::Files& files) {
    PrefsLock lock;
    const Prefs& p = after ? newPrefs : oldPrefs;
    return savePrefs(p.Accepted, p.Seen, files).ok();
  };
  return {
      {"the work, with the day's first backup", true,
       [](bool after, platform::Files& files) {
         const SaveOutcome out =
             after ? saveDataAgainst(revisionOf(kOld), kNew, [] { return dayN(2); }, {}, files)
                   : saveDataAgainst(std::nullopt, kOld, [] { return dayN(1); }, {}, files);
         return out.kind == SaveOutcome::kSaved;
       },
       {{dataPath, kOld, kNew}, {[] { return backupOf(2); }, std::nullopt, kNew},
        {[] { return backupOf(1); }, kOld, kOld}}},
      {"the first work ever, settings folder and all", false,
       [](bool after, platform::Files& files) {
         return !after || saveData(kNew, [] { return dayN(1); }, files).ok();
       },
       {{dataPath, std::nullopt, kNew}, {[] { return backupOf(1); }, std::nullopt, kNew}}},
      {"the first save of a window in a fresh settings folder", false,
       [](bool after, platform::Files& files) {
         return !after ||
                saveDataAgainst("", kNew, [] { return dayN(1); }, {}, files).kind == SaveOutcome::kSaved;
       },
       {{dataPath, std::nullopt, kNew}, {[] { return backupOf(1); }, std::nullopt, kNew}}},
      {"the draft", true,
       [](bool after, platform::Files& files) { return saveDraft(after ? kNew : kOld, files).ok(); },
       {{draftPath, kOld, kNew}}},
      {"the preferences", true, prefs, {{prefsPath, mustJSON(oldPrefs), mustJSON(newPrefs)}}},
  };
}

// Cut at each step in turn, until the save ends before the chosen one: a
// new start finds every file as it was or as the save made it, whole; and
// once a save reports success, a cut keeps all it wrote.
TEST_F(Power, ACutAtAnyStepLeavesEachFileOldOrNewAndASuccessLasts) {
  for (const SaveCase& c : saveCases()) {
    SCOPED_TRACE(c.what);
    int cuts = 0;
    for (int step = 0;; ++step) {
      ASSERT_LT(step, 200) << "the save never ends";
      startOver(c.folderThere);
      ASSERT_TRUE(c.save(false, platform::systemFiles()));
      FakeFiles files;
      files.cutBefore(step);
      const bool saved = c.save(true, files);
      if (!files.cut()) {
        EXPECT_TRUE(saved);
        files.cutNow();
        for (const Watched& w : c.watched) {
          EXPECT_EQ(shown(found(w.path())), shown(w.after)) << w.path() << ", cut after the save";
        }
        break;
      }
      ++cuts;
      for (const Watched& w : c.watched) {
        const std::optional<std::string> now = found(w.path());
        EXPECT_TRUE(now == w.before || now == w.after)
            << w.path() << ", cut before step " << step << ": " << shown(now);
      }
    }
    EXPECT_GE(cuts, 4) << "a save takes at least create, write, flush and rename";
  }
}

// A step that fails is the save's failure, and the work saved before stays
// whole; a failure of the backup alone does not fail the save.
TEST_F(Power, AFailedStepOfASaveIsReportedAndKeepsTheWorkBefore) {
  struct Case {
    const char* what;
    Step step;
    int nth;
    bool saved;
  } cases[] = {
      {"the work's file cannot be made", Step::kCreate, 1, false},
      {"the work's write", Step::kWrite, 1, false},
      {"the work's flush", Step::kSync, 1, false},
      {"the work's rename", Step::kRename, 1, false},
      {"the backup's file cannot be made", Step::kCreate, 2, true},
      {"the backup's write", Step::kWrite, 2, true},
      {"the backup's flush", Step::kSync, 2, true},
      {"the backup's rename", Step::kRename, 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    startOver(true);
    ASSERT_EQ(saveDataAgainst(std::nullopt, kOld, [] { return dayN(1); }).kind, SaveOutcome::kSaved);
    FakeFiles files;
    files.fail(c.step, c.nth);
    const SaveOutcome out = saveDataAgainst(revisionOf(kOld), kNew, [] { return dayN(2); }, {}, files);
    EXPECT_FALSE(files.cut());
    std::string data;
    ASSERT_TRUE(readData(&data).ok());
    EXPECT_EQ(out.kind, c.saved ? SaveOutcome::kSaved : SaveOutcome::kFailed);
    EXPECT_EQ(out.message, c.saved ? "" : kSaveFailed);
    EXPECT_EQ(data, c.saved ? kNew : kOld);
    EXPECT_EQ(found(backupOf(2)), std::nullopt) << "no backup, or none left half made";
    EXPECT_EQ(listFolder(configDir()), (std::vector<std::string>{"backups", "data.json"}))
        << "no temporary file is left";
    EXPECT_EQ(listFolder(backupDir()), std::vector<std::string>{fs::path(backupOf(1)).filename()});
    if (!c.saved) {
      EXPECT_EQ(saveDataAgainst(revisionOf(kOld), kNew, [] { return dayN(2); }).kind,
                SaveOutcome::kSaved)
          << "the next save is against the work as it still is";
    }
  }
}

}  // namespace
}  // namespace mirvalet
