/*
 * Derives the output folder from the system's Documents folders: shownOutputDir only words it for
 * display, while outputDir and makeOutputDir create it. makeOutputDir returns a status, the folder
 * and sometimes an alternative, which folderFailure turns into the endpoint's answer. Nothing is
 * remembered between calls, so the folder shown and the folder made agree only while the system
 * keeps naming the same Documents.
 */
#include "base/output.h"

#include <optional>

#include <nlohmann/json.hpp>

#include "base/identity.h"
#include "base/storage.h"
#include "platform/platform.h"

namespace mirvalet {

DocumentsFolders systemDocuments() {
  return {platform::documentsDir(), platform::localDocumentsDir()};
}

std::string outputDir(platform::Files& files) {
  std::string docs = platform::documentsDir();
  if (docs.empty()) return {};
  std::string dir = joinPath(docs, kIdentity.folder);
  files.makeFolders(dir, nullptr);
  return dir;
}

namespace {

// `path` from just after the folder `base` (its separator included), or
// nothing when `path` is not under `base`.
std::optional<std::string> under(PathStyle style, const std::string& path, const std::string& base) {
  const char sep = style == PathStyle::kWindows ? '\\' : '/';
  // The size test comes first, so path[base.size()] is in range and something follows the
  // separator. With base "/home/a", "/home/a/Docs" gives "/Docs", while "/home/ab/x" fails the
  // separator test and "/home/a/" is too short.
  if (base.empty() || path.size() <= base.size() + 1 || path.compare(0, base.size(), base) != 0 ||
      path[base.size()] != sep) {
    return std::nullopt;
  }
  return path.substr(base.size());
}

}  // namespace

std::string shownFolder(PathStyle style, const std::string& dir, const std::string& docs, const std::string& home) {
  if (style == PathStyle::kWindows) {
    if (auto rest = under(style, dir, docs)) return "מסמכים" + *rest;
  } else if (auto rest = under(style, dir, home)) {
    return "~" + *rest;
  }
  return dir;
}

std::string shownOutputDir() {
  const std::string docs = platform::documentsDir();
  if (docs.empty()) return {};
#ifdef _WIN32
  constexpr PathStyle style = PathStyle::kWindows;
#else
  constexpr PathStyle style = PathStyle::kPosix;
#endif
  // The local Documents folder is the home folder joined with "Documents"
  // (platform.h), so its parent is the home folder.
  const std::string home = parentPath(style, platform::localDocumentsDir());
  return shownFolder(style, joinPath(docs, kIdentity.folder), docs, home);
}

OutputFolder makeOutputDir(const DocumentsFolders& docs, Where where, platform::Files& files) {
  const std::string& base = where == Where::kLocal ? docs.local : docs.named;
  OutputFolder out;
  if (base.empty()) {
    out.status = Status::error(std::string(kSaveFailed));
    return out;
  }
  out.dir = joinPath(base, kIdentity.folder);
  // The base is made on its own first, so that its failure is reported as unreachable Documents
  // and not as a refusal of the output folder.
  if (!files.makeFolders(base, nullptr)) {
    out.status = Status::error(unreachableMessage(out.dir));
    if (where == Where::kNamed && !docs.local.empty()) {
      std::string local = joinPath(docs.local, kIdentity.folder);
      // When both Documents are the same path, a retry there would meet the same failure, so
      // nothing is offered.
      if (local != out.dir) out.offer = std::move(local);
    }
    return out;
  }
  // Only the last folder tells a refusal (Controlled folder access guards
  // Documents) from any other failure.
  const platform::CreateOutcome made = files.createFolder(out.dir, nullptr);
  // kExists counts as success, since later exports find the folder already made.
  if (made != platform::CreateOutcome::kCreated && made != platform::CreateOutcome::kExists) {
    out.status = Status::error(std::string(creationMessage(made)));
  }
  return out;
}

OutputFolder makeOutputDir(Where where, platform::Files& files) {
  return makeOutputDir(systemDocuments(), where, files);
}

std::string unreachableMessage(const std::string& dir) {
  return "לא נשמר דבר: אין גישה לתיקייה \"" + dir + "\" (אולי היא בכונן רשת שלא מחובר עכשיו).";
}

Answer folderFailure(const OutputFolder& out) {
  if (out.offer.empty()) return Answer::fail(out.status.message());
  return Answer::refuse(400, nlohmann::json{{"error", out.status.message()}, {"local", out.offer}});
}

}  // namespace mirvalet
