#include "news/news.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <future>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>

#include "base/body.h"
#include "base/identity.h"
#include "base/saved.h"
#include "base/timings.h"
#include "platform/https.h"

namespace mirvalet {

namespace {

using Json = nlohmann::json;
using SystemTime = std::chrono::system_clock::time_point;

// ---- reading feed documents --------------------------------------------------

// The member named `key`, exactly or else without regard to letter case (the
// first such in byte order); null when there is none.
const Json* member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto exact = object.find(std::string(key));
  if (exact != object.end()) return &*exact;
  for (auto it = object.begin(); it != object.end(); ++it) {
    if (sameWithoutCase(it.key(), key)) return &*it;
  }
  return nullptr;
}

// Copies a text member into `*out`; a missing or null member leaves it as it
// is. False when the member holds anything else.
bool textMember(const Json& object, std::string_view key, std::string* out) {
  const Json* value = member(object, key);
  if (value == nullptr || value->is_null()) return true;
  if (!value->is_string()) return false;
  *out = value->get<std::string>();
  return true;
}

struct VersionDoc {
  std::string version;
  std::string url;
  std::string notes;
};

bool readVersion(const Json& doc, VersionDoc* out) {
  return doc.is_object() && textMember(doc, "version", &out->version) &&
         textMember(doc, "url", &out->url) && textMember(doc, "notes", &out->notes);
}

// The announcement records of ads.json: the well-formed records of the list
// under "ads" when the document is such an object and the list has any
// (a malformed record is skipped alone); else the document read as one
// record; else none.
std::vector<CentralAd> readAds(const Json& doc) {
  std::vector<CentralAd> list;
  const Json* ads = member(doc, "ads");
  if (ads != nullptr && ads->is_array()) {
    for (const Json& record : *ads) {
      CentralAd one;
      if (CentralAd::read(record, &one)) list.push_back(std::move(one));
    }
    if (!list.empty()) return list;
  }
  CentralAd one;
  if (CentralAd::read(doc, &one)) list.push_back(std::move(one));
  return list;
}

// ---- identities ----------------------------------------------------------------

// The length of the white-space character at the start of `s`, 0 when there
// is none: ASCII white space, U+0085, U+00A0 and the Unicode space separators.
size_t spaceAt(std::string_view s) {
  if (s.empty()) return 0;
  const auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  if (s[0] == ' ' || (s[0] >= '\t' && s[0] <= '\r')) return 1;
  if (s.size() >= 2 && b(0) == 0xC2 && (b(1) == 0x85 || b(1) == 0xA0)) return 2;
  if (s.size() < 3) return 0;
  const uint32_t c = (b(0) << 16) | (b(1) << 8) | b(2);
  const bool space = c == 0xE19A80 ||                    // U+1680
                     (c >= 0xE28080 && c <= 0xE2808A) ||  // U+2000..U+200A
                     c == 0xE280A8 || c == 0xE280A9 ||    // U+2028, U+2029
                     c == 0xE280AF || c == 0xE2819F ||    // U+202F, U+205F
                     c == 0xE38080;                       // U+3000
  return space ? 3 : 0;
}

// The length of the white-space character that ends `s`, 0 when there is none.
size_t spaceBefore(std::string_view s) {
  for (size_t n = 1; n <= 3 && n <= s.size(); ++n) {
    if (spaceAt(s.substr(s.size() - n)) == n) return n;
  }
  return 0;
}

std::string trimmed(std::string_view s) {
  while (size_t n = spaceAt(s)) s.remove_prefix(n);
  while (size_t n = spaceBefore(s)) s.remove_suffix(n);
  return std::string(s);
}

// The shortest decimal that reads back as `v`; exponent form with a sign and
// at least two digits ("1e+06") when the exponent is below -4 or 6 and more.
std::string shortestNumber(double v) {
  std::array<char, 64> buf;
  auto sci = std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::scientific);
  std::string text(buf.data(), sci.ptr);
  const size_t e = text.find('e');
  int exponent = 0;
  if (e != std::string::npos) {
    std::string_view digits(text.data() + e + 1, text.size() - e - 1);
    if (!digits.empty() && digits[0] == '+') digits.remove_prefix(1);
    std::from_chars(digits.data(), digits.data() + digits.size(), exponent);
  }
  if (v != 0 && (exponent < -4 || exponent >= 6)) return text;
  auto fixed = std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::fixed);
  return std::string(buf.data(), fixed.ptr);
}

