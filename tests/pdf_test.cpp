#include "app/pdf.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "test_util.h"

namespace mirvalet {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

using testing::put;
using testing::slurp;

// Each test gets a temporary HOME and data folders and a PATH holding only
// its own bin folder, where a stand-in browser can be put; the environment is
// put back afterwards. Stand-ins find `out` (the --print-to-pdf= file) and
// `prof` (the --user-data-dir= folder), log their arguments, one a line, and
// may call `pdf N`, which writes a whole PDF of N + 16 bytes.
class PrintTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/mv-pdf-XXXXXX";
    root_ = mkdtemp(tmpl);
    fs::create_directories(root_ / "bin");
    fs::create_directories(root_ / "out");
    for (const char* name : {"PATH", "HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"}) {
      const char* v = std::getenv(name);
      saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
    }
    setenv("PATH", (root_ / "bin").c_str(), 1);
    setenv("HOME", (root_ / "home").c_str(), 1);
    setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    target_ = (root_ / "out" / "Class A.pdf").string();
  }
  void TearDown() override {
    for (auto& [name, value] : saved_) {
      if (value) setenv(name.c_str(), value->c_str(), 1); else unsetenv(name.c_str());
    }
    fs::remove_all(root_);
  }

  void browser(std::string_view body) {
    fs::path p = root_ / "bin" / "chromium";
    put(p, "#!/bin/sh\nPATH=/usr/bin:/bin\n"
           "for a; do case \"$a\" in --print-to-pdf=*) out=\"${a#--print-to-pdf=}\";;"
           " --user-data-dir=*) prof=\"${a#--user-data-dir=}\";; esac; done\n"
           "printf '%s\\n' \"$@\" > '" + (root_ / "args").string() + "'\n"
           "pdf() { printf '%%PDF-1.4\\n'; head -c \"$1\" /dev/zero; printf '\\n%%%%EOF\\n'; }\n" +
           std::string(body) + "\n");
    fs::permissions(p, fs::perms::owner_all);
  }

  std::vector<std::string> loggedArgs() {
    std::vector<std::string> lines;
    std::ifstream in(root_ / "args");
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }

  std::string partial() const { return target_ + ".part.pdf"; }

  fs::path root_;
  std::string target_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

constexpr const char* kAddress = "http://127.0.0.1:47930/kit?job=0123456789abcdef0123";

TEST_F(PrintTest, RunsTheBrowserWithTheNineArgumentsInOrderAndMovesTheFile) {
  browser("pdf 484 > \"$out\"");
  put(target_, "");  // the empty file that freePath reserves
  Status s = printPDF(kAddress, target_);
  ASSERT_TRUE(s.ok()) << s.message();
  EXPECT_EQ(fs::file_size(target_), 500u);
  EXPECT_FALSE(fs::exists(partial()));

  std::vector<std::string> want = platform::browserExtraArgs();
  want.insert(want.end(), {
                              "--headless=new",
                              "--disable-gpu",
                              "--no-first-run",
                              "--no-pdf-header-footer",
                              "--user-data-dir=" + platform::localDir() + "/print",
                              "--run-all-compositor-stages-before-draw",
                              "--virtual-time-budget=8000",
                              "--print-to-pdf=" + target_ + ".part.pdf",
                              kAddress,
                          });
  EXPECT_EQ(loggedArgs(), want);
}

