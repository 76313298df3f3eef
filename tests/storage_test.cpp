#include "base/storage.h"

#include <gtest/gtest.h>

#include "test_util.h"
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <fstream>
#include <functional>
#include <set>
#include <thread>
#include <vector>

#include "base/api.h"
#include "base/output.h"
#include "platform/platform.h"

namespace mirvalet {
namespace {

namespace fs = std::filesystem;

using testing::put;
using testing::slurp;

// A fresh HOME and configuration folder for each test; the environment is
// put back afterwards.
class TempHome : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch_.setEnv("HOME", (root_ / "home").string());
    scratch_.setEnv("XDG_CONFIG_HOME", (root_ / "config").string());
  }
  testing::Scratch scratch_{"mv-storage"};
  const fs::path root_ = scratch_.root();
};

// ---- safeName -------------------------------------------------------------

std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(SafeName, Table) {
  const std::string alef = "\u05D0";  // one code point, two bytes
  struct Case {
    std::string in, want;
  } cases[] = {
      {"  a:b?c|d  ", "a b c d"},
      {"x/../y", "x .. y"},
      {"\u05E9\u05DC\u05D5\u05DD. .", "\u05E9\u05DC\u05D5\u05DD"},
      {"a.. . .", "a"},
      {"???", "Mirvalet"},
      {"", "Mirvalet"},
      {" \t\n", "Mirvalet"},
      {"...", "Mirvalet"},
      {"a<>\"*b", "a b"},                    // a run becomes one space
      {"a\x01\x1f" "b", "a b"},              // control characters
      {"a\t \u00A0\u3000b", "a b"},          // Unicode white space collapses
      {"\u2003a b\u2028", "a b"},            // and is trimmed
      {"a\\b", "a b"},
      // Direction controls are dropped: "\u202Efdp.exe" would show as "exe.pdf".
      {"\u05EA\u05E2\u05D5\u05D3\u05D4\u202Efdp.exe", "\u05EA\u05E2\u05D5\u05D3\u05D4fdp.exe"},
      {"a\u202Ab\u202Bc\u202Cd\u202De", "abcde"},
      {"\u2066a\u2067b\u2068c\u2069", "abc"},
      {"a \u200E\u200F b\u061C", "a b"},
      {"\u202E\u2066\u200F", "Mirvalet"},
      {"CON\u200F", "CON_"},
      // Invisible characters go, even where they would shield a dot or a space.
      {"a\u200Bb\u200Cc\u200Dd\u2060e\uFEFF", "abcde"},
      {"a\u00ADb\U000E0041\uFE0F", "ab"},      // soft hyphen, tag, variation selector
      {"\u200B.x \u200B", "x"},
      // Composed, marks in canonical order.
      {"e\u0301", "\u00E9"},
      {"\u05E9\u05C1\u05B8", "\u05E9\u05B8\u05C1"},
      {"\uFB2A\u05B8", "\u05E9\u05B8\u05C1"},  // a presentation form is taken apart
      // Dots and spaces at the start would hide the file.
      {".hidden", "hidden"},
      {"../../etc/passwd", "etc passwd"},
      {".", "Mirvalet"},
      {"..", "Mirvalet"},
      {" . lead", "lead"},
      {"a\x7f" "b", "a\x7f" "b"},            // DEL is not in the set
      {"a\xff" "b", "a\uFFFD" "b"},          // not UTF-8: U+FFFD
      {"\xed\xa0\x80", "\uFFFD\uFFFD\uFFFD"},  // encoded surrogate
      {"\xc0\xaf", "\uFFFD\uFFFD"},          // overlong slash is no slash
      {repeat(alef, 70), repeat(alef, 60)},  // code points, not bytes
      {repeat("a", 59) + " b", repeat("a", 59)},  // trimmed after the cut
      {repeat("a", 58) + ". .b", repeat("a", 58)},
      // Windows device names, on every system.
      {"CON", "CON_"},
      {"nul", "nul_"},
      {"Aux.", "Aux_"},
      {"con.txt", "con_.txt"},
      {"PRN .x", "PRN_ .x"},
      {"com1", "com1_"},
      {"LPT9.a.b", "LPT9_.a.b"},
      {"COM0", "COM0_"},
      {"COM\u00B2", "COM\u00B2_"},
      {"  con  ", "con_"},
      {"con:", "con_"},
      {"CONSOLE", "CONSOLE"},
      {"COM10", "COM10"},
      {"xcon", "xcon"},
      {"con x", "con x"},
      {"con." + repeat("a", 60), "con_." + repeat("a", 55)},  // still 60
  };
  for (const Case& c : cases) {
    EXPECT_EQ(safeName(c.in, "Mirvalet"), c.want) << "input: " << c.in;
  }
}

