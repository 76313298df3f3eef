#include "app/saved.h"

#include <gtest/gtest.h>

#include "test_util.h"
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>
#include <vector>

#include "app/api.h"

namespace mirvalet {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

using testing::put;
using testing::slurp;

// Noon (UTC) of the day `n` days after 2025-01-01.
system_clock::time_point dayN(int n) {
  return sys_days{2025y / January / 1} + days(n) + hours(12);
}

std::string nameOfDay(int n) {
  year_month_day ymd{sys_days{2025y / January / 1} + days(n)};
  char text[32];
  std::snprintf(text, sizeof text, "data-%04d-%02u-%02u.json", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
  return text;
}

// A fresh settings folder per test, with local time set to UTC.
class Saved : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch_.emplace("mv-saved");
    root_ = scratch_->root();
    scratch_->setEnv("XDG_CONFIG_HOME", root_.string());
    scratch_->setEnv("TZ", "UTC0");
    tzset();
  }
  void TearDown() override {
    scratch_.reset();  // puts the environment back
    tzset();
  }

  fs::path dir() const { return root_ / "MirvaletApp"; }
  fs::path backups() const { return dir() / "backups"; }
  std::vector<std::string> backupNames() const {
    return listFolder(backups().string()).value_or(std::vector<std::string>{});
  }

  std::optional<testing::Scratch> scratch_;
  fs::path root_;
};

// ---- the save sequence ------------------------------------------------------

TEST_F(Saved, LocalDayIsTheLocalCalendarDate) {
  EXPECT_EQ(localDay(dayN(65)), "2025-03-07");
  setenv("TZ", "XYZ-2", 1);  // two hours east of UTC
  tzset();
  EXPECT_EQ(localDay(sys_days{2025y / March / 6} + hours(23)), "2025-03-07");
  EXPECT_EQ(localDay(sys_days{2025y / December / 31} + hours(21) + minutes(59)), "2025-12-31");
  EXPECT_EQ(localDay(sys_days{2025y / December / 31} + hours(22)), "2026-01-01");
}

TEST_F(Saved, TheDaysBackupKeepsItsFirstSave) {
  int i = 0;
  for (const char* body : {"{\"n\":1}", "[2]", "{ \"n\" : 3 }"}) {
    Status st = saveData(body, [&] { return dayN(65) + minutes(i++); });
    ASSERT_TRUE(st.ok()) << st.message();
  }
  EXPECT_EQ(slurp(dir() / "data.json"), "{ \"n\" : 3 }");
  EXPECT_EQ(backupNames(), std::vector<std::string>{"data-2025-03-07.json"});
  EXPECT_EQ(slurp(backups() / "data-2025-03-07.json"), "{\"n\":1}");

  ASSERT_TRUE(saveData("{\"n\":4}", [] { return dayN(66); }).ok());
  EXPECT_EQ(slurp(backups() / "data-2025-03-08.json"), "{\"n\":4}");
  EXPECT_EQ(slurp(backups() / "data-2025-03-07.json"), "{\"n\":1}");
}

// Five saving days more than are kept, so the trim has old days to drop.
constexpr int kKept = static_cast<int>(kKeptBackups);
constexpr int kSavingDays = kKept + 5;

TEST_F(Saved, ManySavingDaysLeaveTheLatestKept) {
  for (int d = 0; d < kSavingDays; ++d) {
    // Days with gaps between them: the rule counts saving days, not the calendar.
    ASSERT_TRUE(saveData("{\"day\":" + std::to_string(d) + "}", [d] { return dayN(d * 3); }).ok());
  }
  std::vector<std::string> want;
  for (int d = kSavingDays - kKept; d < kSavingDays; ++d) want.push_back(nameOfDay(d * 3));
  EXPECT_EQ(backupNames(), want);
  const int last = kSavingDays - 1;
  EXPECT_EQ(slurp(backups() / nameOfDay(last * 3)), "{\"day\":" + std::to_string(last) + "}");
}

TEST_F(Saved, OtherDataNamesCountButSortLastAndStay) {
  put(backups() / "data-notes.txt", "my notes");
  put(backups() / "other.json", "not counted");
  for (int d = 0; d < kSavingDays; ++d) ASSERT_TRUE(saveData("{}", [d] { return dayN(d); }).ok());
  // "data-notes.txt" takes one of the kept places.
  std::vector<std::string> want;
  for (int d = kSavingDays - kKept + 1; d < kSavingDays; ++d) want.push_back(nameOfDay(d));
  want.push_back("data-notes.txt");
  want.push_back("other.json");
  EXPECT_EQ(backupNames(), want);
  EXPECT_EQ(slurp(backups() / "data-notes.txt"), "my notes");
}

TEST_F(Saved, AFailedWriteOfTheWorkChangesNothing) {
  // data.json is a folder here: the write fails, and neither a backup nor a
  // trim follows.
  fs::create_directories(dir() / "data.json");
  for (int d = 0; d <= kKept; ++d) put(backups() / nameOfDay(d), "old");
  constexpr int today = kKept + 10;
  Status st = saveData("{\"new\":1}", [] { return dayN(today); });
  EXPECT_FALSE(st.ok());
  EXPECT_EQ(st.message(), kSaveFailed);
  EXPECT_EQ(backupNames().size(), kKeptBackups + 1);
  EXPECT_TRUE(nothingAt((backups() / nameOfDay(today)).string()));
}

