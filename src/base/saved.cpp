#include "base/saved.h"

#include <atomic>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <future>
#include <system_error>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/api.h"
#include "base/body.h"

namespace mirvalet {

namespace {

std::mutex dataMutex;   // data.json and the backups folder, during a save
std::mutex draftMutex;  // draft.json and its temporary file
std::mutex prefsMutex;  // prefs.json, for each read or read-modify-write
std::atomic<bool> besideHolder{false};  // see saveBesideHolder

// MurmurHash64A (seed 0) works on 64-bit words, so that hashing a 40 MiB store
// costs a few milliseconds beside a write that costs a hundred; the words are
// read as little-endian on every host, so the value never depends on the
// platform.
constexpr uint64_t kMurmurM = 0xc6a4a7935bd1e995ULL;
constexpr int kMurmurR = 47;

uint64_t littleEndianWord(const unsigned char* p) {
  uint64_t k;
  std::memcpy(&k, p, 8);
  if constexpr (std::endian::native == std::endian::big) k = __builtin_bswap64(k);
  return k;
}

uint64_t mixWord(uint64_t h, uint64_t k) {
  k *= kMurmurM;
  k ^= k >> kMurmurR;
  k *= kMurmurM;
  return (h ^ k) * kMurmurM;
}

std::string revisionText(uint64_t h, uint64_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out(16, '0');
  for (int i = 15; i >= 0; --i, h >>= 4) out[i] = kDigits[h & 15];
  return out + "-" + std::to_string(size);
}

bool isJsonSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

size_t bomLength(std::string_view bytes) { return bytes.starts_with("\xEF\xBB\xBF") ? 3 : 0; }

size_t skipSpace(std::string_view text, size_t i) {
  while (i < text.size() && isJsonSpace(text[i])) ++i;
  return i;
}

// The revision this process last wrote to data.json, with the file's stamp
// just after the write and the path it was written to. While data.json keeps
// that stamp it still holds those bytes, and a save's base check needs no
// read; any other change (another process, a restored backup, the file put
// back by hand) moves the stamp and the file is read and hashed again.
// Guarded by the data lock.
struct LastWritten {
  std::string path;
  platform::FileStamp stamp;
  std::string rev;  // empty: nothing known
};
LastWritten lastWritten;

// The revision last written, when the file under `path` (data.json, or
// the file just moved out of its place) is the file this process wrote.
const std::string* knownRevision(const std::string& path, platform::Files& files) {
  if (lastWritten.rev.empty() || lastWritten.path != dataPath()) return nullptr;
  auto stamp = files.stampOfFile(path);
  return stamp && platform::sameContent(*stamp, lastWritten.stamp) ? &lastWritten.rev : nullptr;
}

// What a look at one file of the work found.
struct Look {
  enum Kind { kMissing, kHeld, kRead } kind = kMissing;
  std::string rev;    // kRead: revisionOf its bytes ("" when not whole)
  std::string bytes;  // kRead, when it is not whole work: its bytes
  std::string why;    // kHeld: the system's text
};

// Looks at the file under `path` as one of the work. When `base` is not
// empty and the file is at it, only its hash is taken, piece by piece, with
// no whole copy in memory and no scan; anything else takes the whole file
// and the full rule.
Look look(const std::string& path, std::string_view base, platform::Files& files) {
  Look found;
  if (const std::string* known = knownRevision(path, files)) {
    found.kind = Look::kRead;
    found.rev = *known;
    return found;
  }
  if (files.nothingNamed(path)) return found;
  if (!base.empty()) {
    PiecewiseRevision rev(fileSize(path, files));
    if (readFileInPieces(path, [&](std::string_view piece) { rev.add(piece); }, files).ok() &&
        rev.finish() == base) {
      found.kind = Look::kRead;
      found.rev = std::string(base);
      return found;
    }
  }
  Status read = readFile(path, &found.bytes, files);
  if (!read.ok()) {
    // Gone between the two questions is as missing; anything else is held.
    found.kind = files.nothingNamed(path) ? Look::kMissing : Look::kHeld;
    found.why = read.message();
    return found;
  }
  found.kind = Look::kRead;
  found.rev = revisionOf(found.bytes);
  if (!found.rev.empty()) found.bytes.clear();
  return found;
}

std::string damagedPath(std::string_view day, int n) { return joinPath(configDir(), damagedName(day, n)); }

// Keeps `bytes`, a data.json that is not whole work, beside it; the name of
// the copy, or "" when none could be made. Bytes kept already (under any
// day's name) are not kept again. REQUIRES: the data lock is held.
std::string keepDamaged(std::string_view bytes, const Clock& clock, platform::Files& files) {
  const std::string dir = configDir();
  for (const std::string& name : listFolder(dir, files).value_or(std::vector<std::string>{})) {
    if (!name.starts_with("data.json.damaged-")) continue;
    const std::string path = joinPath(dir, name);
    std::string kept;
    if (fileSize(path, files) == bytes.size() && readFile(path, &kept, files).ok() && kept == bytes) {
      return name;
    }
  }
  const std::string day = localDay(clock ? clock() : std::chrono::system_clock::now());
  for (int n = 1; n <= kMaxNameCounter; ++n) {
    SafeWrite how;
    how.onlyNew = true;
    how.ownFolder = true;
    bool taken = false;
    how.refused = &taken;
    if (writeFileSafeWith(damagedPath(day, n), bytes, how, files).ok()) return damagedName(day, n);
    if (!taken) return {};
  }
  return {};
}

// The day of the newest backup that is whole work, "" when none is.
std::string newestWholeBackup(platform::Files& files) {
  const std::string dir = backupDir();
  auto names = listFolder(dir, files).value_or(std::vector<std::string>{});
  for (auto it = names.rbegin(); it != names.rend(); ++it) {
    if (it->size() != 20 || !it->starts_with("data-") || !it->ends_with(".json")) continue;
    std::string bytes;
    if (readFile(joinPath(dir, *it), &bytes, files).ok() && !revisionOf(bytes).empty()) {
      return it->substr(5, 10);
    }
  }
  return {};
}

// The day's backup, made only when nothing has its name and never over
// anything put there meanwhile. A failure is not reported: the save stands.
void makeDaysBackup(std::string_view bytes, const Clock& clock, platform::Files& files) {
  auto now = clock ? clock() : std::chrono::system_clock::now();
  std::string backup = joinPath(backupDir(), "data-" + localDay(now) + ".json");
  if (besideHolder.load() || !nothingAt(backup, files)) return;
  SafeWrite how;
  how.onlyNew = true;
  how.ownFolder = true;
  if (writeFileSafeWith(backup, bytes, how, files).ok()) trimBackups(files);
}

// saveData's sequence, with `how` for the write of data.json.
// REQUIRES: the data lock is held.
Status writeWork(std::string_view bytes, const Clock& clock, const SafeWrite& how, bool backup,
                 platform::Files& files) {
  Status st = writeFileSafeWith(dataPath(), bytes, how, files);
  if (!st.ok()) return st;
  if (backup) makeDaysBackup(bytes, clock, files);
  return Status();
}

}  // namespace

// ---- saved work and backups -------------------------------------------------

std::string localDay(std::chrono::system_clock::time_point t) {
  std::time_t secs = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
#ifdef _WIN32
  localtime_s(&tm, &secs);
#else
  localtime_r(&secs, &tm);
#endif
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", (tm.tm_year + 1900) % 10000,
                (tm.tm_mon + 1) % 100, tm.tm_mday % 100);
  return text;
}

