/*
 * Builds the two tables that tie paths to code: apiRoutes for the endpoints with their rules on
 * methods and bodies, plainRoutes for handlers that take the HTTP request itself. Building a table
 * serves nothing; builtIn and builtInFont return closures that make the response when a request
 * calls them. Both tables are made anew on each call and handed over by value, so the caller owns
 * its copy and no state is shared here.
 */
#include "app/routes.h"

#include <iterator>
#include <string>
#include <string_view>
#include <utility>

#include "app/docx_endpoint.h"
#include "app/file_endpoints.h"
#include "app/pages.h"
#include "app/perpdf_endpoint.h"
#include "app/state_endpoints.h"
#include "news/news.h"

namespace mirvalet {

namespace {

// A text compiled into the program, as it is, for any page of the program.
Handler builtIn(std::string_view (*text)(), std::string type) {
  // The closure outlives this call, so it captures the function pointer and the type by copy. The
  // text is fetched and copied into the body at each request, not while the table is built.
  return [text, type](const HttpRequest&) {
    HttpResponse r;
    // With no-store the browser keeps no copy, so after a change of build it cannot run an old
    // script; nosniff holds it to the type declared here.
    r.headers = {{"Content-Type", type}, {"Cache-Control", "no-store"}, {"X-Content-Type-Options", "nosniff"}};
    r.body = std::string(text());
    return r;
  };
}

// A typeface or its licence: the bytes are fixed for a build, so the
// browser may keep them a day instead of asking on every preview.
Handler builtInFont(std::string_view path, std::string_view (*bytes)()) {
  // Only the ending decides: a path ending in ".woff2" is a font and everything else goes out as
  // plain text, so a typeface in another format needs its own case here. `path` is a view and is
  // not captured; the closure keeps just the type.
  std::string type = path.ends_with(".woff2") ? "font/woff2" : "text/plain; charset=utf-8";
  return [bytes, type](const HttpRequest&) {
    HttpResponse r;
    // 86400 seconds is 24 * 60 * 60, one day. Bytes changed under the same path may therefore
    // reach a browser up to a day late.
    r.headers = {{"Content-Type", type}, {"Cache-Control", "max-age=86400"}, {"X-Content-Type-Options", "nosniff"}};
    r.body = std::string(bytes());
    return r;
  };
}

}  // namespace

std::vector<ApiRoute> apiRoutes(std::function<void()> exit) {
  using enum Methods;
  // `exit` is moved into the gate's rows and is empty or unspecified afterwards, so the table
  // below must not use it.
  std::vector<ApiRoute> rows = gateRoutes(std::move(exit));
  // A row names only what departs from ApiRoute's defaults, and the designated initializers must
  // keep the order of its fields. In this table only /api/data sets checksRev and only
  // /api/backupread sets its own badBody. /api/perpdfstate is a POST although it just reports,
  // because its handler takes the job's id from the body.
  std::vector<ApiRoute> endpoints = {
      {.path = "/api/state", .endpoint = apiState, .methods = kGet,
       .what = "what a page needs at start: preferences, draft, saved work and its revision"},
      {.path = "/api/accept", .endpoint = apiAccept, .methods = kPost, .writes = true,
       .what = "records in prefs.json that the terms were accepted"},
      {.path = "/api/draft", .endpoint = apiDraft, .methods = kPost, .reads = Reads::kAnyValue,
       .writes = true, .what = "stores the body's JSON value as draft.json"},
      {.path = "/api/data", .endpoint = apiData, .methods = kPost, .reads = Reads::kAnyValue,
       .writes = true, .checksRev = true,
       .what = "stores the work as data.json and the day's first backup"},
      {.path = "/api/backupfile", .endpoint = apiBackupFile, .methods = kPost, .reads = Reads::kObject,
       .writes = true, .what = "writes a backup file of the work into the output folder"},
      {.path = "/api/backups", .endpoint = apiBackups, .methods = kGet,
       .what = "lists the daily backups, newest first, with what each holds"},
      {.path = "/api/backupread", .endpoint = apiBackupRead, .methods = kPost, .reads = Reads::kObject,
       .badBody = kNotFound, .what = "gives one day's backup"},
      {.path = "/api/print", .endpoint = apiPrint, .methods = kPost, .reads = Reads::kObject,
       .what = "files a print job and opens its print window"},
      {.path = "/api/pdf", .endpoint = apiPdf, .methods = kPost, .reads = Reads::kObject,
       .writes = true, .what = "prints a job into a PDF file in the output folder"},
      {.path = "/api/pdfstart", .endpoint = apiPdfStart, .methods = kPost, .reads = Reads::kObject,
       .writes = true, .what = "starts printing a job into a PDF file that can be followed and stopped"},
      {.path = "/api/pdfstate", .endpoint = apiPdfState, .methods = kPost, .reads = Reads::kObject,
       .what = "the state of a PDF being made"},
      {.path = "/api/pdfcancel", .endpoint = apiPdfCancel, .methods = kPost, .reads = Reads::kObject,
       .what = "asks a PDF being made to stop"},
      {.path = "/api/folder", .endpoint = apiFolder, .methods = kPost,
       .what = "opens the output folder"},
      {.path = "/api/link", .endpoint = apiLink, .methods = kPost, .reads = Reads::kObject,
       .what = "opens an https:// address in the default browser"},
      {.path = "/api/news", .endpoint = apiNews, .methods = kGet,
       .what = "the version notice and the announcements not yet dismissed"},
      {.path = "/api/adseen", .endpoint = apiAdSeen, .methods = kPost, .reads = Reads::kObject,
       .writes = true, .what = "records in prefs.json that an announcement was dismissed"},
      {.path = "/api/docx", .endpoint = apiDocx, .methods = kPost, .reads = Reads::kObject,
       .writes = true, .what = "writes a Word document into the output folder"},
      {.path = "/api/perpdf", .endpoint = apiPerPdf, .methods = kPost, .reads = Reads::kObject,
       .writes = true, .what = "starts one PDF per student in a new folder"},
      {.path = "/api/perpdfstate", .endpoint = apiPerPdfState, .methods = kPost, .reads = Reads::kObject,
       .what = "the progress of a one-PDF-per-student job"},
      {.path = "/api/perpdfcancel", .endpoint = apiPerPdfCancel, .methods = kPost, .reads = Reads::kObject,
       .what = "asks a one-PDF-per-student job to stop"},
  };
  // Moves the rows behind the gate's instead of copying them; `endpoints` holds only moved-from
  // rows after this and is not read again.
  rows.insert(rows.end(), std::make_move_iterator(endpoints.begin()), std::make_move_iterator(endpoints.end()));
  return rows;
}

std::vector<PlainRoute> plainRoutes() {
  // These rows are positional: path, handler, description. goSite and kitTexts are handlers
  // themselves, while builtIn is called here and its returned closure is stored.
  std::vector<PlainRoute> out = {
      {"/gosite", goSite, "opens the maker's site in the default browser"},
      {"/kittext", kitTexts, "a print kit's report of its pages' texts, for the PDF's structure"},
      {"/sheets.js", builtIn(sheetsScript, "text/javascript; charset=utf-8"), "the spreadsheet reader"},
      {"/sheets-licence.txt", builtIn(sheetsLicence, "text/plain; charset=utf-8"),
       "the spreadsheet reader's licence"},
  };
  // Adds one row for each built-in font entry, a licence included. The row gets its own string of
  // the path, while builtInFont looks at the path only to choose the content type.
  for (auto [path, bytes] : builtInFonts()) {
    out.push_back({std::string(path), builtInFont(path, bytes), "a typeface of the pages, or its licence"});
  }
  return out;
}

}  // namespace mirvalet
