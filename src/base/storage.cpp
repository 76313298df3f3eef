#include "base/storage.h"

#include <algorithm>
#include <vector>

#include "base/api.h"
#include "base/identity.h"
#include "base/unicode.h"
#include "platform/files.h"
#include "platform/platform.h"

namespace mirvalet {

namespace {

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

// Drops dots and spaces from the start (a leading dot hides a file) and
// from the end (Windows drops them, and cannot open a folder that has them).
void trimEnds(std::u32string* s) {
  auto edge = [](char32_t c) { return c == U'.' || c == U' '; };
  while (!s->empty() && edge(s->back())) s->pop_back();
  size_t lead = 0;
  while (lead < s->size() && edge((*s)[lead])) ++lead;
  s->erase(0, lead);
}

}  // namespace

// ---- folders and paths --------------------------------------------------

namespace {

bool isSeparator(PathStyle style, char c) {
  return c == '/' || (style == PathStyle::kWindows && c == '\\');
}

// Length of the root `path` begins with, separators after it included; 0
// for a relative path. Windows roots are read with either separator.
size_t rootLength(PathStyle style, std::string_view path) {
  auto sep = [&](size_t i) { return i < path.size() && isSeparator(style, path[i]); };
  if (style == PathStyle::kPosix) return sep(0) ? 1 : 0;
  // Past `from`, the end of the server and share names and the separator after them.
  auto afterShare = [&](size_t from) {
    size_t i = from;
    for (int part = 0; part < 2; ++part) {
      while (i < path.size() && !sep(i)) ++i;
      if (part == 0 && i < path.size()) ++i;
    }
    return i < path.size() ? i + 1 : i;
  };
  auto drive = [&](size_t i) {
    return i + 1 < path.size() && path[i + 1] == ':' &&
           ((path[i] >= 'A' && path[i] <= 'Z') || (path[i] >= 'a' && path[i] <= 'z'));
  };
  if (sep(0) && sep(1) && (path.size() > 2 && (path[2] == '?' || path[2] == '.')) && sep(3)) {
    std::string_view rest = path.substr(4);
    if (rest.size() >= 4 && (rest[0] == 'U' || rest[0] == 'u') && (rest[1] == 'N' || rest[1] == 'n') &&
        (rest[2] == 'C' || rest[2] == 'c') && sep(7)) {
      return afterShare(8);
    }
    if (drive(4)) return sep(6) ? 7 : 6;
    return 4;  // a device namespace path: kept as written
  }
  if (sep(0) && sep(1)) return afterShare(2);
  if (drive(0)) return sep(2) ? 3 : 2;
  return sep(0) ? 1 : 0;
}

// The root as it is written out: separators made the style's own, one
// after a share's name only when something follows it.
std::string cleanRoot(PathStyle style, std::string_view root) {
  std::string out(root);
  if (style == PathStyle::kWindows) std::replace(out.begin(), out.end(), '/', '\\');
  return out;
}

// `path` cleaned: its root, then its segments without empty or "." ones,
// each ".." taking back the segment before it (never the root; in a
// relative path a leading ".." stays).
std::string cleanPath(PathStyle style, std::string_view path) {
  const char sep = style == PathStyle::kWindows ? '\\' : '/';
  const size_t root = rootLength(style, path);
  std::vector<std::string_view> kept;
  size_t i = root;
  while (i < path.size()) {
    size_t end = i;
    while (end < path.size() && !isSeparator(style, path[end])) ++end;
    std::string_view part = path.substr(i, end - i);
    if (part == "..") {
      if (!kept.empty() && kept.back() != "..") {
        kept.pop_back();
      } else if (root == 0) {
        kept.push_back(part);
      }
    } else if (!part.empty() && part != ".") {
      kept.push_back(part);
    }
    i = end + 1;
  }
  std::string out = cleanRoot(style, path.substr(0, root));
  for (size_t k = 0; k < kept.size(); ++k) {
    if (k > 0) out += sep;
    out += kept[k];
  }
  // A share's root written without a following name loses its separator,
  // as "\\server\share" is how a share is named.
  if (kept.empty() && out.size() > 2 && out.back() == sep && root > 3 &&
      isSeparator(style, path[0]) && isSeparator(style, path[1]) && path[root - 2] != ':') {
    out.pop_back();
  }
  return out;
}

constexpr PathStyle kNativeStyle =
#ifdef _WIN32
    PathStyle::kWindows;
#else
    PathStyle::kPosix;
#endif

}  // namespace

std::string joinPath(PathStyle style, std::string_view folder, std::string_view name) {
  if (folder.empty()) return cleanPath(style, name);
  if (name.empty()) return cleanPath(style, folder);
  std::string whole(folder);
  whole += style == PathStyle::kWindows ? '\\' : '/';
  whole += name;
  return cleanPath(style, whole);
}

std::string joinPath(std::string_view folder, std::string_view name) {
  return joinPath(kNativeStyle, folder, name);
}

std::string parentPath(PathStyle style, std::string_view path) {
  std::string clean = cleanPath(style, path);
  const size_t root = rootLength(style, clean);
  size_t cut = clean.size();
  while (cut > root && !isSeparator(style, clean[cut - 1])) --cut;
  if (cut <= root) return root < clean.size() ? cleanPath(style, clean.substr(0, root)) : std::string();
  return clean.substr(0, cut - 1);
}

std::string configDir() {
  std::string base = platform::userConfigDir();
  if (base.empty()) base = platform::userTempDir();
  return joinPath(base, kIdentity.appId);
}

Status prepareConfigDir(platform::Files& files) {
  const std::string dir = configDir();
  std::string parent;
  switch (files.makeOwnFolder(dir, &parent)) {
    case platform::OwnFolder::kIsLink:
      return Status::error("התוכנה לא נפתחה: תיקיית ההגדרות שלה, " + dir +
                           ", היא קישור למקום אחר, וייתכן שמשתמש אחר במחשב יצר אותו. "
                           "מחקו את הקישור ונסו שוב.");
    case platform::OwnFolder::kOtherOwner:
      return Status::error("התוכנה לא נפתחה: תיקיית ההגדרות שלה, " + dir +
                           ", שייכת למשתמש אחר במחשב, ולכן העבודה שלכם לא תישמר בה. "
                           "בקשו ממנהל המחשב למחוק אותה ונסו שוב.");
    case platform::OwnFolder::kOpenParent:
      return Status::error("התוכנה לא נפתחה: תיקיית ההגדרות שלה, " + dir + ", נמצאת בתוך התיקייה " +
                           parent + ", שמשתמש אחר במחשב יכול לשנות, ולכן העבודה שלכם לא תישמר בה. "
                           "בקשו ממנהל המחשב לתקן את ההרשאות שלה ונסו שוב.");
    case platform::OwnFolder::kReady:
    case platform::OwnFolder::kFailed:
      break;
  }
  return Status();
}

std::string dataPath() { return joinPath(configDir(), "data.json"); }
std::string draftPath() { return joinPath(configDir(), "draft.json"); }
std::string prefsPath() { return joinPath(configDir(), "prefs.json"); }
std::string secretPath() { return joinPath(configDir(), "window.key"); }
std::string backupDir() { return joinPath(configDir(), "backups"); }

std::string_view creationMessage(platform::CreateOutcome outcome) {
  return outcome == platform::CreateOutcome::kRefused ? kDocumentsBlocked : kSaveFailed;
}

// ---- writing ------------------------------------------------------------

Status writeFileSafe(const std::string& path, std::string_view bytes, const std::function<bool()>& keep,
                     platform::Files& files) {
  SafeWrite how;
  how.keep = keep;
  return writeFileSafeWith(path, bytes, how, files);
}

namespace {

// A fresh name beside `path` each time: nothing another account planted
// under a name it could guess is ever opened, and overlapping writers never
// share a file.
std::string temporaryName(const std::string& path) {
  unsigned char random[8];
  platform::secureRandom(random, sizeof random);
  std::string tmp = path + ".";
  for (unsigned char b : random) {
    tmp += "0123456789abcdef"[b >> 4];
    tmp += "0123456789abcdef"[b & 15];
  }
  return tmp + ".tmp";
}

// Outcome of putting a written temporary file in place.
enum class Put {
  kPut,
  kRefused,
  kFailed,
  kStranded,  // failed with the old file left under the temporary name: it must stay
};

// Puts `tmp` in the place of `path` without replacing anything.
Put putNew(const std::string& tmp, const std::string& path, platform::Files& files, std::string* error) {
  switch (files.renameNew(tmp, path, error)) {
    case platform::CreateOutcome::kCreated:
      return Put::kPut;
    case platform::CreateOutcome::kExists:
      return Put::kRefused;
    default:
      return Put::kFailed;
  }
}

// Puts `tmp` in the place of `path`, the file there judged by `accept`
// first. On kRefused and kFailed whatever `path` had is under it again.
Put putJudged(const std::string& tmp, const std::string& path,
              const std::function<bool(const std::string&)>& accept, platform::Files& files,
              std::string* error) {
  // A file may come and go under `path` meanwhile: each turn tries again
  // with what the last one found. Three turns end any race but a deliberate one.
  for (int turn = 0; turn < 3; ++turn) {
    switch (files.exchangeFiles(tmp, path, error)) {
      case platform::Exchange::kDone:
        // The old file is under `tmp` now, and the new one under `path`.
        if (accept(tmp)) {
          files.removeFileNamed(tmp);  // the old file, judged and let go
          return Put::kPut;
        }
        if (files.exchangeFiles(tmp, path, error) == platform::Exchange::kDone ||
            files.replaceFile(tmp, path, error)) {
          return Put::kRefused;
        }
        return Put::kStranded;
      case platform::Exchange::kNoTarget: {
        if (!accept("")) return Put::kRefused;
        const Put put = putNew(tmp, path, files, error);
        if (put != Put::kRefused) return put;
        continue;  // a file came meanwhile: judged in the next turn
      }
      case platform::Exchange::kUnsupported:
        if (!accept(files.nothingNamed(path) ? std::string() : path)) return Put::kRefused;
        return files.replaceFile(tmp, path, error) ? Put::kPut : Put::kFailed;
      case platform::Exchange::kFailed:
        return Put::kFailed;
    }
  }
  return Put::kRefused;
}

// The file that a refused write could not put back is under `tmp`, a name
// the start's sweep takes for a crash's leftover: it moves to one of its own.
// Gives the name it is under now.
std::string keepStranded(const std::string& tmp, platform::Files& files) {
  const std::string kept = tmp.substr(0, tmp.size() - 4) + ".kept";
  std::string error;
  return files.renameNew(tmp, kept, &error) == platform::CreateOutcome::kCreated ? kept : tmp;
}

}  // namespace

Status writeFileSafeWith(const std::string& path, std::string_view bytes, const SafeWrite& how,
                         platform::Files& files) {
  if (how.refused != nullptr) *how.refused = false;
  std::string error;
  std::string folder = parentPath(kNativeStyle, path);
  if (how.ownFolder && !folder.empty()) {
    if (Status own = checkOwnFolder(folder, files); !own.ok()) return own;
  } else if (!folder.empty() && !files.makePrivateFolders(folder, &error)) {
    return Status::error(error);
  }
  const std::string tmp = temporaryName(path);
  if (!files.writeNewPrivateFlushed(tmp, bytes, how.stamp, &error)) return Status::error(error);
  if (how.keep && !how.keep()) {
    files.removeFileNamed(tmp);
    return Status::error("");
  }
  Put put = Put::kPut;
  if (how.onlyNew) {
    put = putNew(tmp, path, files, &error);
  } else if (how.accept) {
    put = putJudged(tmp, path, how.accept, files, &error);
  } else if (!files.replaceFile(tmp, path, &error)) {
    put = Put::kFailed;
  }
  if (put == Put::kStranded) {
    const std::string kept = keepStranded(tmp, files);
    if (how.kept != nullptr) *how.kept = kept.substr(folder.empty() ? 0 : folder.size() + 1);
  }
  if (put != Put::kPut) {
    if (put != Put::kStranded) files.removeFileNamed(tmp);
    if (put == Put::kRefused && how.refused != nullptr) *how.refused = true;
    return Status::error(put == Put::kRefused ? std::string() : error);
  }
  files.removeFileNamed(path + ".tmp");
  return Status();
}

Status checkOwnFolder(const std::string& folder, platform::Files& files) {
  std::string error;
  switch (files.makeOwnFolder(folder, &error)) {
    case platform::OwnFolder::kReady:
      return Status();
    case platform::OwnFolder::kIsLink:
      return Status::error("התיקייה " + folder + " היא קישור למקום אחר, ולכן לא נשמר בה דבר.");
    case platform::OwnFolder::kOtherOwner:
      return Status::error("התיקייה " + folder + " שייכת למשתמש אחר במחשב, ולכן לא נשמר בה דבר.");
    case platform::OwnFolder::kOpenParent:
      return Status::error("התיקייה " + folder + " נמצאת בתוך התיקייה " + error +
                           ", שמשתמש אחר במחשב יכול לשנות, ולכן לא נשמר בה דבר.");
    case platform::OwnFolder::kFailed:
      break;
  }
  return Status::error(error);
}

bool isTemporaryOf(std::string_view name, std::string_view target) {
  if (!name.starts_with(target)) return false;
  name.remove_prefix(target.size());
  if (name.ends_with(".old")) name.remove_suffix(4);
  if (name.size() != 1 + 16 + 4 || name[0] != '.' || !name.ends_with(".tmp")) return false;
  for (char c : name.substr(1, 16)) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// ---- names --------------------------------------------------------------

std::string safeName(std::string_view name, std::string_view fallback) {
  // Invisible characters go first, so that none hides a dot or a space at an
  // end, and the text is composed, so that one name typed two ways is one.
  std::u32string in;
  for (char32_t c : decodeUtf8(name)) {
    if (!isInvisible(c)) in.push_back(c);
  }
  in = toNfc(in);
  // Unsafe characters and white space alike become single inner spaces.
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
  trimEnds(&s);
  cutStem(&s);
  trimEnds(&s);
  if (s.empty()) s = decodeUtf8(fallback);
  if (size_t word = deviceWordLength(s); word > 0) {
    s.insert(word, 1, U'_');
    cutStem(&s);
    trimEnds(&s);  // the device word and its "_" stay
  }
  return encodeUtf8(s);
}

bool isDeviceName(std::string_view stem) { return deviceWordLength(decodeUtf8(stem)) > 0; }

Status freePath(const std::string& folder, std::string_view stem, std::string_view ext,
                std::string* path, platform::Files& files) {
  if (folder.empty()) return Status::error(std::string(kSaveFailed));
  for (int n = 1; n <= kMaxNameCounter; ++n) {
    std::string name(stem);
    if (n > 1) name += " (" + std::to_string(n) + ")";
    name += ext;
    std::string candidate = joinPath(folder, name);
    const platform::CreateOutcome made = files.createExclusive(candidate, nullptr);
    switch (made) {
      case platform::CreateOutcome::kCreated:
        *path = std::move(candidate);
        return Status();
      case platform::CreateOutcome::kExists:
        continue;
      case platform::CreateOutcome::kRefused:
      case platform::CreateOutcome::kFailed:
        return Status::error(std::string(creationMessage(made)));
    }
  }
  return Status::error(std::string(kSaveFailed));
}

// ---- reading and listing --------------------------------------------------

namespace {

// A read's outcome as readFile reports it.
Status readStatus(platform::ReadOutcome outcome, const std::string& path, const std::string& error) {
  switch (outcome) {
    case platform::ReadOutcome::kRead:
      return Status();
    case platform::ReadOutcome::kIsLink:
      return Status::error("הקובץ " + path + " הוא קישור למקום אחר, ולכן לא נקרא ממנו דבר.");
    case platform::ReadOutcome::kOtherOwner:
      return Status::error("הקובץ " + path + " שייך למשתמש אחר במחשב, ולכן לא נקרא ממנו דבר.");
    case platform::ReadOutcome::kFailed:
      break;
  }
  return Status::error(error);
}

}  // namespace

Status readFile(const std::string& path, std::string* out, platform::Files& files) {
  std::string error;
  return readStatus(files.readWhole(path, out, &error), path, error);
}

Status readFileInPieces(const std::string& path,
                        const std::function<void(std::string_view)>& each,
                        platform::Files& files) {
  std::string error;
  return readStatus(files.readPieces(path, each, &error), path, error);
}

std::optional<std::vector<std::string>> listFolder(const std::string& folder,
                                                   platform::Files& files) {
  auto names = files.namesIn(folder);
  if (names) std::sort(names->begin(), names->end());
  return names;
}

bool nothingAt(const std::string& path, platform::Files& files) { return files.nothingNamed(path); }

uint64_t fileSize(const std::string& path, platform::Files& files) {
  return files.sizeOfFile(path).value_or(0);
}

bool removeFile(const std::string& path, platform::Files& files) { return files.removeFileNamed(path); }

}  // namespace mirvalet
