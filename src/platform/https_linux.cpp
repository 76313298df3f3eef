#include "platform/https.h"

#include <curl/curl.h>

#include <algorithm>

namespace mirvalet::platform {

namespace {

// libcurl's global state, made once before the first transfer; it is never
// torn down, as transfers may run until the process ends.
bool curlReady() {
  static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return ready;
}

class Easy {
 public:
  Easy() : h_(curl_easy_init()) {}
  Easy(const Easy&) = delete;
  Easy& operator=(const Easy&) = delete;
  ~Easy() {
    if (h_ != nullptr) curl_easy_cleanup(h_);
  }
  CURL* get() const { return h_; }

 private:
  CURL* h_;
};

class HeaderList {
 public:
  HeaderList() = default;
  HeaderList(const HeaderList&) = delete;
  HeaderList& operator=(const HeaderList&) = delete;
  ~HeaderList() { curl_slist_free_all(list_); }
  // False when memory ran out.
  bool add(const std::string& line) {
    curl_slist* next = curl_slist_append(list_, line.c_str());
    if (next == nullptr) return false;
    list_ = next;
    return true;
  }
  curl_slist* get() const { return list_; }

 private:
  curl_slist* list_ = nullptr;
};

// Where the body goes. Stopping the transfer from here (by taking fewer
// bytes than offered) makes curl report a write error, which `stopped`
// tells apart from a real one.
struct Sink {
  CURL* easy;
  size_t maxBody;
  HttpsAnswer* out;
  bool stopped = false;
};

size_t takeBody(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const size_t offered = size * count;
  long status = 0;
  curl_easy_getinfo(sink->easy, CURLINFO_RESPONSE_CODE, &status);
  if (status != 200) {
    sink->stopped = true;  // the body of any other answer is not wanted
    return 0;
  }
  const size_t room = sink->maxBody - sink->out->body.size();
  const size_t taken = std::min(room, offered);
  sink->out->body.append(data, taken);
  if (taken < offered) {
    sink->stopped = true;
    sink->out->cut = true;
    return taken;
  }
  return offered;
}

bool fail(std::string* error, std::string text) {
  if (error != nullptr) *error = std::move(text);
  return false;
}

}  // namespace

bool httpsGet(const HttpsRequest& req, HttpsAnswer* out, std::string* error) {
  *out = HttpsAnswer();
  if (!req.address.starts_with("https://")) return fail(error, "not an HTTPS address");
  if (!curlReady()) return fail(error, "the HTTPS library could not start");
  Easy easy;
  HeaderList headers;
  if (easy.get() == nullptr) return fail(error, "out of memory");
  for (const std::string& line : req.headers) {
    if (!headers.add(line)) return fail(error, "out of memory");
  }
  CURL* h = easy.get();
  char detail[CURL_ERROR_SIZE] = "";
  Sink sink{h, req.maxBody, out};
  const long limitMs = static_cast<long>(std::max<long long>(1, req.limit.count()));

  curl_easy_setopt(h, CURLOPT_URL, req.address.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);  // many threads; no SIGALRM
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, limitMs);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, limitMs);
  // A name lookup runs on a thread of curl's; when the limit passes first,
  // that thread is left to end by itself instead of being waited for, which
  // would take as long as the system's resolver takes to give up (tens of
  // seconds where name servers do not answer).
  curl_easy_setopt(h, CURLOPT_QUICK_EXIT, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!req.trustFile.empty()) {
    curl_easy_setopt(h, CURLOPT_CAINFO, req.trustFile.c_str());
    curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
  }
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, takeBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, detail);

  CURLcode code = curl_easy_perform(h);
  if (code != CURLE_OK && !(code == CURLE_WRITE_ERROR && sink.stopped)) {
    std::string text = curl_easy_strerror(code);
    if (detail[0] != '\0') text += std::string(": ") + detail;
    *out = HttpsAnswer();
    return fail(error, std::move(text));
  }
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  out->status = static_cast<int>(status);
  if (out->status != 200) {
    out->body.clear();
    out->cut = false;
  }
  return true;
}

}  // namespace mirvalet::platform
