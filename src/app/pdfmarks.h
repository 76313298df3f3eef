// Marking a page's untagged drawing as artifacts, and the Flate coding of
// the content streams it works on.
//
// The browser's tagged print puts each tagged element's drawing into a
// marked-content sequence (BDC ... EMC) whose MCID the structure tree
// names, but leaves what no element owns (page frames, ornaments, CSS
// backgrounds, aria-hidden and presentational content) unmarked. A reader
// that checks accessibility then finds content that is neither real nor an
// artifact. markArtifacts wraps that drawing in /Artifact BMC ... EMC.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace mirvalet {

enum class Marked {
  kMarked,      // *out is the stream with the new marks
  kUnchanged,   // nothing to mark: every drawing operator is inside marked content
  kUnreadable,  // not a content stream this reads; *out is untouched
};

// `content` is a decoded page content stream. Every drawing operator (path
// painting that paints: S s f F f* B B* b b*; text showing: Tj TJ ' ";
// Do; sh) that lies outside any marked-content sequence ends up inside
// "/Artifact BMC" ... "EMC". The marks wrap maximal spans of such content
// and are put only where the graphics state allows: a span never splits a
// q/Q pair or a BT/ET object (it starts and ends at the same q and text
// nesting and never goes below it), never starts or ends inside a path
// object, and holds no marked content of its own. Operators that paint
// nothing (a clipping path ended by n, colours, graphics states) may stay
// outside any mark. Every byte of `content` is kept, in order; only the
// marks are added between operators.
// kUnreadable, leaving the page as it was, for anything outside the
// grammar this follows: a token that is no PDF token, an inline image, Q or
// ET without its q or BT, q or BT nested where they may not be, EMC without
// its sequence, marked-content, nesting or drawing operators inside a path object,
// nesting deeper than 64.
Marked markArtifacts(std::string_view content, std::string* out);

// Inflates a zlib (FlateDecode) stream whole. False, with *out
// unspecified, for data that is not one complete zlib stream or that
// inflates to more than `limit` bytes.
bool inflateStream(std::string_view data, size_t limit, std::string* out);

// `data` as a zlib stream, for a /Filter /FlateDecode. False only when
// zlib cannot (no memory, data over 2 GB).
bool deflateStream(std::string_view data, std::string* out);

}  // namespace mirvalet
