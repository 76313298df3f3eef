// The font table of a Word document (word/fontTable.xml): what Word knows
// of each face the runs name, which face of the machine to show in its
// place when the face itself is not installed, and the built-in faces the
// document carries inside it (word/fonts/fontN.odttf), so that it shows in
// them on a machine that has none of them.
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

// The face Word sets an Arabic stretch of a run in, in a document whose
// Arabic face is `arFace`: `arFace` itself for a run in the document's face
// (`runFace` empty or `docFace`); for a run in a face of its own (the heavy
// face of a title the pages draw at 800) the Arabic face's heavy family,
// "Noto Sans Arabic ExtraBold" for "Noto Sans Arabic", `arFace` for the
// others, whose bold member is their heaviest (Noto Naskh Arabic's 700
// stands in for 800). Empty when `arFace` is.
std::string arabicFaceOf(std::string_view runFace, std::string_view docFace, std::string_view arFace);

// How the text of a document uses one face: in its regular member, its
// bold one (a bold run, or a heading's).
struct FaceUse {
  std::string name;
  bool regular = false, bold = false;
};

// The faces of facesOf, in its order, each with the members its text uses:
// the runs that name it and, for `docFace`, the runs that name none and
// the footer's credit line (when doc.Credit is not empty). A run with a
// picture uses no face. In a document with an Arabic face (doc.ArFont) a
// run's Arabic letters use the face arabicFaceOf gives it, listed after
// the faces of facesOf in the order met, and its own face only when it
// holds other letters or none at all, as runXML sets it.
std::vector<FaceUse> faceUsesOf(const Doc& doc, std::string_view docFace);

// A member of a built-in face as the package carries it, obfuscated as
// Office Open XML has embedded fonts: `data` is the TrueType file with its first 32 bytes XORed with
// `key`, a GUID in braces, upper case, read as 16 bytes from its last hex
// pair to its first. The key is made from the file's SHA-256, so the same
// face always gives the same part.
struct EmbeddedFont {
  std::string face;
  bool bold = false;  // embedBold, else embedRegular
  std::string key;    // "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}"
  std::string data;
};

// The members to embed for `uses`, in their order, regular before bold:
// for each built-in face each member used, and a face built in with only
// one member (the 800 weights: "Frank Ruhl Libre ExtraBold", "Heebo
// ExtraBold", "Noto Sans Arabic ExtraBold", bold members only) gives that
// member for either use. The Arabic faces ("Noto Naskh Arabic", "Noto Sans
// Arabic", "Cairo") carry their arabic subset only. Faces not built in
// give nothing.
std::vector<EmbeddedFont> embeddedFonts(const std::vector<FaceUse>& uses);

// XORs the first 32 bytes of `data` (fewer when it is shorter) with the
// key of the GUID `key` as above; applied twice it gives `data` back.
// False, leaving `data`, when `key` is not such a GUID.
bool obfuscateFont(std::string& data, std::string_view key);

// The whole part, declaration included: a w:font for each of `faces` in
// order, then one for each of their system fallbacks not named before;
// each face of `embedded` carries w:embedRegular / w:embedBold naming
// relationship "font" + n (n from 1, the place in `embedded`) with its key.
// The pages' built-in faces (Frank Ruhl Libre, Heebo, Assistant ExtraBold)
// carry their first fallback as w:altName, the faces the pages list after
// them (David and Times New Roman; Segoe UI and Arial; Arial Black, Segoe
// UI and Arial), the Arabic ones faces of Windows that set Arabic (Times
// New Roman for Noto Naskh Arabic, Segoe UI and Arial for the others); every face known here carries its family and pitch, and
// the fallbacks their PANOSE numbers and character set, which Word reads
// to choose a face the machine has. The heavy faces ("Frank Ruhl Libre
// ExtraBold", "Heebo ExtraBold") fall back as their lighter families do.
// A face not known here is named alone.
std::string fontTableXML(const std::vector<std::string>& faces, const std::vector<EmbeddedFont>& embedded = {});

}  // namespace mirvalet
