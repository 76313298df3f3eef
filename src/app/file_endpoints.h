// The file and export endpoints: backup files written into the output
// folder, printing through a browser window, PDF files through the
// headless browser, and opening the output folder, secure web links and the
// maker's site.
//
// Every file endpoint writes under a name that freePath has just reserved in
// the output folder (stem from safeName, fallback "Mirvalet"), so no existing
// file is ever replaced, and answers {"path": the file's full path}. A body
// with "local": true asks for the output folder under the local Documents
// (output.h); when the folder cannot be made, the endpoint fails as
// folderFailure says (with the offer of that folder when Documents cannot be
// reached) and writes nothing. Opening the result (file, folder, link) is
// never reported: when it fails the file still exists and its path is
// answered.
//
// Each is an Endpoint (api.h) for the API frame, except goSite, a plain
// route. All may run concurrently on any connection thread; they keep no
// state of their own but goSite's time of its last opening.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "base/api.h"
#include "app/http.h"
#include "base/status.h"

namespace mirvalet {

// Answer of /api/link for anything but an address beginning "https://".
inline constexpr std::string_view kBadLink = "קישור לא תקין";

// /api/backupfile, body {"name", "data"}: writes the exact bytes of `data`
// as "<name>.mirva" (0644) and shows the file selected in its folder. Fails
// with "המידע שנשלח לא תקין" for an unreadable body or one without `data`
// (nothing written), with "השמירה לא הצליחה" when the file cannot be written
// (the reserved name is removed again).
Answer apiBackupFile(const ApiRequest& req);

// /api/print, body {"data", "parts"}: files a print job and answers at once;
// a thread of its own then opens "/kit?auto=1&job=<id>" in a 1000x800 app
// window (the default browser when no app window starts). Fails only with
// "המידע שנשלח לא תקין".
Answer apiPrint(const ApiRequest& req);

// Prints the class of print job `id` into `path` as one finished PDF: in
// printParts(...) parts at once (pdf.h), each a job of its own whose kit page
// "/kit?job=<part>&part=<i>&of=<k>" draws its run of the students, joined
// with joinPdfs (pdfjoin.h) with their texts and a bookmark per student;
// a class that prints in one run is "/kit?job=<id>" joined alone. Fails with
// printPDFs' message, or kPrintFailed when a part does not read; on failure
// `path` is left as it was. One run whose print the reader cannot open is
// kept as the browser made it. The environment's MIRVALET_PRINT_PARTS (1 to
// 4) fixes the number of parts, for the benchmarks. A `title` that is not
// empty is the file's title (a print of one student), else the print's own.
// `run`, when given, is followed and may be stopped from other threads while
// printClass works: see ClassRun.
struct ClassRun;
Status printClass(const std::string& id, const std::string& path, const std::string& title = "",
                  ClassRun* run = nullptr);

// A printClass under way as another thread sees it. `parts` is 0 until the
// number of parts is known, then that number; `printed` counts the parts
// whose browser run has ended. Setting `stop` makes printClass end at its
// next step (a browser run under way is let finish) with kPrintFailed and no
// part's file left; `path` may then hold a print, for the caller to remove.
struct ClassRun {
  std::atomic<size_t> parts{0};
  std::atomic<size_t> printed{0};
  std::atomic<bool> stop{false};
};

// /api/pdf, body {"name", "data", "parts"}: files a print job, prints
// "/kit?job=<id>" with printClass into "<name>.pdf", opens the file and answers
// its path. The program counts as busy from the job's filing to the answer,
// so it does not exit while the browser runs; the call takes as long as the
// run (at most two minutes, more while another run holds the browser). Fails
// with "המידע שנשלח לא תקין" (not busy, nothing filed), "השמירה לא הצליחה"
// when no name can be reserved, or printPDF's message; on every failure no
// file is left under the reserved name. The print is finished (pdf.h,
// finishPdf); a print of one student (`data`'s "only" names one of its
// document's students) is titled "<document title> – <student's name>",
// as that student's file from /api/perpdf is.
Answer apiPdf(const ApiRequest& req);

// /api/pdfstart, body as /api/pdf's: the same PDF, made by a thread of its
// own so that the page can follow and stop it. Reserves the name, files the
// job and answers at once {"id", "path"} (or fails as /api/pdf does before
// printing); the program stays busy until the run ends.
Answer apiPdfStart(const ApiRequest& req);

// /api/pdfstate, body {"id"}: {"state", "made", "total"} and, for a failure,
// "error" (/api/pdf's message). `state` is "print" while the class is made,
// then one of "done" (the file is whole and opened), "cancelled" or
// "failed" (nothing is left under the reserved name, nor of any part),
// which never change again. `total` is the number of parts (0 until known),
// `made` the parts printed. Fails with kBadBody for an unknown id.
Answer apiPdfState(const ApiRequest& req);

// /api/pdfcancel, body {"id"}: asks the run to stop. A browser run under way
// is let finish and its file then removed, so the state turns "cancelled"
// only once nothing is left. Always ok for a known id.
Answer apiPdfCancel(const ApiRequest& req);

// /api/folder: opens the output folder (creating it first); always ok.
Answer apiFolder(const ApiRequest& req);

// /api/link, body {"url"}: hands an address that begins with exactly
// "https://" to the default browser. Fails with "המידע שנשלח לא תקין" or
// "קישור לא תקין" (any other scheme, including upper-case "HTTPS://").
Answer apiLink(const ApiRequest& req);

// At most one window of the maker's site is opened per this time.
inline constexpr std::chrono::milliseconds kSiteInterval{3000};

// /gosite, any method, no token: opens the maker's site in the default
// browser, unless it did so less than kSiteInterval ago, and answers 204
// with no body either way.
HttpResponse goSite(const HttpRequest& req);

// /kittext?job=<id>, body a JSON array of strings: the kit page's report of
// the texts of its headings, paragraphs and figures, in document order,
// once its pages are laid out (PdfFacts::texts, pdfsplit.h). 204 when
// recorded, 404 for an unknown job, 400 for any other body.
HttpResponse kitTexts(const HttpRequest& req);

}  // namespace mirvalet
