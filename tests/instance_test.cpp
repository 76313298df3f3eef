#include "platform/instance.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <cstdlib>
#include <string>

#include "base/storage.h"
#include "test_util.h"

namespace mirvalet {
namespace {

using platform::LockOutcome;

TEST(LockForLife, OneHolderPerFileUntilTheProcessEnds) {
  testing::Scratch scratch("mv-lock");
  const std::string a = (scratch.root() / "a.lock").string();
  EXPECT_EQ(platform::lockForLife(a), LockOutcome::kTaken);
  EXPECT_EQ(platform::lockForLife(a), LockOutcome::kHeld);
  EXPECT_EQ(platform::lockForLife((scratch.root() / "b.lock").string()), LockOutcome::kTaken);
  EXPECT_EQ(platform::lockForLife((scratch.root() / "missing/c.lock").string()), LockOutcome::kFailed);
  struct stat st;
  ASSERT_EQ(::stat(a.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A lock file planted as a link is not opened through: the lock is not
// taken, and the link's target is not touched.
TEST(LockForLife, ALinkUnderTheLocksNameIsNotLocked) {
  testing::Scratch scratch("mv-lock");
  const std::string target = (scratch.root() / "theirs").string();
  const std::string lock = (scratch.root() / "running.lock").string();
  std::ofstream(target) << "x";
  ASSERT_EQ(::symlink(target.c_str(), lock.c_str()), 0);
  EXPECT_EQ(platform::lockForLife(lock), LockOutcome::kFailed);
  EXPECT_EQ(platform::lockForLife(target), LockOutcome::kTaken);  // nobody held it through the link
  ASSERT_EQ(::symlink((scratch.root() / "nowhere").c_str(), (lock + "2").c_str()), 0);
  EXPECT_EQ(platform::lockForLife(lock + "2"), LockOutcome::kFailed);
  EXPECT_TRUE(std::filesystem::is_symlink(lock + "2"));
}

// A German locale built for the test; empty when this system cannot build one.
std::string germanLocales(const testing::Scratch& scratch) {
  std::string dir = (scratch.root() / "locales").string();
  std::string cmd = "mkdir -p '" + dir + "' && localedef -i de_DE -f UTF-8 '" + dir +
                    "/de_DE.UTF-8' >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0 ? dir : std::string();
}

TEST(PrepareProcess, RestoresChildWaitsAndTakesTheUsersLanguage) {
  testing::Scratch scratch("mv-prepare");
  std::string locales = germanLocales(scratch);
  if (locales.empty() || !std::ifstream("/usr/share/locale/de/LC_MESSAGES/libc.mo")) {
    GTEST_SKIP() << "no German locale or messages here";
  }
  scratch.setEnv("LOCPATH", locales);
  scratch.setEnv("LC_ALL", "de_DE.UTF-8");
  ::signal(SIGCHLD, SIG_IGN);  // as a careless launcher leaves it

  platform::prepareProcess();

  struct sigaction now;
  ::sigaction(SIGCHLD, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_DFL);
  std::string out;
  Status st = readFile((scratch.root() / "missing").string(), &out);
  EXPECT_EQ(st.message(), "Datei oder Verzeichnis nicht gefunden");
  // Letters beyond ASCII arrive as UTF-8, not as question marks.
  EXPECT_EQ(std::string(std::strerror(ENOSPC)), "Auf dem Gerät ist kein Speicherplatz mehr verfügbar");

  std::setlocale(LC_MESSAGES, "C");
  sigset_t ends;
  sigemptyset(&ends);
  for (int s : {SIGTERM, SIGHUP, SIGINT}) sigaddset(&ends, s);
  ::pthread_sigmask(SIG_UNBLOCK, &ends, nullptr);
}

}  // namespace
}  // namespace mirvalet
