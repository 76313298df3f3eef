#include "app/perpdf_endpoint.h"

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <thread>

#include <nlohmann/json.hpp>

#include "base/body.h"
#include "base/identity.h"
#include "base/output.h"
#include "app/lifetime.h"
#include "app/pdf.h"
#include "app/pdfsplit.h"
#include "app/ids.h"
#include "app/jobs.h"
#include "app/runtime.h"
#include "base/storage.h"
#include "base/unicode.h"
#include "platform/files.h"
#include "platform/platform.h"

namespace mirvalet {

namespace {

namespace fs = std::filesystem;

// The string is taken as UTF-8. Going through u8string tells path so, where a plain string would
// be read in the system's own encoding on Windows.
fs::path fsPath(const std::string& utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }

// The folders that freeFolder gave and no releaseFolder has yet: a job
// may still be printing into one while it is empty.
std::mutex g_heldMu;
std::set<std::string> g_held;  // guarded by g_heldMu

// Makes `path` anew when it is an empty folder of its own (not a link) that
// no job holds: what an interrupted run leaves. Caller holds g_heldMu.
bool remakeLeftEmpty(const std::string& path) {
  if (g_held.count(path)) return false;
  std::error_code ec;
  const fs::path p = fsPath(path);
  if (fs::symlink_status(p, ec).type() != fs::file_type::directory || ec) return false;
  if (!fs::is_empty(p, ec) || ec) return false;
  // Removing and making it again leaves a folder this call made, whatever
  // was there; a folder that gained a file meanwhile is not removed.
  if (!fs::remove(p, ec) || ec) return false;
  return platform::systemFiles().createFolder(path, nullptr) == platform::CreateOutcome::kCreated;
}

struct PerPdfJob {
  std::mutex mu;
  std::string state = "print";  // guarded by mu
  std::string error;            // guarded by mu
  int made = 0;                 // guarded by mu
  // Total and folder are set before the job is shared and only read afterwards, so they need no
  // lock.
  int total = 0;
  std::string folder;
  std::atomic<bool> cancel{false};
};

std::mutex g_jobsMu;
std::map<std::string, std::shared_ptr<PerPdfJob>> g_jobs;  // guarded by g_jobsMu

std::shared_ptr<PerPdfJob> findJob(const ApiRequest& req) {
  std::string id;
  if (!BodyFields().text("id", &id).decode(req)) return nullptr;
  std::lock_guard<std::mutex> lock(g_jobsMu);
  auto it = g_jobs.find(id);
  return it == g_jobs.end() ? nullptr : it->second;
}

// Ends the job. A folder that received no file is removed before the end is
// told, so a page that sees the end sees the folder as it stays.
void finish(PerPdfJob& job, std::string state, std::string error = {}) {
  std::lock_guard<std::mutex> lock(job.mu);
  if (job.made == 0) {
    std::error_code ec;
    fs::remove(fsPath(job.folder), ec);  // removes only an empty folder
  }
  releaseFolder(job.folder);
  job.state = std::move(state);
  job.error = std::move(error);
}

// The class print finished (pdfsplit.h): its structure elements carry their
// logical texts before it is cut, so every page keeps them. A print the
// finishing cannot read is cut as it is.
std::unique_ptr<PdfPages> finishedClass(std::string bytes, const std::string& printId) {
  std::unique_ptr<PdfPages> pages;
  if (!PdfPages::open(std::move(bytes), &pages).ok()) return nullptr;
  PdfFacts facts;
  facts.creator = std::string(kIdentity.title);
  if (auto printJob = jobs().getJob(printId)) facts.texts = std::move(printJob->Texts);
  std::unique_ptr<PdfPages> finished;
  if (PdfPages::open(pages->whole(facts).pdf, &finished).ok()) return finished;
  return pages;
}

// Prints the class, cuts it and writes the files (each titled with
// studentTitle); ends the job's state.
void run(PerPdfJob& job, const std::string& printId, const std::vector<std::string>& stems,
         const std::string& title, const std::vector<std::string>& names) {
  const std::string classPdf = joinPath(platform::localDir(), "perpdf-" + printId + ".pdf");
  std::string bytes;
  {
    PrintRecord record(classPdf);
    Status printed =
        printPDF("http://" + listenAddress() + "/kit?job=" + printId, classPdf);
    if (!printed.ok()) return finish(job, "failed", printed.message());
    Status read = readFile(classPdf, &bytes);
    removeFile(classPdf);
    if (!read.ok()) return finish(job, "failed", std::string(kPrintFailed));
  }
  std::unique_ptr<PdfPages> pages = finishedClass(std::move(bytes), printId);
  if (!pages || pages->pageCount() != stems.size()) {
    return finish(job, "failed", std::string(kPrintFailed));
  }
  {
    std::lock_guard<std::mutex> lock(job.mu);
    job.state = "write";
  }
  for (size_t i = 0; i < stems.size(); ++i) {
    if (job.cancel) return finish(job, "cancelled");
    PdfFacts facts;
    facts.title = studentTitle(title, names[i]);
    facts.creator = std::string(kIdentity.title);
    PdfFinished finished;
    pages->page(i, facts, &finished);
    const std::string& one = finished.pdf;
    // Only a renamed, whole file carries a ".pdf" name; the temporary one
    // is removed when its write fails.
    const std::string part = joinPath(job.folder, "~" + stems[i] + ".part");
    const std::string target = joinPath(job.folder, stems[i] + ".pdf");
    platform::Files& files = platform::systemFiles();
    if (!files.writeFlushed(part, one, nullptr) || !files.replaceFile(part, target, nullptr)) {
      removeFile(part);
      return finish(job, "failed", std::string(kSaveFailed));
    }
    std::lock_guard<std::mutex> lock(job.mu);
    ++job.made;
  }
  finish(job, "done");
  platform::openFile(job.folder);
}

}  // namespace

std::string studentTitle(const std::string& title, const std::string& name) {
  if (title.empty() || name.empty()) return title + name;
  return title + " \u2013 " + name;
}

std::vector<std::string> studentStems(const std::vector<std::pair<std::string, std::string>>& people) {
  std::vector<std::string> stems, keys;
  std::map<std::string, int> count;
  auto fallback = [](size_t i) { return std::to_string(i + 1); };
  for (size_t i = 0; i < people.size(); ++i) {
    stems.push_back(safeName(people[i].first, fallback(i)));
    ++count[sameNameKey(stems.back())];
  }
  for (size_t i = 0; i < stems.size(); ++i) {
    const std::string& cls = people[i].second;
    if (count[sameNameKey(stems[i])] > 1 && safeName(cls, "-") != "-") {
      stems[i] = safeName(people[i].first + " " + cls, fallback(i));
    }
  }
  std::set<std::string> taken;
  for (std::string& stem : stems) {
    std::string pick = stem;
    for (int n = 2; taken.count(sameNameKey(pick)); ++n) pick = stem + " (" + std::to_string(n) + ")";
    taken.insert(sameNameKey(pick));
    stem = pick;
  }
  return stems;
}

Status freeFolder(const std::string& folder, std::string_view stem, std::string* path) {
  if (folder.empty()) return Status::error(std::string(kSaveFailed));
  std::lock_guard<std::mutex> lock(g_heldMu);
  for (int n = 1; n <= kMaxNameCounter; ++n) {
    const std::string name = n == 1 ? std::string(stem) : std::string(stem) + " (" + std::to_string(n) + ")";
    const std::string candidate = joinPath(folder, name);
    const platform::CreateOutcome made = platform::systemFiles().createFolder(candidate, nullptr);
    if (made == platform::CreateOutcome::kCreated ||
        (made == platform::CreateOutcome::kExists && remakeLeftEmpty(candidate))) {
      g_held.insert(candidate);
      *path = candidate;
      return Status();
    }
    // Taken (by a folder or a file) is the only reason to try the next name.
    if (made != platform::CreateOutcome::kExists) {
      return Status::error(std::string(creationMessage(made)));
    }
  }
  return Status::error(std::string(kSaveFailed));
}

void releaseFolder(const std::string& path) {
  std::lock_guard<std::mutex> lock(g_heldMu);
  g_held.erase(path);
}

Answer apiPerPdf(const ApiRequest& req) {
  std::string name;
  std::optional<std::string_view> data;
  std::optional<std::vector<std::string>> names, classes;
  bool local = false;
  if (!BodyFields().text("name", &name).raw("data", &data).texts("names", &names).texts("classes", &classes)
           .boolean("local", &local).decode(req) ||
      !data || !names || !classes || names->empty() || names->size() != classes->size()) {
    return Answer::fail(kBadBody);
  }
  auto busy = std::make_shared<BusyMark>(lifetime());
  const std::string docStem = safeName(name, kIdentity.title);
  std::vector<std::pair<std::string, std::string>> people;
  for (size_t i = 0; i < names->size(); ++i) people.emplace_back((*names)[i], (*classes)[i]);
  std::vector<std::string> stems = studentStems(people);

  auto job = std::make_shared<PerPdfJob>();
  job->total = static_cast<int>(stems.size());
  OutputFolder output = makeOutputDir(local ? Where::kLocal : Where::kNamed);
  if (!output.status.ok()) return folderFailure(output);
  if (Status folder = freeFolder(output.dir, docStem, &job->folder); !folder.ok()) {
    return Answer::fail(folder.message());
  }
  const std::string printId = jobs().addJob(std::string(*data), std::nullopt);
  auto held = std::make_shared<JobTable::Hold>(jobs(), printId);  // until the run has printed it
  const std::string id = newID();
  {
    std::lock_guard<std::mutex> lock(g_jobsMu);
    g_jobs[id] = job;
  }
  try {
    std::thread([job, busy, held, printId, stems = std::move(stems), name, names = *names] {
      run(*job, printId, stems, name, names);
    }).detach();
  } catch (const std::system_error&) {
    finish(*job, "failed", std::string(kUnexpected));
  }
  return Answer::value(nlohmann::json{{"id", id}, {"folder", job->folder}, {"total", job->total}});
}

Answer apiPerPdfState(const ApiRequest& req) {
  std::shared_ptr<PerPdfJob> job = findJob(req);
  if (!job) return Answer::fail(kBadBody);
  std::lock_guard<std::mutex> lock(job->mu);
  nlohmann::json out{{"state", job->state}, {"made", job->made}, {"total", job->total}, {"folder", job->folder}};
  if (!job->error.empty()) out["error"] = job->error;
  return Answer::value(out);
}

Answer apiPerPdfCancel(const ApiRequest& req) {
  std::shared_ptr<PerPdfJob> job = findJob(req);
  if (!job) return Answer::fail(kBadBody);
  // Just the flag changes here; run sees it before its next file and sets the state itself. Once
  // the last file has begun, a cancel no longer has an effect.
  job->cancel = true;
  return Answer::ok();
}

}  // namespace mirvalet
