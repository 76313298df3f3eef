// Page assembly and print jobs.
//
// fillPage and dataURI are pure. The job table is safe to use from any
// thread: its lock is held only for the map work.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mirvalet {

// "data:" + type + ";base64," + the standard Base64 of `bytes`.
std::string dataURI(std::string_view type, std::string_view bytes);

// Makes every "<" "\u003c" and U+2028/U+2029 "\u2028"/"\u2029", so a JSON
// value can stand inside a script element. The result is the same JSON value.
std::string scriptSafe(std::string_view json);

// Assembles a page from `tmpl` and the bound page material: first the shared
// parts and the footer go in, then, in one left-to-right pass that never
// rescans what it put in, the per-run values and the job's data and parts.
// No data gives the value null; no parts give null.
std::string fillPage(std::string_view tmpl, std::optional<std::string_view> data,
                     const std::optional<std::vector<std::string>>& parts);

// SheetJS's browser build and its licence text, as the build took them from
// the npm package package-lock.json pins (generated: sheets_data.cpp). The
// page loads the script only when a spreadsheet is imported.
std::string_view sheetsScript();
std::string_view sheetsLicence();

// The pages' typefaces and their licences as the build took them from the
// @fontsource packages package-lock.json pins (generated: fonts_table.cpp):
// each address under /fonts/ with its bytes, woff2 or licence text.
std::vector<std::pair<std::string_view, std::string_view (*)()>> builtInFonts();

// `n` random bytes from the secure source as lowercase hexadecimal.
std::string randomHex(size_t n);
inline std::string newToken() { return randomHex(24); }
inline std::string newID() { return randomHex(10); }

struct Job {
  std::string Data;                         // raw JSON bytes as the page sent them
  std::optional<std::vector<std::string>> Parts;
};

// How long a print job is kept without use.
inline constexpr std::chrono::minutes kJobIdle{5};

// The in-memory print jobs. A job is kept while it may still be loaded: its
// filing, every load of its page (getJob), every sign of life of its window
// (touch) and the end of every hold count as use, and a held job (a print
// run that is still to load it) is never freed. Any other job is freed once
// it has gone kJobIdle without use; every call frees what is due, so a job
// goes at the latest with the first call after its time (the windows' signs
// of life come every few seconds).
class JobTable {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  explicit JobTable(Clock now = std::chrono::steady_clock::now) : now_(std::move(now)) {}

  std::string addJob(std::string data, std::optional<std::vector<std::string>> parts);
  std::optional<Job> getJob(const std::string& id);
  // A sign of life of the window of job `id`; an unknown or empty id only
  // frees what is due.
  void touch(std::string_view id);

  // Keeps a job from being freed for the hold's life.
  class Hold {
   public:
    Hold(JobTable& table, std::string id);
    ~Hold();
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

   private:
    JobTable& table_;
    std::string id_;
  };

 private:
  struct Entry {
    Job job;
    std::chrono::steady_clock::time_point used;
    int holds = 0;
  };
  // REQUIRES: mu_ is held.
  void freeIdle(std::chrono::steady_clock::time_point now);

  Clock now_;
  std::mutex mu_;
  std::map<std::string, Entry, std::less<>> jobs_;  // guarded by mu_
};

}  // namespace mirvalet
