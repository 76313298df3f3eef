// The contract between the API frame and its endpoints.
//
// An endpoint is a function from an ApiRequest to an Answer. It never touches
// the connection; the frame turns the Answer into the HTTP response (status
// 200 with the JSON text, 400 with {"error": message}, or a refusal's own
// status and JSON text). Endpoints run concurrently on the connection threads
// and take the locks their state needs.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace mirvalet {

// Message for any body that cannot be read as the endpoint's JSON.
inline constexpr std::string_view kBadBody = "המידע שנשלח לא תקין";
// Message when a file meant for the user or the saved work cannot be written.
inline constexpr std::string_view kSaveFailed = "השמירה לא הצליחה";
// Message before the system's text when the saved work is there and cannot
// be read (another program holds it, a share does not answer): nothing is
// written over it.
inline constexpr std::string_view kWorkHeld =
    "קובץ העבודה קיים, אבל אי אפשר לקרוא אותו כרגע, ולכן לא נשמר עליו דבר";

// Message when Windows refuses the program a new file or folder in the
// output folder, or the output folder itself, though the folder it goes in
// exists: most often Controlled folder access, which guards Documents.
inline constexpr std::string_view kDocumentsBlocked =
    "Windows חסם את הכתיבה לתיקיית המסמכים (הגנה על תיקיות / Controlled folder access). "
    "אפשרו ל-Mirvalet בהגדרות האבטחה של Windows, או שמרו בתיקייה אחרת.";

// Message when an endpoint stopped unexpectedly.
inline constexpr std::string_view kUnexpected = "הפעולה לא הצליחה. נסו שוב.";

struct ApiRequest {
  // The body as read, at most 40 MiB. When the client sent more than that,
  // `tooLarge` is true and `body` holds nothing usable: decoding must fail.
  std::string_view body;
  bool tooLarge = false;
  std::string_view query;  // the raw query string, without "?"
  // The X-Rev header: the revision of the saved work the request's work was
  // based on (saved.h). Absent when not sent; present and empty when the
  // work was based on nothing saved.
  std::optional<std::string_view> rev = std::nullopt;
};

struct Answer {
  // Exactly one of these is meaningful: `error` non-empty means status 400
  // with {"error": error}; else `json` is the answer's JSON text, and empty
  // `json` means {"ok":true}. A non-zero `status` replaces 200 (a refusal
  // whose body says more than one message, as refuse() makes).
  std::string json;
  std::string error;
  int status = 0;

  static Answer ok() { return {}; }
  static Answer fail(std::string_view message) { return {{}, std::string(message)}; }
  // Status `status` (4xx) with the JSON object `body`, which carries at least
  // "error", the message fit to show.
  static Answer refuse(int status, const nlohmann::json& body) {
    return {body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), {}, status};
  }
  // Bytes that are not UTF-8 (a path in a folder named in another encoding)
  // are written as U+FFFD: the work is done, so the answer must not fail.
  static Answer value(const nlohmann::json& v) {
    return {v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), {}};
  }
  // `text` must already be one valid JSON value (for spliced raw values).
  static Answer rawJson(std::string text) { return {std::move(text), {}}; }
};

using Endpoint = std::function<Answer(const ApiRequest&)>;

}  // namespace mirvalet
