/*
 * Tests the reading of JSON request bodies at three levels: `scanValue`, which finds where one
 * value ends, `unquote`, which turns a string literal into its text, and `BodyFields` and
 * `readRaw`, which decode a whole request. The body tests go through `Record`, which registers a
 * field of each kind. The scanner tests compare either with offsets written by hand or with
 * nlohmann's verdict on the same bytes, so that library serves as the reference for what valid
 * JSON is.
 */
#include "base/body.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace mirvalet {
namespace {

ApiRequest bodyOf(std::string_view text) { return ApiRequest{text, false, {}}; }

// True when `text` is exactly one value, give or take surrounding white space,
// as nlohmann::json::accept judges it: it reads a NUL byte between tokens as
// the end of its input.
bool scansWhole(std::string_view text) {
  // `scanValue` stops right after the first value, so what follows has to be judged here. In "[1]
  // \0x" the value ends at 3 and the next byte that is no white space is the NUL at 4, which
  // counts as the end.
  const size_t end = scanValue(text);
  if (end == std::string_view::npos) return false;
  const size_t rest = text.find_first_not_of(" \t\n\r", end);
  return rest == std::string_view::npos || text[rest] == '\0';
}

// A record with one field of each kind, and a second text field whose name
// differs from the first only in letter case.
struct Record {
  // The start value shows whether a field was written at all, which an empty string could not.
  std::string url = "unset";
  std::string upper = "unset";
  // Optional, so that a list that is absent or null differs from an empty one.
  std::optional<std::vector<std::string>> list;
  // A view into the decoded body, so the body must outlive any use of it.
  std::optional<std::string_view> data;
  bool flag = false;

