#include "app/pdf.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

#include "app/pdfsplit.h"
#include "base/storage.h"
#include "platform/files.h"
#include "platform/platform.h"

namespace mirvalet {

namespace {

// Held for a whole browser run: every run shares the one print profile.
std::mutex g_printMu;

// The targets of the PDF runs in progress and their list on disk. Held only
// to change or read the set and write the list.
std::mutex g_recordMu;
std::multiset<std::string> g_printing;  // guarded by g_recordMu

std::string listPath() { return joinPath(configDir(), "printing"); }

// REQUIRES: g_recordMu held.
void saveList() {
  if (g_printing.empty()) {
    removeFile(listPath());
    return;
  }
  std::string text;
  for (const std::string& target : g_printing) text += target + '\0';  // no path holds a NUL
  writeFileSafe(listPath(), text);  // a failure only loses the clean-up at the next start
}

void removeRunLeftovers(const std::string& target) {
  removeFile(target + ".part.pdf");
  // The empty file that reserved the name; a print that got there stays.
  platform::FileEnds ends;
  if (platform::systemFiles().readEnds(target, 0, 0, &ends, nullptr) == platform::ReadOutcome::kRead &&
      ends.size == 0) {
    removeFile(target);
  }
}

bool isPdfSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0'; }

}  // namespace

bool isWholePdf(const std::string& path) {
  // Read through the platform's calls, so that a long path and a virus
  // scanner's brief hold on the new file do not turn a good print into a
  // failed one.
  platform::FileEnds ends;
  if (platform::systemFiles().readEnds(path, 5, 1024, &ends, nullptr) != platform::ReadOutcome::kRead) {
    return false;
  }
  if (ends.size < kMinPdfBytes || ends.head != "%PDF-") return false;
  std::string_view tail = ends.tail;
  while (!tail.empty() && isPdfSpace(tail.back())) tail.remove_suffix(1);
  return tail.ends_with("%%EOF");
}

PrintRecord::PrintRecord(std::string target) : target_(std::move(target)) {
  std::lock_guard<std::mutex> lock(g_recordMu);
  g_printing.insert(target_);
  saveList();
}

PrintRecord::~PrintRecord() {
  std::lock_guard<std::mutex> lock(g_recordMu);
  g_printing.erase(g_printing.find(target_));
  saveList();
}

void removeUnfinishedPrints() {
  std::lock_guard<std::mutex> lock(g_recordMu);
  for (const std::string& target : g_printing) removeRunLeftovers(target);
}

void removeLeftoverPrints() {
  std::lock_guard<std::mutex> lock(g_recordMu);
  std::string text;
  if (!readFile(listPath(), &text).ok()) return;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\0', at);
    if (end == std::string::npos) end = text.size();
    if (end > at) removeRunLeftovers(text.substr(at, end - at));
    at = end + 1;
  }
  saveList();  // the runs of this process, if any: none yet at start
}

std::vector<std::string> printArgs(const std::vector<std::string>& extra, const std::string& profile,
                                   const std::string& partial, const std::string& address) {
  std::vector<std::string> args = extra;
  args.insert(args.end(), {
                              "--headless=new",
                              "--disable-gpu",
                              "--no-first-run",
                              "--no-pdf-header-footer",
                              "--user-data-dir=" + profile,
                              "--run-all-compositor-stages-before-draw",
                              "--virtual-time-budget=8000",
                              "--print-to-pdf=" + partial,
                              address,
                          });
  return args;
}

Status printPDF(const std::string& address, const std::string& target) {
  return printPDF(address, target, kPrintDeadline);
}

Status printPDF(const std::string& address, const std::string& target,
                std::chrono::milliseconds deadline) {
  return printPDFs({address}, {target}, deadline);
}

Status printPDFs(const std::vector<std::string>& addresses, const std::vector<std::string>& targets,
                 std::chrono::milliseconds deadline, const std::function<void()>& ended) {
  const std::string browser = platform::edgePath();
  if (browser.empty()) return Status::error(std::string(kNoPrintBrowser));
  const size_t n = std::min(addresses.size(), targets.size());
  std::vector<std::string> partials(n);
  {
    std::lock_guard<std::mutex> lock(g_printMu);
    std::vector<std::thread> runs;
    for (size_t i = 0; i < n; ++i) {
      partials[i] = targets[i] + ".part.pdf";
      const std::string profile = joinPath(platform::localDir(), i ? "print-" + std::to_string(i + 1) : "print");
      // A partial file left by an earlier failed move must not pass for this
      // run's print when the browser writes nothing.
      removeFile(partials[i]);
      std::vector<std::string> args = printArgs(platform::browserExtraArgs(), profile, partials[i], addresses[i]);
      auto one = [browser, args = std::move(args), deadline, &ended] {
        platform::runHidden(browser, args, deadline);  // the file is the only judge
        if (ended) ended();
      };
      try {
        runs.emplace_back(std::move(one));
      } catch (const std::system_error&) {
        one();  // no thread to spare: this part runs here, after the others started
      }
    }
    for (std::thread& t : runs) t.join();
  }

  auto removeAll = [&](size_t moved) {
    for (size_t i = 0; i < n; ++i) removeFile(partials[i]);
    for (size_t i = 0; i < moved; ++i) removeFile(targets[i]);
  };
  for (size_t i = 0; i < n; ++i) {
    if (!isWholePdf(partials[i])) {
      removeAll(0);
      return Status::error(std::string(kPrintFailed));
    }
  }
  for (size_t i = 0; i < n; ++i) {
    std::string error;
    if (!platform::systemFiles().replaceFile(partials[i], targets[i], &error)) {
      if (n > 1) removeAll(i);
      return Status::error(error);
    }
  }
  return Status();
}

size_t printParts(size_t students, bool certificates, unsigned cores) {
  if (cores <= 2 || certificates) return 1;
  return std::max<size_t>(std::min<size_t>({(cores + 2) / 3, 4, students / kMinPartStudents}), 1);
}

Status finishPdf(const std::string& path, const PdfFacts& facts) {
  std::string bytes;
  if (Status read = readFile(path, &bytes); !read.ok()) return read;
  std::unique_ptr<PdfPages> pages;
  if (Status open = PdfPages::open(std::move(bytes), &pages); !open.ok()) return open;
  const PdfFinished done = pages->whole(facts);
  const std::string part = path + ".part.pdf";
  platform::Files& files = platform::systemFiles();
  std::string error;
  if (!files.writeFlushed(part, done.pdf, &error) || !files.replaceFile(part, path, &error)) {
    removeFile(part);
    return Status::error(error.empty() ? std::string("the finished PDF could not be written") : error);
  }
  return done.problem.empty() ? Status() : Status::error(done.problem);
}

}  // namespace mirvalet