TEST(SafeName, SeventyHebrewLettersKeepSixtyCodePoints) {
  std::string name = repeat("\u05E9", 70);
  std::string got = safeName(name, "Mirvalet");
  EXPECT_EQ(got.size(), 120u);
  EXPECT_EQ(got, name.substr(0, 120));
}

// Four-byte characters: 60 of them would pass Linux's 255-byte name limit
// once " (2).pdf.part.pdf" is added.
TEST_F(TempHome, EveryNameMadeFromALongNameFitsTheSystemsLimit) {
  const std::string face = "\U0001F600", alef = "\u05D0";
  for (const std::string& name : {repeat(face, 70), repeat(alef, 70), repeat("a", 70), "a" + repeat(face, 69)}) {
    std::string stem = safeName(name, "Mirvalet");
    EXPECT_LE(stem.size(), 235u);
    EXPECT_EQ(name.compare(0, stem.size(), stem), 0) << "a cut at a whole character";
    std::string dir = (root_ / "out").string();
    fs::create_directories(dir);
    for (int n = 0; n < 3; ++n) {
      std::string path;
      ASSERT_TRUE(freePath(dir, stem, ".pdf", &path).ok()) << "name " << n << " of " << stem;
      put(path + ".part.pdf", "x");  // as the browser writes it
      EXPECT_TRUE(fs::exists(path + ".part.pdf")) << path;
    }
    std::string last = joinPath(dir, stem + " (9999).pdf.part.pdf");
    put(last, "x");
    EXPECT_TRUE(fs::exists(last)) << last;
    fs::remove_all(dir);
  }
}

// ---- joinPath and the folders ---------------------------------------------

TEST(JoinPath, CleansSeparatorsAndDots) {
  EXPECT_EQ(joinPath("/a//b/", "c"), "/a/b/c");
  EXPECT_EQ(joinPath("/a/./b", "./c"), "/a/b/c");
  EXPECT_EQ(joinPath("/a/b/x/..", "c"), "/a/b/c");
  EXPECT_EQ(joinPath("/a", ""), "/a");
}

