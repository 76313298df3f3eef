// The output folder: the folder under Documents that the files made for the
// user (PDF, Word and backup files) are written into.
//
// A file goes into the folder the page's notice names, or nowhere: when the
// user's Documents cannot be reached (moved to a share that is offline, a
// folder that cannot be made), the export fails with a message naming the
// folder, and offers the Documents folder of this computer instead, which the
// page asks for with a retry. Nothing ever falls back to another folder by
// itself.
//
// No path is cached: every call asks the system again. Thread-safe: every
// function may be called from any thread and holds no lock.
#pragma once

#include <string>

#include "base/api.h"
#include "base/status.h"
#include "base/storage.h"
#include "platform/files.h"

namespace mirvalet {

// The two Documents folders an export may go into, as the system names them.
struct DocumentsFolders {
  std::string named;  // the user's Documents (platform::documentsDir), perhaps on a share
  std::string local;  // the one in the profile on this computer (platform::localDocumentsDir)
};

// The system's answer, asked anew on every call.
DocumentsFolders systemDocuments();

// The output folder under the named Documents, created with any missing
// parents on every call (a failure to create is not reported here: the write
// that follows reports its own). Empty when the system names no Documents
// folder at all.
std::string outputDir(platform::Files& files = platform::systemFiles());

// How a notice names the output folder `dir` to the user. In the Windows
// style a folder under the Documents folder `docs` is "מסמכים\..." (the name
// Explorer shows for Documents, wherever it is redirected); in the POSIX
// style a folder under the home folder `home` is "~/..." (so a localized
// XDG Documents folder shows by its own name). Any other folder, and any
// folder when `docs` or `home` is empty, is its whole path. Pure.
std::string shownFolder(PathStyle style, const std::string& dir, const std::string& docs, const std::string& home);

// The output folder under the system's Documents (outputDir, not made here)
// named as shownFolder names it in this system's style; empty when the
// system names no Documents folder.
std::string shownOutputDir();

// Which Documents an export asks for: the named one (the default), or the
// local one the page offered after the named one could not be reached.
enum class Where { kNamed, kLocal };

// The output folder made for one export.
struct OutputFolder {
  Status status;
  // The folder of `where`, also on failure (the message names it).
  std::string dir;
  // Only when the named Documents could not be reached or made and the local
  // one is another folder: the output folder under the local Documents,
  // offered to the user instead. Never made here.
  std::string offer;
};

// Makes the output folder of `where` (Documents and any missing parents,
// then the folder itself) and writes nothing anywhere else. Fails with
// unreachableMessage(dir) when that Documents folder cannot be reached or
// made (with `offer` for the named one), with kDocumentsBlocked when Windows
// refuses the folder in a Documents that exists, and with kSaveFailed when
// the system names no Documents or the folder cannot be made otherwise. A
// file under the folder's name is not a failure here: the write that follows
// reports it.
OutputFolder makeOutputDir(const DocumentsFolders& docs, Where where, platform::Files& files);

// The same with the system's Documents folders.
OutputFolder makeOutputDir(Where where = Where::kNamed, platform::Files& files = platform::systemFiles());

// The message of an output folder whose Documents cannot be reached.
std::string unreachableMessage(const std::string& dir);

// The endpoint's answer for a failed makeOutputDir: status 400 with
// {"error": its message, "local": the offered folder} when it has an offer,
// else the plain failure with its message.
// REQUIRES: !out.status.ok().
Answer folderFailure(const OutputFolder& out);

}  // namespace mirvalet