TEST_F(Saved, AFailedBackupDoesNotFailTheSave) {
  put(backups(), "a file where the backups folder should be");
  Status st = saveData("{\"a\":1}", [] { return dayN(0); });
  EXPECT_TRUE(st.ok()) << st.message();
  EXPECT_EQ(slurp(dir() / "data.json"), "{\"a\":1}");
}

TEST_F(Saved, ConcurrentSavesAndDraftsNeverMix) {
  constexpr int kThreads = 8, kEach = 20;
  std::set<std::string> bodies;
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kEach; ++i) {
      // Different lengths, so that a mix of two writes would show.
      bodies.insert("{\"t\":" + std::to_string(t) + ",\"pad\":\"" +
                    std::string(1000 * (t + 1) + i, 'x') + "\"}");
    }
  }
  std::vector<std::string> list(bodies.begin(), bodies.end());
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = t; i < static_cast<int>(list.size()); i += kThreads) {
        if (!saveData(list[i], [] { return dayN(10); }).ok()) ++failures;
        if (!saveDraft(list[i]).ok()) ++failures;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_TRUE(bodies.count(slurp(dir() / "data.json")));
  EXPECT_TRUE(bodies.count(slurp(dir() / "draft.json")));
  EXPECT_EQ(backupNames(), std::vector<std::string>{nameOfDay(10)});
  EXPECT_TRUE(bodies.count(slurp(backups() / nameOfDay(10))));
  EXPECT_TRUE(nothingAt((dir() / "draft.json.tmp").string()));
}

// ---- preferences ------------------------------------------------------------

TEST(MustJSON, ExactFormat) {
  EXPECT_EQ(mustJSON({true, {}}), "{\n \"accepted\": true\n}");
  EXPECT_EQ(mustJSON({false, {{"zz", true}, {"a1", true}, {"B", true}}}),
            "{\n \"accepted\": false,\n \"seen\": {\n  \"B\": true,\n  \"a1\": true,\n  \"zz\": true\n }\n}");
  EXPECT_EQ(mustJSON({true, {{"\"q\"\\", true}}}),
            "{\n \"accepted\": true,\n \"seen\": {\n  \"\\\"q\\\"\\\\\": true\n }\n}");
  EXPECT_EQ(mustJSON({false, {{"a\xff", true}}}),
            "{\n \"accepted\": false,\n \"seen\": {\n  \"a\uFFFD\": true\n }\n}");
}

TEST_F(Saved, PrefsRoundTripAndExactFile) {
  {
    PrefsLock lock;
    Prefs p = loadPrefs();
    EXPECT_FALSE(p.Accepted);
    EXPECT_TRUE(p.Seen.empty());
    ASSERT_TRUE(savePrefs(true, {}).ok());
  }
  EXPECT_EQ(slurp(dir() / "prefs.json"), "{\n \"accepted\": true\n}");
  PrefsLock lock;
  ASSERT_TRUE(savePrefs(true, {{"ad7", true}, {"ad1", true}}).ok());
  Prefs p = loadPrefs();
  EXPECT_TRUE(p.Accepted);
  EXPECT_EQ(p.Seen, (std::map<std::string, bool>{{"ad1", true}, {"ad7", true}}));
}

TEST_F(Saved, DamagedOrOddPrefsFilesGiveWhatCanBeTaken) {
  struct Case {
    std::string file;
    bool accepted;
    std::map<std::string, bool> seen;
  } cases[] = {
      {"", false, {}},
      {"{\"accepted\": true", false, {}},              // cut short
      {"[true]", false, {}},                           // not an object
      {"{\"accepted\":\"yes\",\"seen\":{\"x\":true}}", false, {{"x", true}}},
      {"{\"accepted\":true,\"seen\":5}", true, {}},
      {"{\"ACCEPTED\":true,\"Seen\":{\"a\":true,\"b\":1}}", true, {{"a", true}}},
      {"{\"Accepted\":false,\"accepted\":true}", true, {}},  // the exact name wins
      {" {\"accepted\":true,\"other\":[1,2]} \n", true, {}},
  };
  PrefsLock lock;
  for (const Case& c : cases) {
    put(dir() / "prefs.json", c.file);
    Prefs p = loadPrefs();
    EXPECT_EQ(p.Accepted, c.accepted) << c.file;
    EXPECT_EQ(p.Seen, c.seen) << c.file;
  }
}

TEST_F(Saved, PrefsWriteFailureGivesTheSystemsTextAndKeepsTheFile) {
  put(dir() / "prefs.json", "{\n \"accepted\": true\n}");
  put(dir() / "prefs.json.tmp/blocker", "");  // the temporary name is a folder
  PrefsLock lock;
  Status st = savePrefs(false, {{"x", true}});
  EXPECT_FALSE(st.ok());
  EXPECT_EQ(st.message(), "Is a directory");
  EXPECT_EQ(slurp(dir() / "prefs.json"), "{\n \"accepted\": true\n}");
}

TEST_F(Saved, ReadModifyWritesUnderThePrefsLockLoseNothing) {
  constexpr int kThreads = 8, kEach = 10;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kEach; ++i) {
        PrefsLock lock;
        Prefs p = loadPrefs();
        p.Seen["ad" + std::to_string(t * kEach + i)] = true;
        savePrefs(p.Accepted || t == 0, p.Seen);
      }
    });
  }
  for (auto& th : threads) th.join();
  PrefsLock lock;
  Prefs p = loadPrefs();
  EXPECT_TRUE(p.Accepted);
  EXPECT_EQ(p.Seen.size(), static_cast<size_t>(kThreads * kEach));
}

}  // namespace
}  // namespace mirvalet
