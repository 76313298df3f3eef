/*
 * Carries out file operations on the real disk through real_, while keeping a model of what a
 * power cut would leave behind. Each name has an entry with two states: what it holds now and what
 * would last; both refer to nodes, which keep the flushed bytes. A changing call loads the entries
 * it touches, passes numbered steps through take(), does the real work and then updates the model.
 * Flushing a folder makes the present state of its names last. A cut rewrites the disk to the
 * lasting state, and from then on the file calls refuse. One mutex guards all of this, and the
 * helpers that do not lock expect it to be held.
 */
#include "fake_files.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace mirvalet::testing {

namespace fs = std::filesystem;

namespace {

// Gives the key under which the model knows a path: "d/./a" and "d/x/../a" both become "d/a". It
// is purely textual, so links are not resolved, and a relative and an absolute spelling stay two
// keys.
std::string normal(const std::string& path) { return fs::path(path).lexically_normal().string(); }

std::string folderOf(const std::string& key) { return fs::path(key).parent_path().string(); }

// Returns false in every case, so that callers can report and fail in one statement. A null error
// is accepted.
bool setError(std::string* error, const std::string& text) {
  if (error != nullptr) *error = text;
  return false;
}

}  // namespace

// ---- the test's controls ------------------------------------------------------

void FakeFiles::fail(Step step, int nth, std::string text) {
  // Counts from now, not from the start: after two writes, nth 1 is stored under 3, the number
  // take() gives the next write. An nth of 0 names a step already past and never fires.
  std::lock_guard<std::mutex> lock(mu_);
  failures_[{step, counts_[step] + nth}] = std::move(text);
}

void FakeFiles::before(Step step, int nth, std::function<void()> action) {
  // Numbered like fail(). The action later runs inside take() with mu_ held, so it must not call a
  // method here that locks, or it would deadlock.
  std::lock_guard<std::mutex> lock(mu_);
  actions_[{step, counts_[step] + nth}] = std::move(action);
}

void FakeFiles::holdReads(const std::string& path, std::string text) {
  std::lock_guard<std::mutex> lock(mu_);
  // An empty text lifts the hold. Only calls that go through readWith() look at holds; writes,
  // sizes, stamps and listings do not.
  if (text.empty()) {
    heldReads_.erase(normal(path));
  } else {
    heldReads_[normal(path)] = std::move(text);
  }
}

bool FakeFiles::readable(const std::string& path, std::string* error) const {
  auto held = heldReads_.find(normal(path));
  return held == heldReads_.end() || setError(error, held->second);
}

void FakeFiles::ownedByOther(const std::string& path) {
  std::lock_guard<std::mutex> lock(mu_);
  foreign_.push_back(normal(path));
}

bool FakeFiles::foreign(const std::string& path) const {
  // Matches that one path only: what lies below a foreign folder is not foreign by that.
  return std::find(foreign_.begin(), foreign_.end(), normal(path)) != foreign_.end();
}

void FakeFiles::cutBefore(int index) {
  std::lock_guard<std::mutex> lock(mu_);
  // The index is zero-based over steps of all kinds: with 3, three steps go through and the fourth
  // cuts instead. If more steps than that were already taken, the next one cuts.
  cutAt_ = index;
}

void FakeFiles::cutNow() {
  std::lock_guard<std::mutex> lock(mu_);
  // A second cut would rewrite the disk again, over whatever changed there since the first.
  if (!cut_) cutLocked();
}

bool FakeFiles::cut() const {
  std::lock_guard<std::mutex> lock(mu_);
  return cut_;
}

int FakeFiles::steps() const {
  std::lock_guard<std::mutex> lock(mu_);
  // Failed steps count too. If an uncut run ends at 5, cutBefore(0) to cutBefore(4) reach every
  // point of the same run.
  return steps_;
}

// ---- the model ----------------------------------------------------------------