  // The order of registration matters: "url" comes before "URL", so a name that equals neither
  // exactly, such as "Url", goes to `url`.
  bool decode(std::string_view body) {
    return BodyFields()
        .text("url", &url)
        .text("URL", &upper)
        .texts("list", &list)
        .raw("data", &data)
        .boolean("flag", &flag)
        .decode(bodyOf(body));
  }
};

TEST(BodyFields, MembersMatchExactlyThenWithoutLetterCase) {
  struct Case {
    const char* body;
    const char* url;
    const char* upper;
  };
  // Traced for {"uRL":"a","url":"b"}: "uRL" has no exact field and falls to `url`, then "url"
  // matches exactly and overwrites it with "b". `upper` is never touched.
  const Case cases[] = {
      {R"({"url":"a"})", "a", "unset"},
      {R"({"URL":"a"})", "unset", "a"},
      // No exact field: the first field equal without case, whatever order.
      {R"({"Url":"a"})", "a", "unset"},
      {R"({"uRL":"a","url":"b"})", "b", "unset"},
      {R"({"URL":"b","url":"a"})", "a", "b"},
      // Names are compared after their escapes are read.
      {R"({"\u0055RL":"a","\u0075rl":"b"})", "b", "a"},
      // The last assignment wins.
      {R"({"url":"1","url":"2"})", "2", "unset"},
      {R"({"url":"1","Url":"2"})", "2", "unset"},
      // Only ASCII letters fold: KELVIN SIGN is not "k", and a longer name is
      // another name.
      {R"({"ur\u212a":"a","url ":"b","ur":"c"})", "unset", "unset"},
  };
  for (const Case& c : cases) {
    // A fresh record for each case, or a value from the one before could pass for this one's.
    Record r;
    ASSERT_TRUE(r.decode(c.body)) << c.body;
    EXPECT_EQ(r.url, c.url) << c.body;
    EXPECT_EQ(r.upper, c.upper) << c.body;
  }
}

TEST(BodyFields, FillsEachKind) {
  Record r;
  ASSERT_TRUE(r.decode(
      R"({"url":"\u05e9\ud83d\ude00\n\"\\\/x","list":["a","\u0062",""],"flag":true,"other":{"x":[1,2]}})"));
  EXPECT_EQ(r.url, "\xD7\xA9\xF0\x9F\x98\x80\n\"\\/x");
  EXPECT_EQ(r.list, (std::vector<std::string>{"a", "b", ""}));
  EXPECT_TRUE(r.flag);
  EXPECT_FALSE(r.data.has_value());
}

TEST(BodyFields, NullLeavesTextAndBoolClearsListAndIsRawNull) {
  Record r;
  // Every field but `data` starts with a value, so that leaving it alone and clearing it look
  // different afterwards.
  r.url = "kept";
  r.flag = true;
  r.list = std::vector<std::string>{"old"};
  ASSERT_TRUE(r.decode(R"({"url":null,"flag":null,"list":null,"data":null})"));
  EXPECT_EQ(r.url, "kept");
  EXPECT_TRUE(r.flag);
  EXPECT_FALSE(r.list.has_value());
  EXPECT_EQ(r.data, "null");

  // An empty array does set the list: the optional holds a value again, a vector with no elements.
  ASSERT_TRUE(r.decode(R"({"list":[]})"));
  EXPECT_EQ(r.list, std::vector<std::string>{});
}

TEST(BodyFields, RawKeepsTheExactBytesAsAViewIntoTheBody) {
  // The uneven spacing, the escape and the number's odd spelling would all change if the value
  // were parsed and written out again.
  const std::string body =
      "{\"data\" :\t{ \"a\" : [1, 2 ,\"x\\u0041\\n\"], \"b\":-1.50E+3 } \n, \"url\":\"u\"}";
  Record r;
  ASSERT_TRUE(r.decode(body));
  ASSERT_TRUE(r.data.has_value());
  EXPECT_EQ(*r.data, "{ \"a\" : [1, 2 ,\"x\\u0041\\n\"], \"b\":-1.50E+3 }");
  // Both ends must lie inside `body`, which a copy would not satisfy.
  EXPECT_GE(r.data->data(), body.data());
  EXPECT_LE(r.data->data() + r.data->size(), body.data() + body.size());

  const char* values[] = {"-0.0e-0", "\"\\u05e9 \\\\\"", "[ ]", "false", "{\"a\":{}}"};
  for (const char* v : values) {
    // A named string, since `s.data` points into it when it is compared. The blank before the
    // brace must not end up in the value.
    const std::string member = std::string("{\"data\": ") + v + " }";
    Record s;
    ASSERT_TRUE(s.decode(member)) << v;
    EXPECT_EQ(s.data, v);
  }
}

TEST(BodyFields, TopLevelMustBeAnObjectOrNull) {
  Record r;
  // A null body is accepted and leaves the fields as they were.
  EXPECT_TRUE(r.decode(" null "));
  EXPECT_EQ(r.url, "unset");
  EXPECT_TRUE(r.decode("{ }"));
  for (const char* body : {"", " \n", "[]", "\"x\"", "1", "true", "nul", "{", "}"}) {
    EXPECT_FALSE(r.decode(body)) << body;
  }
}

// Decoding ends with the brace that closes the first value, so even a byte that is not UTF-8 or a
// second object behind it changes nothing.
TEST(BodyFields, TextAfterTheValueIsNeverLookedAt) {
  for (const char* body : {R"({"url":"a"} junk)", R"({"url":"a"}{)", R"({"url":"a"}])",
                           "{\"url\":\"a\"}\xFF", "{\"url\":\"a\"}\n{\"url\":\"b\"}"}) {
    Record r;
    ASSERT_TRUE(r.decode(body)) << body;
    EXPECT_EQ(r.url, "a");
  }
  Record r;
  EXPECT_TRUE(r.decode("null]"));
}

TEST(BodyFields, WrongKindsAndBadMembersFail) {
  // No value is converted to fit: 0 is not false and "true" is not true. A null inside a list
  // fails, although null in place of the whole list is accepted.
  const char* bodies[] = {
      R"({"url":1})",
      R"({"url":["a"]})",
      R"({"URL":false})",
      R"({"list":"a"})",
      R"({"list":["a",1]})",
      R"({"list":["a",null]})",
      R"({"list":[["a"]]})",
      R"({"flag":"true"})",
      R"({"flag":0})",
      // Unknown members are skipped but must still be valid JSON.
      R"({"unknown":[1,]})",
      R"({"unknown":"\x"})",
      R"({"url":"a",})",
      R"({"url" "a"})",
      R"({url:"a"})",
      R"({"url":"a"  "flag":true})",
  };
  for (const char* body : bodies) {
    Record r;
    EXPECT_FALSE(r.decode(body)) << body;
  }
}

// Works because the body is an object, complete only at its last brace. A number would not do:
// "12" cut short is "1", still a value.
TEST(BodyFields, EveryTruncationFails) {
  const std::string body =
      R"({"url" : "a\u05e9\"b", "list":["x","y"],"data":{"k":[1.5e3,-0,true,null]},)"
      R"( "flag":false, "Other":"ש"})";
  Record whole;
  // The whole body must decode first; otherwise the failures below would prove nothing about the
  // cut.
  ASSERT_TRUE(whole.decode(body));
  for (size_t n = 0; n < body.size(); ++n) {
    Record r;
    EXPECT_FALSE(r.decode(body.substr(0, n))) << n;
    EXPECT_FALSE(readRaw(bodyOf(std::string_view(body).substr(0, n))).has_value()) << n;
  }
}

