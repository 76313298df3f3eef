/*
 * Keeps print jobs in a map under one lock, keyed by random id. Filing, loading, reporting and
 * touching first free what is idle and only then look up, so a late call does not revive a job
 * past its time. Holds count on the entry itself and do without that sweep.
 */
#include "app/jobs.h"

#include <utility>

#include "app/ids.h"

namespace mirvalet {

void JobTable::freeIdle(std::chrono::steady_clock::time_point now) {
  // The comparison is strict: a job idle for exactly kJobIdle stays.
  std::erase_if(jobs_, [now](const auto& kv) { return kv.second.holds == 0 && now - kv.second.used > kJobIdle; });
}

std::string JobTable::addJob(std::string data, std::optional<std::vector<std::string>> parts) {
  std::lock_guard<std::mutex> lock(mu_);
  const auto now = now_();
  freeIdle(now);
  std::string id = newID();
  jobs_[id] = Entry{Job{std::move(data), std::move(parts), {}, {}}, now};
  return id;
}

std::optional<Job> JobTable::getJob(const std::string& id) {
  std::lock_guard<std::mutex> lock(mu_);
  const auto now = now_();
  freeIdle(now);
  auto it = jobs_.find(id);
  if (it == jobs_.end()) return std::nullopt;
  it->second.used = now;
  // A copy, made under the lock, so the caller's job outlives the entry's removal.
  return it->second.job;
}

bool JobTable::setTexts(std::string_view id, std::vector<std::string> texts) {
  // The empty marks replace titles reported earlier.
  return setTexts(id, std::move(texts), {});
}

bool JobTable::setTexts(std::string_view id, std::vector<std::string> texts, std::vector<std::string> marks) {
  std::lock_guard<std::mutex> lock(mu_);
  const auto now = now_();
  freeIdle(now);
  auto it = jobs_.find(id);
  if (it == jobs_.end()) return false;
  it->second.used = now;
  it->second.job.Texts = std::move(texts);
  it->second.job.Marks = std::move(marks);
  return true;
}

void JobTable::touch(std::string_view id) {
  std::lock_guard<std::mutex> lock(mu_);
  const auto now = now_();
  freeIdle(now);
  if (auto it = jobs_.find(id); it != jobs_.end()) it->second.used = now;
}

JobTable::Hold::Hold(JobTable& table, std::string id) : table_(table), id_(std::move(id)) {
  std::lock_guard<std::mutex> lock(table_.mu_);
  if (auto it = table_.jobs_.find(id_); it != table_.jobs_.end()) ++it->second.holds;
}

JobTable::Hold::~Hold() {
  std::lock_guard<std::mutex> lock(table_.mu_);
  if (auto it = table_.jobs_.find(id_); it != table_.jobs_.end()) {
    --it->second.holds;
    // The idle time starts anew here, so a job held for longer than kJobIdle is not due as soon as
    // its last hold ends.
    it->second.used = table_.now_();
  }
}

}  // namespace mirvalet
