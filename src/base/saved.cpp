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

void rememberWritten(const std::string& rev, platform::Files& files) {
  const std::string path = dataPath();
  auto stamp = files.stampOfFile(path);
  lastWritten = stamp && !rev.empty() ? LastWritten{path, *stamp, rev} : LastWritten{};
}

// The revision last written, when data.json is as this process left it.
const std::string* knownRevision(const std::string& path, platform::Files& files) {
  if (lastWritten.rev.empty() || lastWritten.path != path) return nullptr;
  auto stamp = files.stampOfFile(path);
  return stamp && *stamp == lastWritten.stamp ? &lastWritten.rev : nullptr;
}

// True when data.json is at revision `base`; else `*current` is the revision
// it is at. While data.json is as this process left it, the revision last
// written answers. A non-empty base was made from bytes that held one JSON
// value, so a file whose hash and length match holds those bytes: it is only
// hashed, piece by piece, with no whole copy in memory and no scan. Anything
// else takes the whole file and the full rule. REQUIRES: the data lock is
// held.
bool isAtRevision(std::string_view base, std::string* current, platform::Files& files) {
  const std::string path = dataPath();
  if (const std::string* known = knownRevision(path, files)) {
    *current = *known;
    return *known == base;
  }
  if (!base.empty()) {
    PiecewiseRevision rev(fileSize(path, files));
    if (readFileInPieces(path, [&](std::string_view piece) { rev.add(piece); }, files).ok() &&
        rev.finish() == base) {
      return true;
    }
  }
  std::string bytes;
  current->clear();
  if (readFile(path, &bytes, files).ok()) *current = revisionOf(bytes);
  return *current == base;
}

// saveData's sequence. REQUIRES: the data lock is held.
Status writeWork(std::string_view bytes, const Clock& clock, const std::function<bool()>& keep,
                 platform::Files& files) {
  if (!writeFileSafe(dataPath(), bytes, keep, files).ok()) return Status::error(std::string(kSaveFailed));
  auto now = clock ? clock() : std::chrono::system_clock::now();
  std::string backup = joinPath(backupDir(), "data-" + localDay(now) + ".json");
  if (!besideHolder.load() && nothingAt(backup, files)) {
    writeFileSafe(backup, bytes, {}, files);  // a failed backup does not fail the save
    trimBackups(files);
  }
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
  return writeWork(bytes, clock, {}, files);
}

std::string revisionOf(std::string_view bytes) {
  size_t start = 0;
  size_t end = scanValue(bytes, 0, &start);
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
  if (base && !isAtRevision(*base, &out.rev, files)) {
    out.kind = keep() ? SaveOutcome::kStale : SaveOutcome::kInvalid;
    if (out.kind == SaveOutcome::kInvalid) out.rev.clear();
    return out;
  }
  Status st = writeWork(bytes, clock, keep, files);
  if (checked && !*checked) {
    out.kind = SaveOutcome::kInvalid;
    return out;
  }
  if (!st.ok()) {
    lastWritten = {};
    out.rev.clear();
    out.message = st.message();
    return out;
  }
  out.kind = SaveOutcome::kSaved;
  out.rev = next.valid() ? next.get() : revisionOfValue(bytes);
  rememberWritten(out.rev, files);
  return out;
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
  return readFile(joinPath(backupDir(), "data-" + std::string(day) + ".json"), out, files);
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
