#include "app/state_endpoints.h"

#include <future>
#include <optional>
#include <system_error>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/body.h"
#include "base/identity.h"
#include "base/output.h"
#include "base/saved.h"
#include "base/storage.h"

namespace mirvalet {

namespace {

using Json = nlohmann::json;

std::string jsonText(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

bool isJsonSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Where the one JSON value that `text` holds begins and ends, white space
// around it allowed; nothing when `text` holds anything else.
std::optional<std::pair<size_t, size_t>> oneValue(std::string_view text) {
  size_t start = 0;
  size_t end = scanValue(text, 0, &start);
  if (end == std::string_view::npos) return std::nullopt;
  for (size_t i = end; i < text.size(); ++i) {
    if (!isJsonSpace(text[i])) return std::nullopt;
  }
  return std::pair(start, end);
}

// Appends the JSON value that `read` appends to `*out`, read straight into
// the answer so that a large file is not copied; "null" when the file cannot
// be read or does not hold exactly one JSON value.
void appendStored(Status (*read)(std::string*, platform::Files&), std::string* out) {
  const size_t at = out->size();
  if (read(out, platform::systemFiles()).ok()) {
    std::string_view bytes = std::string_view(*out).substr(at);
    if (auto value = oneValue(bytes)) {
      out->resize(at + value->second);
      out->erase(at, value->first);
      return;
    }
  }
  out->resize(at);
  *out += "null";
}

bool isDayShaped(std::string_view day) {
  if (day.size() != 10) return false;
  for (size_t i = 0; i < day.size(); ++i) {
    bool hyphen = i == 4 || i == 7;
    if (hyphen ? day[i] != '-' : (day[i] < '0' || day[i] > '9')) return false;
  }
  return true;
}

}  // namespace

Answer apiState(const ApiRequest&) {
  Prefs prefs;
  {
    PrefsLock lock;
    prefs = loadPrefs();
  }
  Json p = Json::object();
  p["accepted"] = prefs.Accepted;
  if (!prefs.Seen.empty()) p["seen"] = prefs.Seen;

  // Room for the whole answer at once: the two files are read straight into
  // it and it is never copied on its way out.
  std::string out;
  out.reserve(8192 + fileSize(draftPath()) + fileSize(dataPath()));
  out += "{\"prefs\":" + jsonText(p) + ",\"draft\":";
  appendStored(readDraft, &out);
  out += ",\"data\":";
  const size_t at = out.size();
  FoundWork work = readWork(&out);
  if (work.kind != FoundWork::kWhole) {
    out.resize(at);
    out += "null";
  }
  out += ",\"rev\":" + jsonText(work.rev);
  if (work.kind == FoundWork::kHeld) out += ",\"held\":" + jsonText(work.why);
  if (work.kind == FoundWork::kDamaged) {
    out += ",\"damaged\":{\"kept\":" + jsonText(work.kept) + ",\"part\":";
    out += work.part.empty() ? std::string("null") : work.part;
    out += ",\"backup\":" + jsonText(work.backupDay) + "}";
  }
  out += ",\"folder\":" + jsonText(std::string(kIdentity.folder));
  out += ",\"version\":" + jsonText(std::string(kIdentity.version));
  out += ",\"docs\":" + jsonText(outputDir());
  out += ",\"docsShown\":" + jsonText(shownOutputDir()) + "}";
  return Answer::rawJson(std::move(out));
}

Answer apiAccept(const ApiRequest&) {
  PrefsLock lock;
  Prefs prefs = loadPrefs();
  Status st = savePrefs(true, prefs.Seen);
  if (!st.ok()) return Answer::fail(st.message());
  return Answer::ok();
}

Answer apiDraft(const ApiRequest& req) {
  std::optional<std::string_view> raw = readRaw(req);
  if (!raw) return Answer::fail(kBadBody);
  Status st = saveDraft(*raw);
  if (!st.ok()) return Answer::fail(st.message());
  return Answer::ok();
}

// Saves the body's value. The value is taken as the body's trimmed bytes
// and checked beside its durable write, which waits on the disk, rather
// than before it; a body whose value ends before its bytes do (something
// follows it) is saved again, as its value alone, once the check has told.
Answer apiData(const ApiRequest& req) {
  std::optional<std::string_view> bytes = trimmedRaw(req);
  if (!bytes || *bytes == "null") return Answer::fail(kBadBody);
  std::optional<std::string_view> raw;
  std::future<void> check;
  try {
    check = std::async(std::launch::async, [&req, &raw] { raw = readRaw(req); });
  } catch (const std::system_error&) {
    raw = readRaw(req);  // no thread to be had: checked first
  }
  auto valid = [&] {
    if (check.valid()) check.get();
    return raw && raw->data() == bytes->data() && raw->size() == bytes->size();
  };
  SaveOutcome saved = saveDataAgainst(req.rev, *bytes, {}, valid);
  if (check.valid()) check.get();
  if (saved.kind == SaveOutcome::kInvalid && raw && *raw != "null") saved = saveDataAgainst(req.rev, *raw);
  switch (saved.kind) {
    case SaveOutcome::kSaved:
      return Answer::value({{"ok", true}, {"rev", saved.rev}});
    case SaveOutcome::kStale:
      return Answer::refuse(409, {{"error", std::string(kSavedElsewhere)}, {"rev", saved.rev}});
    case SaveOutcome::kInvalid:
      return Answer::fail(kBadBody);
    case SaveOutcome::kFailed:
      break;
  }
  return Answer::fail(saved.message);
}

Answer apiBackups(const ApiRequest&) {
  Json list = Json::array();
  for (const BackupEntry& e : listBackups()) {
    list.push_back({{"day", e.day}, {"size", e.size}, {"docs", e.docs}, {"students", e.students},
                    {"damaged", e.damaged}});
  }
  return Answer::rawJson(jsonText(list));
}

Answer apiBackupRead(const ApiRequest& req) {
  std::string day;
  if (!BodyFields().text("day", &day).decode(req)) return Answer::fail(kNotFound);
  if (!isDayShaped(day)) return Answer::fail(kNotFound);
  std::string content;
  if (!readBackup(day, &content).ok()) return Answer::fail(kNotFound);
  auto value = oneValue(content);
  if (!value) return Answer::fail(kNotFound);
  content.resize(value->second);
  content.erase(0, value->first);
  return Answer::rawJson(std::move(content));
}

}  // namespace mirvalet
