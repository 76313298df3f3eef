// Body decoding against nlohmann::json as the oracle.
//
// For any input: scanValue takes the whole input (but trailing white space)
// exactly when nlohmann::json::accept does; the value it delimits is valid on
// its own and means what the input means; unquote reads strings as nlohmann
// does; and BodyFields::decode succeeds, and fills its fields, exactly as the
// members of the value (read by nlohmann's event parser) say it should.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/body.h"

namespace {

using nlohmann::json;

[[noreturn]] void fail(const char* what, std::string_view input) {
  std::fprintf(stderr, "body_fuzz: %s (input of %zu bytes)\n", what, input.size());
  std::abort();
}

// The top-level value's kind and, when it is an object, its members in order.
class MemberRecorder : public nlohmann::json_sax<json> {
 public:
  enum class Kind { kString, kBool, kNull, kStringList, kOther };
  struct Member {
    std::string name;
    Kind kind = Kind::kOther;
    std::string text;
    bool flag = false;
    std::vector<std::string> list;
  };

  bool topIsObject = false;
  bool topIsNull = false;
  std::vector<Member> members;

  bool null() override { return scalar(Kind::kNull); }
  bool boolean(bool v) override {
    if (Member* m = member(1)) m->flag = v;
    return scalar(Kind::kBool);
  }
  bool number_integer(number_integer_t) override { return scalar(Kind::kOther); }
  bool number_unsigned(number_unsigned_t) override { return scalar(Kind::kOther); }
  bool number_float(number_float_t, const string_t&) override { return scalar(Kind::kOther); }
  bool string(string_t& v) override {
    if (Member* m = member(1)) m->text = v;
    if (Member* m = member(2); m != nullptr && m->kind == Kind::kStringList) {
      m->list.push_back(v);
      return true;
    }
    return scalar(Kind::kString);
  }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override {
    if (depth_ == 0) topIsObject = true;
    opened(Kind::kOther);
    return true;
  }
  bool key(string_t& v) override {
    if (depth_ == 1 && topIsObject) {
      members.emplace_back();
      members.back().name = v;
    }
    return true;
  }
  bool end_object() override { return --depth_ >= 0; }
  bool start_array(std::size_t) override {
    opened(Kind::kStringList);
    return true;
  }
  bool end_array() override { return --depth_ >= 0; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  // The member whose value is being read, when the event is `depth` levels
  // inside the top-level object.
  Member* member(int depth) {
    return topIsObject && depth_ == depth && !members.empty() ? &members.back() : nullptr;
  }
  bool scalar(Kind kind) {
    if (depth_ == 0 && kind == Kind::kNull) topIsNull = true;
    if (Member* m = member(1)) m->kind = kind;
    if (Member* m = member(2); m != nullptr && m->kind == Kind::kStringList) m->kind = Kind::kOther;
    return true;
  }
  void opened(Kind kind) {
    if (Member* m = member(1)) m->kind = kind;
    if (Member* m = member(2); m != nullptr && m->kind == Kind::kStringList) m->kind = Kind::kOther;
    ++depth_;
  }
  int depth_ = 0;
};

bool foldEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The record the decoder fills, and the same record filled by the rules.
struct Record {
  std::string url = "-";
  std::string upper = "-";
  std::optional<std::vector<std::string>> list = std::vector<std::string>{"-"};
  std::optional<std::string_view> data;
  bool flag = false;
  bool dataSet = false;  // for the expected record: data was assigned
};

const char* const kNames[] = {"url", "URL", "list", "data", "flag"};

bool expectDecode(const MemberRecorder& rec, Record* r) {
  using Kind = MemberRecorder::Kind;
  if (rec.topIsNull) return true;
  if (!rec.topIsObject) return false;
  for (const auto& m : rec.members) {
    int field = -1;
    for (int i = 0; i < 5 && field < 0; ++i) {
      if (m.name == kNames[i]) field = i;
    }
    for (int i = 0; i < 5 && field < 0; ++i) {
      if (foldEqual(m.name, kNames[i])) field = i;
    }
    switch (field) {
      case 0:
      case 1:
        if (m.kind == Kind::kString) {
          (field == 0 ? r->url : r->upper) = m.text;
        } else if (m.kind != Kind::kNull) {
          return false;
        }
        break;
      case 2:
        if (m.kind == Kind::kStringList) {
          r->list = m.list;
        } else if (m.kind == Kind::kNull) {
          r->list.reset();
        } else {
          return false;
        }
        break;
      case 3:
        r->dataSet = true;
        break;
      case 4:
        if (m.kind == Kind::kBool) {
          r->flag = m.flag;
        } else if (m.kind != Kind::kNull) {
          return false;
        }
        break;
      default:
        break;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  const std::string input(reinterpret_cast<const char*>(bytes), size);
  const std::string_view text(input);

  // Whole input: nlohmann reads a NUL byte between tokens as the end of input.
  size_t start = 0;
  const size_t end = mirvalet::scanValue(text, 0, &start);
  bool whole = false;
  if (end != std::string_view::npos) {
    const size_t rest = text.find_first_not_of(" \t\n\r", end);
    whole = rest == std::string_view::npos || text[rest] == '\0';
  }
  const bool accepted = json::accept(input.begin(), input.end());
  if (whole != accepted) fail(accepted ? "nlohmann accepts, scanValue refuses" : "nlohmann refuses, scanValue accepts", text);

  const std::optional<std::string_view> raw = mirvalet::readRaw({text, false, {}});
  if (raw.has_value() != (end != std::string_view::npos)) fail("readRaw differs from scanValue", text);
  if (mirvalet::readRaw({text, true, {}}).has_value()) fail("readRaw read a body too large", text);

  Record got;
  const bool decoded = mirvalet::BodyFields()
                           .text("url", &got.url)
                           .text("URL", &got.upper)
                           .texts("list", &got.list)
                           .raw("data", &got.data)
                           .boolean("flag", &got.flag)
                           .decode({text, false, {}});
  if (!raw.has_value()) {
    if (decoded) fail("decode read an invalid body", text);
    return 0;
  }

  // The delimited value alone is valid and means what the input means.
  const std::string value(*raw);
  if (value.size() != end - start) fail("readRaw is not the scanned value", text);
  if (!json::accept(value)) fail("the delimited value is not valid", text);
  const json parsed = json::parse(value);
  if (accepted && parsed != json::parse(input)) fail("the delimited value means something else", text);
  if (parsed.is_string() && mirvalet::unquote(value) != parsed.get<std::string>())
    fail("unquote differs from nlohmann", text);

  MemberRecorder rec;
  json::sax_parse(value, &rec);
  Record want;
  if (expectDecode(rec, &want) != decoded) fail(decoded ? "decode succeeded wrongly" : "decode failed wrongly", text);
  if (decoded) {
    if (got.url != want.url || got.upper != want.upper || got.list != want.list || got.flag != want.flag)
      fail("decode filled the fields wrongly", text);
    if (got.data.has_value() != want.dataSet) fail("decode set the raw field wrongly", text);
    if (got.data.has_value()) {
      const char* p = got.data->data();
      if (p < text.data() || p + got.data->size() > text.data() + text.size())
        fail("the raw field is not a view into the body", text);
      if (mirvalet::scanValue(*got.data) != got.data->size()) fail("the raw field is not one value", text);
    }
  }
  return 0;
}
