#include "app/storage.h"

#include <algorithm>
#include <filesystem>

#include "app/api.h"
#include "app/identity.h"
#include "platform/files.h"
#include "platform/names.h"
#include "platform/platform.h"

namespace mirvalet {

namespace fs = std::filesystem;

namespace {

// UTF-8 texts and filesystem paths, the same on every system (on Windows a
// narrow path would otherwise be read in the ANSI code page).
fs::path fsPath(std::string_view utf8) {
  return fs::path(std::u8string(utf8.begin(), utf8.end()));
}
std::string pathText(const fs::path& p) {
  std::u8string u = p.u8string();
  return std::string(u.begin(), u.end());
}

// ---- UTF-8 ----

constexpr char32_t kReplacement = 0xFFFD;

// Decodes UTF-8 strictly; every byte that does not start a well-formed
// sequence becomes U+FFFD.
std::u32string decode(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t len = 0;
    char32_t cp = 0;
    char32_t min = 0;
    if (c < 0x80) {
      out.push_back(c);
      ++i;
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      len = 2, cp = c & 0x1F, min = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3, cp = c & 0x0F, min = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4, cp = c & 0x07, min = 0x10000;
    }
    bool good = len > 0 && i + len <= s.size();
    for (size_t k = 1; good && k < len; ++k) {
      unsigned char d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) {
        good = false;
      } else {
        cp = (cp << 6) | (d & 0x3F);
      }
    }
    if (good && (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) good = false;
    if (good) {
      out.push_back(cp);
      i += len;
    } else {
      out.push_back(kReplacement);
      ++i;
    }
  }
  return out;
}

void encode(char32_t cp, std::string* out) {
  if (cp < 0x80) {
    out->push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string encode(const std::u32string& text) {
  std::string out;
  out.reserve(text.size() * 2);
  for (char32_t cp : text) encode(cp, &out);
  return out;
}

// Characters that no file name may hold on some system.
bool isUnsafe(char32_t c) {
  switch (c) {
    case '<': case '>': case ':': case '"': case '/': case '\\': case '|': case '?': case '*':
      return true;
    default:
      return c < 0x20;
  }
}

// Unicode white space (the White_Space property).
bool isSpace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

char32_t asciiUpper(char32_t c) { return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c; }

// Length of the device word `stem` begins with, or 0 when it names no
// device. Windows takes the part before the first dot, trailing spaces
// dropped, as the device name.
size_t deviceWordLength(const std::u32string& stem) {
  size_t base = std::min(stem.find(U'.'), stem.size());
  size_t word = base;
  while (word > 0 && stem[word - 1] == U' ') --word;
  auto is = [&](std::u32string_view name) {
    if (word != name.size()) return false;
    for (size_t i = 0; i < word; ++i) {
      if (asciiUpper(stem[i]) != name[i]) return false;
    }
    return true;
  };
  if (is(U"CON") || is(U"PRN") || is(U"AUX") || is(U"NUL")) return word;
  if (word == 4) {
    char32_t d = stem[3];
    bool digit = (d >= '0' && d <= '9') || d == 0xB9 || d == 0xB2 || d == 0xB3;
    std::u32string head{asciiUpper(stem[0]), asciiUpper(stem[1]), asciiUpper(stem[2])};
    if (digit && (head == U"COM" || head == U"LPT")) return word;
  }
  return 0;
}

constexpr size_t kMaxStem = 60;

// Bytes a stem may take, so that with the longest counter and extension the
// program puts after it (" (9999)" and ".pdf.part.pdf") a name stays within
// the 255 bytes that a Linux file name may have. 60 characters of four bytes
// each would not; on Windows, 60 code points are at most 120 UTF-16 units.
constexpr size_t kMaxStemBytes = 255 - 20;

size_t utf8Length(char32_t cp) { return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4; }

// Cuts `s` to kMaxStem code points and kMaxStemBytes bytes, whole code points.
void cutStem(std::u32string* s) {
  if (s->size() > kMaxStem) s->resize(kMaxStem);
  size_t bytes = 0, keep = 0;
  while (keep < s->size() && bytes + utf8Length((*s)[keep]) <= kMaxStemBytes) {
    bytes += utf8Length((*s)[keep++]);
  }
  s->resize(keep);
}

}  // namespace

// ---- folders and paths --------------------------------------------------

std::string joinPath(std::string_view folder, std::string_view name) {
  fs::path p = (fsPath(folder) / fsPath(name)).lexically_normal();
  if (!p.has_filename() && p.has_relative_path()) p = p.parent_path();
  return pathText(p);
}

std::string configDir() {
  std::string base = platform::userConfigDir();
  if (base.empty()) base = platform::tempDir();
  return joinPath(base, kIdentity.appId);
}

std::string dataPath() { return joinPath(configDir(), "data.json"); }
std::string draftPath() { return joinPath(configDir(), "draft.json"); }
std::string prefsPath() { return joinPath(configDir(), "prefs.json"); }
std::string backupDir() { return joinPath(configDir(), "backups"); }

std::string outputDir() {
  std::string docs = platform::documentsDir();
  if (docs.empty()) return {};
  std::string dir = joinPath(docs, kIdentity.folder);
  platform::makeFolders(dir, nullptr);
  return dir;
}

// ---- writing ------------------------------------------------------------

Status writeFileSafe(const std::string& path, std::string_view bytes) {
  std::string error;
  std::string folder = pathText(fsPath(path).parent_path());
  if (!folder.empty() && !platform::makePrivateFolders(folder, &error)) return Status::error(error);
  std::string tmp = path + ".tmp";
  if (!platform::writePrivateFlushed(tmp, bytes, &error)) return Status::error(error);
  if (!platform::replaceFile(tmp, path, &error)) return Status::error(error);
  return Status();
}

// ---- names --------------------------------------------------------------

std::string safeName(std::string_view name, std::string_view fallback) {
  std::u32string in = decode(name);
  // Unsafe characters and white space alike become single inner spaces;
  // both ends are trimmed.
  std::u32string s;
  s.reserve(in.size());
  bool gap = false;
  for (char32_t c : in) {
    if (isUnsafe(c) || isSpace(c)) {
      gap = true;
      continue;
    }
    if (gap && !s.empty()) s.push_back(U' ');
    gap = false;
    s.push_back(c);
  }
  while (!s.empty() && (s.back() == U'.' || s.back() == U' ')) s.pop_back();
  cutStem(&s);  // no trimming after the cut
  if (s.empty()) s = decode(fallback);
  if (size_t word = deviceWordLength(s); word > 0) {
    s.insert(word, 1, U'_');
    cutStem(&s);
  }
  return encode(s);
}

bool isDeviceName(std::string_view stem) { return deviceWordLength(decode(stem)) > 0; }

Status freePath(const std::string& folder, std::string_view stem, std::string_view ext,
                std::string* path) {
  if (folder.empty()) return Status::error(std::string(kSaveFailed));
  for (int n = 1; n <= kMaxNameCounter; ++n) {
    std::string name(stem);
    if (n > 1) name += " (" + std::to_string(n) + ")";
    name += ext;
    std::string candidate = joinPath(folder, name);
    switch (platform::createExclusive(candidate, nullptr)) {
      case platform::CreateOutcome::kCreated:
        *path = std::move(candidate);
        return Status();
      case platform::CreateOutcome::kExists:
        continue;
      case platform::CreateOutcome::kFailed:
        return Status::error(std::string(kSaveFailed));
    }
  }
  return Status::error(std::string(kSaveFailed));
}

// ---- reading and listing --------------------------------------------------

Status readFile(const std::string& path, std::string* out) {
  std::string error;
  if (!platform::readWhole(path, out, &error)) return Status::error(error);
  return Status();
}

Status readFileInPieces(const std::string& path,
                        const std::function<void(std::string_view)>& each) {
  std::string error;
  if (!platform::readPieces(path, each, &error)) return Status::error(error);
  return Status();
}

std::optional<std::vector<std::string>> listFolder(const std::string& folder) {
  auto names = platform::namesIn(folder);
  if (names) std::sort(names->begin(), names->end());
  return names;
}

bool nothingAt(const std::string& path) { return platform::nothingNamed(path); }

uint64_t fileSize(const std::string& path) { return platform::sizeOfFile(path).value_or(0); }

bool removeFile(const std::string& path) { return platform::removeFileNamed(path); }

}  // namespace mirvalet
