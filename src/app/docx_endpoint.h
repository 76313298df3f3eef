// /api/docx: a Word document written into the output folder from a document
// description, and opened.
//
// An Endpoint (api.h) for the API frame; may run concurrently on any
// connection thread (documents are built side by side, none waiting for
// another; see docx/docx.h).
#pragma once

#include <string_view>

#include "base/api.h"

namespace mirvalet {

// Answer when the document cannot be made or its file cannot be written.
inline constexpr std::string_view kWordFailed = "שמירת קובץ ה-Word לא הצליחה";

// Body {"name", "doc"} (doc as in docx/doc.h): writes makeDocx's bytes (0644)
// under a name freePath reserves in the output folder for safeName(name,
// "Mirvalet") + ".docx", opens the file and answers {"path": its full path};
// with "local": true in the output folder under the local Documents
// (output.h). Fails with "המידע שנשלח לא תקין" when the body or `doc` cannot
// be read (nothing written), as makeOutputDir does for a Documents out of
// reach (folderFailure) or a refusal by Windows, or with kWordFailed: a picture that is not a whole PNG
// or JPEG, a description past withinBounds (told at once, before anything
// is built), or a file that cannot be written; then no file is left behind.
Answer apiDocx(const ApiRequest& req);

}  // namespace mirvalet
