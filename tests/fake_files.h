// A Files for tests that can fail any step of a write, or cut the power
// between two steps, and say afterwards what a new start would find.
//
// Every call goes on to a real Files (the system's, by default) on the
// test's own scratch folder, while the fake keeps a model of what has
// reached the disk for good. Reads take no step and are passed on as they
// are.
//
// Steps. Each writing call is the steps its contract names, in this order:
//   makeFolders, makePrivateFolders, makeOwnFolder: for each missing
//       folder, outermost first, kMakeFolder and kSyncFolder (of its parent);
//   createFolder, createExclusive: kCreate;
//   writeFlushed, writePrivateFlushed: kCreate (only when nothing has the
//       name), kWrite (which empties the file first), kSync;
//   writeNewPrivateFlushed: kCreate, kWrite, kSync;
//   replaceFile, exchangeFiles, renameNew: kRename, kSyncFolder (the flush
//       of the folder of `to`; none when renameNew finds the name taken or
//       exchangeFiles finds nothing under `to`);
//   removeFileNamed: kRemove.
//
// A failed step does what the contract allows and no more: a kCreate,
// kRename, kRemove or kMakeFolder changes nothing (folders made before it
// stay); writeFlushed leaves the first half of the bytes in the file;
// writeNewPrivateFlushed removes its file; a failed kSyncFolder is not
// reported (the rename stands, but does not last). The call returns false
// (kFailed) with the test's text.
//
// The power cut, as a journalling file system that keeps only what it was
// asked to flush:
//   - a file's content lasts as it was at its last kSync, cut to the
//     shortest length the file has had since (so a file emptied and written
//     again but not flushed comes back empty); a file never flushed is empty;
//   - a folder's entries (a name made, renamed in or out, removed) last as
//     they were at its last kSyncFolder: a name made since goes, together
//     with everything under it when it is a folder; a name renamed over
//     leads to the file it had; a removed name comes back;
//   - what the fake has not touched lasts as it was on the disk.
// At the cut the scratch folder is made so, and from then on every call
// fails (false, kFailed, nothing), as the stopped program would get no
// further; a new start reads the disk with the real Files.
//
// Another program. `before` runs a test's action just before a chosen step
// is taken, as another program acting between two of the program's steps;
// the action works on the disk itself (never through this fake), and the
// model does not see it, so it is for tests without a cut. `holdReads`
// makes every read of one path fail, as a file another program holds open
// without sharing. `ownedByOther` makes one path answer as a file or folder
// of another account: reads give kOtherOwner, its size, stamp and listing
// cannot be told, makeOwnFolder gives kOtherOwner and writeFlushed and
// writePrivateFlushed refuse it, as the system's Files would; nothing of it
// is read or written. (A link needs no such help: a test plants a real one.)
//
// Thread safety: calls may come from any thread; they are taken one at a
// time.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"

namespace mirvalet::testing {

class FakeFiles final : public platform::Files {
 public:
  enum class Step { kMakeFolder, kCreate, kWrite, kSync, kRename, kSyncFolder, kRemove };

  explicit FakeFiles(platform::Files& real = platform::systemFiles()) : real_(real) {}

  // The `nth` (from 1) step of kind `step` from now on fails with `text`.
  void fail(Step step, int nth, std::string text = "Input/output error");
  // The power goes just before step `index` (from 0, counting every step
  // since the fake was made) would be taken.
  void cutBefore(int index);
  // The power goes now.
  void cutNow();
  // `action` runs just before the `nth` (from 1) step of kind `step` from now on.
  void before(Step step, int nth, std::function<void()> action);
  // Reads of `path` fail with `text` (every read; an empty text ends it).
  void holdReads(const std::string& path, std::string text);
  // `path` answers as another account's from now on.
  void ownedByOther(const std::string& path);
  // Whether the power has gone.
  bool cut() const;
  // The steps taken so far.
  int steps() const;