// The Windows forms are joined by the same text rules on every system, so
// the table runs here too; windows_tests.exe checks the native joinPath.
TEST(JoinPath, KeepsEveryRootOfBothStyles) {
  struct Case {
    PathStyle style;
    std::string_view folder, name, joined, parent;
  };
  const PathStyle W = PathStyle::kWindows, P = PathStyle::kPosix;
  const Case cases[] = {
      {W, R"(\\server\share\Docs)", "Mirvalet", R"(\\server\share\Docs\Mirvalet)", R"(\\server\share\Docs)"},
      {W, R"(\\server\share)", "data.json", R"(\\server\share\data.json)", R"(\\server\share)"},
      {W, R"(\\server\share\)", "..", R"(\\server\share)", ""},
      {W, R"(\\server\share\a\..\..)", "x", R"(\\server\share\x)", R"(\\server\share)"},
      {W, R"(//server/share/Docs/)", "./x", R"(\\server\share\Docs\x)", R"(\\server\share\Docs)"},
      {W, R"(\\?\UNC\server\share\AppData)", "MirvaletApp", R"(\\?\UNC\server\share\AppData\MirvaletApp)", R"(\\?\UNC\server\share\AppData)"},
      {W, R"(\\?\C:\Users\x)", "y", R"(\\?\C:\Users\x\y)", R"(\\?\C:\Users\x)"},
      {W, R"(C:\Users\\x\)", "..\\y", R"(C:\Users\y)", R"(C:\Users)"},
      {W, R"(C:\)", "..", R"(C:\)", ""},
      {W, R"(C:\)", "a", R"(C:\a)", R"(C:\)"},
      {W, "rel", "..\\..\\x", R"(..\x)", ".."},
      {P, "//a//b/", "c", "/a/b/c", "/a/b"},
      {P, "/", "..", "/", ""},
      {P, "/a", "x\\y", "/a/x\\y", "/a"},
  };
  for (const Case& c : cases) {
    std::string joined = joinPath(c.style, c.folder, c.name);
    EXPECT_EQ(joined, c.joined) << c.folder << " + " << c.name;
    EXPECT_EQ(parentPath(c.style, joined), c.parent) << joined;
  }
}

using Folders = TempHome;

TEST_F(Folders, FollowTheEnvironmentOnEveryCall) {
  EXPECT_EQ(configDir(), (root_ / "config/MirvaletApp").string());
  EXPECT_EQ(dataPath(), (root_ / "config/MirvaletApp/data.json").string());
  EXPECT_EQ(draftPath(), (root_ / "config/MirvaletApp/draft.json").string());
  EXPECT_EQ(prefsPath(), (root_ / "config/MirvaletApp/prefs.json").string());
  EXPECT_EQ(backupDir(), (root_ / "config/MirvaletApp/backups").string());
  EXPECT_FALSE(fs::exists(configDir()));  // not made until a file is written

  setenv("XDG_CONFIG_HOME", (root_ / "other").c_str(), 1);
  EXPECT_EQ(dataPath(), (root_ / "other/MirvaletApp/data.json").string());
}

// Without HOME and XDG_CONFIG_HOME the settings once went to the shared
// /tmp/MirvaletApp, where another account could plant a link first.
TEST_F(Folders, ConfigFallsBackToAFolderOfThisUser) {
  unsetenv("XDG_CONFIG_HOME");
  unsetenv("HOME");
  const std::string dir = configDir();
  EXPECT_NE(dir, joinPath(platform::tempDir(), "MirvaletApp"));
  EXPECT_TRUE(dir.ends_with("/.config/MirvaletApp") || dir.ends_with("/user-" + std::to_string(geteuid()) + "/MirvaletApp")) << dir;
  setenv("XDG_RUNTIME_DIR", (root_ / "run").c_str(), 1);
  EXPECT_EQ(platform::userTempDir(), (root_ / "run").string());
  unsetenv("XDG_RUNTIME_DIR");
  EXPECT_EQ(platform::userTempDir(), platform::tempDir() + "/user-" + std::to_string(geteuid()));
}