TEST(BodyFields, TooLargeFailsWhateverTheBody) {
  std::string url = "unset";
  // The second member marks the body as too large. The text itself is valid, so the flag alone
  // causes the failure.
  EXPECT_FALSE(BodyFields().text("url", &url).decode(ApiRequest{R"({"url":"a"})", true, {}}));
  EXPECT_FALSE(readRaw(ApiRequest{"null", true, {}}).has_value());
}

TEST(ReadRaw, GivesTheValueWithoutSurroundingSpace) {
  EXPECT_EQ(readRaw(bodyOf(" \r\n\t[1, {\"a\" : 2}] trailing")), "[1, {\"a\" : 2}]");
  // Two strings side by side: the first one's closing quote ends the value.
  EXPECT_EQ(readRaw(bodyOf("\"x\"\"y\"")), "\"x\"");
  EXPECT_EQ(readRaw(bodyOf("12,")), "12");
  EXPECT_FALSE(readRaw(bodyOf("")).has_value());
  EXPECT_FALSE(readRaw(bodyOf("   ")).has_value());
  EXPECT_FALSE(readRaw(bodyOf("{\"a\":}")).has_value());
}

TEST(ScanValue, StopsRightAfterTheValue) {
  // `start` is where the value begins after white space or a byte order mark, and `end` is one
  // past its last byte: "  [1] x" gives 2 and 5. In "01" the value is the 0 alone, since a number
  // cannot go on after a leading zero.
  struct Case {
    const char* text;
    size_t start;
    size_t end;
  };
  constexpr size_t kNone = std::string_view::npos;
  const Case cases[] = {
      {"12x", 0, 2},         {"-0.5e+3]", 0, 7}, {"01", 0, 1},         {"1.5.2", 0, 3},
      {"1e5e", 0, 3},        {"  [1] x", 2, 5},  {"\"a\"b", 0, 3},     {"true1", 0, 4},
      {"\xEF\xBB\xBF{}", 3, 5},
      // A byte that continues a number's grammar commits it.
      {"1.", 0, kNone},      {"1.x", 0, kNone},  {"1e", 0, kNone},     {"1E+", 0, kNone},
      {"-", 0, kNone},       {"-x", 0, kNone},   {"tru", 0, kNone},    {"", 0, kNone},
      {"\xEF\xBB{}", 0, kNone},
  };
  for (const Case& c : cases) {
    size_t start = kNone;
    EXPECT_EQ(scanValue(c.text, 0, &start), c.end) << c.text;
    // The start is compared only for a value that was found; what it holds after a failure is left
    // open.
    if (c.end != kNone) {
      EXPECT_EQ(start, c.start) << c.text;
    }
  }
  // From an offset; a byte order mark counts only at the very start.
  EXPECT_EQ(scanValue("[1, 23 ]", 3), 6u);
  // The literal is split because a 1 directly after \xBF would be read as part of the hex escape.
  EXPECT_EQ(scanValue("x\xEF\xBB\xBF" "1", 1), kNone);
  // An offset beyond the end, then one exactly at it: both find no value.
  EXPECT_EQ(scanValue("[]", 3), kNone);
  EXPECT_EQ(scanValue("[]", 2), kNone);
}

