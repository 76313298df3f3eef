#include "app/file_endpoints.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/body.h"
#include "base/identity.h"
#include "base/output.h"
#include "app/gate.h"
#include "app/ids.h"
#include "app/jobs.h"
#include "app/pdf.h"
#include "app/pdfjoin.h"
#include "app/pdfsplit.h"
#include "app/perpdf_endpoint.h"
#include "app/runtime.h"
#include "base/storage.h"
#include "platform/files.h"
#include "platform/platform.h"

namespace mirvalet {

namespace {

Answer pathAnswer(const std::string& path) {
  return Answer::value(nlohmann::json{{"path", path}});
}

// Where the request asks its file to go: {"local": true} is the retry the
// page offers when the named Documents cannot be reached.
Where whereOf(bool local) { return local ? Where::kLocal : Where::kNamed; }

// Reserves a free name for `name` + `ext` in the output folder of `where`.
// On failure `*failed` is the endpoint's answer and nothing is left behind.
bool reserve(Where where, const std::string& name, std::string_view ext, std::string* path,
             Answer* failed) {
  OutputFolder folder = makeOutputDir(where);
  if (!folder.status.ok()) {
    *failed = folderFailure(folder);
    return false;
  }
  Status reserved = freePath(folder.dir, safeName(name, kIdentity.title), ext, path);
  if (!reserved.ok()) *failed = Answer::fail(reserved.message());
  return reserved.ok();
}

std::string kitAddress(std::string_view query) {
  return "http://" + listenAddress() + "/kit?" + std::string(query);
}

// The job's data as the kit page is to receive it: the raw value, or null.
std::string jobData(const std::optional<std::string_view>& data) {
  return data ? std::string(*data) : std::string("null");
}

}  // namespace

Answer apiBackupFile(const ApiRequest& req) {
  std::string name;
  std::optional<std::string_view> data;
  bool local = false;
  if (!BodyFields().text("name", &name).raw("data", &data).boolean("local", &local).decode(req) || !data) {
    return Answer::fail(kBadBody);
  }
  std::string path;
  Answer failed;
  if (!reserve(whereOf(local), name, kIdentity.backupExt, &path, &failed)) return failed;
  if (!platform::systemFiles().writeFlushed(path, *data, nullptr)) {
    removeFile(path);
    return Answer::fail(kSaveFailed);
  }
  platform::selectInFolder(path);
  return pathAnswer(path);
}

Answer apiPrint(const ApiRequest& req) {
  std::optional<std::string_view> data;
  std::optional<std::vector<std::string>> parts;
  if (!BodyFields().raw("data", &data).texts("parts", &parts).decode(req)) {
    return Answer::fail(kBadBody);
  }
  const std::string id = jobs().addJob(jobData(data), std::move(parts));
  try {
    std::thread([address = kitAddress("auto=1&job=" + id)] {
      platform::openApp(address, 1000, 800, true);
    }).detach();
  } catch (const std::system_error&) {
    // No thread to spare: the window cannot open, like any failed opening.
  }
  return Answer::ok();
}

// The kit's texts for a job's PDF: what its page reported while the print
// ran, or none (a page that reported nothing gets no ActualText).
PdfFacts printFacts(const std::string& id) {
  PdfFacts facts;
  facts.creator = std::string(kIdentity.title);
  if (auto job = jobs().getJob(id)) facts.texts = std::move(job->Texts);
  return facts;
}

namespace {

// The title of a print of one student (a job whose "only" is the id of one
// of its document's students): studentTitle of the document's title and
// the student's name, as that student's file from /api/perpdf has it. ""
// (the print keeps its own title) for a class, or an id no student has.
std::string onlyTitle(std::string_view data) {
  const nlohmann::json job = nlohmann::json::parse(data, nullptr, false);
  if (!job.is_object() || !job.contains("only") || !job["only"].is_string() || !job.contains("doc")) return {};
  const nlohmann::json& doc = job["doc"];
  if (!doc.is_object() || !doc.contains("students") || !doc["students"].is_array()) return {};
  auto text = [](const nlohmann::json& o, const char* key) {
    return o.contains(key) && o[key].is_string() ? o[key].get<std::string>() : std::string();
  };
  for (const nlohmann::json& s : doc["students"]) {
    if (s.is_object() && s.contains("id") && s["id"] == job["only"]) return studentTitle(text(doc, "title"), text(s, "name"));
  }
  return {};
}

}  // namespace

HttpResponse kitTexts(const HttpRequest& req) {
  const size_t q = req.target.find('?');
  const std::string id = queryValue(q == std::string::npos ? std::string_view() : std::string_view(req.target).substr(q + 1), "job");
  // The texts alone, or {"texts": [...], "marks": [...]}.
  const nlohmann::json body = nlohmann::json::parse(req.body, nullptr, false);
  auto strings = [](const nlohmann::json* v, std::vector<std::string>* out) {
    if (!v) return true;
    if (!v->is_array()) return false;
    for (const nlohmann::json& t : *v) {
      if (!t.is_string()) return false;
      out->push_back(t.get<std::string>());
    }
    return true;
  };
  const bool whole = body.is_object();
  const nlohmann::json* texts = whole ? (body.contains("texts") ? &body["texts"] : nullptr) : &body;
  const nlohmann::json* marks = whole && body.contains("marks") ? &body["marks"] : nullptr;
  std::vector<std::string> list, titles;
  if (req.tooLarge || (!whole && !body.is_array()) || !strings(texts, &list) || !strings(marks, &titles)) {
    return plainText(400, "bad body");
  }
  if (!jobs().setTexts(id, std::move(list), std::move(titles))) return plainText(404, "no such job");
  HttpResponse r;
  r.status = 204;
  return r;
}

namespace {

// What a print job's data tells of its size: how many named students it
// draws (one when it prints one) and whether they are certificates. Only
// the number of parts rests on it; each part's page cuts its own list.
struct ClassSize {
  size_t students = 1;
  bool certificates = true;
};

ClassSize classSize(const std::string& data) {
  ClassSize c;
  const nlohmann::json j = nlohmann::json::parse(data, nullptr, false);
  if (!j.is_object() || (j.contains("only") && !j["only"].is_null())) return c;
  const auto d = j.find("doc");
  if (d == j.end() || !d->is_object()) return c;
  const auto kind = d->find("kind");
  c.certificates = kind == d->end() || *kind != "report";
  const auto list = d->find("students");
  if (list == d->end() || !list->is_array()) return c;
  size_t named = 0;
  for (const nlohmann::json& s : *list) {
    const auto name = s.is_object() ? s.find("name") : s.end();
    if (name != s.end() && name->is_string() &&
        name->get_ref<const std::string&>().find_first_not_of(" \t\r\n") != std::string::npos) {
      ++named;
    }
  }
  c.students = std::max<size_t>(named, 1);
  return c;
}

// The joined file of `parts`, printed for the jobs `ids`: each part's
// texts, and a bookmark per page when every part reported one title per
// page it printed.
Status joinParts(const std::vector<std::string>& ids, std::vector<std::string> bytes, const std::string& title,
                 PdfFinished* done) {
  PdfFacts facts = printFacts(ids[0]);
  if (!title.empty()) facts.title = title;
  std::vector<PdfPart> parts;
  std::vector<PdfBookmark> marks;
  bool marked = true;
  size_t page = 0;
  for (size_t i = 0; i < ids.size(); ++i) {
    const std::optional<Job> job = jobs().getJob(ids[i]);
    std::unique_ptr<PdfPages> pages;
    const size_t count = PdfPages::open(bytes[i], &pages).ok() ? pages->pageCount() : 0;
    if (!job || job->Marks.size() != count) marked = false;
    for (size_t m = 0; job && marked && m < job->Marks.size(); ++m) marks.push_back({job->Marks[m], page + m});
    page += count;
    parts.push_back({std::move(bytes[i]), job ? job->Texts : std::vector<std::string>{}});
  }
  if (!marked) marks.clear();
  return joinPdfs(parts, facts, marks, done);
}

}  // namespace

Status printClass(const std::string& id, const std::string& path, const std::string& title, ClassRun* run) {
  ClassRun unwatched;
  ClassRun& watch = run ? *run : unwatched;
  const Status stopped = Status::error(std::string(kPrintFailed));
  const std::optional<Job> job = jobs().getJob(id);
  if (!job || watch.stop) return stopped;
  const ClassSize size = classSize(job->Data);
  size_t k = printParts(size.students, size.certificates, platform::usableCores());
  // The benchmarks' seam: a fixed number of parts (1 to 4, at most one per student).
  if (const char* fixed = std::getenv("MIRVALET_PRINT_PARTS"); fixed && *fixed >= '1' && *fixed <= '4' && !fixed[1]) {
    k = std::min<size_t>(static_cast<size_t>(*fixed - '0'), size.students);
  }
  std::vector<std::string> ids, addresses, targets;
  std::vector<std::unique_ptr<JobTable::Hold>> holds;
  std::vector<std::unique_ptr<PrintRecord>> records;  // the program's end during the run leaves no part behind
  for (size_t i = 0; i < k; ++i) {
    ids.push_back(k == 1 ? id : jobs().addJob(job->Data, job->Parts));
    holds.push_back(std::make_unique<JobTable::Hold>(jobs(), ids.back()));
    if (k == 1) {
      addresses.push_back(kitAddress("job=" + id));
      targets.push_back(path);
    } else {
      addresses.push_back(kitAddress("job=" + ids.back() + "&part=" + std::to_string(i) + "&of=" + std::to_string(k)));
      targets.push_back(joinPath(platform::localDir(), "class-" + ids.back() + ".pdf"));
      records.push_back(std::make_unique<PrintRecord>(targets.back()));
    }
  }
  watch.parts = k;
  auto ended = [&watch] { ++watch.printed; };
  if (Status printed = printPDFs(addresses, targets, kPrintDeadline, ended); !printed.ok()) return printed;
  std::vector<std::string> bytes(k);
  bool read = true;
  for (size_t i = 0; i < k; ++i) {
    read = readFile(targets[i], &bytes[i]).ok() && read;
    if (k > 1) removeFile(targets[i]);
  }
  if (watch.stop) return stopped;
  PdfFinished done;
  if (!read || !joinParts(ids, std::move(bytes), title, &done).ok()) {
    // One print that the reader cannot open stays as the browser made it:
    // finishing never costs the user the file.
    return k == 1 && read ? Status() : Status::error(std::string(kPrintFailed));
  }
  const std::string part = path + ".part.pdf";
  platform::Files& files = platform::systemFiles();
  std::string error;
  if (watch.stop) return stopped;
  if (!files.writeFlushed(part, done.pdf, &error) || !files.replaceFile(part, path, &error)) {
    removeFile(part);
    if (k == 1) return Status();  // the print as the browser made it stays
    return Status::error(std::string(kPrintFailed));
  }
  return Status();
}

namespace {

// The body of /api/pdf and /api/pdfstart: {"name", "data", "parts", "local"}.
struct PdfAsked {
  std::string name;
  std::optional<std::string_view> data;
  std::optional<std::vector<std::string>> parts;
  bool local = false;