Status saveData(std::string_view bytes, const Clock& clock, platform::Files& files) {
  std::lock_guard<std::mutex> lock(dataMutex);
  lastWritten = {};  // its revision is not worked out here
  SafeWrite how;
  if (!writeWork(bytes, clock, how, true, files).ok()) return Status::error(std::string(kSaveFailed));
  return Status();
}

std::string revisionOf(std::string_view bytes) {
  size_t start = 0;
  size_t end = scanValue(bytes, bomLength(bytes), &start);
  if (end == std::string_view::npos) return {};
  for (size_t i = end; i < bytes.size(); ++i) {
    if (!isJsonSpace(bytes[i])) return {};
  }
  if (bytes.substr(start, end - start) == "null") return {};
  return revisionOfValue(bytes);
}

std::string revisionOfValue(std::string_view bytes) {
  PiecewiseRevision rev(bytes.size());
  rev.add(bytes);
  return rev.finish();
}

PiecewiseRevision::PiecewiseRevision(uint64_t size) : size_(size), h_(size * kMurmurM) {}

void PiecewiseRevision::add(std::string_view piece) {
  const auto* p = reinterpret_cast<const unsigned char*>(piece.data());
  size_t n = piece.size(), i = 0;
  seen_ += n;
  if (carried_ > 0) {
    while (carried_ < 8 && i < n) carry_[carried_++] = p[i++];
    if (carried_ < 8) return;
    h_ = mixWord(h_, littleEndianWord(carry_));
    carried_ = 0;
  }
  for (; i + 8 <= n; i += 8) h_ = mixWord(h_, littleEndianWord(p + i));
  while (i < n) carry_[carried_++] = p[i++];
}

