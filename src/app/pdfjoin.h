// Joining the parts of a class print into one finished PDF.
//
// A class may be printed in several parts at once, each by its own browser
// run over a contiguous run of its students; joinPdfs makes of them the one
// file a single print would have been, finished as PdfPages::whole finishes
// it (pdfsplit.h). A single print goes through the same join, as one part,
// so every class PDF is made the same way.
//
// The joined file has:
// - the pages of every part, part after part, each in its part's order,
//   under one page tree (attributes a page inherited become its own);
// - one structure tree whose root's kids are the parts' roots' kids, in
//   part order; one parent tree, each part's keys (and the StructParents and
//   StructParent of its pages and annotations) moved past the keys of the
//   parts before it; element /ID values (and the table /Headers that name
//   them, and the ID tree) prefixed "p<n>-" per part when there is more than
//   one, since every part numbers its elements from the same start; the
//   parts' role maps and class maps merged (the first part's entry wins);
//   /MarkInfo when every part is tagged;
// - the first part's Info and XMP as finishing wrote them (title, language,
//   creator), /Lang and /ViewerPreferences on the catalog;
// - link annotations and named destinations (/Dests merged; the first
//   part's destination wins a name used twice);
// - each part's own objects once (fonts and pictures are shared within a
//   part, not across parts);
// - one outline item per bookmark, in the order given, pointing at its
//   page; the viewer's page mode is left as it is.
// A part whose structure cannot be used (none, damaged) leaves the whole
// file untagged, with `problem` saying why: half a structure tree would
// tell a screen reader the rest of the file is missing.
//
// Thread safety: a pure function of its arguments.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "app/pdfsplit.h"
#include "base/status.h"

namespace mirvalet {

// One part of a class print.
struct PdfPart {
  std::string pdf;                 // as the browser printed it
  std::vector<std::string> texts;  // its kit's logical texts (PdfFacts::texts)
};

// An outline item: its title (UTF-8) and its page, 0-based in the joined file.
struct PdfBookmark {
  std::string title;
  size_t page = 0;
};

// Joins `parts` in order into `*out`, each finished with `facts` (title,
// lang and creator; its own texts in place of facts.texts). A bookmark whose
// page is not in the file is left out. Fails, with `*out` empty and a
// message in English naming the part, when there are no parts or a part
// does not read (not a PDF, cut short, a cross-reference stream).
Status joinPdfs(const std::vector<PdfPart>& parts, const PdfFacts& facts, const std::vector<PdfBookmark>& marks,
                PdfFinished* out);

}  // namespace mirvalet
