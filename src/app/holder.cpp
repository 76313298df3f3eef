/*
 * Turns a lock holder's record into short key=value text and back, and words the question built
 * from it. Names are cleaned on the way out, while text that breaks a rule on the way in yields no
 * record at all rather than a partial one. The file functions add the disk step around the text
 * functions, and nothing here keeps state between calls.
 */
#include "app/holder.h"

#include <cstdio>

#include "base/storage.h"

namespace mirvalet {

namespace {

constexpr size_t kMaxRecord = 4096;
constexpr size_t kMaxName = 255;
constexpr size_t kMaxSecondsDigits = 15;  // past the year 30,000,000

bool isControl(unsigned char c) { return c < 0x20 || c == 0x7f; }

// `name` without control characters, cut to kMaxName bytes at a character's
// start so that no UTF-8 sequence is left halfway.
std::string cleanName(std::string_view name) {
  std::string out;
  for (char c : name) {
    if (!isControl(static_cast<unsigned char>(c))) out += c;
  }
  if (out.size() > kMaxName) {
    // out[cut] is the first byte to drop; while it is a UTF-8 continuation byte, the cut moves
    // back to that character's lead byte. With 254 ASCII bytes and a two-byte letter, out[255] is
    // a continuation byte, so the cut falls to 254 and the whole letter goes.
    size_t cut = kMaxName;
    while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
    out.resize(cut);
  }
  return out;
}

// Digits alone count, so a sign or a space gives nothing, as does zero. The length limit keeps the
// value below 10^15, so the multiplication cannot overflow int64_t.
std::optional<int64_t> positiveSeconds(std::string_view digits) {
  if (digits.empty() || digits.size() > kMaxSecondsDigits) return std::nullopt;
  int64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value <= 0) return std::nullopt;
  return value;
}

char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::string holderText(const LockHolder& holder) {
  return "computer=" + cleanName(holder.computer) + "\nuser=" + cleanName(holder.user) +
         "\nstarted=" + std::to_string(holder.started) + "\n";
}

std::optional<LockHolder> readHolderText(std::string_view text) {
  if (text.size() > kMaxRecord) return std::nullopt;
  LockHolder holder;
  bool computer = false, user = false, started = false;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // The last line may lack its newline; an empty line, though, has no "=" and voids the record.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    for (char c : line) {
      if (isControl(static_cast<unsigned char>(c))) return std::nullopt;
    }
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    std::string_view key = line.substr(0, eq), value = line.substr(eq + 1);
    bool* seen = key == "computer" ? &computer : key == "user" ? &user : key == "started" ? &started : nullptr;
    // An unknown key is skipped before the duplicate check, so it may repeat.
    if (seen == nullptr) continue;
    if (*seen) return std::nullopt;
    *seen = true;
    if (key == "computer") holder.computer = value;
    if (key == "user") holder.user = value;
    if (key == "started") {
      auto seconds = positiveSeconds(value);
      if (!seconds) return std::nullopt;
      holder.started = *seconds;
    }
  }
  if (holder.computer.empty() || !started) return std::nullopt;
  return holder;
}

Status writeHolder(const std::string& path, const LockHolder& holder, platform::Files& files) {
  return writeFileSafe(path, holderText(holder), {}, files);
}

std::optional<LockHolder> readHolder(const std::string& path, platform::Files& files) {
  // The size is checked first so that a huge file is not read into memory.
  if (fileSize(path, files) > kMaxRecord) return std::nullopt;
  std::string text;
  if (!readFile(path, &text, files).ok()) return std::nullopt;
  return readHolderText(text);
}

bool onAnotherComputer(const LockHolder& holder, std::string_view here) {
  if (here.empty()) return false;
  if (holder.computer.size() != here.size()) return true;
  for (size_t i = 0; i < here.size(); ++i) {
    if (asciiLower(holder.computer[i]) != asciiLower(here[i])) return true;
  }
  return false;
}

std::string openHereQuestion(const LockHolder& holder, const std::tm& startedLocal) {
  // The remainders bound each number's width, so even an odd tm fits the buffer.
  char when[64];
  std::snprintf(when, sizeof when, "%d.%d.%d בשעה %02d:%02d", startedLocal.tm_mday % 100,
                (startedLocal.tm_mon + 1) % 100, (startedLocal.tm_year + 1900) % 100000,
                startedLocal.tm_hour % 100, startedLocal.tm_min % 100);
  return "התוכנה כבר פתוחה במחשב אחר (" + cleanName(holder.computer) + ") מאז " + when +
         ". כל שמירה כאן תיבדק, כך ששינויים שנשמרו במחשב השני לא יימחקו. לפתוח אותה גם כאן?";
}

}  // namespace mirvalet
