// The maker's version notice and announcements.
//
// Two small JSON documents on the maker's site, "apps/<short name>/version.json"
// and "apps/<short name>/ads.json", are fetched over HTTPS by the program (not
// the page), kept in memory for 30 minutes, and passed to the page by
// /api/news as one record. A dismissed announcement is remembered in
// prefs.json through /api/adseen and never passed to the page again.
//
// Thread safety: everything may be called from any thread. fetchNews holds
// the news lock for a whole fetch (both downloads, at most 8 seconds), so
// callers that arrive meanwhile wait for it and get the record it made: at
// most one fetch is ever in flight. Nothing else waits for the network: the
// endpoints take the news lock and the preferences lock one after the other,
// never both, and no other endpoint takes the news lock.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/api.h"
#include "base/status.h"

namespace mirvalet {

// How long a fetched record, a failed one included, is given out again.
inline constexpr std::chrono::seconds kNewsLifetime{1800};
// Bytes of a feed document read at most; a longer document fails to decode.
inline constexpr size_t kFeedBodyLimit = 1048576;
// Longest announcement identity /api/adseen stores, in bytes.
inline constexpr size_t kMaxSeenIdBytes = 79;

// One announcement as passed to the page.
struct NewsAd {
  std::string Id;
  std::string Title;
  std::string Text;
  std::string Link;  // empty, or beginning with "https://"
  std::string Label;
  std::string Until;  // the last day to show it, "YYYY-MM-DD", or empty
};

// The answer of /api/news.
struct News {
  std::string Latest;  // the newest version; empty when the version failed
  std::string Url;     // the download page; empty when the version failed
  std::string Notes;
  bool Newer = false;  // Latest is newer than the program's own version
  std::vector<NewsAd> Ads;
  bool Error = false;  // fetching or reading the version document failed
};

// One announcement as the feed gives it. Member names of the feed match
// exactly or else without regard to letter case.
struct CentralAd {
  nlohmann::json Id;  // any JSON value; null when missing
  std::string Title;
  std::string Body;
  std::string Text;
  std::string Link;
  std::string LinkText;
  std::string Label;
  std::string Until;

  // Reads one feed record. False when `record` is neither an object nor null,
  // or a member other than "id" holds something other than text or null.
  static bool read(const nlohmann::json& record, CentralAd* out);

  // The announcement as passed to the page: the text is Body, else Text; the
  // caption LinkText, else Label; a link that does not begin with "https://"
  // is dropped; the identity is idText(Id), or Title + "|" + text when that
  // is empty.
  NewsAd ad() const;
};

// The identity an "id" value stands for: texts as they are, true and false
// as words, numbers as the shortest decimal that reads back as the same
// double (in exponent form, "1e+06", "2.5e-05", from 1e6 up and below 1e-4),
// lists and objects as compact JSON; trimmed of white space at both ends.
// Empty for null.
std::string idText(const nlohmann::json& id);

// True when version `a` is newer than `b`: the first three "."-separated
// parts are compared as the numbers their leading digits form (0 when a
// part is missing or does not begin with a digit), first part first.
bool newerThan(std::string_view a, std::string_view b);

// GETs `address` with "Cache-Control: no-cache" within kTimings.fetch, checking
// the certificate against the system's roots, and decodes the first JSON
// value of at most kFeedBodyLimit bytes of the body into `*dest`. Fails on
// any network or certificate failure, a status other than 200, or a body
// that does not begin with a complete JSON value.
Status getJSON(const std::string& address, nlohmann::json* dest);

// The current record: the cached one when it was made less than
// kNewsLifetime ago, else a fresh fetch of both documents (run side by side,
// so a failing site costs one failure's time, not two), which is cached
// whatever its outcome. Announcements are in the feed's order, without those
// with neither title nor text or whose "until" is before today's local date;
// dismissed ones are still in it.
News fetchNews();

// The record as the page reads it: "latest", "url", "notes" (when not
// empty), "newer", "ads", "error" (only when true); each announcement as
// "id", "title", "text", "link", "label", "until", the optional ones only
// when not empty.
std::string newsJson(const News& news);

// /api/news: the record of fetchNews without the announcements marked seen
// in prefs.json. Never fails.
Answer apiNews(const ApiRequest& req);

// /api/adseen, body {"id": text}: marks the announcement seen in prefs.json
// when its identity is 1 to 79 bytes long, and saves prefs.json in every
// case. Fails with "המידע שנשלח לא תקין" for a body that is not such an
// object, and with the system's text when prefs.json cannot be written.
Answer apiAdSeen(const ApiRequest& req);

// For tests only (the program itself never calls it): fetch the feed from
// `site` ("https://host:port/") instead of the maker's site, trusting only
// the certificates in the PEM file `trustFile`, and forget the cache.
void feedForTesting(std::string site, std::string trustFile);

}  // namespace mirvalet
