#include "app/routes.h"

#include "app/docx_endpoint.h"
#include "app/file_endpoints.h"
#include "app/state_endpoints.h"
#include "news/news.h"

namespace mirvalet {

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
  };
}

std::vector<std::pair<std::string, std::function<HttpResponse(const HttpRequest&)>>> plainRoutes() {
  return {
      {"/gosite", goSite},
  };
}

}  // namespace mirvalet