FakeFiles::Taken FakeFiles::take(Step step, std::string* error) {
  // The check comes before counting, so the step that meets the cut is neither counted nor carried
  // out.
  if (!cut_ && cutAt_ && steps_ >= *cutAt_) cutLocked();
  if (dead(error)) return Taken::kCut;
  ++steps_;
  const int nth = ++counts_[step];
  // The action runs before the failure is looked up, so a step can have both.
  if (auto action = actions_.find({step, nth}); action != actions_.end()) action->second();
  auto failure = failures_.find({step, nth});
  if (failure == failures_.end()) return Taken::kDone;
  setError(error, failure->second);
  return Taken::kFailed;
}

void FakeFiles::syncFolder(const std::string& folder) {
  std::string ignored;  // as the contract says, a failed flush of a folder is not reported
  // Whether failed or cut, the names keep their old lasting state. Callers learn of a cut only by
  // asking dead() afterwards.
  if (take(Step::kSyncFolder, &ignored) != Taken::kDone) return;
  for (auto& [key, e] : entries_) {
    // Only direct children are covered. An empty state is copied as well, which is how a removal
    // or a rename away comes to last.
    if (folderOf(key) == folder) e.lasting = e.now;
  }
}

// The first mention of a path reads the disk and takes what is there as lasting. Changing calls
// must therefore come here before their real call, or the change itself would count as lasting.
FakeFiles::Entry& FakeFiles::entry(const std::string& path) {
  const std::string key = normal(path);
  auto it = entries_.find(key);
  if (it != entries_.end()) return it->second;
  Entry e;
  std::error_code ec;
  // Does not follow links, so a link becomes kOther whatever it points to.
  const fs::file_status st = fs::symlink_status(key, ec);
  if (fs::is_directory(st)) {
    e.now = e.lasting = kFolder;
  } else if (fs::exists(st) && !fs::is_regular_file(st)) {
    e.now = e.lasting = kOther;
  } else if (fs::exists(st)) {
    std::ifstream in(key, std::ios::binary);
    std::string content(std::istreambuf_iterator<char>(in), {});
    const int node = newNode();
    // Content found on disk counts as wholly flushed, so a cut gives all of it back.
    nodes_[node] = Node{content, content.size()};
    e.now = e.lasting = node;
  }
  return entries_.emplace(key, e).first->second;
}

int FakeFiles::newNode() {
  nodes_.push_back(Node{"", 0});
  // Entries hold the index rather than a pointer, and nodes are only ever appended, so an index
  // stays good while the list grows. One node may stand under two names, as after a rename not yet
  // flushed.
  return static_cast<int>(nodes_.size()) - 1;
}

void FakeFiles::cutLocked() {
  cut_ = true;
  std::error_code ec;
  // Files first: a folder that does not last takes what is under it along.
  for (const auto& [key, e] : entries_) {
    // Looks at the lasting state alone: a file since removed or replaced comes back with its
    // flushed bytes.
    if (e.lasting && *e.lasting >= 0) {
      const Node& node = nodes_[*e.lasting];
      fs::create_directories(folderOf(key), ec);
      // With shortest 0 the file comes back empty, the worst result of an overwrite not yet
      // flushed; with shortest equal to the size it comes back whole.
      std::ofstream(key, std::ios::binary | std::ios::trunc)
          << node.synced.substr(0, std::min(node.shortest, node.synced.size()));
    } else if (!e.lasting && e.now && *e.now >= 0) {
      fs::remove(key, ec);
    }
  }
  for (const auto& [key, e] : entries_) {
    if (!e.lasting && e.now == kFolder) fs::remove_all(key, ec);
  }
}

bool FakeFiles::dead(std::string* error) const {
  if (!cut_) return false;
  setError(error, "the power is off");
  return true;
}

// ---- folders ------------------------------------------------------------------

