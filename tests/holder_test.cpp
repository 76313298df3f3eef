/*
 * Takes a lock holder's record from text to file to the question put to the user, then checks
 * saving beside another computer's holder. holderText and readHolderText are a round trip in
 * memory, and writeHolder and readHolder are the same trip through a file; both readers give
 * nothing for text they cannot accept. The last test turns on a saving mode that outlasts the
 * call, so it must turn it off again.
 */
#include "app/holder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "base/saved.h"
#include "base/storage.h"
#include "fake_files.h"
#include "test_util.h"

namespace mirvalet {
namespace {

namespace fs = std::filesystem;
using testing::put;
using testing::slurp;

TEST(LockHolder, TheRecordReadsBackAndItsNamesAreMadeSafeToWrite) {
  const LockHolder plain{"PC-12", "dana", 1738562700};
  EXPECT_EQ(holderText(plain), "computer=PC-12\nuser=dana\nstarted=1738562700\n");
  EXPECT_EQ(readHolderText(holderText(plain)), plain);

  // A name with line breaks cannot add lines of its own, and a long name is
  // cut between characters, never inside one.
  const LockHolder odd{"PC\n12\t\x7f" + std::string(130, 'x') + std::string(64, '\0') + "\xd7\x90",
                       "מורה\nstarted=1" + std::string(300, 'a'), 42};
  // Line breaks, the tab, DEL and zero bytes are dropped, not escaped, so the forged started line
  // melts into the user name and the real start, 42, comes back.
  auto back = readHolderText(holderText(odd));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->started, 42);
  EXPECT_EQ(back->computer, "PC12" + std::string(130, 'x') + "\xd7\x90");
  // The four Hebrew letters take 8 bytes and started=1 takes 9, so 17 of the 255 bytes are spent
  // and 238 of the 300 a's remain.
  EXPECT_EQ(back->user, "מורהstarted=1" + std::string(255 - 17, 'a'));
  LockHolder longHebrew{std::string(), "", 1};
  for (int i = 0; i < 200; ++i) longHebrew.computer += "א";  // 2 bytes each
  back = readHolderText(holderText(longHebrew));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->computer.size(), 254u) << "cut before the character that would pass 255 bytes";
}

TEST(LockHolder, ATextThatIsNoRecordIsNone) {
  const std::string good = "computer=PC-12\nuser=dana\nstarted=1738562700\n";
  struct Case {
    const char* what;
    std::string text;
    bool record;
  };
  // A computer name and a positive start are required, in either order, and an unknown key is
  // passed over. The zero-byte text states its length, 23, because a string built from the bare
  // literal would stop at the zero.
  const Case cases[] = {
      {"whole", good, true},
      {"no user, no final line break, a key of a later version", "started=5\nshare=1\ncomputer=A", true},
      {"empty", "", false},
      {"cut short", good.substr(0, 20), false},
      {"no computer", "computer=\nstarted=5\n", false},
      {"no start", "computer=A\nuser=b\n", false},
      {"a start of zero", "computer=A\nstarted=0\n", false},
      {"a negative start", "computer=A\nstarted=-5\n", false},
      {"a start that is no number", "computer=A\nstarted=12:30\n", false},
      {"a start past any clock", "computer=A\nstarted=1234567890123456\n", false},
      {"a key twice", "computer=A\ncomputer=B\nstarted=5\n", false},
      {"a line without =", "computer=A\nstarted=5\nnoise\n", false},
      {"Windows line ends", "computer=A\r\nstarted=5\r\n", false},
      {"a zero byte", std::string("computer=A\0B\nstarted=5\n", 23), false},
      {"larger than a record", "computer=A\nstarted=5\nx=" + std::string(5000, 'y') + "\n", false},
  };
  for (const Case& c : cases) EXPECT_EQ(readHolderText(c.text).has_value(), c.record) << c.what;
}