// How the browser ends and what it leaves decide the outcome; a run that
// outlives its deadline is killed and judged by its file all the same.
TEST_F(PrintTest, JudgesTheRunByThePartialFileAlone) {
  struct Case {
    const char* what;
    const char* script;
    bool ok;
  } cases[] = {
      {"499 bytes", "pdf 483 > \"$out\"", false},
      {"500 bytes, failing exit", "pdf 484 > \"$out\"; exit 3", true},
      {"no file", "exit 0", false},
      {"no PDF at all", "head -c 600 /dev/zero > \"$out\"", false},
      {"cut short (a full disk)", "pdf 2000 | head -c 1500 > \"$out\"", false},
      {"white space after the end", "pdf 600 > \"$out\"; printf ' \\r\\n\\n' >> \"$out\"", true},
      {"hangs after writing", "pdf 600 > \"$out\"; sleep 600", true},
      {"hangs without writing", "sleep 600", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    browser(c.script);
    put(target_, "");
    auto start = std::chrono::steady_clock::now();
    Status s = printPDF(kAddress, target_, milliseconds(1500));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
    EXPECT_FALSE(fs::exists(partial()));
    if (c.ok) {
      EXPECT_TRUE(s.ok()) << s.message();
      EXPECT_GE(fs::file_size(target_), kMinPdfBytes);
    } else {
      EXPECT_EQ(s.message(), kPrintFailed);
      EXPECT_EQ(fs::file_size(target_), 0u) << "the target is left as it was";
    }
  }
}

TEST_F(PrintTest, WithoutABrowserStartsNothingAndSaysWhatIsNeeded) {
  Status s = printPDF(kAddress, target_);
  EXPECT_EQ(s.message(), kNoPrintBrowser);
  EXPECT_TRUE(fs::is_empty(root_ / "out"));
#ifndef _WIN32
  EXPECT_NE(s.message().find("Chromium"), std::string::npos);
#endif
}

// A partial file left behind by an earlier failed move belongs to another
// print: it must not be taken for this run's file.
TEST_F(PrintTest, AStalePartialFileIsNotTakenForThisRunsPrint) {
  browser("exit 0");
  put(partial(), std::string(4000, 'x'));
  EXPECT_EQ(printPDF(kAddress, target_).message(), kPrintFailed);
  EXPECT_FALSE(fs::exists(target_));
}

TEST_F(PrintTest, AFailedMoveGivesTheSystemsTextAndKeepsThePartialFile) {
  browser("pdf 784 > \"$out\"");
  fs::create_directories(fs::path(target_) / "inside");  // a folder cannot be replaced by a file
  Status s = printPDF(kAddress, target_);
  EXPECT_FALSE(s.ok());
  EXPECT_NE(s.message(), kPrintFailed);
  EXPECT_FALSE(s.message().empty());
  EXPECT_EQ(fs::file_size(partial()), 800u);
}

// Like the real browser, this stand-in gives up at once, writing nothing,
// when another run holds its profile folder.
TEST_F(PrintTest, TwoRunsAtOnceBothSucceed) {
  browser("mkdir -p \"$prof\"; mkdir \"$prof/held\" || exit 21\n"
          "sleep 0.5; pdf 684 > \"$out\"; rmdir \"$prof/held\"");
  std::string second = (root_ / "out" / "Class B.pdf").string();
  Status a, b;
  std::thread t([&] { a = printPDF(kAddress, target_); });
  b = printPDF(kAddress, second);
  t.join();
  EXPECT_TRUE(a.ok()) << a.message();
  EXPECT_TRUE(b.ok()) << b.message();
  EXPECT_EQ(fs::file_size(target_), 700u);
  EXPECT_EQ(fs::file_size(second), 700u);
}

// What a run cut off by the program's end leaves: the empty reservation and
// the partial file. A finished file under a recorded name is the user's.
TEST_F(PrintTest, LeftoversOfRecordedRunsAreRemovedAndFinishedFilesKept) {
  std::string finished = (root_ / "out" / "Done.pdf").string();
  {
    PrintRecord cut(target_), done(finished);
    put(target_, "");
    put(partial(), "%PDF-1.4 half");
    put(finished, "%PDF-1.4 whole");
    removeUnfinishedPrints();  // as at the end of the program
    EXPECT_FALSE(fs::exists(target_));
    EXPECT_FALSE(fs::exists(partial()));
    EXPECT_TRUE(fs::exists(finished));

    put(target_, "");  // the browser wrote once more before it ended
    put(partial(), "%PDF-1.4 half");
    fs::copy_file(root_ / "config/MirvaletApp/printing", root_ / "list");
  }
  EXPECT_FALSE(fs::exists(root_ / "config/MirvaletApp/printing")) << "no run in progress";
  fs::copy_file(root_ / "list", root_ / "config/MirvaletApp/printing");
  removeLeftoverPrints();  // as at the next start
  EXPECT_FALSE(fs::exists(target_));
  EXPECT_FALSE(fs::exists(partial()));
  EXPECT_EQ(slurp(finished), "%PDF-1.4 whole");
  EXPECT_FALSE(fs::exists(root_ / "config/MirvaletApp/printing"));
}

}  // namespace
}  // namespace mirvalet
