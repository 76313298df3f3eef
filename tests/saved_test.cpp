#include "base/saved.h"

#include <gtest/gtest.h>

#include "fake_files.h"
#include "test_util.h"
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <filesystem>
#include <fstream>
#include <functional>
#include <latch>
#include <set>
#include <thread>
#include <vector>

#include "base/api.h"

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

// ---- the listing of the daily backups ----------------------------------------

TEST_F(Saved, TheBackupListingCountsEachCopyNewestFirstAndTellsTheDamaged) {
  struct Copy {
    const char* day;
    std::string bytes;
    bool damaged;
    size_t docs, students;
  };
  const std::vector<Copy> copies = {
      {"2025-03-09", R"({"docs":[{"students":[{},{"name":"x"}]},{"students":[{}]},{"name":"none"}],"cur":""})",
       false, 3, 3},
      // What is not a document's own list or the store's own "docs" counts for nothing.
      {"2025-03-08", R"({"docs":[{"students":[{"students":[1,2]},{"docs":[1]}]},7,"x",{"students":5}],)"
                     R"("x":{"docs":[1,2]}} )" "\n",
       false, 4, 2},
      // A repeated member counts by its last occurrence, as the page reads it.
      {"2025-03-07", R"({"docs":[{}],"docs":[{"students":[1,2,3]},{"students":[1],"students":[1,2]}]})", false, 2, 5},
      {"2025-03-06", R"({"docs":[]})", false, 0, 0},
      {"2025-03-05", R"({"docs":[{"students":[1,2]}]} x)", true, 0, 0},
      {"2025-03-04", R"({"docs":[{"students":[1,2]}],"docs":{}})", true, 0, 0},
      {"2025-03-03", "[{\"docs\":[]}]", true, 0, 0},
      {"2025-03-02", R"({"cur":"a"})", true, 0, 0},
      {"2025-03-01", R"({"docs":[{"students":[1,2])", true, 0, 0},
  };
  for (const Copy& c : copies) put(backups() / ("data-" + std::string(c.day) + ".json"), c.bytes);
  put(backups() / "data-2025-03-10.json.tmp", "{\"docs\":[]}");
  put(backups() / "data-notes.txt", "notes");
  put(backups() / "other.json", "{\"docs\":[]}");
  fs::create_directories(backups() / "data-2025-02-28.json");  // cannot be read as a file

  std::vector<BackupEntry> want;
  for (const Copy& c : copies) {
    want.push_back({.day = c.day, .size = c.bytes.size(), .damaged = c.damaged, .docs = c.docs,
                    .students = c.students});
  }
  const std::vector<BackupEntry> first = listBackups();
  EXPECT_EQ(listBackups(), first) << "listed again from what it remembers";
  std::vector<BackupEntry> got = first;
  ASSERT_EQ(got.size(), want.size() + 1);
  EXPECT_EQ(got.back().day, "2025-02-28");
  EXPECT_TRUE(got.back().damaged);
  EXPECT_EQ(got.back().docs + got.back().students, 0u);
  got.pop_back();
  EXPECT_EQ(got, want);
}

TEST_F(Saved, TheBackupListingIsEmptyWithoutCopiesAndFollowsTheSaves) {
  EXPECT_TRUE(listBackups().empty()) << "no backups folder yet";
  fs::create_directories(backups());
  EXPECT_TRUE(listBackups().empty()) << "an empty folder";

  ASSERT_TRUE(saveData(R"({"docs":[{"students":[{}]}]})", [] { return dayN(0); }).ok());
  ASSERT_EQ(listBackups().size(), 1u);
  EXPECT_EQ(listBackups()[0].students, 1u);
  // A copy put back in place of another by rename, as a copy from elsewhere
  // would be, is read anew though it has the same size.
  put(dir() / "other.json", R"({"docs":[{"students":[]}]})" "  ");
  fs::rename(dir() / "other.json", backups() / nameOfDay(0));
  std::vector<BackupEntry> got = listBackups();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].docs, 1u);
  EXPECT_EQ(got[0].students, 0u);
}

// ---- revisions and saves against a base ---------------------------------------

