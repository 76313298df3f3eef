#include "app/pdf.h"

#include <mutex>

#include "platform/files.h"
#include "platform/platform.h"

namespace mirvalet {

namespace {

// Held for a whole browser run: every run shares the one print profile.
std::mutex g_printMu;

}  // namespace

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
  const std::string browser = platform::edgePath();
  if (browser.empty()) return Status::error(std::string(kNoPrintBrowser));

  const std::string partial = target + ".part.pdf";
  const std::string profile = joinPath(platform::localDir(), "print");
  const std::vector<std::string> args =
      printArgs(platform::browserExtraArgs(), profile, partial, address);
  {
    std::lock_guard<std::mutex> lock(g_printMu);
    // A partial file left by an earlier failed move must not pass for this
    // run's print when the browser writes nothing.
    removeFile(partial);
    platform::runHidden(browser, args, deadline);  // the file is the only judge
  }

  if (fileSize(partial) < kMinPdfBytes) {  // 0 also when there is no file
    removeFile(partial);
    return Status::error(std::string(kPrintFailed));
  }
  std::string error;
  if (!platform::replaceFile(partial, target, &error)) return Status::error(error);
  return Status();
}

}  // namespace mirvalet
