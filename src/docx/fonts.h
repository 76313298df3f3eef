// The font table of a Word document (word/fontTable.xml): what Word knows
// of each face the runs name, and which face of the machine to show in its
// place when the face itself is not installed.
//
// Pure functions, safe from any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "docx/doc.h"

namespace mirvalet {

// The faces the document's text is set in, each once, in the order met:
// `docFace` (the document's, which every run without its own uses) first,
// then each run's own face, in the body and the sections, cells included.
std::vector<std::string> facesOf(const Doc& doc, std::string_view docFace);

// The whole part, declaration included: a w:font for each of `faces` in
// order, then one for each of their system fallbacks not named before.
// The pages' built-in faces (Frank Ruhl Libre, Heebo, Assistant ExtraBold)
// carry their first fallback as w:altName, the faces the pages list after
// them (David and Times New Roman; Segoe UI and Arial; Arial Black, Segoe
// UI and Arial); every face known here carries its family and pitch, and
// the fallbacks their PANOSE numbers and character set, which Word reads
// to choose a face the machine has. A face not known here is named alone.
std::string fontTableXML(const std::vector<std::string>& faces);

}  // namespace mirvalet