TEST(Revision, NamesTheExactBytesOfOneValueAndNothingElse) {
  // What /api/state reports as null has no revision: nothing counts as saved.
  for (const char* none : {"", " \n", "null", " null\r\n", "{\"a\":", "{} {}", "[1] x", "nul"}) {
    EXPECT_EQ(revisionOf(none), "") << none;
  }
  // The value is pinned: a page keeps its revision across a restart of the
  // program, and an update of it, so the function must never change.
  EXPECT_EQ(revisionOf("{}"), revisionOfValue("{}"));
  EXPECT_EQ(revisionOf("{}").size(), 16u + 2u);
  EXPECT_EQ(revisionOf("{}"), "c45f12ae5513af97-2");
  EXPECT_EQ(revisionOf("{\"name\":\"\u05E9\u05E8\u05D4\"}"), "49f1a74132dee1b8-17");

  // Same bytes, same revision; any other bytes, another: white space, one
  // bit of a Hebrew letter, the same length, every tail length after a word.
  const std::string hebrew = "{\"name\":\"\u05E9\u05E8\u05D4 \u05DC\u05D5\u05D9\"}";
  std::vector<std::string> texts = {"{}", " {}", "{} ", "{ }", "[]", "0", "1", "\"a\"", "\"b\"",
                                    hebrew};
  std::string flipped = hebrew;
  flipped[12] ^= 0x01;
  texts.push_back(flipped);
  for (size_t n = 1; n <= 17; ++n) texts.push_back("\"" + std::string(n, 'x') + "\"");
  std::set<std::string> seen;
  for (const std::string& t : texts) {
    std::string rev = revisionOf(t);
    ASSERT_NE(rev, "") << t;
    EXPECT_EQ(rev, revisionOf(std::string(t))) << t;
    EXPECT_TRUE(seen.insert(rev).second) << "two texts share " << rev << ", one is " << t;
  }
}

TEST(Revision, PiecesSplitAnywhereGiveTheWholesRevision) {
  std::string text = "{\"name\":\"\u05E9\u05E8\u05D4 \u05DC\u05D5\u05D9\",\"n\":12345}";
  for (size_t len : {size_t{1}, size_t{7}, size_t{8}, size_t{9}, size_t{17}, text.size()}) {
    std::string_view t = std::string_view(text).substr(0, len);
    const std::string want = revisionOfValue(t);
    for (size_t a = 0; a <= len; ++a) {
      for (size_t b = a; b <= len; ++b) {
        PiecewiseRevision rev(len);
        rev.add(t.substr(0, a));
        rev.add(t.substr(a, b - a));
        rev.add(t.substr(b));
        ASSERT_EQ(rev.finish(), want) << len << " cut at " << a << " and " << b;
      }
    }
  }
  // Pieces that do not come to the size given name nothing.
  PiecewiseRevision shortOne(10), longOne(2);
  shortOne.add("{}");
  longOne.add("{} ");
  EXPECT_EQ(shortOne.finish(), "");
  EXPECT_EQ(longOne.finish(), "");
}

TEST_F(Saved, ASaveAgainstTheCurrentRevisionIsWrittenAndAnOldOneIsNot) {
  const std::string first = "{\"n\":1}", second = "{ \"n\" : 2 }";
  // Nothing saved yet: the base is "".
  SaveOutcome a = saveDataAgainst("", first, [] { return dayN(0); });
  ASSERT_EQ(a.kind, SaveOutcome::kSaved) << a.message;
  EXPECT_EQ(a.rev, revisionOf(first));
  SaveOutcome b = saveDataAgainst(a.rev, second, [] { return dayN(1); });
  ASSERT_EQ(b.kind, SaveOutcome::kSaved) << b.message;
  EXPECT_EQ(b.rev, revisionOf(second));

  // Stale bases write nothing, not even the new day's backup, and tell the
  // revision found.
  for (const std::string& base : {a.rev, std::string(), std::string("0000000000000000-7"), b.rev + " "}) {
    SaveOutcome c = saveDataAgainst(base, "{\"n\":3}", [] { return dayN(2); });
    EXPECT_EQ(c.kind, SaveOutcome::kStale) << base;
    EXPECT_EQ(c.rev, b.rev) << base;
    EXPECT_TRUE(c.message.empty());
  }
  EXPECT_EQ(slurp(dir() / "data.json"), second);
  EXPECT_EQ(backupNames(), (std::vector<std::string>{nameOfDay(0), nameOfDay(1)}));

  // Without a base the save is unconditional.
  SaveOutcome d = saveDataAgainst(std::nullopt, "[4]", [] { return dayN(1); });
  ASSERT_EQ(d.kind, SaveOutcome::kSaved);
  EXPECT_EQ(d.rev, revisionOf("[4]"));
  EXPECT_EQ(slurp(dir() / "data.json"), "[4]");
  EXPECT_EQ(slurp(backups() / nameOfDay(1)), second) << "the day's backup keeps its first save";
}