// Another account's folder, or a link to anywhere, under the settings
// folder's name is refused with a message that says why; one of ours that
// an older version left open to others is repaired.
TEST_F(Folders, ASettingsFolderThatIsALinkOrAnotherAccountsIsRefused) {
  const fs::path dir = configDir();
  const fs::path elsewhere = root_ / "elsewhere";
  struct Case {
    const char* what;
    std::function<void()> make;
    std::string_view says;  // empty: accepted, and owner-only afterwards
  } cases[] = {
      {"missing", [] {}, ""},
      {"ours, 0755", [&] { fs::create_directories(dir); fs::permissions(dir, fs::perms(0755)); }, ""},
      {"a link to a folder", [&] { fs::create_directories(elsewhere); fs::create_directory_symlink(elsewhere, dir); }, "קישור"},
      {"a dangling link", [&] { fs::create_directory_symlink(root_ / "nowhere", dir); }, "קישור"},
      {"another account's", [&] { fs::create_directories(dir); ASSERT_EQ(chown(dir.c_str(), 65534, 65534), 0); }, "שייכת למשתמש אחר"},
  };
  for (const Case& c : cases) {
    if (std::string_view(c.what) == "another account's" && geteuid() != 0) continue;  // needs chown
    fs::remove_all(dir);
    fs::remove_all(elsewhere);
    c.make();
    Status st = prepareConfigDir();
    if (c.says.empty()) {
      EXPECT_TRUE(st.ok()) << c.what << ": " << st.message();
      EXPECT_EQ(fs::symlink_status(dir).permissions() & fs::perms::mask, fs::perms(0700)) << c.what;
    } else {
      EXPECT_FALSE(st.ok()) << c.what;
      EXPECT_NE(st.message().find(c.says), std::string::npos) << c.what << ": " << st.message();
      EXPECT_NE(st.message().find(dir.string()), std::string::npos) << c.what;
    }
  }
  fs::remove_all(dir);
}

// A folder above the settings folder that others may change (written by
// all without the sticky bit, or another account's) is refused, naming it;
// a sticky one, as /tmp is, is not.
TEST_F(Folders, ASettingsFolderInsideAFolderOthersMayChangeIsRefused) {
  const fs::path dir = configDir();
  const fs::path above = fs::path(dir).parent_path();
  struct Case {
    const char* what;
    std::function<void()> make;
    bool refused;
  } cases[] = {
      {"0777", [&] { fs::permissions(above, fs::perms(0777)); }, true},
      {"1777", [&] { fs::permissions(above, fs::perms(01777)); }, false},
      {"0755", [&] { fs::permissions(above, fs::perms(0755)); }, false},
      {"another account's", [&] { fs::permissions(above, fs::perms(0755)); ASSERT_EQ(chown(above.c_str(), 65534, 65534), 0); }, true},
  };
  for (const Case& c : cases) {
    if (std::string_view(c.what) == "another account's" && geteuid() != 0) continue;  // needs chown
    fs::create_directories(above);
    c.make();
    Status st = prepareConfigDir();
    if (c.refused) {
      EXPECT_FALSE(st.ok()) << c.what;
      EXPECT_NE(st.message().find("משתמש אחר במחשב יכול לשנות"), std::string::npos) << c.what << ": " << st.message();
      EXPECT_NE(st.message().find(above.string()), std::string::npos) << c.what << ": " << st.message();
      // The saves in it are refused too, nothing written.
      SafeWrite own;
      own.ownFolder = true;
      EXPECT_FALSE(writeFileSafeWith(joinPath(dir.string(), "x.json"), "{}", own).ok());
      EXPECT_FALSE(fs::exists(dir / "x.json")) << c.what;
    } else {
      EXPECT_TRUE(st.ok()) << c.what << ": " << st.message();
    }
    ASSERT_EQ(chown(above.c_str(), geteuid(), getegid()), 0);
    fs::permissions(above, fs::perms(0755));
  }
}

TEST_F(Folders, OutputDirIsCreatedOnEveryAsk) {
  mode_t old = umask(0);  // so the mode asked for shows unmasked
  std::string dir = outputDir();
  EXPECT_EQ(dir, joinPath(platform::documentsDir(), "Mirvalet"));
  EXPECT_TRUE(fs::is_directory(dir));
  fs::remove_all(dir);
  EXPECT_EQ(outputDir(), dir);
  umask(old);
  EXPECT_TRUE(fs::is_directory(dir));
  EXPECT_EQ(fs::status(dir).permissions(), static_cast<fs::perms>(0755));
}

// ---- writeFileSafe ----------------------------------------------------------

using WriteFileSafe = TempHome;

