// The Word writer: a document description (doc.h) becomes a complete Word
// document (an Office Open XML word-processing package) in memory.
//
// The document is Hebrew and right to left throughout: every paragraph and
// table and each section are marked right to left; each stretch of Hebrew
// is a right-to-left run marked he-IL, each of Latin letters a run marked
// en-US (see runXML in parts.h). Runs use the document's face (Arial when it
// names none), the page is the description's (A4 portrait with 850-twip
// margins when it gives none, landscape when wider than high), and every
// page carries the credit line centred in its footer. Values that the
// writer cannot use fall back silently (see doc.h), except pictures: every
// picture must be a whole PNG or JPEG (readPicture in parts.h) and every
// picture id must be in the table, or no document is made.
//
// Thread-safe and without shared state: documents are built side by side,
// so none waits for another; withinBounds bounds what each may hold.
#pragma once

#include <string>

#include "docx/doc.h"

namespace mirvalet {

// The package's entries, in this order: "[Content_Types].xml", "_rels/.rels",
// "word/_rels/document.xml.rels", "word/document.xml", "word/styles.xml",
// "word/footer1.xml", "docProps/core.xml", "word/settings.xml"
// (compatibility mode 15; asking Word to keep embedded faces when the
// document embeds any), "word/fontTable.xml" (each face used with its
// system fallbacks: fonts.h), "word/_rels/fontTable.xml.rels" when the
// document embeds faces, then each header with its relationships
// ("word/headerN.xml", "word/_rels/headerN.xml.rels": N = 0 an empty one
// for sections without a background when others have one, then one per
// distinct background from 1), then "word/media/picN.png|jpg", one per
// distinct picture (the same data address, or the same table entry, is one
// part), from N = 1 in the order met: the table first, then reading order,
// then "word/fonts/fontN.odttf", each member of a built-in face the text
// uses, obfuscated (embeddedFonts in fonts.h), from N = 1.
// Every entry is deflated and dated 1980-01-01 00:00 (zip.h). The core
// properties carry the title, the creator "Mirvalet · Orenbrook" and the
// current UTC time as created and modified.
//
// The body: doc.Blocks, then each of doc.Sections on a new page, each
// section with its own page properties (all the same page) and its
// background in its header, anchored behind the text at the page's corner
// over the whole page.
//
// On success `*out` holds the package's bytes. Fails (false, with a message
// in `*error`) when `doc` is past withinBounds (checked before anything is
// built), when a picture cannot be used, or when the ZIP writer fails.
bool makeDocx(const Doc& doc, std::string* out, std::string* error);

}  // namespace mirvalet