// A save whose bytes are checked beside its write: a check that fails
// withdraws the save at any base, leaving data.json, the backups and the
// folder as they were, and the next save still answers from what is there.
TEST_F(Saved, ASaveWhoseCheckFailsChangesNothingAtAnyBase) {
  SaveOutcome a = saveDataAgainst(std::nullopt, "{\"n\":1}", [] { return dayN(0); });
  ASSERT_EQ(a.kind, SaveOutcome::kSaved);
  const std::optional<std::string> bases[] = {a.rev, std::nullopt, std::string("0000000000000000-7")};
  for (const auto& base : bases) {
    int asked = 0;
    SaveOutcome b = saveDataAgainst(base, "{\"n\":", [] { return dayN(1); }, [&] { return ++asked, false; });
    EXPECT_EQ(b.kind, SaveOutcome::kInvalid) << base.value_or("no base");
    EXPECT_EQ(asked, 1) << "the check is asked once";
    EXPECT_EQ(slurp(dir() / "data.json"), "{\"n\":1}");
  }
  EXPECT_EQ(backupNames(), (std::vector<std::string>{nameOfDay(0)})) << "no backup of the withdrawn bytes";
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(dir())) left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"backups", "data.json"})) << "no temporary file left";

  SaveOutcome c = saveDataAgainst(a.rev, "[2]", [] { return dayN(1); }, [] { return true; });
  ASSERT_EQ(c.kind, SaveOutcome::kSaved);
  EXPECT_EQ(slurp(dir() / "data.json"), "[2]");
}

// A save's base check may answer from what this process last wrote, but
// never once data.json changed behind it: each change below leaves the
// work of the same length, so only the file itself can tell.
TEST_F(Saved, AChangeOfDataJsonFromOutsideAfterASaveIsStillCaught) {
  const fs::path data = dir() / "data.json";
  const std::string ours = "{\"n\":1}", theirs = "{\"n\":9}";
  struct Case {
    const char* what;
    std::function<void()> change;
  } cases[] = {
      {"a backup put back by rename", [&] {
         put(dir() / "restored", theirs);
         fs::rename(dir() / "restored", data);
       }},
      {"a backup copied over it", [&] {
         put(dir() / "restored", theirs);
         fs::copy_file(dir() / "restored", data, fs::copy_options::overwrite_existing);
       }},
      {"rewritten in place a moment later", [&] {
         std::this_thread::sleep_for(milliseconds(30));
         put(data, theirs);
       }},
  };
  for (const Case& c : cases) {
    SaveOutcome mine = saveDataAgainst(std::nullopt, ours);
    ASSERT_EQ(mine.kind, SaveOutcome::kSaved) << c.what;
    c.change();
    SaveOutcome late = saveDataAgainst(mine.rev, "[2]");
    EXPECT_EQ(late.kind, SaveOutcome::kStale) << c.what;
    EXPECT_EQ(late.rev, revisionOf(theirs)) << c.what;
    EXPECT_EQ(slurp(data), theirs) << c.what;
    // The revision found is then the base a save may name.
    EXPECT_EQ(saveDataAgainst(late.rev, "[3]").kind, SaveOutcome::kSaved) << c.what;
  }
  // Removed from outside: the work is gone, a save against it is stale.
  SaveOutcome mine = saveDataAgainst(std::nullopt, ours);
  fs::remove(data);
  EXPECT_EQ(saveDataAgainst(mine.rev, "[4]").kind, SaveOutcome::kStale);
}

