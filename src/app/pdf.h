// Making a PDF file from a page of the local server with the headless browser.
//
// The program writes no PDF itself: the browser found by platform::edgePath
// loads the page, prints it to "<target>.part.pdf" and exits; a partial file
// that is a whole PDF (isWholePdf) is then renamed to the target. One run is one
// browser process, killed with every process it started when it outlives its
// deadline.
//
// Thread safety: printPDF may be called from any thread. Runs are serialised
// by one lock held for the whole browser run, because every run uses the same
// profile folder and a browser refuses a profile that another run holds
// (it would exit at once, without a file). A second caller waits for the
// first run to end and then gets its own full deadline.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"

namespace mirvalet {

// How long one browser run may take before it is killed.
inline constexpr std::chrono::milliseconds kPrintDeadline{120000};

// A partial file smaller than this is an empty or broken print.
inline constexpr uint64_t kMinPdfBytes = 500;

// True when the file at `path` holds a whole PDF as far as its ends tell: at
// least kMinPdfBytes, beginning with "%PDF-" and ending with "%%EOF" (white
// space after it allowed). A file cut short (a full disk, a browser killed
// while writing) fails.
bool isWholePdf(const std::string& path);

// The error when no browser for printing is found, and when printing failed
// or gave too small a file. Both point the user to the system's own way of
// printing to a PDF file, so their wording depends on the system.
#ifdef _WIN32
inline constexpr std::string_view kNoPrintBrowser =
    "לשמירה כ-PDF צריך את הדפדפן Edge שמגיע עם ווינדוס. אפשר להשתמש ב\"הדפסה\" ולבחור שם \"Microsoft Print to PDF\".";
inline constexpr std::string_view kPrintFailed =
    "שמירת ה-PDF לא הצליחה. אפשר להשתמש ב\"הדפסה\" ולבחור שם \"Microsoft Print to PDF\".";
#else
inline constexpr std::string_view kNoPrintBrowser =
    "לשמירה כ-PDF צריך את הדפדפן Chromium. אפשר להשתמש ב\"הדפסה\" ולבחור שם \"שמירה כקובץ PDF\".";
inline constexpr std::string_view kPrintFailed =
    "שמירת ה-PDF לא הצליחה. אפשר להשתמש ב\"הדפסה\" ולבחור שם \"שמירה כקובץ PDF\".";
#endif

// The browser's arguments for one run, in order: `extra` (what the browser
// needs to start at all here), then --headless=new, --disable-gpu,
// --no-first-run, --no-pdf-header-footer, --user-data-dir=`profile`,
// --run-all-compositor-stages-before-draw, --virtual-time-budget=8000,
// --print-to-pdf=`partial`, and `address` last.
std::vector<std::string> printArgs(const std::vector<std::string>& extra, const std::string& profile,
                                   const std::string& partial, const std::string& address);

// Prints the page at `address` into the file `target` with the headless
// browser, using the profile folder localDir() + "print".
//
// On success the PDF is under `target` (a file already there, such as the
// empty one freePath reserves, is replaced) and no partial file remains.
// Errors, whose messages are for the user as they are:
// - no browser found: kNoPrintBrowser; no process is started, nothing written;
// - the run left no partial file or one that is no whole PDF (also after a
//   kill at the deadline): kPrintFailed; the partial file is deleted;
// - the rename to `target` failed: the system's text; the partial file stays.
// On every failure `target` is left as it was.
Status printPDF(const std::string& address, const std::string& target);

// printPDF with another deadline for the browser run (the tests' seam).
Status printPDF(const std::string& address, const std::string& target,
                std::chrono::milliseconds deadline);

// Prints the pages at `addresses` into the files `targets` (one each) at
// once, each by its own browser run with its own profile folder (the first
// localDir() + "print", then "print-2", ...), under the same lock as
// printPDF. All or nothing: when any run fails, every partial file and every
// target already moved in is removed and the result is printPDF's error
// (kNoPrintBrowser, kPrintFailed or the system's text). `ended`, when given,
// is called once per run as its browser ends, from that run's thread (so
// possibly from several at once), before the files are judged.
Status printPDFs(const std::vector<std::string>& addresses, const std::vector<std::string>& targets,
                 std::chrono::milliseconds deadline = kPrintDeadline, const std::function<void()>& ended = {});

// Below this many students a class prints in one run: a second browser
// costs more than it saves.
inline constexpr size_t kMinPartStudents = 30;

// How many parts to print a class of `students` pages in at once on a
// machine of `cores` usable cores. Measured (bench/README-pdfjoin.md): each
// browser's start costs about a core for a second, so a report gains most
// with one part per three cores (rounded up: two on four cores, three on
// eight), at most four, each of at least kMinPartStudents students; one run
// on two cores or fewer. Certificates print in one run: they print so fast that a
// second browser's start costs what it saves.
size_t printParts(size_t students, bool certificates, unsigned cores);

struct PdfFacts;

// Rewrites the print at `path` finished with `facts` (PdfPages::whole,
// pdfsplit.h): title, language, XMP and the logical texts. A print the
// reader cannot open, or a failed write, leaves the file as the browser
// printed it, whole: finishing only adds to a good print, it never costs
// the user the file. The reason, when there is one, is the result.
Status finishPdf(const std::string& path, const PdfFacts& facts);

// Records a PDF being made under `target` (the empty file freePath reserved)
// for as long as it lives: in memory and in the settings folder's list
// "printing", so that a run that the program's end cuts off leaves neither
// the reservation nor the partial file behind. Safe on any thread.
class PrintRecord {
 public:
  explicit PrintRecord(std::string target);
  ~PrintRecord();
  PrintRecord(const PrintRecord&) = delete;
  PrintRecord& operator=(const PrintRecord&) = delete;

 private:
  std::string target_;
};

// At the program's end: removes the partial file of every recorded run and
// its target while that is still the empty reservation. The list stays for
// the next start, in case the browser wrote once more before it was ended.
void removeUnfinishedPrints();

// At start, by the only copy of this user (it holds the instance lock):
// does the same for the runs in the list an earlier run left, then removes
// the list.
void removeLeftoverPrints();

}  // namespace mirvalet