bool FakeFiles::takeFolders(const std::string& path, bool ownerOnly, std::string* error) {
  std::vector<std::string> missing;  // innermost first
  std::error_code ec;
  // Climbs until something exists. What is there already takes no steps.
  for (fs::path at = normal(path); !at.empty() && !fs::exists(fs::symlink_status(at, ec));
       at = at.parent_path()) {
    missing.push_back(at.string());
    // The root is its own parent, so without this the loop would not end where even the root is
    // missing.
    if (at == at.parent_path()) break;
  }
  // Outermost first, each with its own flush: for a missing a/b the steps are make a, flush its
  // parent, make b, flush a.
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    entry(*it);
    if (take(Step::kMakeFolder, error) != Taken::kDone) return false;
    if (!(ownerOnly ? real_.makePrivateFolders(*it, error) : real_.makeFolders(*it, error))) {
      return false;
    }
    entry(*it).now = kFolder;
    syncFolder(folderOf(*it));
    if (dead(error)) return false;
  }
  return true;
}

bool FakeFiles::makeFolders(const std::string& path, std::string* error) {
  std::lock_guard<std::mutex> lock(mu_);
  // The real call is made even when nothing was missing, so that it gives the verdict on what
  // already stands at the path.
  return !dead(error) && takeFolders(path, false, error) && real_.makeFolders(path, error);
}

bool FakeFiles::makePrivateFolders(const std::string& path, std::string* error) {
  std::lock_guard<std::mutex> lock(mu_);
  return !dead(error) && takeFolders(path, true, error) && real_.makePrivateFolders(path, error);
}

platform::OwnFolder FakeFiles::makeOwnFolder(const std::string& path, std::string* error) {
  std::lock_guard<std::mutex> lock(mu_);
  if (dead(error) || !takeFolders(path, true, error)) return platform::OwnFolder::kFailed;
  if (foreign(path)) return platform::OwnFolder::kOtherOwner;
  return real_.makeOwnFolder(path, error);
}

platform::CreateOutcome FakeFiles::createFolder(const std::string& path, std::string* error) {
  std::lock_guard<std::mutex> lock(mu_);
  if (dead(error)) return platform::CreateOutcome::kFailed;
  entry(path);
  if (take(Step::kCreate, error) != Taken::kDone) return platform::CreateOutcome::kFailed;
  const platform::CreateOutcome made = real_.createFolder(path, error);
  // No folder flush follows, so until one does a cut removes the folder and all that is in it.
  if (made == platform::CreateOutcome::kCreated) entry(path).now = kFolder;
  return made;
}

// ---- writing --------------------------------------------------------------------

bool FakeFiles::writeWith(const std::string& path, std::string_view bytes, bool ownerOnly,
                          std::string* error) {
  std::lock_guard<std::mutex> lock(mu_);
  if (dead(error)) return false;
  if (foreign(path)) return setError(error, "Operation not permitted");
  auto write = [&](std::string_view what) {
    return ownerOnly ? real_.writePrivateFlushed(path, what, error)
                     : real_.writeFlushed(path, what, error);
  };
  // A new name is not lasting, however well its bytes are flushed: without a later flush of the
  // folder, a cut removes the file.
  if (!entry(path).now) {
    if (take(Step::kCreate, error) != Taken::kDone) return false;
    const int node = newNode();
    entry(path).now = node;
  }
  const int node = *entry(path).now;
  if (node < 0) return write(bytes);  // not a file: the real call tells what that gives
  switch (take(Step::kWrite, error)) {
    case Taken::kCut:
      return false;
    case Taken::kFailed: {
      // The real write below may overwrite the error, so the planned text is kept and put back.
      std::string text = error != nullptr ? *error : std::string();
      // Leaves half of the bytes on disk, as a write that broke off midway would.
      write(bytes.substr(0, bytes.size() / 2));
      nodes_[node].shortest = 0;
      return setError(error, text);
    }
    case Taken::kDone:
      // From here until the flush, a cut may leave nothing of the old or the new bytes.
      nodes_[node].shortest = 0;
      break;
  }
  switch (take(Step::kSync, error)) {
    case Taken::kCut:
      return false;
    case Taken::kFailed: {
      std::string text = error != nullptr ? *error : std::string();
      // All the bytes are readable afterwards, but shortest stays 0, so a later cut still empties
      // the file.
      write(bytes);
      return setError(error, text);
    }
    case Taken::kDone:
      break;
  }
  // The disk is touched only after both steps passed; an action set before either still sees the
  // old content.
  if (!write(bytes)) return false;
  nodes_[node] = Node{std::string(bytes), bytes.size()};
  return true;
}

