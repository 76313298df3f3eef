// One PDF per student: the class printed once by the headless browser, the
// print cut into one file per page (pdfsplit.h), the files written into a
// new folder of their own in the output folder.
//
// /api/perpdf starts the work and answers at once; the page then asks
// /api/perpdfstate for progress until the job ends, and may stop it with
// /api/perpdfcancel. Every file the job leaves is whole: each is written
// under a temporary name in the folder and renamed when complete, so a
// cancel, a failure or a full disk leaves only finished files (and no folder
// at all when none was finished).
//
// All three are Endpoints (api.h), safe on any connection thread. The jobs
// live in memory for the program's run.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/api.h"
#include "base/status.h"

namespace mirvalet {

// The file stems for the students of a document, in order, all different
// even where a system or a person takes two names for one (sameNameKey:
// the same letters typed two ways, or in another letter case, in any script
// unicode.h covers): each is safeName(name, "<position>"), the position
// counted from 1 in `people`'s order, so a name of dots or of nothing shows
// as "3"; where two or more students' stems are the same, each of those
// becomes safeName("<name> <class>", "<position>") instead (when the class is
// empty, the name stays as it is); a stem still taken after that gets
// " (2)", " (3)" ..., the first of them free. `people` holds {name, class}
// pairs.
std::vector<std::string> studentStems(const std::vector<std::pair<std::string, std::string>>& people);

// The title of one student's PDF: "<document title> – <name>" (an en
// dash), the name alone without a title, the title alone without a name.
std::string studentTitle(const std::string& title, const std::string& name);

// Gives the first of folder/stem, folder/"stem (2)" ... up to
// kMaxNameCounter that is free, as an empty folder that this process holds
// until releaseFolder(path). Free is a name nothing has, which is then made,
// or an empty folder (not a link) that no one in this process holds, as an
// interrupted run leaves: it is removed and made again, so a crash never
// moves the next run to "(2)". Nothing with content is ever reused. Fails
// with kSaveFailed, or kDocumentsBlocked when Windows refuses the folder
// (creationMessage).
Status freeFolder(const std::string& folder, std::string_view stem, std::string* path);

// Lets freeFolder give `path` again once it is empty.
void releaseFolder(const std::string& path);

// /api/perpdf, body {"name", "data", "names", "classes"}: `data` is the print
// job for all students (as /api/pdf takes it), `names` and `classes` the
// students its pages show, in page order, one each (so both the same length,
// at least one). Reserves the folder "<output folder>/<safeName(name)>"
// with freeFolder, files the job and answers {"id", "folder", "total"}; the
// program stays busy until the job ends. On success the folder holds one
// "<stem>.pdf" of one page per student (studentStems) and is opened: each
// page keeps its share of the print's structure and is finished (pdfsplit.h)
// with the title "<name> – <student>" (an en dash).
// With "local": true the folder goes under the local Documents instead
// (output.h). Fails at once with kBadBody (nothing made), or as
// makeOutputDir does (folderFailure: the offer of the local folder when
// Documents cannot be reached), or kSaveFailed or kDocumentsBlocked (no
// folder).
Answer apiPerPdf(const ApiRequest& req);

// /api/perpdfstate, body {"id"}: {"state", "made", "total", "folder"} and,
// for a failure, "error" (the text for the user). `state` is "print" while
// the browser prints the class, "write" while the files are written, then
// one of "done", "cancelled", "failed", which never change again; `made`
// counts the whole files in the folder. Fails with kBadBody for an unknown id.
Answer apiPerPdfState(const ApiRequest& req);

// /api/perpdfcancel, body {"id"}: asks the job to stop. It stops before the
// next file (a print under way is let finish first, then nothing is
// written); the state tells when it has. Always ok for a known id.
Answer apiPerPdfCancel(const ApiRequest& req);

}  // namespace mirvalet
