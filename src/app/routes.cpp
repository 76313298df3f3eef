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
  return {
      {"/gosite", goSite},
      {"/sheets.js", builtIn(sheetsScript, "text/javascript; charset=utf-8")},
      {"/sheets-licence.txt", builtIn(sheetsLicence, "text/plain; charset=utf-8")},
  };
}

}  // namespace mirvalet