  bool makeFolders(const std::string& path, std::string* error) override;
  bool makePrivateFolders(const std::string& path, std::string* error) override;
  platform::OwnFolder makeOwnFolder(const std::string& path, std::string* error) override;
  platform::CreateOutcome createFolder(const std::string& path, std::string* error) override;
  bool writeFlushed(const std::string& path, std::string_view bytes, std::string* error) override;
  bool writePrivateFlushed(const std::string& path, std::string_view bytes, std::string* error) override;
  bool writeNewPrivateFlushed(const std::string& path, std::string_view bytes, platform::FileStamp* stamp,
                              std::string* error) override;
  bool replaceFile(const std::string& from, const std::string& to, std::string* error) override;
  platform::Exchange exchangeFiles(const std::string& from, const std::string& to,
                                   std::string* error) override;
  platform::CreateOutcome renameNew(const std::string& from, const std::string& to,
                                    std::string* error) override;
  platform::CreateOutcome createExclusive(const std::string& path, std::string* error) override;
  bool removeFileNamed(const std::string& path) override;
  platform::ReadOutcome readWhole(const std::string& path, std::string* out, std::string* error) override;
  platform::ReadOutcome readPieces(const std::string& path, const std::function<void(std::string_view)>& each,
                  std::string* error) override;
  platform::ReadOutcome readEnds(const std::string& path, size_t headBytes, size_t tailBytes, platform::FileEnds* out,
                std::string* error) override;
  bool nothingNamed(const std::string& path) override;
  std::optional<uint64_t> sizeOfFile(const std::string& path) override;
  std::optional<platform::FileStamp> stampOfFile(const std::string& path) override;
  std::optional<std::vector<std::string>> namesIn(const std::string& folder) override;

 private:
  // What a step came to.
  enum class Taken { kDone, kFailed, kCut };
  static constexpr int kFolder = -1;  // an entry's node when it is a folder
  static constexpr int kOther = -2;   // a link, a pipe: found so, and left alone

  // A file's content as far as it is on the disk.
  struct Node {
    std::string synced;  // as at its last kSync
    size_t shortest;     // the least length it has had since
  };
  // A name: what it leads to now and what it would lead to after a cut
  // (a node's index, kFolder, or nothing).
  struct Entry {
    std::optional<int> now, lasting;
  };

  // Counts the step; cuts the power first when it is the one chosen.
  Taken take(Step step, std::string* error);
  // Takes a kSyncFolder step; when it is done, the entries of `folder` last.
  void syncFolder(const std::string& folder);
  void cutLocked();
  // The entry of `path`, read from the disk the first time it is asked for.
  Entry& entry(const std::string& path);
  int newNode();
  // Takes a kMakeFolder step for each missing folder of `path` and makes it.
  bool takeFolders(const std::string& path, bool ownerOnly, std::string* error);
  bool writeWith(const std::string& path, std::string_view bytes, bool ownerOnly, std::string* error);
  bool dead(std::string* error) const;
  // False, with the held text, when reads of `path` are held.
  bool readable(const std::string& path, std::string* error) const;
  // Whether `path` was made to answer as another account's.
  bool foreign(const std::string& path) const;
  // A read of `path`: dead, held, another account's, or `read` on the real Files.
  platform::ReadOutcome readWith(const std::string& path, std::string* error,
                                 const std::function<platform::ReadOutcome()>& read);

  platform::Files& real_;
  mutable std::mutex mu_;
  std::map<std::string, Entry> entries_;  // by normalised path
  std::vector<Node> nodes_;
  std::map<Step, int> counts_;
  std::map<std::pair<Step, int>, std::string> failures_;
  std::map<std::pair<Step, int>, std::function<void()>> actions_;
  std::map<std::string, std::string> heldReads_;  // by normalised path
  std::vector<std::string> foreign_;              // normalised paths
  int steps_ = 0;
  std::optional<int> cutAt_;
  bool cut_ = false;
};

}  // namespace mirvalet::testing