bool FakeFiles::writeFlushed(const std::string& path, std::string_view bytes, std::string* error) {
  return writeWith(path, bytes, false, error);
}

bool FakeFiles::writePrivateFlushed(const std::string& path, std::string_view bytes,
                                    std::string* error) {
  return writeWith(path, bytes, true, error);
}

bool FakeFiles::writeNewPrivateFlushed(const std::string& path, std::string_view bytes,
                                       platform::FileStamp* stamp, std::string* error) {
  std::lock_guard<std::mutex> lock(mu_);
  if (dead(error)) return false;
  entry(path);
  if (take(Step::kCreate, error) != Taken::kDone) return false;
  // What is under the name already makes the real call fail, as it should.
  if (entry(path).now) return real_.writeNewPrivateFlushed(path, bytes, stamp, error);
  const int node = newNode();
  entry(path).now = node;
  for (Step step : {Step::kWrite, Step::kSync}) {
    if (take(step, error) != Taken::kDone) {
      // The real file has not been made yet, so only the model needs undoing. After a cut the
      // entry no longer matters.
      if (!cut_) entry(path).now.reset();  // removed again, as the contract says
      return false;
    }
  }
  if (!real_.writeNewPrivateFlushed(path, bytes, stamp, error)) {
    entry(path).now.reset();
    return false;
  }
  nodes_[node] = Node{std::string(bytes), bytes.size()};
  return true;
}

bool FakeFiles::replaceFile(const std::string& from, const std::string& to, std::string* error) {
  std::lock_guard<std::mutex> lock(mu_);
  if (dead(error)) return false;
  entry(from);
  entry(to);
  if (take(Step::kRename, error) != Taken::kDone) return false;
  if (!real_.replaceFile(from, to, error)) return false;
  // Only the present state moves. Take a new temporary file in the same folder: create, write,
  // flush, rename are steps 0 to 3, the folder flush is 4. cutBefore(4) thus brings the old target
  // back, while cutting any later keeps the new one.
  entry(to).now = entry(from).now;
  entry(from).now.reset();
  // Only the target's folder is flushed. A lasting file moved in from another folder is found
  // under both names after a cut.
  syncFolder(folderOf(normal(to)));
  // A failed folder flush still gives true; a cut during it gives false, though the rename had
  // been done.
  return !dead(error);
}

platform::Exchange FakeFiles::exchangeFiles(const std::string& from, const std::string& to,
                                            std::string* error) {
  std::lock_guard<std::mutex> lock(mu_);
  if (dead(error)) return platform::Exchange::kFailed;
  entry(from);
  entry(to);
  if (take(Step::kRename, error) != Taken::kDone) return platform::Exchange::kFailed;
  const platform::Exchange done = real_.exchangeFiles(from, to, error);
  if (done != platform::Exchange::kDone) return done;
  // Within one folder both names come to last together in the flush below; across folders only the
  // target's does.
  std::swap(entry(to).now, entry(from).now);
  syncFolder(folderOf(normal(to)));
  return dead(error) ? platform::Exchange::kFailed : done;
}