TEST_F(Saved, AFileThatHoldsNoWorkIsAtTheEmptyRevision) {
  // Damaged or null: the page was shown no work, so it may save over it; a
  // seeded file with white space is at the revision of all its bytes.
  for (const char* file : {"{\"cut\": [", "null", "", "{} {}"}) {
    put(dir() / "data.json", file);
    EXPECT_EQ(saveDataAgainst("x", "[1]").kind, SaveOutcome::kStale) << file;
    EXPECT_EQ(saveDataAgainst("", "[1]").kind, SaveOutcome::kSaved) << file;
  }
  put(dir() / "data.json", "\n {\"a\": 1}\n");
  EXPECT_EQ(saveDataAgainst(revisionOf("{\"a\": 1}"), "[2]").kind, SaveOutcome::kStale);
  EXPECT_EQ(saveDataAgainst(revisionOf("\n {\"a\": 1}\n"), "[2]").kind, SaveOutcome::kSaved);

  // Something under the name that cannot be read is never taken for nothing
  // saved: nothing is written, and the system's text says why.
  fs::remove(dir() / "data.json");
  fs::create_directories(dir() / "data.json");
  SaveOutcome f = saveDataAgainst("", "[3]", [] { return dayN(200); });
  EXPECT_EQ(f.kind, SaveOutcome::kFailed);
  EXPECT_TRUE(f.message.starts_with(kWorkHeld)) << f.message;
  EXPECT_EQ(f.rev, "");
  EXPECT_TRUE(nothingAt((backups() / nameOfDay(200)).string()));
}

TEST_F(Saved, OfConcurrentSavesAgainstOneBaseExactlyOneWinsWhole) {
  constexpr int kThreads = 8, kRounds = 25;
  std::string base = saveDataAgainst(std::nullopt, "{\"round\":0}", [] { return dayN(0); }).rev;
  for (int round = 1; round <= kRounds; ++round) {
    // Different lengths of about a megabyte, so that a mix of two writes shows,
    // and a file large enough that reading it takes a while.
    std::vector<std::string> bodies;
    for (int t = 0; t < kThreads; ++t) {
      bodies.push_back("{\"round\":" + std::to_string(round) + ",\"t\":" + std::to_string(t) +
                       ",\"pad\":\"" + std::string((1 << 20) + 4096 * t, 'x') + "\"}");
    }
    std::vector<SaveOutcome> outcomes(kThreads);
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        start.arrive_and_wait();
        outcomes[t] = saveDataAgainst(base, bodies[t], [] { return dayN(0); });
      });
    }
    for (auto& th : threads) th.join();
    int winner = -1;
    for (int t = 0; t < kThreads; ++t) {
      if (outcomes[t].kind != SaveOutcome::kSaved) continue;
      ASSERT_EQ(winner, -1) << "round " << round << ": threads " << winner << " and " << t << " both saved";
      winner = t;
    }
    ASSERT_NE(winner, -1) << "round " << round << ": nobody saved";
    const std::string won = revisionOf(bodies[winner]);
    EXPECT_EQ(outcomes[winner].rev, won);
    for (int t = 0; t < kThreads; ++t) {
      if (t == winner) continue;
      EXPECT_EQ(outcomes[t].kind, SaveOutcome::kStale) << "round " << round << " thread " << t;
      EXPECT_EQ(outcomes[t].rev, won) << "round " << round << " thread " << t;
    }
    ASSERT_EQ(slurp(dir() / "data.json"), bodies[winner]) << "round " << round;
    base = won;
  }
  EXPECT_EQ(slurp(backups() / nameOfDay(0)), "{\"round\":0}");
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
  testing::FakeFiles files;
  files.fail(testing::FakeFiles::Step::kWrite, 1, "No space left on device");
  PrefsLock lock;
  Status st = savePrefs(false, {{"x", true}}, files);
  EXPECT_FALSE(st.ok());
  EXPECT_EQ(st.message(), "No space left on device");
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