uint64_t partValue(std::string_view part) {
  uint64_t value = 0;
  for (char c : part) {
    if (c < '0' || c > '9') break;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    value = value > (UINT64_MAX - digit) / 10 ? UINT64_MAX : value * 10 + digit;
  }
  return value;
}

std::array<uint64_t, 3> versionParts(std::string_view version) {
  std::array<uint64_t, 3> parts{};
  for (uint64_t& part : parts) {
    const size_t dot = version.find('.');
    part = partValue(version.substr(0, dot));
    if (dot == std::string_view::npos) break;
    version.remove_prefix(dot + 1);
  }
  return parts;
}

// ---- the cache -------------------------------------------------------------------

struct Feed {
  std::mutex lock;  // the news lock: the members below, for a whole fetch
  std::string site{kMakerSite};
  std::string trustFile;
  std::optional<SystemTime> made;  // when `cached` was made
  News cached;
};

Feed& feed() {
  static Feed f;
  return f;
}

Status fetchJSON(const std::string& address, const std::string& trustFile, Json* dest) {
  platform::HttpsRequest req;
  req.address = address;
  req.headers = {"Cache-Control: no-cache"};
  req.limit = kTimings.fetch;
  req.maxBody = kFeedBodyLimit;
  req.trustFile = trustFile;
  platform::HttpsAnswer answer;
  std::string error;
  if (!platform::httpsGet(req, &answer, &error)) return Status::error(error);
  if (answer.status != 200) return Status::error("status " + std::to_string(answer.status));
  size_t start = 0;
  const size_t end = scanValue(answer.body, 0, &start);
  if (end == std::string_view::npos) return Status::error("not one JSON value");
  *dest = Json::parse(answer.body.begin() + static_cast<std::ptrdiff_t>(start),
                      answer.body.begin() + static_cast<std::ptrdiff_t>(end), nullptr,
                      /*allow_exceptions=*/false);
  if (dest->is_discarded()) return Status::error("not one JSON value");
  return Status();
}

// Fetches both documents of the feed below `site`, side by side.
News fetchFresh(const std::string& site, const std::string& trustFile, const std::string& today) {
  const std::string base = site + "apps/" + std::string(kIdentity.siteName) + "/";
  auto getAds = [base, trustFile] {
    Json doc;
    bool ok = fetchJSON(base + "ads.json", trustFile, &doc).ok();
    return std::pair(ok, std::move(doc));
  };
  std::future<std::pair<bool, Json>> adsLater;
  try {
    adsLater = std::async(std::launch::async, getAds);
  } catch (const std::system_error&) {
    // No thread to be had: the announcements follow the version below.
  }

  News news;
  Json versionJson;
  VersionDoc version;
  if (fetchJSON(base + "version.json", trustFile, &versionJson).ok() &&
      readVersion(versionJson, &version)) {
    news.Latest = version.version;
    news.Notes = version.notes;
    news.Url = version.url.size() > 7 && version.url.starts_with("https://") ? version.url
                                                                            : std::string(site);
    news.Newer = newerThan(news.Latest, kIdentity.version);
  } else {
    news.Error = true;
  }

  auto [adsOk, adsJson] = adsLater.valid() ? adsLater.get() : getAds();
  if (!adsOk) return news;
  for (const CentralAd& record : readAds(adsJson)) {
    NewsAd one = record.ad();
    if (one.Title.empty() && one.Text.empty()) continue;
    if (!one.Until.empty() && one.Until < today) continue;
    news.Ads.push_back(std::move(one));
  }
  return news;
}

}  // namespace

// ---- announcements ---------------------------------------------------------------

bool CentralAd::read(const Json& record, CentralAd* out) {
  *out = CentralAd();
  if (record.is_null()) return true;
  if (!record.is_object()) return false;
  if (const Json* id = member(record, "id")) out->Id = *id;
  return textMember(record, "title", &out->Title) && textMember(record, "body", &out->Body) &&
         textMember(record, "text", &out->Text) && textMember(record, "link", &out->Link) &&
         textMember(record, "linkText", &out->LinkText) &&
         textMember(record, "label", &out->Label) && textMember(record, "until", &out->Until);
}

