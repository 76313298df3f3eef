// Request body decoding for the API frame.
//
// A body is read as one JSON value; reading stops at the end of that value and
// anything after it is never looked at. Validation and delimiting are one pass
// over the bytes with no document tree and no recursion, so a 40 MiB store is
// checked at memory speed and deep nesting cannot exhaust the stack. Which
// texts count as one valid JSON value agrees with nlohmann::json::accept.
//
// Thread-safe: pure functions and a value type.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/api.h"

namespace mirvalet {

// Returns the offset just past the JSON value that begins at `pos` after
// optional white space, or std::string_view::npos when no complete valid value
// begins there. When `start` is given it receives the offset of the value's
// first character.
size_t scanValue(std::string_view text, size_t pos = 0, size_t* start = nullptr);

// The exact bytes of the one JSON value the body begins with (from its first
// character to its last), or nothing when the body is too large, empty, or
// does not begin with a complete valid value.
std::optional<std::string_view> readRaw(const ApiRequest& req);

// The body without a leading byte order mark and the white space around
// it, found without checking it: what readRaw gives when the body holds one
// valid JSON value and nothing after it. Nothing when the body is too large
// or holds only white space.
std::optional<std::string_view> trimmedRaw(const ApiRequest& req);

// True when `a` and `b` are equal without regard to ASCII letter case: the
// rule by which request members (and stored preference members) are matched.
bool sameWithoutCase(std::string_view a, std::string_view b);

// Decodes a JSON string literal (quotes included) to UTF-8. REQUIRES: `literal`
// was delimited by scanValue.
std::string unquote(std::string_view literal);

// The record an endpoint reads its body into. Each member is registered with
// its name and destination; decode() then fills them.
//
// Matching: each member of the request object goes to the field of exactly its
// name, else to the first field whose name equals it without regard to ASCII
// letter case; unknown members are ignored; a later duplicate overwrites an
// earlier one. A JSON null leaves a text or bool field as it was, sets a list
// field to nothing, and sets a raw field to the bytes "null". A top-level null
// decodes to an empty record. Raw values are views into the request body and
// live as long as it does.
class BodyFields {
 public:
  BodyFields& text(std::string name, std::string* out);
  BodyFields& texts(std::string name, std::optional<std::vector<std::string>>* out);
  BodyFields& raw(std::string name, std::optional<std::string_view>* out);
  BodyFields& boolean(std::string name, bool* out);

  // True when the body was read into the fields. False on any failure: too
  // large, empty, malformed, not an object or null, a member of the wrong
  // kind. On failure the destinations may be partly filled.
  bool decode(const ApiRequest& req) const;

 private:
  enum class Kind { kText, kTexts, kRaw, kBool };
  struct Field {
    std::string name;
    Kind kind;
    void* out;
  };
  std::vector<Field> fields_;
};

}  // namespace mirvalet