std::string PiecewiseRevision::finish() {
  if (seen_ != size_) return {};
  uint64_t h = h_;
  if (carried_ > 0) {
    uint64_t tail = 0;
    for (size_t j = carried_; j-- > 0;) tail = tail << 8 | carry_[j];
    h = (h ^ tail) * kMurmurM;
  }
  h ^= h >> kMurmurR;
  h *= kMurmurM;
  h ^= h >> kMurmurR;
  return revisionText(h, size_);
}

SaveOutcome saveDataAgainst(std::optional<std::string_view> base, std::string_view bytes,
                            const Clock& clock, const SaveCheck& valid, platform::Files& files) {
  SaveOutcome out;
  // The new revision is hashed beside the check of the base and the durable
  // write, which wait on the disk; inline when no thread can be had.
  std::future<std::string> next;
  try {
    next = std::async(std::launch::async, [bytes] { return revisionOfValue(bytes); });
  } catch (const std::system_error&) {
  }
  if (!base && besideHolder.load()) base = std::string_view();
  std::lock_guard<std::mutex> lock(dataMutex);
  std::optional<bool> checked;
  auto keep = [&] {
    if (!checked) checked = !valid || valid();
    return *checked;
  };
  auto failed = [&](std::string message) {
    out.kind = keep() ? SaveOutcome::kFailed : SaveOutcome::kInvalid;
    out.rev.clear();
    if (out.kind == SaveOutcome::kFailed) out.message = std::move(message);
    return out;
  };
  auto stale = [&](std::string rev) {
    out.kind = keep() ? SaveOutcome::kStale : SaveOutcome::kInvalid;
    out.rev = out.kind == SaveOutcome::kStale ? std::move(rev) : std::string();
    return out;
  };
  const std::string path = dataPath();
  Look now = look(path, base.value_or(""), files);
  if (now.kind == Look::kHeld) return failed(std::string(kWorkHeld) + " (" + now.why + ")");
  if (base && now.rev != *base) return stale(now.rev);
  // Not whole work: kept beside before anything takes its place.
  const bool replacesDamaged = now.kind == Look::kRead && now.rev.empty();
  if (replacesDamaged && keepDamaged(now.bytes, clock, files).empty()) {
    return failed(std::string(kSaveFailed));
  }
  // The file the exchange moved out must still be the one judged above.
  auto accept = [&](const std::string& old) {
    if (old.empty()) return !base || base->empty();
    Look was = look(old, base.value_or(""), files);
    if (was.kind == Look::kHeld) return false;
    if (base && was.rev != *base) return false;
    return !(was.kind == Look::kRead && was.rev.empty() && was.bytes != now.bytes &&
             keepDamaged(was.bytes, clock, files).empty());
  };
  SafeWrite how;
  how.keep = keep;
  how.accept = accept;
  how.ownFolder = true;
  platform::FileStamp stamp;
  how.stamp = &stamp;
  bool refused = false;
  how.refused = &refused;
  std::string kept;
  how.kept = &kept;
  Status st = writeWork(bytes, clock, how, !replacesDamaged, files);
  if (checked && !*checked) {
    out.kind = SaveOutcome::kInvalid;
    out.rev.clear();
    return out;
  }
  if (refused) {
    lastWritten = {};
    Look found = look(path, "", files);
    return stale(found.rev);
  }
  if (!st.ok()) {
    lastWritten = {};
    out.kind = SaveOutcome::kFailed;
    out.rev.clear();
    out.message = std::string(kSaveFailed);
    if (!kept.empty()) out.message += ". מה שתוכנה אחרת שמה במקום העבודה נשמר בשם " + kept;
    return out;
  }
  out.kind = SaveOutcome::kSaved;
  out.rev = next.valid() ? next.get() : revisionOfValue(bytes);
  lastWritten = LastWritten{path, stamp, out.rev};
  return out;
}

