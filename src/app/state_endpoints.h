// The state and saving endpoints of the API: what a page needs at start, the
// acceptance of the terms, the saved work with its daily backup, the draft,
// and reading the daily backups back.
//
// Each is an Endpoint (api.h) for the API frame, which has already checked the
// token and the method and limited the body. They may run concurrently on any
// connection thread; each takes only the lock its files need (saved.h), and
// never two at once.
#pragma once

#include <string_view>

#include "base/api.h"

namespace mirvalet {

// Answer of /api/backupread for anything that is not a readable backup.
inline constexpr std::string_view kNotFound = "לא נמצא";

// Answer of /api/data when the work it was based on is no longer the saved one.
inline constexpr std::string_view kSavedElsewhere =
    "העבודה נשמרה בינתיים מחלון אחר, ולכן השינוי הזה לא נשמר.";

// /api/state: {"prefs", "draft", "data", "rev", "folder", "version", "docs",
// "docsShown"}. docs is the output folder's path, docsShown its name as the
// page's notices give it (shownOutputDir).
// draft and data are the stored files' own bytes when each holds exactly one
// JSON value, else null. rev is the revision of data.json's bytes (saved.h),
// read together with data; "" exactly when data is null. data is null for
// three cases the page tells apart: a first start (nothing more), a
// data.json that is there and cannot be read now ("held": the system's
// text; nothing may be saved over it until a later answer has data), and a
// data.json that is not whole work ("damaged": {"kept": the name of the copy
// kept beside it, "" when none could be made; "part": the longest whole part
// of it, or null; "backup": the day of the newest whole backup, or ""}).
// Creates the output folder. Never fails.
Answer apiState(const ApiRequest& req);

// /api/accept: records in prefs.json that the terms were accepted, keeping
// the dismissed announcements. Fails with the system's text when prefs.json
// cannot be written.
Answer apiAccept(const ApiRequest& req);

// /api/draft: stores the exact bytes of the body's JSON value as draft.json.
// Fails with "המידע שנשלח לא תקין" (nothing written) when the body does not
// begin with one JSON value or is too large, and with the system's text when
// draft.json cannot be written.
Answer apiDraft(const ApiRequest& req);

// /api/data: stores the exact bytes of the body's JSON value as data.json and
// as the day's first backup, and answers {"ok": true, "rev"} with the
// revision of the bytes stored. With an X-Rev header (the revision the
// page's work was based on; "" for nothing saved) it stores only while
// data.json is still at that revision, compared and written under the data
// lock; else it writes nothing and answers 409 {"error": kSavedElsewhere,
// "rev"} with the revision data.json has. Without the header it stores
// unconditionally. Fails with "המידע שנשלח לא תקין" (nothing written) when
// the body does not begin with one JSON value, is too large, or is the value
// null, which would read back as "nothing saved" and lose the work; with
// "השמירה לא הצליחה" when data.json cannot be written, and with kWorkHeld
// and the system's text when data.json is there and cannot be read.
Answer apiData(const ApiRequest& req);

// /api/backups: [{"day", "size", "docs", "students", "damaged"}] for each
// "data-*.json" in the backups folder, newest (greatest name) first, as
// listBackups (saved.h) gives them: the number of documents and students in
// the copy, and whether it is damaged (unreadable or not a store; then both
// counts are 0). [] when the folder cannot be listed.
Answer apiBackups(const ApiRequest& req);

// /api/backupread, body {"day": "YYYY-MM-DD"}: the JSON value of that day's
// backup itself. Fails with "לא נמצא" for an unreadable body, a day not of
// that exact form, a missing backup or one that is not one JSON value.
Answer apiBackupRead(const ApiRequest& req);

}  // namespace mirvalet