TEST_F(WriteFileSafe, CreatesTheFolderAndLeavesNoTemporaryFile) {
  std::string path = dataPath();
  Status st = writeFileSafe(path, std::string("{\"a\":\0}", 7));
  ASSERT_TRUE(st.ok()) << st.message();
  EXPECT_EQ(slurp(path), std::string("{\"a\":\0}", 7));
  EXPECT_FALSE(fs::exists(path + ".tmp"));
  EXPECT_EQ(listFolder(configDir()), std::vector<std::string>{"data.json"});
}

TEST_F(WriteFileSafe, ReplacesAndOverwritesALeftoverTemporaryFile) {
  std::string path = dataPath();
  put(path, "old");
  put(path + ".tmp", "leftover from a crash, longer than the new content");
  ASSERT_TRUE(writeFileSafe(path, "new").ok());
  EXPECT_EQ(slurp(path), "new");
  EXPECT_FALSE(fs::exists(path + ".tmp"));
}

// A link planted under the temporary name an older version used (and any
// name another account could guess) is never written through.
TEST_F(WriteFileSafe, APlantedLinkIsNeverWrittenThrough) {
  const std::string path = dataPath();
  fs::create_directories(configDir());
  put(root_ / "victim", "the victim's own file");
  fs::create_symlink(root_ / "victim", path + ".tmp");
  ASSERT_TRUE(writeFileSafe(path, "new").ok());
  EXPECT_EQ(slurp(root_ / "victim"), "the victim's own file");
  EXPECT_EQ(slurp(path), "new");
  EXPECT_EQ(listFolder(configDir()), std::vector<std::string>{"data.json"});
}

// A save that fails while writing (a full disk, a file-size limit) once
// left its full-size temporary file behind until the next save.
TEST_F(WriteFileSafe, AFailedWriteLeavesNoTemporaryFile) {
  const std::string path = dataPath();
  ASSERT_TRUE(writeFileSafe(path, "old").ok());
  rlimit was;
  getrlimit(RLIMIT_FSIZE, &was);
  signal(SIGXFSZ, SIG_IGN);
  rlimit small = {4096, was.rlim_max};
  setrlimit(RLIMIT_FSIZE, &small);
  Status st = writeFileSafe(path, std::string(100000, 'x'));
  setrlimit(RLIMIT_FSIZE, &was);
  signal(SIGXFSZ, SIG_DFL);
  EXPECT_FALSE(st.ok());
  EXPECT_EQ(st.message(), "File too large");
  EXPECT_EQ(slurp(path), "old");
  EXPECT_EQ(listFolder(configDir()), std::vector<std::string>{"data.json"});
}

// The file a write replaces is held open across the rename and let go on
// another thread afterwards: nothing under the name may hold the write up,
// and every file so held is let go.
TEST_F(WriteFileSafe, WhatIsReplacedIsLetGoAndNeverHoldsTheWriteUp) {
  const std::string path = dataPath();
  fs::create_directories(configDir());
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);  // opening it to read would wait for a writer
  auto written = std::async(std::launch::async, [&] { return writeFileSafe(path, "after the pipe").ok(); });
  if (written.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
    ::close(::open(path.c_str(), O_WRONLY | O_NONBLOCK));  // lets the held-up write go on
    FAIL() << "the write waited on what it replaces";
  }
  EXPECT_TRUE(written.get());
  EXPECT_EQ(slurp(path), "after the pipe");

  auto descriptors = [] {
    return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator{});
  };
  const auto before = descriptors();
  for (int i = 0; i < 50; ++i) ASSERT_TRUE(writeFileSafe(path, std::string(100000, char('a' + i % 26))).ok());
  EXPECT_EQ(slurp(path), std::string(100000, char('a' + 49 % 26)));
  // The closing thread may still be letting go of the pipe, counted in
  // `before`: fewer is fine, more would be a file never let go. The wait
  // is long only for a machine under load; it ends as soon as they are.
  for (int tries = 0; tries < 6000 && descriptors() > before; ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_LE(descriptors(), before) << "every replaced file is closed";
}