FoundWork readWork(std::string* out, const Clock& clock, platform::Files& files) {
  std::lock_guard<std::mutex> lock(dataMutex);
  FoundWork found;
  const std::string path = dataPath();
  if (files.nothingNamed(path)) return found;
  const size_t at = out->size();
  Status read = readFile(path, out, files);
  if (!read.ok()) {
    if (files.nothingNamed(path)) return found;
    found.kind = FoundWork::kHeld;
    found.why = read.message();
    return found;
  }
  std::string_view bytes = std::string_view(*out).substr(at);
  found.rev = revisionOf(bytes);
  if (!found.rev.empty()) {
    found.kind = FoundWork::kWhole;
    size_t start = 0;
    const size_t end = scanValue(bytes, bomLength(bytes), &start);
    out->resize(at + end);
    out->erase(at, start);
    return found;
  }
  found.kind = FoundWork::kDamaged;
  const std::string damaged = out->substr(at);
  out->resize(at);
  found.kept = keepDamaged(damaged, clock, files);
  found.part = longestWhole(damaged);
  found.backupDay = newestWholeBackup(files);
  return found;
}

std::string damagedName(std::string_view day, int n) {
  std::string name = "data.json.damaged-";
  name.append(day);
  if (n > 1) name.append("-").append(std::to_string(n));
  return name;
}

std::string longestWhole(std::string_view text) {
  size_t i = bomLength(text);
  size_t start = 0;
  if (size_t end = scanValue(text, i, &start); end != std::string_view::npos) {
    std::string_view value = text.substr(start, end - start);
    return value == "null" ? std::string() : std::string(value);
  }
  i = skipSpace(text, i);
  if (i >= text.size() || text[i] != '{') return {};
  std::string out = "{";
  bool any = false;
  auto add = [&](std::string_view name, std::string_view value) {
    if (any) out += ',';
    out.append(name).append(":").append(value);
    any = true;
  };
  ++i;
  for (;;) {
    size_t nameStart = 0;
    const size_t nameEnd = scanValue(text, i, &nameStart);
    if (nameEnd == std::string_view::npos || text[nameStart] != '"') break;
    size_t colon = skipSpace(text, nameEnd);
    if (colon >= text.size() || text[colon] != ':') break;
    const std::string_view name = text.substr(nameStart, nameEnd - nameStart);
    size_t valueStart = 0;
    const size_t valueEnd = scanValue(text, colon + 1, &valueStart);
    if (valueEnd != std::string_view::npos) {
      add(name, text.substr(valueStart, valueEnd - valueStart));
      i = skipSpace(text, valueEnd);
      if (i < text.size() && text[i] == ',') {
        ++i;
        continue;
      }
      break;
    }
    // Cut inside this member: of a list, the items before the cut.
    size_t j = skipSpace(text, colon + 1);
    if (j >= text.size() || text[j] != '[') break;
    std::string items = "[";
    bool first = true;
    ++j;
    for (;;) {
      size_t itemStart = 0;
      const size_t itemEnd = scanValue(text, j, &itemStart);
      if (itemEnd == std::string_view::npos) break;
      if (!first) items += ',';
      items.append(text.substr(itemStart, itemEnd - itemStart));
      first = false;
      j = skipSpace(text, itemEnd);
      if (j >= text.size() || text[j] != ',') break;
      ++j;
    }
    if (!first) add(name, items + "]");
    break;
  }
  return any ? out + "}" : std::string();
}
void saveBesideHolder(bool beside) { besideHolder.store(beside); }

void trimBackups(platform::Files& files) {
  std::string dir = backupDir();
  auto names = listFolder(dir, files);
  if (!names) return;
  std::vector<std::string> dated;  // "data-" names, ascending as text
  for (auto& n : *names) {
    if (n.starts_with("data-")) dated.push_back(std::move(n));
  }
  for (size_t i = 0; dated.size() - i > kKeptBackups; ++i) removeFile(joinPath(dir, dated[i]), files);
}

Status saveDraft(std::string_view bytes, platform::Files& files) {
  std::lock_guard<std::mutex> lock(draftMutex);
  return writeFileSafe(draftPath(), bytes, {}, files);
}

Status readData(std::string* out, platform::Files& files) {
  std::lock_guard<std::mutex> lock(dataMutex);
  return readFile(dataPath(), out, files);
}

Status readDraft(std::string* out, platform::Files& files) {
  std::lock_guard<std::mutex> lock(draftMutex);
  return readFile(draftPath(), out, files);
}

