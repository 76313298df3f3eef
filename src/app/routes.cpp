#include "app/routes.h"

#include "app/docx_endpoint.h"
#include "app/file_endpoints.h"
#include "app/pages.h"
#include "app/perpdf_endpoint.h"
#include "app/state_endpoints.h"
#include "news/news.h"

namespace mirvalet {

namespace {

// A text compiled into the program, as it is, for any page of the program.
std::function<HttpResponse(const HttpRequest&)> builtIn(std::string_view (*text)(), std::string type) {
  return [text, type](const HttpRequest&) {
    HttpResponse r;
    r.headers = {{"Content-Type", type}, {"Cache-Control", "no-store"}, {"X-Content-Type-Options", "nosniff"}};
    r.body = std::string(text());
    return r;
  };
}

// A typeface or its licence: the bytes are fixed for a build, so the
// browser may keep them a day instead of asking on every preview.
std::function<HttpResponse(const HttpRequest&)> builtInFont(std::string_view path, std::string_view (*bytes)()) {
  std::string type = path.ends_with(".woff2") ? "font/woff2" : "text/plain; charset=utf-8";
  return [bytes, type](const HttpRequest&) {
    HttpResponse r;
    r.headers = {{"Content-Type", type}, {"Cache-Control", "max-age=86400"}, {"X-Content-Type-Options", "nosniff"}};
    r.body = std::string(bytes());
    return r;
  };
}

}  // namespace

std::vector<std::pair<std::string, Endpoint>> apiRoutes() {
  return {
      {"/api/state", apiState},
      {"/api/accept", apiAccept},
      {"/api/draft", apiDraft},
      {"/api/data", apiData},
      {"/api/backupfile", apiBackupFile},
      {"/api/csv", apiCsv},
      {"/api/backups", apiBackups},
      {"/api/backupread", apiBackupRead},
      {"/api/print", apiPrint},
      {"/api/pdf", apiPdf},
      {"/api/folder", apiFolder},
      {"/api/link", apiLink},
      {"/api/news", apiNews},
      {"/api/adseen", apiAdSeen},
      {"/api/docx", apiDocx},
      {"/api/perpdf", apiPerPdf},
      {"/api/perpdfstate", apiPerPdfState},
      {"/api/perpdfcancel", apiPerPdfCancel},
  };
}

std::vector<std::pair<std::string, std::function<HttpResponse(const HttpRequest&)>>> plainRoutes() {
  std::vector<std::pair<std::string, std::function<HttpResponse(const HttpRequest&)>>> out = {
      {"/gosite", goSite},
      {"/sheets.js", builtIn(sheetsScript, "text/javascript; charset=utf-8")},
      {"/sheets-licence.txt", builtIn(sheetsLicence, "text/plain; charset=utf-8")},
  };
  for (auto [path, bytes] : builtInFonts()) out.emplace_back(std::string(path), builtInFont(path, bytes));
  return out;
}

}  // namespace mirvalet