// A data.json that is there but not whole work is kept beside, never taken
// for a first start and never replaced unseen; a byte order mark before
// whole work is read as the work.
TEST_F(Saved, ADamagedWorkFileIsKeptBesideWithWhatCanBeOffered) {
  const std::string work = "{\"v\":3,\"docs\":[{\"id\":\"a\"},{\"id\":\"b\"}],\"cur\":\"b\"}";
  struct Case {
    const char* what;
    std::string file;
    std::string part;  // the longest whole part offered, "" none
  } cases[] = {
      {"NULs after the work", work + std::string(4096, '\0'), work},
      {"cut short", work.substr(0, work.size() - 10), "{\"v\":3,\"docs\":[{\"id\":\"a\"},{\"id\":\"b\"}]}"},
      {"cut inside the second document", work.substr(0, 30), "{\"v\":3,\"docs\":[{\"id\":\"a\"}]}"},
      {"not JSON", "Mirvalet\x01\x02", ""},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir());
    put(backups() / nameOfDay(3), work);
    put(backups() / nameOfDay(4), "{\"cut");  // newer, but no whole work
    put(dir() / "data.json", c.file);
    for (int round = 0; round < 2; ++round) {
      std::string out = "x";
      FoundWork found = readWork(&out, [] { return dayN(9); });
      EXPECT_EQ(found.kind, FoundWork::kDamaged);
      EXPECT_EQ(out, "x") << "nothing is given as the work";
      EXPECT_EQ(found.rev, "");
      EXPECT_EQ(found.kept, damagedName(localDay(dayN(9)), 1)) << "kept once, however often it is read";
      EXPECT_EQ(found.part, c.part);
      EXPECT_EQ(found.backupDay, localDay(dayN(3)));
    }
    EXPECT_EQ(slurp(dir() / damagedName(localDay(dayN(9)), 1)), c.file);
    EXPECT_EQ(slurp(dir() / "data.json"), c.file) << "left as it was until a save";
    // The teacher's choice is saved over it: the copy stays, and no day's
    // backup is made of what replaced it.
    ASSERT_EQ(saveDataAgainst("", "[1]", [] { return dayN(9); }).kind, SaveOutcome::kSaved);
    EXPECT_EQ(slurp(dir() / damagedName(localDay(dayN(9)), 1)), c.file);
    EXPECT_TRUE(nothingAt((backups() / nameOfDay(9)).string()));
  }
  // Another damaged file on the same day gets a name of its own.
  put(dir() / "data.json", "{\"other");
  std::string out;
  EXPECT_EQ(readWork(&out, [] { return dayN(9); }).kept, damagedName(localDay(dayN(9)), 2));
  EXPECT_EQ(slurp(dir() / damagedName(localDay(dayN(9)), 1)), std::string());
  // A save straight over a damaged file (no state read first) keeps it too.
  put(dir() / "data.json", "{\"third");
  ASSERT_EQ(saveDataAgainst("", "[2]", [] { return dayN(9); }).kind, SaveOutcome::kSaved);
  EXPECT_EQ(slurp(dir() / damagedName(localDay(dayN(9)), 3)), "{\"third");

  put(dir() / "data.json", "\xEF\xBB\xBF" + work + "\n");
  out.clear();
  FoundWork bom = readWork(&out);
  EXPECT_EQ(bom.kind, FoundWork::kWhole);
  EXPECT_EQ(out, work);
  EXPECT_EQ(bom.rev, revisionOfValue("\xEF\xBB\xBF" + work + "\n"));
  EXPECT_EQ(saveDataAgainst(bom.rev, "[3]").kind, SaveOutcome::kSaved);
}

// A data.json that cannot be read (another program holds it) is neither a
// first start nor saved over.
TEST_F(Saved, AWorkFileThatCannotBeReadIsHeldNotMissing) {
  put(dir() / "data.json", "{\"mine\":1}");  // as another process left it
  testing::FakeFiles files;
  files.holdReads(dataPath(), "The process cannot access the file");
  std::string out;
  FoundWork found = readWork(&out, {}, files);
  EXPECT_EQ(found.kind, FoundWork::kHeld);
  EXPECT_EQ(found.why, "The process cannot access the file");
  EXPECT_EQ(out, "");
  for (std::optional<std::string_view> base : {std::optional<std::string_view>(""),
                                               std::optional<std::string_view>("0-1"),
                                               std::optional<std::string_view>()}) {
    SaveOutcome saved = saveDataAgainst(base, "{\"sample\":1}", {}, {}, files);
    EXPECT_EQ(saved.kind, SaveOutcome::kFailed);
    EXPECT_TRUE(saved.message.starts_with(kWorkHeld)) << saved.message;
  }
  EXPECT_EQ(slurp(dir() / "data.json"), "{\"mine\":1}");
  files.holdReads(dataPath(), "");
  EXPECT_EQ(readWork(&out, {}, files).kind, FoundWork::kWhole);
}