TEST(LockHolder, AnotherComputerIsOneOfAnotherNameInAnyLetterCase) {
  const LockHolder holder{"Teacher-PC", "dana", 5};
  EXPECT_FALSE(onAnotherComputer(holder, "Teacher-PC"));
  EXPECT_FALSE(onAnotherComputer(holder, "TEACHER-PC"));
  EXPECT_FALSE(onAnotherComputer(holder, "")) << "this computer's name unknown: looked for here";
  EXPECT_TRUE(onAnotherComputer(holder, "Teacher-PC2"));
  EXPECT_TRUE(onAnotherComputer(holder, "LAB-07"));
  EXPECT_TRUE(onAnotherComputer(LockHolder{"מחשב", "", 5}, "מחשך"));
}

TEST(LockHolder, TheFileIsOwnerOnlyAndAFailedWriteKeepsTheOldRecord) {
  testing::Scratch scratch("mv-holder");
  const std::string path = (scratch.root() / "settings" / "running.host").string();
  EXPECT_FALSE(readHolder(path)) << "no file";

  const LockHolder first{"PC-12", "dana", 100};
  ASSERT_TRUE(writeHolder(path, first).ok());
  EXPECT_EQ(readHolder(path), first);
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  testing::FakeFiles failing;
  failing.fail(testing::FakeFiles::Step::kWrite, 1);
  EXPECT_FALSE(writeHolder(path, LockHolder{"LAB-07", "dana", 200}, failing).ok());
  EXPECT_EQ(readHolder(path), first);

  put(path, "garbage\n");
  EXPECT_FALSE(readHolder(path));
  // The computer and start lines are valid and an unknown key is allowed, so size alone rules this
  // file out.
  put(path, "computer=A\nstarted=5\nx=" + std::string(1 << 20, 'y'));
  EXPECT_FALSE(readHolder(path)) << "a large file is not read as a record";
}

TEST(LockHolder, TheQuestionSaysWhereAndSinceWhen) {
  std::tm local{};
  // tm_year counts from 1900 and tm_mon from 0, so this is 3 February 2025. The question takes its
  // time from here, not from the record's start of 1, and pads the hour and minute but not the day
  // or month.
  local.tm_year = 2025 - 1900;
  local.tm_mon = 1;
  local.tm_mday = 3;
  local.tm_hour = 8;
  local.tm_min = 5;
  const std::string q = openHereQuestion(LockHolder{"LAB-07", "dana", 1}, local);
  EXPECT_NE(q.find("במחשב אחר (LAB-07) מאז 3.2.2025 בשעה 08:05."), std::string::npos) << q;
  EXPECT_TRUE(q.ends_with("לפתוח אותה גם כאן?")) << q;
}

// A copy beside another computer's holder: its saves make no daily backup
// and never replace work they did not see, a save that names no revision
// included.
TEST(SaveBesideHolder, NoBackupAndNoSaveOverUnseenWork) {
  testing::Scratch scratch("mv-beside");
  scratch.setEnv("XDG_CONFIG_HOME", scratch.root().string());
  const fs::path dir = configDir();
  saveBesideHolder(true);
  // Runs even when an ASSERT leaves the test early, so later tests do not inherit the mode.
  struct Reset {
    ~Reset() { saveBesideHolder(false); }
  } reset;

  SaveOutcome first = saveDataAgainst(std::nullopt, "{\"n\":1}");
  ASSERT_EQ(first.kind, SaveOutcome::kSaved) << "nothing saved yet: nothing unseen";
  EXPECT_EQ(saveDataAgainst(std::nullopt, "{\"n\":2}").kind, SaveOutcome::kStale);
  // The first save's revision still matches, so the refused save changed nothing.
  EXPECT_EQ(saveDataAgainst(first.rev, "{\"n\":3}").kind, SaveOutcome::kSaved);
  EXPECT_EQ(slurp(dir / "data.json"), "{\"n\":3}");
  EXPECT_FALSE(fs::exists(dir / "backups"));

  saveBesideHolder(false);
  // Naming no revision was refused above; outside the mode the same call replaces the data.
  EXPECT_EQ(saveDataAgainst(std::nullopt, "{\"n\":4}").kind, SaveOutcome::kSaved);
  EXPECT_TRUE(fs::exists(dir / "backups")) << "the holder's saves make the day's backup again";
}

}  // namespace
}  // namespace mirvalet
