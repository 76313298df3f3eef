// The print jobs: what the kit page (/kit?job=) of a print window or a PDF
// run reads, kept in memory while it may still be loaded.
//
// Safe to use from any thread: the table's lock is held only for the map
// work.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirvalet {

struct Job {
  std::string Data;                         // raw JSON bytes as the page sent them
  std::optional<std::vector<std::string>> Parts;
  // What its kit page reported of the printed pages: the text of each
  // heading, paragraph and figure, in document order (see /kittext).
  std::vector<std::string> Texts;
  // Each printed page's outline title ("name – class"), in page order, when
  // the page reported them.
  std::vector<std::string> Marks;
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
  // Records the texts the kit page of job `id` reported; false for an
  // unknown id. Counts as use.
  bool setTexts(std::string_view id, std::vector<std::string> texts);
  // setTexts with the pages' outline titles too.
  bool setTexts(std::string_view id, std::vector<std::string> texts, std::vector<std::string> marks);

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