// A file of the settings folder planted as a link (to another account's
// file) is never read through nor written through: the work it leads to is
// held with the reason, not served and not saved over; the draft, the
// preferences and a backup under such a name read as unreadable, and the
// link's target is unchanged after every save.
TEST_F(Saved, NothingIsReadOrWrittenThroughALinkInTheSettingsFolder) {
  const fs::path theirs = root_ / "theirs.json";
  const std::string theirWork = "{\"docs\":[{\"students\":[1,2]}],\"accepted\":true}";
  put(theirs, theirWork);
  fs::create_directories(backups());
  for (const fs::path& name : {dir() / "data.json", dir() / "draft.json", dir() / "prefs.json",
                               backups() / "data-2025-01-01.json"}) {
    fs::create_symlink(theirs, name);
  }
  std::string out;
  FoundWork found = readWork(&out, [] { return dayN(1); });
  EXPECT_EQ(found.kind, FoundWork::kHeld);
  EXPECT_NE(found.why.find("קישור"), std::string::npos) << found.why;
  EXPECT_NE(found.why.find(dataPath()), std::string::npos) << found.why;
  EXPECT_EQ(out, "");
  for (std::optional<std::string_view> base : {std::optional<std::string_view>(""),
                                               std::optional<std::string_view>(revisionOf(theirWork)),
                                               std::optional<std::string_view>()}) {
    SaveOutcome saved = saveDataAgainst(base, "{\"n\":1}", [] { return dayN(1); });
    EXPECT_EQ(saved.kind, SaveOutcome::kFailed);
    EXPECT_TRUE(saved.message.starts_with(kWorkHeld)) << saved.message;
  }
  EXPECT_TRUE(fs::is_symlink(dir() / "data.json"));
  EXPECT_FALSE(readDraft(&out).ok());
  EXPECT_FALSE(readBackup("2025-01-01", &out).ok());
  EXPECT_EQ(out, "");
  {
    PrefsLock lock;
    EXPECT_FALSE(loadPrefs().Accepted);
  }
  const std::vector<BackupEntry> listed = listBackups();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_TRUE(listed[0].damaged);
  EXPECT_EQ(listed[0].docs, 0u);
  // A save of the draft or the preferences replaces the link itself.
  EXPECT_TRUE(saveDraft("{\"d\":1}").ok());
  {
    PrefsLock lock;
    EXPECT_TRUE(savePrefs(true, {}).ok());
  }
  EXPECT_FALSE(fs::is_symlink(dir() / "draft.json"));
  EXPECT_EQ(slurp(dir() / "draft.json"), "{\"d\":1}");
  EXPECT_EQ(slurp(theirs), theirWork);
}

// A backups folder planted as a link is not listed through.
TEST_F(Saved, BackupsAreNotListedThroughALinkedFolder) {
  const fs::path elsewhere = root_ / "elsewhere";
  fs::create_directories(elsewhere);
  put(elsewhere / "data-2025-01-01.json", "{\"docs\":[]}");
  fs::create_directories(dir());
  fs::create_directory_symlink(elsewhere, backups());
  EXPECT_TRUE(listBackups().empty());
  std::string out;
  EXPECT_FALSE(readBackup("2025-01-01", &out).ok());
}

// A data.json of another account is held with that reason, never served
// nor saved over; a draft or backups folder of another account gives nothing.
TEST_F(Saved, FilesOfAnotherAccountAreHeldNotServed) {
  put(dir() / "data.json", "{\"theirs\":1}");
  put(dir() / "draft.json", "{\"theirs\":1}");
  put(backups() / "data-2025-01-01.json", "{\"docs\":[]}");
  testing::FakeFiles files;
  files.ownedByOther(dataPath());
  files.ownedByOther(draftPath());
  files.ownedByOther(backupDir());
  std::string out;
  FoundWork found = readWork(&out, {}, files);
  EXPECT_EQ(found.kind, FoundWork::kHeld);
  EXPECT_NE(found.why.find("שייך למשתמש אחר"), std::string::npos) << found.why;
  EXPECT_EQ(out, "");
  SaveOutcome saved = saveDataAgainst(std::nullopt, "{\"n\":1}", {}, {}, files);
  EXPECT_EQ(saved.kind, SaveOutcome::kFailed);
  EXPECT_TRUE(saved.message.starts_with(kWorkHeld)) << saved.message;
  EXPECT_EQ(slurp(dir() / "data.json"), "{\"theirs\":1}");
  EXPECT_FALSE(readDraft(&out, files).ok());
  EXPECT_TRUE(listBackups(files).empty());
}