TEST_F(WriteFileSafe, FailuresGiveTheSystemsTextAndKeepTheOldFile) {
  // The target is a folder: the rename fails.
  fs::create_directories(root_ / "t/target");
  put(root_ / "t/target/inside", "kept");
  Status st = writeFileSafe((root_ / "t/target").string(), "x");
  EXPECT_FALSE(st.ok());
  EXPECT_EQ(st.message(), "Is a directory");
  EXPECT_EQ(slurp(root_ / "t/target/inside"), "kept");

  // The folder cannot be made: a file is in the way.
  put(root_ / "blocker", "file");
  st = writeFileSafe((root_ / "blocker/sub/f.json").string(), "x");
  EXPECT_FALSE(st.ok());
  EXPECT_EQ(st.message(), "Not a directory");
  EXPECT_EQ(slurp(root_ / "blocker"), "file");
}

// The program's own files are no other account's business; the user's files
// keep the usual permissions.
TEST_F(WriteFileSafe, TheProgramsOwnFilesAndFoldersAreOwnerOnly) {
  mode_t old = umask(022);
  auto mode = [](const std::string& p) { return fs::status(p).permissions() & fs::perms::mask; };
  ASSERT_TRUE(writeFileSafe(joinPath(backupDir(), "data-2026-01-01.json"), "{}").ok());
  EXPECT_EQ(mode(configDir()), fs::perms(0700));
  EXPECT_EQ(mode(backupDir()), fs::perms(0700));
  EXPECT_EQ(mode(joinPath(backupDir(), "data-2026-01-01.json")), fs::perms(0600));

  // Left readable by an earlier version, with a readable temporary file.
  fs::permissions(configDir(), fs::perms(0755));
  put(dataPath(), "old");
  put(dataPath() + ".tmp", "old");
  fs::permissions(dataPath(), fs::perms(0644));
  fs::permissions(dataPath() + ".tmp", fs::perms(0644));
  ASSERT_TRUE(writeFileSafe(dataPath(), "new").ok());
  EXPECT_EQ(mode(configDir()), fs::perms(0700));
  EXPECT_EQ(mode(dataPath()), fs::perms(0600));

  std::string mine;
  ASSERT_TRUE(freePath(outputDir(), "a", ".csv", &mine).ok());
  EXPECT_EQ(mode(mine), fs::perms(0644));
  EXPECT_EQ(mode(outputDir()), fs::perms(0755));
  umask(old);
}

// ---- freePath ---------------------------------------------------------------

class FreePath : public TempHome {
 protected:
  std::string dir() { return (root_ / "out").string(); }
  void have(std::initializer_list<std::string> names) {
    fs::create_directories(dir());
    for (const auto& n : names) put(fs::path(dir()) / n, "taken");
  }
};

TEST_F(FreePath, Table) {
  struct Case {
    std::vector<std::string> present;
    std::string stem, ext, want;
  } cases[] = {
      {{}, "a", ".csv", "a.csv"},
      {{"a.csv", "a (2).csv"}, "a", ".csv", "a (3).csv"},
      {{"a (2).csv"}, "a", ".csv", "a.csv"},
      {{"a.csv"}, "a", ".pdf", "a.pdf"},
      {{"a.CSV"}, "a", ".csv", "a.csv"},  // case-sensitive file system here
      {{"Class A.pdf", "Class A (2).pdf", "Class A (4).pdf"}, "Class A", ".pdf", "Class A (3).pdf"},
  };
  for (const Case& c : cases) {
    fs::remove_all(dir());
    fs::create_directories(dir());
    for (const auto& n : c.present) put(fs::path(dir()) / n, "taken");
    std::string path;
    Status st = freePath(dir(), c.stem, c.ext, &path);
    ASSERT_TRUE(st.ok()) << st.message();
    EXPECT_EQ(path, (fs::path(dir()) / c.want).string());
    // The name is reserved, and nothing present was touched.
    EXPECT_TRUE(fs::is_regular_file(path));
    EXPECT_EQ(fs::file_size(path), 0u);
    for (const auto& n : c.present) EXPECT_EQ(slurp(fs::path(dir()) / n), "taken");
  }
}