  bool read(const ApiRequest& req) {
    return BodyFields().text("name", &name).raw("data", &data).texts("parts", &parts).boolean("local", &local).decode(req);
  }
  // The file's title: a print of one student's, else the print's own ("").
  std::string title() const { return data ? onlyTitle(*data) : std::string(); }
};

}  // namespace

Answer apiPdf(const ApiRequest& req) {
  PdfAsked asked;
  if (!asked.read(req)) return Answer::fail(kBadBody);
  BusyMark busy(lifetime());
  const std::string id = jobs().addJob(jobData(asked.data), std::move(asked.parts));
  std::string path;
  Answer failed;
  if (!reserve(whereOf(asked.local), asked.name, ".pdf", &path, &failed)) return failed;
  PrintRecord record(path);  // the program's end during the run leaves no file
  JobTable::Hold held(jobs(), id);
  Status printed = printClass(id, path, asked.title());
  if (!printed.ok()) {
    removeFile(path);  // still the empty reservation: printClass leaves it as it was
    return Answer::fail(printed.message());
  }
  platform::openFile(path);
  return pathAnswer(path);
}

namespace {

// One class PDF made in the background (apiPdfStart).
struct PdfRun {
  ClassRun progress;
  std::mutex mu;
  std::string state = "print";  // guarded by mu
  std::string error;            // guarded by mu
};

std::mutex g_runsMu;
std::map<std::string, std::shared_ptr<PdfRun>> g_runs;  // guarded by g_runsMu

std::shared_ptr<PdfRun> findRun(const ApiRequest& req) {
  std::string id;
  if (!BodyFields().text("id", &id).decode(req)) return nullptr;
  std::lock_guard<std::mutex> lock(g_runsMu);
  auto it = g_runs.find(id);
  return it == g_runs.end() ? nullptr : it->second;
}

void endRun(PdfRun& run, std::string state, std::string error = {}) {
  std::lock_guard<std::mutex> lock(run.mu);
  run.state = std::move(state);
  run.error = std::move(error);
}

// Prints job `id` into `path` (the reservation) and ends the run's state;
// a failure or a stop leaves nothing under `path`.
void printRun(PdfRun& run, const std::string& id, const std::string& path, const std::string& title) {
  Status printed = printClass(id, path, title, &run.progress);
  if (!printed.ok() || run.progress.stop) {
    removeFile(path);
    if (run.progress.stop) return endRun(run, "cancelled");
    return endRun(run, "failed", printed.message());
  }
  platform::openFile(path);
  endRun(run, "done");
}

}  // namespace

Answer apiPdfStart(const ApiRequest& req) {
  PdfAsked asked;
  if (!asked.read(req)) return Answer::fail(kBadBody);
  auto busy = std::make_shared<BusyMark>(lifetime());
  std::string path;
  Answer failed;
  if (!reserve(whereOf(asked.local), asked.name, ".pdf", &path, &failed)) return failed;
  auto record = std::make_shared<PrintRecord>(path);  // the program's end during the run leaves no file
  const std::string jobId = jobs().addJob(jobData(asked.data), std::move(asked.parts));
  auto held = std::make_shared<JobTable::Hold>(jobs(), jobId);
  auto run = std::make_shared<PdfRun>();
  const std::string id = newID();
  {
    std::lock_guard<std::mutex> lock(g_runsMu);
    g_runs[id] = run;
  }
  std::string title = asked.title();
  try {
    std::thread([run, busy, record, held, jobId, path, title = std::move(title)] {
      printRun(*run, jobId, path, title);
    }).detach();
  } catch (const std::system_error&) {
    removeFile(path);
    endRun(*run, "failed", std::string(kPrintFailed));
  }
  return Answer::value(nlohmann::json{{"id", id}, {"path", path}});
}

Answer apiPdfState(const ApiRequest& req) {
  std::shared_ptr<PdfRun> run = findRun(req);
  if (!run) return Answer::fail(kBadBody);
  std::lock_guard<std::mutex> lock(run->mu);
  nlohmann::json out{{"state", run->state}, {"made", run->progress.printed.load()}, {"total", run->progress.parts.load()}};
  if (!run->error.empty()) out["error"] = run->error;
  return Answer::value(out);
}

Answer apiPdfCancel(const ApiRequest& req) {
  std::shared_ptr<PdfRun> run = findRun(req);
  if (!run) return Answer::fail(kBadBody);
  run->progress.stop = true;
  return Answer::ok();
}

Answer apiFolder(const ApiRequest&) {
  const std::string folder = outputDir();
  if (!folder.empty()) platform::openFile(folder);
  return Answer::ok();
}

Answer apiLink(const ApiRequest& req) {
  std::string url;
  if (!BodyFields().text("url", &url).decode(req)) return Answer::fail(kBadBody);
  if (!url.starts_with("https://")) return Answer::fail(kBadLink);
  platform::openBrowser(url);
  return Answer::ok();
}

HttpResponse goSite(const HttpRequest&) {
  // Any page in any browser may call this route, so it opens at most one
  // window per kSiteInterval however often it is called.
  static std::mutex mu;
  static std::optional<std::chrono::milliseconds> last;  // guarded by mu
  bool open = false;
  {
    std::lock_guard<std::mutex> lock(mu);
    const auto now = platform::awakeTime();
    if (!last || now - *last >= kSiteInterval) {
      last = now;
      open = true;
    }
  }
  if (open) platform::openBrowser(std::string(kMakerSite));
  return HttpResponse{204, {}, {}};
}

}  // namespace mirvalet