// Another program's change between the save's steps: before the file takes
// data.json's place it is seen and kept (409); after it, it reads as a
// change to the next save; a day's backup put there meanwhile stays.
TEST_F(Saved, AnOutsideChangeBetweenTheStepsOfASaveIsNeverOverwritten) {
  const std::string first = saveDataAgainst(std::nullopt, "{\"n\":1}", [] { return dayN(0); }).rev;
  {
    testing::FakeFiles files;
    files.before(testing::FakeFiles::Step::kRename, 1, [&] { put(dir() / "data.json", "{\"n\":9}"); });
    SaveOutcome out = saveDataAgainst(first, "{\"n\":2}", [] { return dayN(0); }, {}, files);
    EXPECT_EQ(out.kind, SaveOutcome::kStale);
    EXPECT_EQ(out.rev, revisionOf("{\"n\":9}"));
    EXPECT_EQ(slurp(dir() / "data.json"), "{\"n\":9}");
    EXPECT_EQ(listFolder(dir().string()), (std::vector<std::string>{"backups", "data.json"}));
  }
  const std::string ninth = revisionOf("{\"n\":9}");
  std::string saved;
  {
    // Put back (same size) just after the rename, while the backup is made.
    testing::FakeFiles files;
    files.before(testing::FakeFiles::Step::kCreate, 2, [&] {
      put(dir() / "data.json", "{\"n\":7}");
      put(backups() / nameOfDay(5), "{\"restored\":1}");
    });
    SaveOutcome out = saveDataAgainst(ninth, "{\"n\":3}", [] { return dayN(5); }, {}, files);
    ASSERT_EQ(out.kind, SaveOutcome::kSaved);
    saved = out.rev;
  }
  EXPECT_EQ(slurp(backups() / nameOfDay(5)), "{\"restored\":1}") << "the backup put there stays";
  EXPECT_EQ(saveDataAgainst(saved, "{\"n\":4}").kind, SaveOutcome::kStale)
      << "the file put back is not taken for the program's own save";
  EXPECT_EQ(saveDataAgainst(revisionOf("{\"n\":7}"), "{\"n\":4}").kind, SaveOutcome::kSaved)
      << "a window that loaded the file put back can save";
}

// An outside change that a refused save cannot put back (both ways of
// putting it back fail) is kept under a name of its own, which the start's
// sweep of leftovers does not take, and the failure names it.
TEST_F(Saved, AnOutsideChangeThatCannotBePutBackIsKeptBeside) {
  const std::string first = saveDataAgainst(std::nullopt, "{\"n\":1}", [] { return dayN(0); }).rev;
  testing::FakeFiles files;
  files.before(testing::FakeFiles::Step::kRename, 1, [&] { put(dir() / "data.json", "{\"n\":9}"); });
  files.fail(testing::FakeFiles::Step::kRename, 2);
  files.fail(testing::FakeFiles::Step::kRename, 3);
  SaveOutcome out = saveDataAgainst(first, "{\"n\":2}", [] { return dayN(0); }, {}, files);
  ASSERT_EQ(out.kind, SaveOutcome::kFailed);
  std::string keptName;
  const std::vector<std::string> names = listFolder(dir().string()).value_or(std::vector<std::string>{});
  for (const std::string& name : names) {
    if (name.ends_with(".kept")) keptName = name;
  }
  ASSERT_FALSE(keptName.empty());
  EXPECT_EQ(slurp(dir() / keptName), "{\"n\":9}");
  EXPECT_NE(out.message.find(keptName), std::string::npos) << out.message;
  removeCrashLeftovers(std::chrono::system_clock::now() + std::chrono::hours(1));
  EXPECT_EQ(slurp(dir() / keptName), "{\"n\":9}") << "the sweep leaves it";
}

