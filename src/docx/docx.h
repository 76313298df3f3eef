// The Word writer: a document description (doc.h) becomes a complete Word
// document (an Office Open XML word-processing package) in memory.
//
// The document is Hebrew and right to left throughout: every paragraph, run
// and table and the section are marked right to left, the language is he-IL,
// the page A4 portrait with 850-twip margins, Arial everywhere, and every page
// carries the credit line centred in grey 9 pt in its footer. Values that the
// writer cannot use fall back silently (see doc.h); a picture that cannot be
// read adds nothing.
//
// Thread-safe: documents are built one at a time under the writer's lock, so
// concurrent callers wait for each other and only one document's pictures
// are held at a time.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "docx/doc.h"

namespace mirvalet {

// The package's entries, in this order: "[Content_Types].xml", "_rels/.rels",
// "word/_rels/document.xml.rels", "word/document.xml", "word/styles.xml",
// "word/footer1.xml", "docProps/core.xml", then "word/media/picN.png|jpg"
// for each picture from N = 1 in reading order (paragraphs and table cells
// alike). Every entry is deflated with zero date and time fields. The core
// properties carry the title, the creator "Mirvalet · Orenbrook" and the
// current UTC time as created and modified.
// On success `*out` holds the package's bytes. Fails (false, with a message
// in `*error`) only when the ZIP writer does.
bool makeDocx(std::string_view title, std::string_view credit, const std::vector<DocBlock>& blocks,
              std::string* out, std::string* error);

}  // namespace mirvalet
