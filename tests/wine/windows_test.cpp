// The Windows file and process units against the system itself (run under
// Wine on the build machine): what other programs holding our files, long
// paths, leftovers and hung browsers do to saves and exports.
#include <windows.h>
#include <sddl.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "base/api.h"
#include "app/pdf.h"
#include "app/perpdf_endpoint.h"
#include "base/storage.h"
#include "platform/files.h"
#include "platform/files_windows.h"
#include "platform/instance.h"
#include "platform/platform.h"
#include "platform/win_handle.h"
#include "platform/win_text.h"
#include "../seal_vectors.h"

namespace mirvalet::platform {
namespace {

// BCrypt's GCM meets the same table as OpenSSL's on Linux.
TEST(Seal, MeetsTheGcmStandardVectors) { mirvalet::testing::checkGcmVectors(); }

std::string moduleFolder() {
  wchar_t path[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  while (n > 0 && path[n - 1] != L'\\') --n;
  return narrow(std::wstring_view(path, n));
}

// A fresh folder under the temporary folder, removed with everything in it.
class Scratch : public ::testing::Test {
 protected:
  void SetUp() override {
    static int n = 0;
    root_ = tempDir() + "\\mv-win-" + std::to_string(GetCurrentProcessId()) + "-" +
            std::to_string(++n);
    ASSERT_TRUE(systemFiles().makeFolders(root_, nullptr));
  }
  void TearDown() override {
    removeTree(systemPath(root_));
  }
  static void removeTree(const std::wstring& dir) {
    WIN32_FIND_DATAW e;
    HANDLE f = FindFirstFileW((dir + L"\\*").c_str(), &e);
    if (f != INVALID_HANDLE_VALUE) {
      do {
        std::wstring name = e.cFileName;
        if (name == L"." || name == L"..") continue;
        std::wstring p = dir + L"\\" + name;
        SetFileAttributesW(p.c_str(), FILE_ATTRIBUTE_NORMAL);
        if (e.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) removeTree(p);
        else DeleteFileW(p.c_str());
      } while (FindNextFileW(f, &e));
      FindClose(f);
    }
    RemoveDirectoryW(dir.c_str());
  }
  std::string at(const std::string& name) const { return root_ + "\\" + name; }
  static std::string contentOf(const std::string& path) {
    std::string out;
    systemFiles().readWhole(path, &out, nullptr);
    return out;
  }
  std::string root_;
};

// Opens `path` as another program would, with the given sharing.
Handle openAsOther(const std::string& path, DWORD share) {
  return Handle(CreateFileW(systemPath(path).c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                            0, nullptr));
}

// Holds `path` open with the given sharing for `ms` in a thread of its own.
std::thread hold(const std::string& path, DWORD share, int ms, std::atomic<bool>* held) {
  return std::thread([path, share, ms, held] {
    Handle h = openAsOther(path, share);
    *held = h.valid();
    Sleep(static_cast<DWORD>(ms));
  });
}

void waitFor(const std::atomic<bool>& flag) {
  for (int i = 0; i < 500 && !flag; ++i) Sleep(2);
}

// True when renames here can replace a file that is open (Windows 10 1809
// and later on NTFS; not Wine 8, not FAT).
bool hasPosixRename(const std::string& dir) {
  const std::string a = dir + "\\probe-a", b = dir + "\\probe-b";
  systemFiles().writeFlushed(a, "a", nullptr);
  systemFiles().writeFlushed(b, "b", nullptr);
  Handle reader = openAsOther(b, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
  Handle source(CreateFileW(systemPath(a).c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, 0, nullptr));
  std::wstring target = systemPath(b);
  target[1] = L'?';
  struct {
    DWORD flags;
    HANDLE root;
    DWORD length;
    WCHAR name[MAX_PATH * 2];
  } info = {3, nullptr, static_cast<DWORD>(target.size() * 2), {}};
  target.copy(info.name, target.size());
  bool ok = SetFileInformationByHandle(source.get(), static_cast<FILE_INFO_BY_HANDLE_CLASS>(22),
                                       &info, sizeof info) != 0;
  source.close();
  reader.close();
  systemFiles().removeFileNamed(a);
  systemFiles().removeFileNamed(b);
  return ok;
}

TEST_F(Scratch, SaveSucceedsWhileAReaderHoldsTheFileWithDeleteSharing) {
  if (!hasPosixRename(root_)) {
    GTEST_SKIP() << "no POSIX rename on this system (Wine 8, Windows before 10 1809, FAT): "
                    "a reader holding the file longer than the wait blocks a save";
  }
  const std::string file = at("data.json");
  ASSERT_TRUE(writeFileSafe(file, "old").ok());
  Handle reader = openAsOther(file, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
  ASSERT_TRUE(reader.valid());
  Status st = writeFileSafe(file, "new");
  ASSERT_TRUE(st.ok()) << st.message();
  EXPECT_EQ(contentOf(file), "new");
  char buf[8] = {};
  DWORD got = 0;
  ASSERT_TRUE(ReadFile(reader.get(), buf, sizeof buf, &got, nullptr));
  EXPECT_EQ(std::string(buf, got), "old") << "the reader keeps the file it opened";
}

TEST_F(Scratch, BriefHoldsByOtherProgramsAreWaitedOut) {
  const std::string file = at("x.pdf");
  ASSERT_TRUE(systemFiles().writeFlushed(file, "a", nullptr));
  struct Case {
    const char* what;
    bool (*step)(const std::string& dir, const std::string& file);
  } cases[] = {
      {"replacing", [](const std::string& dir, const std::string& f) {
         return systemFiles().writeFlushed(dir + "\\x.tmp", "b", nullptr) &&
                systemFiles().replaceFile(dir + "\\x.tmp", f, nullptr);
       }},
      {"rewriting", [](const std::string&, const std::string& f) {
         return systemFiles().writeFlushed(f, "c", nullptr);
       }},
      {"reading", [](const std::string&, const std::string& f) {
         std::string out;
         return systemFiles().readWhole(f, &out, nullptr) == ReadOutcome::kRead;
       }},
      {"removing", [](const std::string&, const std::string& f) {
         return systemFiles().removeFileNamed(f) && systemFiles().nothingNamed(f);
       }},
  };
  // A scanner shares nothing; a reader that shares deletion still blocks an
  // ordinary rename over the file.
  for (DWORD share : {0ul, static_cast<unsigned long>(FILE_SHARE_READ | FILE_SHARE_DELETE)}) {
    for (const Case& c : cases) {
      if (share != 0 && std::string(c.what) != "replacing") continue;
      if (systemFiles().nothingNamed(file)) {
        ASSERT_TRUE(systemFiles().writeFlushed(file, "a", nullptr));
      }
      std::atomic<bool> held = false;
      std::thread other = hold(file, share, 300, &held);
      waitFor(held);
      ASSERT_TRUE(held) << c.what;
      EXPECT_TRUE(c.step(root_, file)) << c.what << ", sharing " << share;
      other.join();
    }
  }
}

// The PDF check after a print run and the instance lock meet the same
// scanner as the saves: a new file held, sharing nothing, for a moment.
TEST_F(Scratch, PrintCheckAndInstanceLockWaitOutABriefHold) {
  std::string dir = root_;
  while (dir.size() < 280) dir += "\\" + std::string(40, 'p');  // past 260 as well
  ASSERT_TRUE(systemFiles().makeFolders(dir, nullptr));
  const std::string pdf = dir + "\\x.pdf";
  ASSERT_TRUE(
      systemFiles().writeFlushed(pdf, "%PDF-1.7\n" + std::string(600, ' ') + "\n%%EOF\n", nullptr));
  const std::string lock = dir + "\\lock";
  ASSERT_TRUE(systemFiles().writeFlushed(lock, "", nullptr));
  for (const std::string& file : {pdf, lock}) {
    std::atomic<bool> held = false;
    std::thread other = hold(file, 0, 300, &held);
    waitFor(held);
    ASSERT_TRUE(held) << file;
    if (file == pdf) {
      EXPECT_TRUE(isWholePdf(pdf));
    } else {
      EXPECT_EQ(lockForLife(lock), LockOutcome::kTaken);
    }
    other.join();
  }
}

TEST_F(Scratch, AHoldLongerThanTheWaitFailsWithTheSystemsText) {
  const std::string file = at("x.json");
  ASSERT_TRUE(systemFiles().writeFlushed(file, "a", nullptr));
  std::atomic<bool> held = false;
  std::thread other = hold(file, 0, 4000, &held);
  waitFor(held);
  std::string error;
  EXPECT_FALSE(systemFiles().writeFlushed(file, "b", &error));
  EXPECT_FALSE(error.empty());
  other.join();
  EXPECT_EQ(contentOf(file), "a");
}

// Windows refuses to recreate a hidden, system or read-only file; Wine 8
// (and a read-only one for root) does not, so only a Windows run can fail here.
TEST_F(Scratch, LeftoverTemporaryFileWithAnyAttributeDoesNotBlockSaves) {
  for (DWORD attributes : {FILE_ATTRIBUTE_HIDDEN, FILE_ATTRIBUTE_SYSTEM, FILE_ATTRIBUTE_READONLY,
                           FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_READONLY}) {
    const std::string file = at("prefs.json");
    ASSERT_TRUE(systemFiles().writeFlushed(file + ".tmp", "left over", nullptr));
    ASSERT_TRUE(SetFileAttributesW(systemPath(file + ".tmp").c_str(), attributes));
    Status st = writeFileSafe(file, "saved");
    EXPECT_TRUE(st.ok()) << attributes << ": " << st.message();
    EXPECT_EQ(contentOf(file), "saved");
    EXPECT_TRUE(systemFiles().nothingNamed(file + ".tmp"));
  }
}

// A save's base check trusts the stamp of data.json to tell whether anyone
// changed it since this process wrote it; each change here keeps the size.
TEST_F(Scratch, AFileStampMovesWithAReplacementOrAWriteAndNotWithAReader) {
  const std::string file = at("data.json");
  ASSERT_TRUE(writeFileSafe(file, "{\"n\":1}").ok());
  auto first = systemFiles().stampOfFile(file);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->size, 7u);
  {
    Handle reader = openAsOther(file, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
    EXPECT_EQ(systemFiles().stampOfFile(file), first)
        << "a reader, or the stamp itself, changes nothing";
  }
  ASSERT_TRUE(systemFiles().writeFlushed(at("restored"), "{\"n\":9}", nullptr));
  ASSERT_TRUE(systemFiles().replaceFile(at("restored"), file, nullptr));
  auto replaced = systemFiles().stampOfFile(file);
  ASSERT_TRUE(replaced.has_value());
  EXPECT_NE(replaced, first) << "put back by rename";
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(systemFiles().writeFlushed(file, "{\"n\":5}", nullptr));
  EXPECT_NE(systemFiles().stampOfFile(file), replaced) << "rewritten in place";
  EXPECT_FALSE(systemFiles().stampOfFile(root_).has_value()) << "a folder has none";
}

// Windows answers "access denied" for every question about a name that is
// being deleted; Wine 8 still reports its attributes, so only a Windows run
// can fail here.
TEST_F(Scratch, NameStillBeingDeletedCountsAsTaken) {
  const std::string file = at("a.pdf");
  ASSERT_TRUE(systemFiles().writeFlushed(file, "x", nullptr));
  // Another program still has it open when it is deleted: the name stays
  // until that handle closes.
  Handle other = openAsOther(file, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
  ASSERT_TRUE(other.valid());
  ASSERT_TRUE(DeleteFileW(systemPath(file).c_str()));
  std::string path;
  Status st = freePath(root_, "a", ".pdf", &path);
  ASSERT_TRUE(st.ok()) << st.message();
  EXPECT_EQ(path, at("a (2).pdf"));
  EXPECT_FALSE(nothingAt(file));
}

// A per-student folder left empty is taken again; one with a file, or held
// by a job, never.
TEST_F(Scratch, AnEmptyPerStudentFolderIsTakenAgain) {
  const std::string stem = "\u05EA\u05E2\u05D5\u05D3\u05D5\u05EA";
  std::string first, second;
  ASSERT_TRUE(freeFolder(root_, stem, &first).ok());
  ASSERT_TRUE(freeFolder(root_, stem, &second).ok());
  EXPECT_EQ(first, at(stem));
  EXPECT_EQ(second, at(stem + " (2)"));
  ASSERT_TRUE(systemFiles().writeFlushed(second + "\\a.pdf", "x", nullptr));
  releaseFolder(first);
  releaseFolder(second);
  std::string again;
  ASSERT_TRUE(freeFolder(root_, stem, &again).ok());
  EXPECT_EQ(again, first);
  ASSERT_TRUE(freeFolder(root_, stem, &again).ok());
  EXPECT_EQ(again, at(stem + " (3)"));
  EXPECT_FALSE(nothingAt(second + "\\a.pdf"));
  releaseFolder(first);
  releaseFolder(again);
}

// Wine 8 has no 260-character limit, so only a Windows run can fail here.
TEST_F(Scratch, PathsPastTwoHundredSixtyCharactersWork) {
  std::string dir = root_;
  while (dir.size() < 300) dir += "\\" + std::string(40, 'd') + "\xD7\x90";  // Hebrew alef
  const std::string stem = std::string(60, 'n');
  std::string path;
  ASSERT_TRUE(systemFiles().makeFolders(dir, nullptr));
  ASSERT_TRUE(freePath(dir, stem, ".pdf", &path).ok());
  EXPECT_GT(path.size(), 360u);
  std::string second;
  ASSERT_TRUE(freePath(dir, stem, ".pdf", &second).ok());
  EXPECT_EQ(second, dir + "\\" + stem + " (2).pdf");
  const std::string partial = path + ".part.pdf";
  ASSERT_TRUE(systemFiles().writeFlushed(partial, std::string(600, 'p'), nullptr));
  EXPECT_EQ(fileSize(partial), 600u);
  ASSERT_TRUE(systemFiles().replaceFile(partial, path, nullptr));
  EXPECT_EQ(contentOf(path).size(), 600u);
  ASSERT_TRUE(writeFileSafe(dir + "\\MirvaletApp\\data.json", "{}").ok());
  auto names = listFolder(dir);
  ASSERT_TRUE(names);
  EXPECT_EQ(names->size(), 3u);
  EXPECT_TRUE(removeFile(second));
  EXPECT_TRUE(nothingAt(second));
}

// A network share as the program sees one. Under Wine a share is a folder
// below the prefix's dosdevices\unc, so the test makes \\mvserver\share
// there and can look at where each file lands; on real Windows set
// MV_TEST_SHARE to a writable share ("\\server\share\folder") to run it
// against SMB (only there do the redirector's own answers show).
class Share : public Scratch {
 protected:
  void SetUp() override {
    Scratch::SetUp();
    std::wstring given = envOf(L"MV_TEST_SHARE");
    std::wstring prefix = envOf(L"WINEPREFIX");
    if (!given.empty()) {
      share_ = narrow(given);
      disk_ = share_;
    } else if (!prefix.empty()) {
      std::replace(prefix.begin(), prefix.end(), L'/', L'\\');
      disk_ = "Z:" + narrow(prefix) + "\\dosdevices\\unc\\mvserver\\share";
      removeTree(systemPath(disk_));  // an earlier run's, in a kept prefix
      ASSERT_TRUE(systemFiles().makeFolders(disk_, nullptr));
      share_ = R"(\\mvserver\share)";
    } else {
      GTEST_SKIP() << "no share to write to: set MV_TEST_SHARE";
    }
  }
  static std::wstring envOf(const wchar_t* name) {
    wchar_t buffer[1024];
    DWORD n = GetEnvironmentVariableW(name, buffer, 1024);
    return n > 0 && n < 1024 ? std::wstring(buffer, n) : std::wstring();
  }
  std::string share_;  // the share's name, as the program is given it
  std::string disk_;   // the same folder by a path that is not a share
};

TEST_F(Share, SettingsBackupsAndExportsLandOnTheShare) {
  const std::string appdata = joinPath(share_, "AppData");
  const std::string docs = joinPath(share_, "Docs");
  EXPECT_EQ(joinPath(docs, "Mirvalet"), share_ + "\\Docs\\Mirvalet");
  const std::string extended = "\\\\?\\UNC\\" + share_.substr(2);
  EXPECT_EQ(joinPath(extended, "AppData\\..\\Docs"), extended + "\\Docs");

  SetEnvironmentVariableW(L"APPDATA", wide(appdata).c_str());
  const std::string config = configDir();
  EXPECT_EQ(config, share_ + "\\AppData\\MirvaletApp");
  ASSERT_TRUE(writeFileSafe(dataPath(), "{\"v\":2}").ok());
  ASSERT_TRUE(writeFileSafe(joinPath(backupDir(), "data-2026-01-01.json"), "{}").ok());
  EXPECT_EQ(lockForLife(joinPath(config, "lock")), LockOutcome::kTaken);
  SetEnvironmentVariableW(L"APPDATA", nullptr);

  ASSERT_TRUE(systemFiles().makeFolders(joinPath(docs, "Mirvalet"), nullptr));
  std::string pdf;
  ASSERT_TRUE(freePath(joinPath(extended, "Docs\\Mirvalet"), "תעודה", ".pdf", &pdf).ok());
  EXPECT_EQ(pdf, extended + "\\Docs\\Mirvalet\\תעודה.pdf");

  const std::string landed = disk_ + "\\AppData\\MirvaletApp";
  EXPECT_EQ(contentOf(landed + "\\data.json"), "{\"v\":2}");
  EXPECT_EQ(contentOf(landed + "\\backups\\data-2026-01-01.json"), "{}");
  EXPECT_FALSE(systemFiles().nothingNamed(landed + "\\lock"));
  EXPECT_FALSE(systemFiles().nothingNamed(disk_ + "\\Docs\\Mirvalet\\תעודה.pdf"));
}

// This process's user as SDDL names it.
std::wstring userSidText() {
  const std::string bytes = processUserSid();
  LPWSTR text = nullptr;
  if (bytes.empty() || !ConvertSidToStringSidW(const_cast<char*>(bytes.data()), &text)) return L"OW";
  std::wstring out = text;
  LocalFree(text);
  return out;
}

// A security descriptor made from SDDL, freed with the object.
class Descriptor {
 public:
  explicit Descriptor(const std::wstring& sddl) {
    ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &sd_, nullptr);
  }
  ~Descriptor() { LocalFree(sd_); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  PSECURITY_DESCRIPTOR get() const { return sd_; }

 private:
  PSECURITY_DESCRIPTOR sd_ = nullptr;
};

// The user of the descriptors below, in a domain of its own.
constexpr wchar_t kUser[] = L"S-1-5-21-1111-2222-3333-1001";

struct GuardCase {
  const char* what;
  std::wstring sddl;  // "{u}" stands for kUser
  Reach reach;
  bool askOwner;
  Guard expected;
};

TEST(Guard, AccessListsAreReadAsTheSystemWouldGrantThem) {
  // A default profile on Windows 10 and 11, from the drive's root down.
  const std::wstring ti = L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";
  const std::wstring driveRoot = L"O:" + ti + L"G:" + ti +
      L"D:PAI(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;0x1200a9;;;BU)(A;OICIIO;SDGXGWGR;;;AU)(A;;LC;;;AU)";
  const std::wstring users = L"O:SYG:SYD:PAI(A;OICIIO;GA;;;SY)(A;;FA;;;SY)(A;OICIIO;GA;;;BA)(A;;FA;;;BA)"
      L"(A;;0x1200a9;;;BU)(A;OICIIO;GXGR;;;BU)(A;;0x1200a9;;;WD)(A;OICIIO;GXGR;;;WD)";
  const std::wstring profile = L"O:SYG:SYD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FA;;;{u})";
  const std::wstring inherited = L"O:{u}G:{u}D:AI(A;OICIID;FA;;;SY)(A;OICIID;FA;;;BA)(A;OICIID;FA;;;{u})";
  const std::wstring own = L"O:{u}D:(A;OICI;FA;;;{u})(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";
  const GuardCase cases[] = {
      {"the drive's root", driveRoot, Reach::kAbove, true, Guard::kClosed},
      {"C:\\Users", users, Reach::kAbove, true, Guard::kClosed},
      {"the profile", profile, Reach::kAbove, true, Guard::kClosed},
      {"AppData and Roaming", inherited, Reach::kAbove, true, Guard::kClosed},
      {"the settings folder", inherited, Reach::kOwn, true, Guard::kClosed},
      {"Wine's folder of mode 0755", L"O:{u}D:(A;OICI;FA;;;SY)(A;OICI;FA;;;{u})(A;OICI;0x1200a9;;;WD)",
       Reach::kAbove, true, Guard::kClosed},
      {"Wine's folder of mode 0777", L"O:{u}D:(A;OICI;FA;;;SY)(A;OICI;FA;;;{u})(A;OICI;0x1301ff;;;WD)",
       Reach::kAbove, true, Guard::kOpen},
      {"another account's folder", L"O:S-1-5-21-1111-2222-3333-1002D:(A;;FA;;;{u})", Reach::kOwn, true,
       Guard::kOtherOwner},
      {"another account's folder above", L"O:BUD:(A;;FA;;;SY)", Reach::kAbove, true, Guard::kOtherOwner},
      {"another account's, on a share", L"O:S-1-5-21-9-9-9-500D:" + own.substr(own.find(L'(')), Reach::kOwn,
       false, Guard::kClosed},
      {"Everyone: full control", own + L"(A;OICI;FA;;;WD)", Reach::kOwn, false, Guard::kOpen},
      {"Users: modify", own + L"(A;OICI;0x1301bf;;;BU)", Reach::kOwn, false, Guard::kOpen},
      {"Users: modify, above", L"O:SYD:(A;OICI;0x1301bf;;;BU)", Reach::kAbove, true, Guard::kOpen},
      {"Users: generic write", own + L"(A;;GW;;;BU)", Reach::kOwn, false, Guard::kOpen},
      {"Users may make folders in it", own + L"(A;;0x100004;;;BU)", Reach::kOwn, false, Guard::kOpen},
      {"Users may make folders above", L"O:SYD:(A;;FA;;;SY)(A;;0x100006;;;BU)", Reach::kAbove, true,
       Guard::kClosed},
      {"Authenticated Users may delete entries above", L"O:SYD:(A;;FA;;;SY)(A;;0x40;;;AU)", Reach::kAbove,
       true, Guard::kOpen},
      {"Everyone may change its permissions above", L"O:SYD:(A;;WD;;;WD)", Reach::kAbove, true, Guard::kOpen},
      {"CREATOR OWNER, inherit-only", own + L"(A;OICIIO;FA;;;CO)", Reach::kOwn, false, Guard::kClosed},
      {"Users: full control, inherit-only", own + L"(A;OICIIO;FA;;;BU)", Reach::kOwn, false, Guard::kClosed},
      {"Everyone denied, then granted", own + L"(D;;FA;;;WD)(A;;FA;;;WD)", Reach::kOwn, false, Guard::kClosed},
      {"Users denied writing, then granted all", own + L"(D;;0x10056;;;BU)(A;;FA;;;BU)", Reach::kOwn, false,
       Guard::kOpen},
      {"Users granted, then denied", own + L"(A;;FA;;;BU)(D;;FA;;;BU)", Reach::kOwn, false, Guard::kOpen},
      {"one account denied, another granted", own + L"(D;;FA;;;BU)(A;;FA;;;AU)", Reach::kOwn, false,
       Guard::kOpen},
      {"the user's Domain Admins", own + L"(A;OICI;FA;;;S-1-5-21-1111-2222-3333-512)", Reach::kOwn, false,
       Guard::kClosed},
      {"another domain's Domain Admins", own + L"(A;OICI;FA;;;S-1-5-21-4444-5555-6666-512)", Reach::kOwn,
       false, Guard::kOpen},
      {"OWNER RIGHTS of the user", L"O:{u}D:(A;;FA;;;OW)", Reach::kOwn, true, Guard::kClosed},
      {"OWNER RIGHTS of a stranger, on a share", L"O:S-1-5-21-9-9-9-500D:(A;;FA;;;OW)", Reach::kOwn, false,
       Guard::kOpen},
      {"no access list, above", L"O:SY", Reach::kAbove, true, Guard::kOpen},
      {"an empty access list", L"O:{u}D:", Reach::kOwn, true, Guard::kClosed},
  };
  PSID user = nullptr;
  ASSERT_TRUE(ConvertStringSidToSidW(kUser, &user));
  for (const GuardCase& c : cases) {
    std::wstring sddl = c.sddl;
    for (size_t at; (at = sddl.find(L"{u}")) != std::wstring::npos;) sddl.replace(at, 3, kUser);
    Descriptor d(sddl);
    ASSERT_NE(d.get(), nullptr) << c.what << ": " << narrow(sddl);
    EXPECT_EQ(guardOf(d.get(), user, c.reach, c.askOwner), c.expected) << c.what;
  }
  // A null access list, which lets anyone do anything (made by hand: Wine's
  // SDDL reader makes "D:NO_ACCESS_CONTROL" an empty list).
  SECURITY_DESCRIPTOR open;
  ASSERT_TRUE(InitializeSecurityDescriptor(&open, SECURITY_DESCRIPTOR_REVISION));
  ASSERT_TRUE(SetSecurityDescriptorOwner(&open, user, FALSE));
  ASSERT_TRUE(SetSecurityDescriptorDacl(&open, TRUE, nullptr, FALSE));
  EXPECT_EQ(guardOf(&open, user, Reach::kOwn, true), Guard::kOpen);
  EXPECT_EQ(guardOf(&open, user, Reach::kAbove, true), Guard::kOpen);
  LocalFree(user);
}

TEST(Guard, TrustedAccountsAreTheUsersAndTheSystems) {
  PSID user = nullptr;
  ASSERT_TRUE(ConvertStringSidToSidW(kUser, &user));
  for (const auto& [sid, trusted] : std::initializer_list<std::pair<const wchar_t*, bool>>{
           {kUser, true}, {L"SY", true}, {L"BA", true},
           {L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464", true},
           {L"S-1-5-21-1111-2222-3333-512", true}, {L"S-1-5-21-1111-2222-3333-1002", false},
           {L"S-1-5-21-1111-2222-4444-512", false}, {L"S-1-5-80-1-2-3-4-5", false},
           {L"BU", false}, {L"AU", false}, {L"WD", false}, {L"CO", false}}) {
    PSID s = nullptr;
    ASSERT_TRUE(ConvertStringSidToSidW(sid, &s)) << narrow(sid);
    EXPECT_EQ(trustedAccount(s, user), trusted) << narrow(sid);
    LocalFree(s);
  }
  EXPECT_FALSE(trustedAccount(nullptr, user));
  LocalFree(user);
}

TEST_F(Scratch, TheSettingsFolderInTheSystemsOwnTreeIsReady) {
  // The folders above the temporary folder are the prefix's (or the real
  // profile's) defaults: none of them may stop the program.
  std::string error;
  EXPECT_EQ(systemFiles().makeOwnFolder(at("Mirvalet"), &error), OwnFolder::kReady) << error;
  EXPECT_EQ(systemFiles().makeOwnFolder(configDir(), &error), OwnFolder::kReady) << error;
}

TEST_F(Scratch, AFolderOthersMayChangeStopsTheSettingsFolderAndIsNamed) {
  // Everyone given full control, as a careless share or a copied folder has it.
  auto openToAll = [](const std::string& folder) {
    const std::wstring sddl = L"D:P(A;OICI;FA;;;WD)(A;OICI;FA;;;" + userSidText() + L")";
    PSECURITY_DESCRIPTOR sd = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &sd, nullptr));
    ASSERT_TRUE(SetFileSecurityW(systemPath(folder).c_str(), DACL_SECURITY_INFORMATION, sd));
    LocalFree(sd);
  };
  ASSERT_TRUE(systemFiles().makeFolders(at("open\\AppData"), nullptr));
  openToAll(at("open"));
  std::string error;
  EXPECT_EQ(systemFiles().makeOwnFolder(at("open\\AppData\\Mirvalet"), &error), OwnFolder::kOpenParent);
  EXPECT_EQ(error, at("open"));

  ASSERT_TRUE(systemFiles().makeFolders(at("self"), nullptr));
  openToAll(at("self"));
  error.clear();
  EXPECT_EQ(systemFiles().makeOwnFolder(at("self"), &error), OwnFolder::kOpenParent);
  EXPECT_EQ(error, at("self"));
}

TEST_F(Share, OnAShareTheSettingsFolderIsHeldToItsAccessListAlone) {
  // The owner a share shows is the server's account, so it does not count;
  // whom the access list lets in does.
  const std::string folder = joinPath(share_, "AppData\\Mirvalet");
  std::string error;
  EXPECT_EQ(systemFiles().makeOwnFolder(folder, &error), OwnFolder::kReady) << error;
  const std::wstring sddl = L"D:P(A;OICI;0x1301bf;;;WD)(A;OICI;FA;;;" + userSidText() + L")";
  PSECURITY_DESCRIPTOR sd = nullptr;
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &sd, nullptr));
  ASSERT_TRUE(SetFileSecurityW(systemPath(folder).c_str(), DACL_SECURITY_INFORMATION, sd));
  LocalFree(sd);
  EXPECT_EQ(systemFiles().makeOwnFolder(folder, &error), OwnFolder::kOpenParent);
  EXPECT_EQ(error, folder);
}

// Processes now running from the program file `exe` (a full path).
int processesOf(const std::wstring& exe) {
  std::wstring name = exe.substr(exe.find_last_of(L'\\') + 1);
  Handle snap(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  PROCESSENTRY32W e = {};
  e.dwSize = sizeof e;
  int n = 0;
  for (bool more = Process32FirstW(snap.get(), &e); more; more = Process32NextW(snap.get(), &e)) {
    if (_wcsicmp(e.szExeFile, name.c_str()) == 0) ++n;
  }
  return n;
}

TEST_F(Scratch, HungBrowserIsKilledWithItsChildrenBeforeTheRunReturns) {
  // A copy under a name of its own, so that only its processes are counted.
  const std::string exe = at("tree-edge.exe");
  ASSERT_TRUE(CopyFileW(wide(moduleFolder() + "fake_edge.exe").c_str(), wide(exe).c_str(), FALSE));
  SetEnvironmentVariableW(L"MV_EDGE_LOG", wide(at("log.txt")).c_str());
  SetEnvironmentVariableW(L"MV_EDGE_HEADLESS", L"grandchild");
  auto t0 = std::chrono::steady_clock::now();
  RunOutcome r = runHidden(exe, {"--headless=new"}, std::chrono::milliseconds(1500));
  auto took = std::chrono::steady_clock::now() - t0;
  SetEnvironmentVariableW(L"MV_EDGE_HEADLESS", nullptr);
  EXPECT_EQ(r, RunOutcome::kKilled);
  EXPECT_LT(took, std::chrono::seconds(12));
  EXPECT_EQ(processesOf(wide(exe)), 0) << "the grandchild is gone too";
  EXPECT_TRUE(systemFiles().removeFileNamed(exe)) << "nothing holds the program file any more";
}

TEST_F(Scratch, FinishedBrowserRunReturnsItsOutcome) {
  const std::string exe = moduleFolder() + "fake_edge.exe";
  SetEnvironmentVariableW(L"MV_EDGE_LOG", wide(at("log.txt")).c_str());
  SetEnvironmentVariableW(L"MV_EDGE_HEADLESS", L"write:700");
  const std::string out = at("out \xD7\x90, b.pdf");
  RunOutcome r = runHidden(exe, {"--headless=new", "--print-to-pdf=" + out},
                           std::chrono::milliseconds(20000));
  SetEnvironmentVariableW(L"MV_EDGE_HEADLESS", nullptr);
  EXPECT_EQ(r, RunOutcome::kExited);
  EXPECT_EQ(fileSize(out), 700u) << "the path arrives whole";
  EXPECT_EQ(runHidden(at("missing.exe"), {}, std::chrono::milliseconds(1000)),
            RunOutcome::kNotStarted);
}

TEST(SecureRandom, ComesFromTheSystemLibrary) {
  unsigned char a[32] = {}, b[32] = {};
  secureRandom(a, sizeof a);
  secureRandom(b, sizeof b);
  EXPECT_NE(std::string(a, a + 32), std::string(b, b + 32));
}

// Edge is found where its installer registered it, and in its default place
// when the program was started with an environment that names none of the
// system's folders (as a test runner or a launcher may start it).
TEST_F(Scratch, EdgeIsFoundByItsRegistrationAndWithoutTheEnvironment) {
  const wchar_t* key = L"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\msedge.exe";
  const std::string registered = at("elsewhere edge.exe");
  ASSERT_EQ(systemFiles().createExclusive(registered, nullptr), CreateOutcome::kCreated);
  const std::wstring quoted = L"\"" + wide(registered) + L"\"";
  ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, key, nullptr, REG_SZ, quoted.c_str(),
                            static_cast<DWORD>((quoted.size() + 1) * sizeof(wchar_t))),
            ERROR_SUCCESS);
  const std::string found = edgePath();
  RegDeleteKeyW(HKEY_CURRENT_USER, key);
  EXPECT_EQ(found, registered);

  const std::wstring installed = L"C:\\Program Files (x86)\\Microsoft\\Edge\\Application\\msedge.exe";
  if (GetFileAttributesW(installed.c_str()) == INVALID_FILE_ATTRIBUTES) {
    GTEST_SKIP() << "no stand-in Edge in its default place (tests/wine/integration.sh puts one)";
  }
  const wchar_t* names[] = {L"ProgramFiles(x86)", L"ProgramFiles", L"ProgramW6432", L"LocalAppData"};
  std::wstring kept[4];
  for (int i = 0; i < 4; ++i) {
    wchar_t value[1024];
    DWORD n = GetEnvironmentVariableW(names[i], value, 1024);
    if (n > 0 && n < 1024) kept[i].assign(value, n);
    SetEnvironmentVariableW(names[i], nullptr);
  }
  const std::string bare = edgePath();
  for (int i = 0; i < 4; ++i) {
    SetEnvironmentVariableW(names[i], kept[i].empty() ? nullptr : kept[i].c_str());
  }
  EXPECT_EQ(_wcsicmp(wide(bare).c_str(), installed.c_str()), 0) << bare;
}

// "Access denied" for a new name in a folder that exists is what Controlled
// folder access answers a program it does not trust; the export then says
// so instead of the bare failure. What only real Windows shows: that the
// guard answers so (Wine has no such guard, and as root no folder refuses).
TEST(Creation, RefusedWritesIntoAnExistingFolderNameTheirCause) {
  using enum CreateOutcome;
  const struct {
    DWORD code;
    NameProbe name;
    bool folderExists;
    CreateOutcome outcome;
  } cases[] = {
      {ERROR_ACCESS_DENIED, NameProbe::kMissing, true, kRefused},
      {ERROR_ACCESS_DENIED, NameProbe::kMissing, false, kFailed},
      {ERROR_ACCESS_DENIED, NameProbe::kTaken, true, kExists},       // a folder has the name
      {ERROR_ACCESS_DENIED, NameProbe::kUnreadable, true, kExists},  // still being deleted
      {ERROR_FILE_EXISTS, NameProbe::kTaken, true, kExists},
      {ERROR_ALREADY_EXISTS, NameProbe::kTaken, true, kExists},
      {ERROR_SHARING_VIOLATION, NameProbe::kTaken, true, kExists},
      {ERROR_PATH_NOT_FOUND, NameProbe::kMissing, false, kFailed},
      {ERROR_DISK_FULL, NameProbe::kMissing, true, kFailed},
      {ERROR_WRITE_PROTECT, NameProbe::kMissing, true, kFailed},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(creationFailure(c.code, c.name, c.folderExists), c.outcome)
        << "error " << c.code << ", probe " << static_cast<int>(c.name) << ", folder "
        << c.folderExists;
  }
  EXPECT_EQ(mirvalet::creationMessage(kRefused), kDocumentsBlocked);
  EXPECT_EQ(mirvalet::creationMessage(kFailed), kSaveFailed);
}

TEST_F(Scratch, FoldersAreMadeOnceAndAMissingParentIsNoRefusal) {
  const std::string folder = at("made");
  EXPECT_EQ(systemFiles().createFolder(folder, nullptr), CreateOutcome::kCreated);
  EXPECT_EQ(systemFiles().createFolder(folder, nullptr), CreateOutcome::kExists);
  ASSERT_EQ(systemFiles().createExclusive(at("file"), nullptr), CreateOutcome::kCreated);
  EXPECT_EQ(systemFiles().createFolder(at("file"), nullptr), CreateOutcome::kExists);
  std::string error;
  EXPECT_EQ(systemFiles().createFolder(at("none\\made"), &error), CreateOutcome::kFailed);
  EXPECT_FALSE(error.empty());
}

// The program limits the DLL search before main (the constructor in the
// instance unit, linked into this test program too). A DLL named like one
// in the system folder and planted beside the program is not the one a
// load by name gets. What only real Windows shows: that the system's own
// libraries, loading their helpers by name, follow the same limit, and that
// Windows 7 without its update keeps starting (there is no such call).
TEST(DllSearch, APlantedCopyBesideTheProgramIsNotLoadedByName) {
  wchar_t sys[MAX_PATH];
  UINT n = GetSystemDirectoryW(sys, MAX_PATH);
  ASSERT_GT(n, 0u);
  const std::wstring here = wide(moduleFolder());
  const std::wstring planted = here + L"mvmarker.dll";
  const std::wstring system = std::wstring(sys, n) + L"\\mvmarker.dll";
  ASSERT_TRUE(CopyFileW((here + L"mvmarker_app.dll").c_str(), planted.c_str(), FALSE));
  const bool inSystem = CopyFileW((here + L"mvmarker_system.dll").c_str(), system.c_str(), FALSE);
  using MarkerFn = int (*)();
  auto markerOf = [](HMODULE m) {
    auto f = reinterpret_cast<MarkerFn>(reinterpret_cast<void (*)()>(GetProcAddress(m, "mvMarker")));
    return f == nullptr ? 0 : f();
  };

  HMODULE byName = LoadLibraryW(L"mvmarker.dll");
  const int loaded = byName == nullptr ? 0 : markerOf(byName);
  if (byName != nullptr) FreeLibrary(byName);
  // The planted copy is a good DLL, which the usual search would have taken.
  HMODULE direct = LoadLibraryExW(planted.c_str(), nullptr, 0);
  const int plantedMarker = direct == nullptr ? 0 : markerOf(direct);
  if (direct != nullptr) FreeLibrary(direct);
  DeleteFileW(planted.c_str());
  if (inSystem) DeleteFileW(system.c_str());

  EXPECT_EQ(plantedMarker, 1);
  if (inSystem) {
    EXPECT_EQ(loaded, 2) << "the system folder's copy";
  } else {
    EXPECT_EQ(loaded, 0) << "no copy in the (unwritable) system folder: nothing is loaded";
  }
}

}  // namespace
}  // namespace mirvalet::platform