TEST_F(Saved, TheLongestWholePartIsCutAtTheLastWholeItem) {
  EXPECT_EQ(longestWhole("{\"a\":1,\"docs\":[1,[2,3],{\"x\":"), "{\"a\":1,\"docs\":[1,[2,3]]}");
  EXPECT_EQ(longestWhole("  {\"a\":1,\"b\":tru"), "{\"a\":1}");
  EXPECT_EQ(longestWhole("{\"docs\":[{"), "");
  EXPECT_EQ(longestWhole("[1,2"), "");
  EXPECT_EQ(longestWhole(std::string_view("null\0", 5)), "");
}

// A crash inside an exchange that is no single step (ReplaceFileW moves the
// old file aside, then the new one in) leaves the work under the aside name
// and nothing under its own: the start puts it back, however fresh.
TEST_F(Saved, TheWorkAnInterruptedExchangeMovedAsideIsPutBackAtStart) {
  put(dir() / "data.json.0123456789abcdef.tmp", "{\"n\":2}");       // the save that was going in
  put(dir() / "data.json.0123456789abcdef.tmp.old", "{\"n\":1}");   // the work it was replacing
  removeCrashLeftovers(std::chrono::system_clock::now() + std::chrono::hours(1));
  EXPECT_EQ(slurp(dir() / "data.json"), "{\"n\":1}");
  EXPECT_FALSE(fs::exists(dir() / "data.json.0123456789abcdef.tmp.old"));
  EXPECT_FALSE(fs::exists(dir() / "data.json.0123456789abcdef.tmp"));
  put(dir() / "prefs.json.00000000000000aa.tmp.old", "{}");
  removeCrashLeftovers(std::chrono::system_clock::now() - std::chrono::hours(1));
  EXPECT_EQ(slurp(dir() / "prefs.json"), "{}") << "put back even when younger than the start";
}

// What saves cut off by a crash left is removed at the next start: only the
// program's own temporary names, only those written before the start.
TEST_F(Saved, TheTemporaryFilesOfSavesCutOffByACrashAreRemovedAtStart) {
  const std::vector<fs::path> leftovers = {
      dir() / "data.json.0123456789abcdef.tmp",
      dir() / "draft.json.fedcba9876543210.tmp",
      dir() / "prefs.json.00000000000000aa.tmp",
      dir() / "data.json.0123456789abcdef.tmp.old",
      dir() / "data.json.damaged-2025-01-01.1111111111111111.tmp",
      backups() / (nameOfDay(3) + ".abcdefabcdefabcd.tmp"),
  };
  const std::vector<fs::path> kept = {
      dir() / "data.json",
      dir() / "notes.json.0123456789abcdef.tmp",   // not the program's file
      dir() / "data.json.0123456789ABCDEF.tmp",    // not its pattern
      dir() / "data.json.0123456789abcde.tmp",
      dir() / "data.json.tmp",
      backups() / "data-x.json.0123456789abcdef.tmp",
      backups() / nameOfDay(3),
  };
  for (const auto& f : leftovers) put(f, "{}");
  for (const auto& f : kept) put(f, "{}");
  const fs::path fresh = dir() / "data.json.9999999999999999.tmp";  // a save of this run
  put(fresh, "{}");
  fs::last_write_time(fresh, fs::file_time_type::clock::now() + hours(1));
  removeCrashLeftovers(system_clock::now());
  for (const auto& f : leftovers) EXPECT_FALSE(fs::exists(f)) << f;
  for (const auto& f : kept) EXPECT_TRUE(fs::exists(f)) << f;
  EXPECT_TRUE(fs::exists(fresh));
}

// A backups folder planted as a link (another account's folder) gets
// nothing: the save stands, the day's backup is not written through it.
TEST_F(Saved, NoBackupGoesThroughABackupsFolderThatIsALink) {
  const fs::path elsewhere = root_ / "elsewhere";
  fs::create_directories(elsewhere);
  fs::create_directories(dir());
  fs::create_directory_symlink(elsewhere, backups());
  EXPECT_EQ(saveDataAgainst("", "{\"n\":1}", [] { return dayN(1); }).kind, SaveOutcome::kSaved);
  EXPECT_TRUE(fs::is_empty(elsewhere));
  EXPECT_EQ(slurp(dir() / "data.json"), "{\"n\":1}");
}

}  // namespace
}  // namespace mirvalet
