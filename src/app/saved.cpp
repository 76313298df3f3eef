/*
 * Keeps the user's work, draft and preferences as files, with one mutex for each group, so a slow
 * write of one does not hold up the others. A save goes to the main file first, then perhaps to a
 * dated copy, after which old copies are trimmed. Preferences pass through JSON both ways and rely
 * on the caller's lock, since loading and saving them take none themselves.
 */
#include "app/saved.h"

#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/api.h"
#include "app/body.h"

namespace mirvalet {

namespace {

std::mutex dataMutex;   // data.json and the backups folder, during a save
std::mutex draftMutex;  // draft.json and its temporary file
std::mutex prefsMutex;  // prefs.json, for each read or read-modify-write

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
  // The remainders bound each field's width, so the text always fits the 16 bytes.
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", (tm.tm_year + 1900) % 10000,
                (tm.tm_mon + 1) % 100, tm.tm_mday % 100);
  return text;
}

Status saveData(std::string_view bytes, const Clock& clock) {
  std::lock_guard<std::mutex> lock(dataMutex);
  if (!writeFileSafe(dataPath(), bytes).ok()) return Status::error(std::string(kSaveFailed));
  // Read after the main write, so a save that crosses midnight counts towards the new day.
  auto now = clock ? clock() : std::chrono::system_clock::now();
  std::string backup = joinPath(backupDir(), "data-" + localDay(now) + ".json");
  if (nothingAt(backup)) {
    writeFileSafe(backup, bytes);  // a failed backup does not fail the save
    trimBackups();
  }
  return Status();
}

// Takes no lock itself: saveData already holds dataMutex, which is not recursive.
void trimBackups() {
  std::string dir = backupDir();
  auto names = listFolder(dir);
  if (!names) return;
  std::vector<std::string> dated;  // "data-" names, ascending as text
  for (auto& n : *names) {
    if (n.starts_with("data-")) dated.push_back(std::move(n));
  }
  // With 42 names, i = 0 and 1 delete the first two, then 42 - 2 is no longer above 40. The front
  // is the oldest only because the listing's order is kept; nothing here sorts.
  for (size_t i = 0; dated.size() - i > kKeptBackups; ++i) removeFile(joinPath(dir, dated[i]));
}

Status saveDraft(std::string_view bytes) {
  std::lock_guard<std::mutex> lock(draftMutex);
  return writeFileSafe(draftPath(), bytes);
}

Status readData(std::string* out) {
  std::lock_guard<std::mutex> lock(dataMutex);
  return readFile(dataPath(), out);
}

Status readDraft(std::string* out) {
  std::lock_guard<std::mutex> lock(draftMutex);
  return readFile(draftPath(), out);
}

Status readBackup(std::string_view day, std::string* out) {
  std::lock_guard<std::mutex> lock(dataMutex);
  return readFile(joinPath(backupDir(), "data-" + std::string(day) + ".json"), out);
}

// ---- preferences ------------------------------------------------------------

PrefsLock::PrefsLock() : guard_(prefsMutex) {}

Prefs loadPrefs() {
  Prefs prefs;
  std::string text;
  if (!readFile(prefsPath(), &text).ok()) return prefs;
  nlohmann::json doc = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  // Text that does not parse gives a discarded value, which is no object either.
  if (!doc.is_object()) return prefs;
  // nlohmann keeps members in byte order, so an exact lower-case name comes
  // after its differently-cased twins and wins.
  for (const auto& [name, value] : doc.items()) {
    if (sameWithoutCase(name, "accepted")) {
      if (value.is_boolean()) prefs.Accepted = value.get<bool>();
    } else if (sameWithoutCase(name, "seen")) {
      if (!value.is_object()) continue;
      for (const auto& [id, flag] : value.items()) {
        // Twins such as "Seen" and "seen" merge id by id: the later flag replaces an equal id,
        // other ids stay.
        if (flag.is_boolean()) prefs.Seen[id] = flag.get<bool>();
      }
    }
  }
  return prefs;
}

Status savePrefs(bool accepted, const std::map<std::string, bool>& seen) {
  Prefs prefs{accepted, seen};
  return writeFileSafe(prefsPath(), mustJSON(prefs));
}

std::string mustJSON(const Prefs& prefs) {
  nlohmann::ordered_json doc = nlohmann::ordered_json::object();
  doc["accepted"] = prefs.Accepted;
  if (!prefs.Seen.empty()) {
    nlohmann::ordered_json seen = nlohmann::ordered_json::object();
    for (const auto& [id, flag] : prefs.Seen) seen[id] = flag;  // std::map: byte order
    doc["seen"] = std::move(seen);
  }
  // The replace handler matters: by default dump throws on bytes that are not UTF-8.
  return doc.dump(1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace mirvalet