TEST_F(FreePath, FoldersAndDanglingLinksCountAsTaken) {
  have({});
  fs::create_directories(fs::path(dir()) / "a.txt");
  fs::create_symlink(root_ / "nowhere", fs::path(dir()) / "a (2).txt");
  std::string path;
  ASSERT_TRUE(freePath(dir(), "a", ".txt", &path).ok());
  EXPECT_EQ(path, (fs::path(dir()) / "a (3).txt").string());
  EXPECT_FALSE(fs::exists(root_ / "nowhere"));  // nothing written through the link
}

TEST_F(FreePath, ConcurrentCallersNeverShareAName) {
  have({});
  constexpr int kThreads = 8, kEach = 25;
  std::vector<std::vector<std::string>> got(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        std::string p;
        if (freePath(dir(), "same", ".pdf", &p).ok()) got[t].push_back(p);
      }
    });
  }
  for (auto& th : threads) th.join();
  std::set<std::string> all;
  for (auto& v : got) all.insert(v.begin(), v.end());
  EXPECT_EQ(all.size(), static_cast<size_t>(kThreads * kEach));
  EXPECT_TRUE(all.count((fs::path(dir()) / "same.pdf").string()));
  EXPECT_TRUE(all.count((fs::path(dir()) / ("same (" + std::to_string(kThreads * kEach) + ").pdf")).string()));
}

TEST_F(FreePath, FailsPastTheBoundAndWhenTheFolderCannotBeUsed) {
  have({});
  for (int n = 1; n <= kMaxNameCounter; ++n) {
    std::string name = n == 1 ? "f.x" : "f (" + std::to_string(n) + ").x";
    std::ofstream(fs::path(dir()) / name);
  }
  std::string path = "untouched";
  Status st = freePath(dir(), "f", ".x", &path);
  EXPECT_FALSE(st.ok());
  EXPECT_EQ(st.message(), kSaveFailed);
  EXPECT_EQ(path, "untouched");
  EXPECT_FALSE(fs::exists(fs::path(dir()) / ("f (" + std::to_string(kMaxNameCounter + 1) + ").x")));

  put(root_ / "plain", "a file, not a folder");
  for (const std::string& folder : {(root_ / "missing").string(), (root_ / "plain").string(),
                                    std::string()}) {
    st = freePath(folder, "a", ".pdf", &path);
    EXPECT_FALSE(st.ok()) << folder;
    EXPECT_EQ(st.message(), kSaveFailed);
  }
}

// ---- reading and listing ------------------------------------------------------

using Listing = TempHome;

TEST_F(Listing, NamesSortedAsBytesAndMissingFoldersAreNothing) {
  fs::path d = root_ / "l";
  for (const char* n : {"data-notes.txt", "data-2025-03-07.json", "b", "data-2024-12-31.json"}) {
    put(d / n, "x");
  }
  auto names = listFolder(d.string());
  ASSERT_TRUE(names);
  EXPECT_EQ(*names, (std::vector<std::string>{"b", "data-2024-12-31.json", "data-2025-03-07.json",
                                              "data-notes.txt"}));
  EXPECT_FALSE(listFolder((root_ / "none").string()));

  EXPECT_TRUE(nothingAt((d / "absent").string()));
  EXPECT_FALSE(nothingAt((d / "b").string()));
  EXPECT_EQ(fileSize((d / "b").string()), 1u);
  EXPECT_EQ(fileSize((d / "absent").string()), 0u);

  std::string out = "kept";
  EXPECT_FALSE(readFile((d / "absent").string(), &out).ok());
  EXPECT_EQ(out, "kept");
  EXPECT_TRUE(readFile((d / "b").string(), &out).ok());
  EXPECT_EQ(out, "keptx");
}

}  // namespace
}  // namespace mirvalet