Status readBackup(std::string_view day, std::string* out, platform::Files& files) {
  std::lock_guard<std::mutex> lock(dataMutex);
  // Never through a backups folder that is a link or another account's.
  if (Status own = checkOwnFolder(backupDir(), files); !own.ok()) return own;
  return readFile(joinPath(backupDir(), "data-" + std::string(day) + ".json"), out, files);
}

namespace {

// Counts the documents and students of a store while nlohmann's parser walks
// it, keeping no values: only the role of each open container.
class StoreCounter : public nlohmann::json_sax<nlohmann::json> {
 public:
  // Whether the text walked was one object with an array "docs".
  bool store() const { return topObject_ && docsArray_; }
  size_t docs() const { return docs_; }
  size_t students() const { return students_; }

  bool null() override { return scalar(); }
  bool boolean(bool) override { return scalar(); }
  bool number_integer(number_integer_t) override { return scalar(); }
  bool number_unsigned(number_unsigned_t) override { return scalar(); }
  bool number_float(number_float_t, const string_t&) override { return scalar(); }
  bool string(string_t&) override { return scalar(); }
  bool binary(binary_t&) override { return scalar(); }
  bool start_object(std::size_t) override { return open(begin(false, true)); }
  bool start_array(std::size_t) override { return open(begin(true, false)); }
  bool end_array() override { return close(); }
  bool end_object() override { return close(); }
  bool key(string_t& k) override {
    Role in = roles_.back();
    docsKey_ = in == kTop && k == "docs";
    studentsKey_ = in == kDoc && k == "students";
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  enum Role { kOther, kTop, kDocs, kDoc, kStudents };

  // The role of a value beginning now, counting it where it is a document
  // or a student. A repeated "docs" or "students" starts its count afresh.
  Role begin(bool array, bool object) {
    if (roles_.empty()) {
      topObject_ = object;
      return object ? kTop : kOther;
    }
    switch (roles_.back()) {
      case kTop:
        if (!docsKey_) return kOther;
        docs_ = students_ = 0;
        docsArray_ = array;
        return array ? kDocs : kOther;
      case kDocs:
        ++docs_;
        docStudents_ = 0;
        return object ? kDoc : kOther;
      case kDoc:
        if (!studentsKey_) return kOther;
        docStudents_ = 0;
        return array ? kStudents : kOther;
      case kStudents:
        ++docStudents_;
        return kOther;
      case kOther:
        break;
    }
    return kOther;
  }
  bool scalar() {
    begin(false, false);
    return true;
  }
  bool open(Role r) {
    roles_.push_back(r);
    return true;
  }
  bool close() {
    if (roles_.back() == kDoc) students_ += docStudents_;
    roles_.pop_back();
    return true;
  }

  std::vector<Role> roles_;
  bool topObject_ = false, docsArray_ = false, docsKey_ = false, studentsKey_ = false;
  size_t docs_ = 0, students_ = 0, docStudents_ = 0;
};

// The entry of the copy of `day`; `*read` tells whether its file could be
// read, which may fail for a moment where another program holds it.
BackupEntry readEntry(const std::string& day, platform::Files& files, bool* read) {
  BackupEntry e{.day = day};
  std::string bytes;
  *read = readBackup(day, &bytes, files).ok();
  if (!*read) {
    e.size = fileSize(joinPath(backupDir(), "data-" + day + ".json"), files);
    e.damaged = true;
    return e;
  }
  e.size = bytes.size();
  StoreCounter count;
  if (!nlohmann::json::sax_parse(bytes, &count) || !count.store()) {
    e.damaged = true;
    return e;
  }
  e.docs = count.docs();
  e.students = count.students();
  return e;
}

std::mutex listedMutex;  // listed, and a listing's whole walk
// The entries of the last listing by path, with the stamps they were read at.
std::map<std::string, std::pair<platform::FileStamp, BackupEntry>> listed;

}  // namespace

std::vector<BackupEntry> listBackups(platform::Files& files) {
  std::vector<BackupEntry> out;
  const std::string dir = backupDir();
  auto names = listFolder(dir, files);
  if (!names) return out;
  std::lock_guard<std::mutex> lock(listedMutex);
  std::map<std::string, std::pair<platform::FileStamp, BackupEntry>> seen;
  for (auto it = names->rbegin(); it != names->rend(); ++it) {
    const std::string& name = *it;
    if (name.size() < 10 || !name.starts_with("data-") || !name.ends_with(".json")) continue;
    const std::string path = joinPath(dir, name);
    std::optional<platform::FileStamp> stamp = files.stampOfFile(path);
    auto known = listed.find(path);
    bool read = true;
    if (stamp && known != listed.end() && known->second.first == *stamp) {
      out.push_back(known->second.second);
    } else {
      out.push_back(readEntry(name.substr(5, name.size() - 10), files, &read));
    }
    if (stamp && read) seen.emplace(path, std::pair(*stamp, out.back()));
  }
  listed = std::move(seen);
  return out;
}

namespace {

// Whether `target` is one of the program's own files in the settings folder
// (`inBackups`: in its backups folder).
bool isOwnFileName(std::string_view target, bool inBackups) {
  if (inBackups) return target.size() == 20 && target.starts_with("data-") && target.ends_with(".json");
  return target == "data.json" || target == "draft.json" || target == "prefs.json" ||
         target.starts_with("data.json.damaged-");
}

void removeLeftoversIn(const std::string& dir, bool inBackups, int64_t before, platform::Files& files) {
  for (const std::string& name : listFolder(dir, files).value_or(std::vector<std::string>{})) {
    std::string_view target = name;
    if (target.ends_with(".old")) target.remove_suffix(4);
    if (target.size() <= 21) continue;
    target.remove_suffix(21);  // "." + 16 hex digits + ".tmp"
    if (!isOwnFileName(target, inBackups) || !isTemporaryOf(name, target)) continue;
    const std::string path = joinPath(dir, name);
    // A file an exchange moved aside (Windows' ReplaceFileW, which is no
    // single step there) while nothing has its own name any more is the
    // last saved copy a crash caught in the middle: it goes back, whatever
    // its age, and is never swept.
    if (name.ends_with(".old") && files.nothingNamed(joinPath(dir, std::string(target)))) {
      std::string error;
      files.renameNew(path, joinPath(dir, std::string(target)), &error);
      continue;
    }
    auto stamp = files.stampOfFile(path);
    if (stamp && stamp->written < before) removeFile(path, files);
  }
}

}  // namespace

void removeCrashLeftovers(std::chrono::system_clock::time_point started, platform::Files& files) {
  std::lock_guard<std::mutex> lock(dataMutex);
  const int64_t before = platform::stampTime(started);
  removeLeftoversIn(configDir(), false, before, files);
  removeLeftoversIn(backupDir(), true, before, files);
}

void holdSavesForGood() {
  // Never unlocked: the process ends holding them. One at a time, as no
  // save holds two.
  dataMutex.lock();
  draftMutex.lock();
  prefsMutex.lock();
}

// ---- preferences ------------------------------------------------------------

PrefsLock::PrefsLock() : guard_(prefsMutex) {}

Prefs loadPrefs(platform::Files& files) {
  Prefs prefs;
  std::string text;
  if (!readFile(prefsPath(), &text, files).ok()) return prefs;
  nlohmann::json doc = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!doc.is_object()) return prefs;
  // nlohmann keeps members in byte order, so an exact lower-case name comes
  // after its differently-cased twins and wins.
  for (const auto& [name, value] : doc.items()) {
    if (sameWithoutCase(name, "accepted")) {
      if (value.is_boolean()) prefs.Accepted = value.get<bool>();
    } else if (sameWithoutCase(name, "seen")) {
      if (!value.is_object()) continue;
      for (const auto& [id, flag] : value.items()) {
        if (flag.is_boolean()) prefs.Seen[id] = flag.get<bool>();
      }
    }
  }
  return prefs;
}

Status savePrefs(bool accepted, const std::map<std::string, bool>& seen, platform::Files& files) {
  Prefs prefs{accepted, seen};
  return writeFileSafe(prefsPath(), mustJSON(prefs), {}, files);
}

std::string mustJSON(const Prefs& prefs) {
  nlohmann::ordered_json doc = nlohmann::ordered_json::object();
  doc["accepted"] = prefs.Accepted;
  if (!prefs.Seen.empty()) {
    nlohmann::ordered_json seen = nlohmann::ordered_json::object();
    for (const auto& [id, flag] : prefs.Seen) seen[id] = flag;  // std::map: byte order
    doc["seen"] = std::move(seen);
  }
  return doc.dump(1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace mirvalet
