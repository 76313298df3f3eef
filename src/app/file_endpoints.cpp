#include "app/file_endpoints.h"

#include <chrono>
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
#include "app/jobs.h"
#include "app/pdf.h"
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
  nlohmann::json texts = nlohmann::json::parse(req.body, nullptr, false);
  if (req.tooLarge || !texts.is_array()) return plainText(400, "bad body");
  std::vector<std::string> list;
  for (const nlohmann::json& t : texts) {
    if (!t.is_string()) return plainText(400, "bad body");
    list.push_back(t.get<std::string>());
  }
  if (!jobs().setTexts(id, std::move(list))) return plainText(404, "no such job");
  HttpResponse r;
  r.status = 204;
  return r;
}

Answer apiPdf(const ApiRequest& req) {
  std::string name;
  std::optional<std::string_view> data;
  std::optional<std::vector<std::string>> parts;
  bool local = false;
  if (!BodyFields().text("name", &name).raw("data", &data).texts("parts", &parts).boolean("local", &local).decode(req)) {
    return Answer::fail(kBadBody);
  }
  BusyMark busy(lifetime());
  const std::string id = jobs().addJob(jobData(data), std::move(parts));
  std::string path;
  Answer failed;
  if (!reserve(whereOf(local), name, ".pdf", &path, &failed)) return failed;
  PrintRecord record(path);  // the program's end during the run leaves no file
  JobTable::Hold held(jobs(), id);
  Status printed = printPDF(kitAddress("job=" + id), path);
  if (!printed.ok()) {
    removeFile(path);  // still the empty reservation: printPDF leaves it as it was
    return Answer::fail(printed.message());
  }
  PdfFacts facts = printFacts(id);
  if (data) facts.title = onlyTitle(*data);
  finishPdf(path, facts);
  platform::openFile(path);
  return pathAnswer(path);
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