TEST(ScanValue, DeepNestingNeitherCrashesNorFails) {
  // Deep enough that a scanner calling itself once per level would risk running out of stack.
  constexpr size_t kDepth = 100000;
  const std::string arrays = std::string(kDepth, '[') + std::string(kDepth, ']');
  EXPECT_EQ(scanValue(arrays), arrays.size());
  EXPECT_EQ(scanValue(arrays.substr(0, arrays.size() - 1)), std::string_view::npos);
  EXPECT_EQ(scanValue(std::string(kDepth, '[')), std::string_view::npos);

  std::string objects;
  // Even levels open an object and odd ones an array. The closers are added from the innermost
  // level outwards; `i-- > 0` tests before it counts down, so level 0 is included without the
  // unsigned index wrapping in the loop body.
  for (size_t i = 0; i < kDepth; ++i) objects += i % 2 ? "[" : "{\"k\":";
  objects += "0";
  for (size_t i = kDepth; i-- > 0;) objects += i % 2 ? "]" : "}";
  EXPECT_EQ(scanValue(objects), objects.size());
  // The closers must match the kinds: swap one pair deep inside.
  std::string mismatched = objects;
  // The closers are the last `kDepth` bytes, so this lands in their middle, where a "]" stands
  // before a "}".
  const size_t at = mismatched.size() - kDepth / 2;
  std::swap(mismatched[at], mismatched[at + 1]);
  EXPECT_EQ(scanValue(mismatched), std::string_view::npos);

  Record r;
  const std::string body = "{\"data\":" + arrays + "}";
  ASSERT_TRUE(r.decode(body));
  EXPECT_EQ(r.data->size(), arrays.size());
}

TEST(ScanValue, AgreesWithNlohmannOnTrickyInputs) {
  const std::string maxDouble = "1.7976931348623157e308";
  // Halfway between the largest double and 2^1024. Rounding goes to the even neighbour, which here
  // means overflow, so this number is refused, while the integer one below it rounds down to the
  // largest double.
  const std::string halfWay =  // 2^1024 - 2^970
      "17976931348623158079372897140530341507993413271003782693617377898044496829276475094664901797"
      "75872070963302864166928879109465555478519404026306574886715058206819089020007083836762738548"
      "45817711531764475730270069855571366959622842914819860834936475292719074168444365510704342711"
      "559699508093042880177904174497792";
  const std::string belowHalfWay = halfWay.substr(0, halfWay.size() - 1) + "1";
  // The limit is tried in several spellings with the same value: `halfWay` has 309 digits, so "0."
  // before it and e309 after it cancel out. Inputs with a NUL in the middle are given an explicit
  // length, as a plain literal would be cut off there.
  const std::string inputs[] = {
      // numbers
      "0", "-0", "00", "-01", "1.", ".1", "1.e1", "+1", "1e", "1e+", "1e-5", "1E+05", "-",
      "0x1", "1e999", "-1e309", "1e308", maxDouble, "1.7976931348623159e308", halfWay,
      belowHalfWay, "-" + halfWay, halfWay + ".0", "0." + halfWay + "e309",
      "0." + belowHalfWay + "e309", "0.000" + halfWay + "e312", belowHalfWay + "0e-1",
      "1e-99999", "0e99999999999999999999", "123456789012345678901234567890", "Infinity",
      "NaN",
      // strings
      "\"\"", "\"\\u0000\"", "\"\\u00e9\"", "\"\\u00G9\"", "\"\\u00e\"", "\"\\x\"", "\"\\\"",
      "\"\\/\"", "\"\\ud83d\\ude00\"", "\"\\ud83d\"", "\"\\ude00\"", "\"\\ud83d\\u0041\"",
      "\"\\ud83d\\ud83d\"", "\"\\uD83D\\uDE00\"", "\"a\tb\"", "\"a\nb\"", "\"\x1f\"",
      "\"\x7f\"", "\"\xC2\x80\"", "\"\xC1\xBF\"", "\"\xC0\x80\"", "\"\xE0\x9F\xBF\"",
      "\"\xE0\xA0\x80\"", "\"\xED\x9F\xBF\"", "\"\xED\xA0\x80\"", "\"\xEF\xBF\xBF\"",
      "\"\xF0\x8F\xBF\xBF\"", "\"\xF0\x90\x80\x80\"", "\"\xF4\x8F\xBF\xBF\"",
      "\"\xF4\x90\x80\x80\"", "\"\xF5\x80\x80\x80\"", "\"\xFF\"", "\"\x80\"",
      "\"\xD7\xA9\xD7\"", "\"\xD7\"", "\"\xE2\x82\"", "\"abcdefghijklmnopqrstu\xD7\"",
      "\"abcdefghijklmnopqrs\\", "\"unterminated", "'single'",
      // literals and structure
      "true", "True", "nul", "null ", "[1,]", "[,1]", "[1 2]", "{\"a\":1,}", "{\"a\" 1}",
      "{,}", "{1:1}", "{\"a\":1}}", "[[]]]", "[{]}", "[\"a\":1]", "{\"a\":[}", "[]\x00",
      std::string("[1]\0", 4), std::string("[1] \0x", 6), std::string("\0", 1),
      std::string("[1\0]", 4), std::string("\"\0\"", 3), " \t\r\n[ \t\r\n] \t\r\n", "\f[]", "\v1", "[]\xC2\xA0",
      "\xEF\xBB\xBF[]", "\xEF\xBB\xBF", " \xEF\xBB\xBF[]", "\xEF\xBB[]", "/*c*/[]",
  };
  for (const std::string& s : inputs) {
    EXPECT_EQ(scansWhole(s), nlohmann::json::accept(s)) << s;
  }
}