platform::CreateOutcome FakeFiles::renameNew(const std::string& from, const std::string& to,
                                             std::string* error) {
  std::lock_guard<std::mutex> lock(mu_);
  if (dead(error)) return platform::CreateOutcome::kFailed;
  entry(from);
  entry(to);
  if (take(Step::kRename, error) != Taken::kDone) return platform::CreateOutcome::kFailed;
  const platform::CreateOutcome made = real_.renameNew(from, to, error);
  if (made != platform::CreateOutcome::kCreated) return made;
  entry(to).now = entry(from).now;
  entry(from).now.reset();
  syncFolder(folderOf(normal(to)));
  return dead(error) ? platform::CreateOutcome::kFailed : made;
}

platform::CreateOutcome FakeFiles::createExclusive(const std::string& path, std::string* error) {
  std::lock_guard<std::mutex> lock(mu_);
  if (dead(error)) return platform::CreateOutcome::kFailed;
  entry(path);
  if (take(Step::kCreate, error) != Taken::kDone) return platform::CreateOutcome::kFailed;
  const platform::CreateOutcome made = real_.createExclusive(path, error);
  // The new name starts with an empty node and does not last until its folder is flushed.
  if (made == platform::CreateOutcome::kCreated) entry(path).now = newNode();
  return made;
}

bool FakeFiles::removeFileNamed(const std::string& path) {
  std::lock_guard<std::mutex> lock(mu_);
  if (dead(nullptr)) return false;
  entry(path);
  if (take(Step::kRemove, nullptr) != Taken::kDone) return false;
  if (!real_.removeFileNamed(path)) return false;
  // The lasting state stays, so a cut before the next flush of the folder brings the file back.
  entry(path).now.reset();
  return true;
}

// ---- reading --------------------------------------------------------------------

platform::ReadOutcome FakeFiles::readWith(const std::string& path, std::string* error,
                                          const std::function<platform::ReadOutcome()>& read) {
  std::lock_guard<std::mutex> lock(mu_);
  // Reads take no step, so they neither shift the numbering nor set off a planned cut. A hold is
  // reported ahead of foreign ownership.
  if (dead(error) || !readable(path, error)) return platform::ReadOutcome::kFailed;
  if (foreign(path)) return platform::ReadOutcome::kOtherOwner;
  return read();
}

platform::ReadOutcome FakeFiles::readWhole(const std::string& path, std::string* out, std::string* error) {
  return readWith(path, error, [&] { return real_.readWhole(path, out, error); });
}

platform::ReadOutcome FakeFiles::readPieces(const std::string& path,
                                            const std::function<void(std::string_view)>& each,
                                            std::string* error) {
  return readWith(path, error, [&] { return real_.readPieces(path, each, error); });
}

platform::ReadOutcome FakeFiles::readEnds(const std::string& path, size_t headBytes, size_t tailBytes,
                                          platform::FileEnds* out, std::string* error) {
  return readWith(path, error, [&] { return real_.readEnds(path, headBytes, tailBytes, out, error); });
}

bool FakeFiles::nothingNamed(const std::string& path) {
  std::lock_guard<std::mutex> lock(mu_);
  // With the power off the answer is false, which then does not mean that something has the name.
  // Foreign paths are not treated apart here.
  return !dead(nullptr) && real_.nothingNamed(path);
}

std::optional<uint64_t> FakeFiles::sizeOfFile(const std::string& path) {
  std::lock_guard<std::mutex> lock(mu_);
  if (dead(nullptr) || foreign(path)) return std::nullopt;
  return real_.sizeOfFile(path);
}

std::optional<platform::FileStamp> FakeFiles::stampOfFile(const std::string& path) {
  std::lock_guard<std::mutex> lock(mu_);
  if (dead(nullptr) || foreign(path)) return std::nullopt;
  return real_.stampOfFile(path);
}

std::optional<std::vector<std::string>> FakeFiles::namesIn(const std::string& folder) {
  std::lock_guard<std::mutex> lock(mu_);
  if (dead(nullptr) || foreign(folder)) return std::nullopt;
  return real_.namesIn(folder);
}

}  // namespace mirvalet::testing