NewsAd CentralAd::ad() const {
  NewsAd a;
  a.Title = Title;
  a.Text = Body.empty() ? Text : Body;
  a.Link = Link.starts_with("https://") ? Link : std::string();
  a.Label = LinkText.empty() ? Label : LinkText;
  a.Until = Until;
  a.Id = idText(Id);
  if (a.Id.empty()) a.Id = a.Title + "|" + a.Text;
  return a;
}

std::string idText(const Json& id) {
  switch (id.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
      return {};
    case Json::value_t::string:
      return trimmed(id.get_ref<const std::string&>());
    case Json::value_t::boolean:
      return id.get<bool>() ? "true" : "false";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
      return shortestNumber(id.get<double>());
    default:
      return trimmed(id.dump(-1, ' ', false, Json::error_handler_t::replace));
  }
}

bool newerThan(std::string_view a, std::string_view b) {
  const auto pa = versionParts(a);
  const auto pb = versionParts(b);
  for (size_t i = 0; i < pa.size(); ++i) {
    if (pa[i] != pb[i]) return pa[i] > pb[i];
  }
  return false;
}

// ---- fetching --------------------------------------------------------------------

Status getJSON(const std::string& address, Json* dest) { return fetchJSON(address, {}, dest); }

News fetchNews() {
  Feed& f = feed();
  std::lock_guard<std::mutex> guard(f.lock);
  const SystemTime now = std::chrono::system_clock::now();
  // A clock set back counts as expired, so a cache is never held on to.
  if (f.made && now >= *f.made && now - *f.made < kNewsLifetime) return f.cached;
  f.cached = fetchFresh(f.site, f.trustFile, localDay(now));
  f.made = std::chrono::system_clock::now();
  return f.cached;
}

void feedForTesting(std::string site, std::string trustFile) {
  Feed& f = feed();
  std::lock_guard<std::mutex> guard(f.lock);
  f.site = std::move(site);
  f.trustFile = std::move(trustFile);
  f.made.reset();
  f.cached = News();
}

std::string newsJson(const News& news) {
  using Ordered = nlohmann::ordered_json;
  Ordered ads = Ordered::array();
  for (const NewsAd& a : news.Ads) {
    Ordered one = Ordered::object();
    one["id"] = a.Id;
    if (!a.Title.empty()) one["title"] = a.Title;
    one["text"] = a.Text;
    if (!a.Link.empty()) one["link"] = a.Link;
    if (!a.Label.empty()) one["label"] = a.Label;
    if (!a.Until.empty()) one["until"] = a.Until;
    ads.push_back(std::move(one));
  }
  Ordered out = Ordered::object();
  out["latest"] = news.Latest;
  out["url"] = news.Url;
  if (!news.Notes.empty()) out["notes"] = news.Notes;
  out["newer"] = news.Newer;
  out["ads"] = std::move(ads);
  if (news.Error) out["error"] = true;
  return out.dump(-1, ' ', false, Ordered::error_handler_t::replace);
}

// ---- endpoints -------------------------------------------------------------------

Answer apiNews(const ApiRequest&) {
  News news = fetchNews();
  Prefs prefs;
  {
    PrefsLock lock;
    prefs = loadPrefs();
  }
  std::erase_if(news.Ads, [&](const NewsAd& a) {
    auto it = prefs.Seen.find(a.Id);
    return it != prefs.Seen.end() && it->second;
  });
  return Answer::rawJson(newsJson(news));
}

Answer apiAdSeen(const ApiRequest& req) {
  std::string id;
  if (!BodyFields().text("id", &id).decode(req)) return Answer::fail(kBadBody);
  PrefsLock lock;
  Prefs prefs = loadPrefs();
  if (!id.empty() && id.size() <= kMaxSeenIdBytes) prefs.Seen[id] = true;
  Status st = savePrefs(prefs.Accepted, prefs.Seen);
  if (!st.ok()) return Answer::fail(st.message());
  return Answer::ok();
}

}  // namespace mirvalet