// Strings are passed over several bytes at a time: a bad byte must be caught
// wherever it falls in a block, next to any kind of character.
TEST(ScanValue, AgreesWithNlohmannOnEveryByteOfAStringReplaced) {
  // Mixes characters of one to four bytes with escapes and a long ASCII run, so that a replaced
  // byte meets each kind of neighbour.
  const std::string good =
      "\"\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xD7\xA2\xD7\x95\xD7\x9C\xD7\x9D, abcdefghijklmnop "
      "\xD7\x9E\xD7\x95\xD7\xA8\xD7\x94\\n\xE2\x82\xAC\xF0\x9F\x98\x80\xD7\xAA\xD7\x95\xD7\x93\xD7\x94"
      "\xC3\xA9\xDF\xBF\xC2\x80xyz\\u05e9\xD7\xA9\xD7\xA9\xD7\xA9\xD7\xA9\"";
  // Both must accept the unchanged string, or agreement below could come from a text that is
  // refused whatever the byte.
  ASSERT_TRUE(nlohmann::json::accept(good));
  ASSERT_TRUE(scansWhole(good));
  const unsigned char replacements[] = {0x00, 0x1F, ' ',  '"',  '\\', 'u',  0x7F, 0x80, 0xBF,
                                        0xC0, 0xC1, 0xC2, 0xD7, 0xDF, 0xE0, 0xED, 0xEF, 0xF0,
                                        0xF4, 0xF5, 0xFF};
  // Leaves out the first and last byte, so the outer quotes stay in place.
  for (size_t i = 1; i + 1 < good.size(); ++i) {
    for (const unsigned char r : replacements) {
      std::string s = good;
      s[i] = static_cast<char>(r);
      ASSERT_EQ(scansWhole(s), nlohmann::json::accept(s)) << "byte " << i << " = " << int(r);
    }
  }
}

TEST(Unquote, ReadsEscapesAndKeepsUtf8) {
  const std::pair<const char*, std::string> cases[] = {
      {R"("")", ""},
      {R"("plain")", "plain"},
      {"\"\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D\"", "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D"},
      {R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
      {R"("a\u0000b")", std::string("a\0b", 3)},
      {R"("\u00e9\u05E9\u20ac")", "\xC3\xA9\xD7\xA9\xE2\x82\xAC"},
      {R"("\ud83d\ude00!")", "\xF0\x9F\x98\x80!"},
      {R"("\uDBFF\uDFFF")", "\xF4\x8F\xBF\xBF"},
  };
  for (const auto& [literal, want] : cases) {
    // `unquote` is tried only on literals the scanner accepts.
    ASSERT_NE(scanValue(literal), std::string_view::npos) << literal;
    EXPECT_EQ(unquote(literal), want) << literal;
    // A second opinion, in case the expected bytes above were written down wrongly.
    EXPECT_EQ(unquote(literal), nlohmann::json::parse(literal).get<std::string>()) << literal;
  }
}

}  // namespace
}  // namespace mirvalet
