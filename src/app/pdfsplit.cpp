#include "app/pdfsplit.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <set>

#include "app/pdfmarks.h"

namespace mirvalet {

namespace {

// Limits that keep a hostile file from costing more than its size: nesting
// deeper than any the browser writes, and a page tree deeper than any
// balanced tree of the objects a file can hold.
constexpr int kMaxNesting = 64;
constexpr int kMaxTreeDepth = 64;
// An object takes at least this many bytes ("1 0 obj 0 endobj"), so a table
// that numbers more objects than bytes/kMinObjectBytes is not this file's.
constexpr size_t kMinObjectBytes = 8;

// The viewer preferences of every finished file: the title shown as the
// window's, and the print dialog opened at actual size, since the pages
// are laid out to the millimetre (pre-printed paper among them).
constexpr std::string_view kViewerPreferences =
    "<</Type /ViewerPreferences /DisplayDocTitle true /PrintScaling /None>>";

enum class Tok { kInt, kReal, kName, kString, kHex, kDictOpen, kDictClose, kArrOpen, kArrClose, kWord, kEnd, kBad };

struct Token {
  Tok kind = Tok::kEnd;
  size_t begin = 0, end = 0;
  unsigned long long value = 0;  // for kInt: its value, saturated
};

bool isSpace(unsigned char c) { return c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32; }
bool isDelim(unsigned char c) {
  return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' ||
         c == '/' || c == '%';
}
bool isRegular(unsigned char c) { return !isSpace(c) && !isDelim(c); }

// A view and a position, so a copy costs almost nothing. The parser copies it to look ahead and
// assigns the copy back to keep what it read.
struct Lexer {
  std::string_view s;
  size_t pos = 0;

  void skip() {
    while (pos < s.size()) {
      const unsigned char c = s[pos];
      if (isSpace(c)) {
        ++pos;
      } else if (c == '%') {
        while (pos < s.size() && s[pos] != '\n' && s[pos] != '\r') ++pos;
      } else {
        break;
      }
    }
  }

  Token next() {
    skip();
    Token t;
    t.begin = pos;
    if (pos >= s.size()) return t;
    const unsigned char c = s[pos];
    if (c == '(') {
      // Parentheses nest inside a string, and a backslash takes the next byte out of the count:
      // "(a(b)\))" goes to depth 1, 2, 1, skips the escaped one and ends at 0. Input that runs out
      // first leaves depth above 0 and gives kBad.
      int depth = 0;
      for (; pos < s.size(); ++pos) {
        if (s[pos] == '\\') {
          ++pos;
        } else if (s[pos] == '(') {
          ++depth;
        } else if (s[pos] == ')' && --depth == 0) {
          ++pos;
          break;
        }
      }
      t.kind = depth == 0 ? Tok::kString : Tok::kBad;
    } else if (c == '<') {
      if (pos + 1 < s.size() && s[pos + 1] == '<') {
        pos += 2;
        t.kind = Tok::kDictOpen;
      } else {
        const size_t close = s.find('>', pos);
        if (close == std::string_view::npos) {
          t.kind = Tok::kBad;
          pos = s.size();
        } else {
          pos = close + 1;
          t.kind = Tok::kHex;
        }
      }
    } else if (c == '>') {
      if (pos + 1 < s.size() && s[pos + 1] == '>') {
        pos += 2;
        t.kind = Tok::kDictClose;
      } else {
        ++pos;
        t.kind = Tok::kBad;
      }
    } else if (c == '[' || c == ']') {
      ++pos;
      t.kind = c == '[' ? Tok::kArrOpen : Tok::kArrClose;
    } else if (c == '/') {
      ++pos;
      while (pos < s.size() && isRegular(s[pos])) ++pos;
      t.kind = Tok::kName;
    } else if (isRegular(c)) {
      while (pos < s.size() && isRegular(s[pos])) ++pos;
      const std::string_view w = s.substr(t.begin, pos - t.begin);
      bool digits = !w.empty(), number = !w.empty();
      // A sign makes the word a real at most: "-1" ends as kReal, so object numbers, offsets and
      // lengths, which must be kInt, cannot be negative.
      size_t at = (w[0] == '+' || w[0] == '-') ? 1 : 0;
      if (at == w.size()) digits = number = false;
      for (size_t i = at; i < w.size(); ++i) {
        if (w[i] >= '0' && w[i] <= '9') {
          // Digits stop counting once the value reaches 10^12, which keeps it below 10^13, so the
          // sum of two such values in read cannot overflow 64 bits.
          if (t.value < 1'000'000'000'000ULL) t.value = t.value * 10 + static_cast<unsigned>(w[i] - '0');
        } else {
          digits = false;
          if (w[i] != '.') number = false;
        }
      }
      t.kind = digits && at == 0 ? Tok::kInt : number ? Tok::kReal : Tok::kWord;
    } else {
      ++pos;  // { } are PostScript, never in the objects this reads
      t.kind = Tok::kBad;
    }
    t.end = pos;
    return t;
  }

  std::string_view text(const Token& t) const { return s.substr(t.begin, t.end - t.begin); }
};

// Reads one value at lx into `o`: its references, and at depth 0 the
// entries of a dictionary. False on anything that is not a value.
bool parseValue(Lexer& lx, int depth, PdfPages::Object* o) {
  if (depth > kMaxNesting) return false;
  const Token t = lx.next();
  switch (t.kind) {
    case Tok::kInt: {
      Lexer ahead = lx;
      const Token gen = ahead.next();
      if (gen.kind != Tok::kInt) return true;
      const Token r = ahead.next();
      if (r.kind != Tok::kWord || ahead.text(r) != "R") return true;
      if (t.value > 0xFFFFFFFFULL) return false;
      o->refs.push_back({t.begin, r.end, static_cast<unsigned>(t.value)});
      lx = ahead;
      return true;
    }
    case Tok::kReal:
    case Tok::kName:
    case Tok::kString:
    case Tok::kHex:
      return true;
    case Tok::kWord: {
      const std::string_view w = lx.text(t);
      return w == "true" || w == "false" || w == "null";
    }
    case Tok::kArrOpen:
      for (;;) {
        Lexer ahead = lx;
        const Token p = ahead.next();
        if (p.kind == Tok::kArrClose) {
          lx = ahead;
          return true;
        }
        if (p.kind == Tok::kEnd || !parseValue(lx, depth + 1, o)) return false;
      }
    case Tok::kDictOpen:
      for (;;) {
        const Token key = lx.next();
        if (key.kind == Tok::kDictClose) return true;
        if (key.kind != Tok::kName) return false;
        lx.skip();
        const size_t begin = lx.pos;
        Lexer peek = lx;
        const Token first = peek.next();
        if (!parseValue(lx, depth + 1, o)) return false;
        if (depth == 0) {
          const std::string_view name = lx.text(key).substr(1);
          o->entries.push_back({name, key.begin, begin, lx.pos});
          if (name == "Type" && first.kind == Tok::kName) o->type = lx.text(first).substr(1);
        }
      }
    default:
      return false;
  }
}

const PdfPages::Entry* entry(const PdfPages::Object& o, std::string_view key) {
  for (const PdfPages::Entry& e : o.entries) {
    if (e.key == key) return &e;
  }
  return nullptr;
}

// The references inside entry `e` of `o`, in order.
std::vector<PdfPages::Ref> refsIn(const PdfPages::Object& o, const PdfPages::Entry& e) {
  std::vector<PdfPages::Ref> out;
  for (const PdfPages::Ref& r : o.refs) {
    if (r.begin >= e.begin && r.end <= e.end) out.push_back(r);
  }
  return out;
}

// The single reference that is the whole value of entry `key`, or 0.
unsigned refAt(const PdfPages::Object& o, std::string_view key) {
  const PdfPages::Entry* e = entry(o, key);
  if (!e) return 0;
  const std::vector<PdfPages::Ref> refs = refsIn(o, *e);
  // A lone reference in an array starts after the bracket, so "[7 0 R]" gives 0 while "7 0 R"
  // gives 7.
  return refs.size() == 1 && refs[0].begin == e->begin ? refs[0].num : 0;
}

}  // namespace

Status PdfPages::open(std::string bytes, std::unique_ptr<PdfPages>* out) {
  out->reset();
  std::unique_ptr<PdfPages> p(new PdfPages());
  // The bytes go to their final place before read, because the keys and type names it stores are
  // views into bytes_. Handing over the pointer later does not move the string.
  p->bytes_ = std::move(bytes);
  Status read = p->read();
  if (!read.ok()) return read;
  *out = std::move(p);
  return Status();
}

Status PdfPages::readObject(unsigned num, size_t offset) {
  Object& o = objects_[num];
  Lexer lx{bytes_, offset};
  const Token n = lx.next(), g = lx.next(), word = lx.next();
  // The number written at the offset must be the one the table gave, so an offset that lands in
  // another object is refused. The generation just has to be an integer; references are looked up
  // by number alone.
  if (n.kind != Tok::kInt || n.value != num || g.kind != Tok::kInt || word.kind != Tok::kWord ||
      lx.text(word) != "obj") {
    return Status::error("object " + std::to_string(num) + " is not where the table says");
  }
  lx.skip();
  o.begin = lx.pos;
  if (!parseValue(lx, 0, &o)) return Status::error("object " + std::to_string(num) + " is not a value");
  o.end = lx.pos;
  Lexer after = lx;
  const Token s = after.next();
  if (s.kind == Tok::kWord && after.text(s) == "stream") {
    size_t at = s.end;
    if (at < bytes_.size() && bytes_[at] == '\r') ++at;
    if (at < bytes_.size() && bytes_[at] == '\n') ++at;
    o.stream = true;
    o.dataBegin = at;  // its end once every length is known
  }
  o.present = true;
  return Status();
}

Status PdfPages::read() {
  const std::string_view s = bytes_;
  if (!s.starts_with("%PDF-")) return Status::error("not a PDF");
  // A print cut short may still hold a whole table from an earlier flush;
  // only the end marker tells that the writer finished.
  size_t last = s.size();
  while (last > 0 && isSpace(s[last - 1])) --last;
  if (!s.substr(0, last).ends_with("%%EOF")) return Status::error("cut short: no %%EOF at the end");
  const size_t mark = s.rfind("startxref");
  if (mark == std::string_view::npos || s.size() - mark > 1024) return Status::error("no startxref at the end");
  Lexer lx{s, mark + 9};
  const Token start = lx.next();
  if (start.kind != Tok::kInt || start.value >= s.size()) return Status::error("startxref out of range");

  lx = Lexer{s, static_cast<size_t>(start.value)};
  const Token x = lx.next();
  if (x.kind != Tok::kWord || lx.text(x) != "xref") return Status::error("no classic cross-reference table");
  const size_t maxObjects = s.size() / kMinObjectBytes + 1;
  std::vector<std::pair<unsigned, size_t>> used;
  for (;;) {
    const Token first = lx.next();
    if (first.kind == Tok::kWord && lx.text(first) == "trailer") break;
    const Token count = lx.next();
    if (first.kind != Tok::kInt || count.kind != Tok::kInt || first.value + count.value > maxObjects) {
      return Status::error("bad cross-reference section");
    }
    for (unsigned long long i = 0; i < count.value; ++i) {
      const Token off = lx.next(), gen = lx.next(), kind = lx.next();
      if (off.kind != Tok::kInt || gen.kind != Tok::kInt || kind.kind != Tok::kWord) {
        return Status::error("bad cross-reference entry");
      }
      if (lx.text(kind) == "n") {
        if (off.value >= s.size()) return Status::error("object offset out of range");
        used.emplace_back(static_cast<unsigned>(first.value + i), static_cast<size_t>(off.value));
      } else if (lx.text(kind) != "f") {
        return Status::error("bad cross-reference entry");
      }
    }
  }
  Object trailer;
  if (!parseValue(lx, 0, &trailer)) return Status::error("bad trailer");
  if (entry(trailer, "Encrypt")) return Status::error("encrypted");
  if (entry(trailer, "Prev")) return Status::error("more than one revision");

  unsigned top = 0;
  for (const auto& [num, off] : used) top = std::max(top, num);
  objects_.assign(used.empty() ? 0 : top + 1, Object{});
  for (const auto& [num, off] : used) {
    Status r = readObject(num, off);
    if (!r.ok()) return r;
  }

  // Stream ends, now that a length kept in an object of its own can be read.
  for (unsigned num = 0; num < objects_.size(); ++num) {
    Object& o = objects_[num];
    if (!o.present) continue;
    if (o.type == "ObjStm" || o.type == "XRef") return Status::error("compressed objects");
    if (!o.stream) continue;
    const Entry* len = entry(o, "Length");
    if (!len) return Status::error("stream without length");
    Lexer v{s, len->begin};
    Token t = v.next();
    if (const unsigned target = refAt(o, "Length")) {
      if (target >= objects_.size() || !objects_[target].present) return Status::error("stream length missing");
      v = Lexer{s, objects_[target].begin};
      t = v.next();
    }
    if (t.kind != Tok::kInt || t.value > s.size() - o.dataBegin) return Status::error("stream length out of range");
    o.dataEnd = o.dataBegin + static_cast<size_t>(t.value);
    Lexer tail{s, o.dataEnd};
    const Token e = tail.next();
    if (e.kind != Tok::kWord || tail.text(e) != "endstream") return Status::error("stream length wrong");
  }

  isTreeNode_.assign(objects_.size(), false);
  isPage_.assign(objects_.size(), false);
  const unsigned root = refAt(trailer, "Root");
  if (root == 0 || root >= objects_.size() || !objects_[root].present) return Status::error("no catalog");
  const unsigned tree = refAt(objects_[root], "Pages");
  std::vector<unsigned> chain;
  Status walked = walk(tree, 0, &chain);
  if (!walked.ok()) return walked;
  info_ = refAt(trailer, "Info");
  if (info_ >= objects_.size() || !objects_[info_].present || isPage_[info_] || isTreeNode_[info_]) info_ = 0;
  catalog_ = root;
  readStructure();
  return Status();
}

// Goes down depth first in the order of Kids, filling pages_ and the matching slot of ancestors_
// in the same step. On entry `chain` holds the nodes from the root down to the parent of `node`.
Status PdfPages::walk(unsigned node, int depth, std::vector<unsigned>* chain) {
  if (depth > kMaxTreeDepth) return Status::error("page tree too deep");
  if (node == 0 || node >= objects_.size() || !objects_[node].present) return Status::error("page tree node missing");
  // A node seen before ends the walk, which stops a loop such as a child naming its parent and
  // keeps a page from being listed twice.
  if (isTreeNode_[node] || isPage_[node]) return Status::error("page tree node used twice");
  const Object& o = objects_[node];
  const Entry* kids = entry(o, "Kids");
  if (o.type == "Pages" || (o.type.empty() && kids)) {
    if (!kids) return Status::error("page tree node without kids");
    isTreeNode_[node] = true;
    chain->push_back(node);
    for (const Ref& r : refsIn(o, *kids)) {
      Status s = walk(r.num, depth + 1, chain);
      if (!s.ok()) return s;
    }
    chain->pop_back();
    return Status();
  }
  if (o.type != "Page") return Status::error("page tree holds something else");
  isPage_[node] = true;
  pages_.push_back(node);
  // Reversed so that the nearest node comes first: a chain of 2, 5 is stored as 5, 2, and the
  // first match in page is the closest one.
  ancestors_.emplace_back(chain->rbegin(), chain->rend());
  return Status();
}

namespace {

// One item of an array value: its text and the references in it.
struct Item {
  size_t begin = 0, end = 0;
  std::vector<PdfPages::Ref> refs;
};

// The items of the array whose '[' is at `at`; false when there is none.
bool arrayItems(std::string_view s, size_t at, std::vector<Item>* out) {
  Lexer lx{s, at};
  if (lx.next().kind != Tok::kArrOpen) return false;
  for (;;) {
    Lexer ahead = lx;
    const Token t = ahead.next();
    if (t.kind == Tok::kArrClose) return true;
    if (t.kind == Tok::kEnd) return false;
    lx.skip();
    PdfPages::Object scratch;
    Item item;
    item.begin = lx.pos;
    if (!parseValue(lx, 1, &scratch)) return false;
    item.end = lx.pos;
    item.refs = std::move(scratch.refs);
    out->push_back(std::move(item));
  }
}

// The integer that is the whole value of entry `key`, if it is one.
bool intAt(std::string_view s, const PdfPages::Object& o, std::string_view key, unsigned long long* v) {
  const PdfPages::Entry* e = entry(o, key);
  if (!e) return false;
  Lexer lx{s, e->begin};
  const Token t = lx.next();
  if (t.kind != Tok::kInt || t.end != e->end) return false;
  *v = t.value;
  return true;
}

// The name that is the whole value of entry `key`, without its slash.
std::string_view nameAt(std::string_view s, const PdfPages::Object& o, std::string_view key) {
  const PdfPages::Entry* e = entry(o, key);
  if (!e) return {};
  Lexer lx{s, e->begin};
  const Token t = lx.next();
  return t.kind == Tok::kName ? lx.text(t).substr(1) : std::string_view();
}

// The bytes of a literal string without escapes, else "".
std::string_view plainLiteral(std::string_view s, const PdfPages::Object& o, std::string_view key) {
  const PdfPages::Entry* e = entry(o, key);
  if (!e || e->end - e->begin < 2 || s[e->begin] != '(' || s[e->end - 1] != ')') return {};
  const std::string_view body = s.substr(e->begin + 1, e->end - e->begin - 2);
  return body.find_first_of("\\()") == std::string_view::npos ? body : std::string_view();
}

// UTF-8 as a PDF text string: UTF-16BE with a byte-order mark, in hex.
// A byte that starts no well-formed sequence becomes U+FFFD.
std::string pdfText(std::string_view u) {
  static const char* const kHex = "0123456789ABCDEF";
  std::string out = "<FEFF";
  auto unit = [&](unsigned v) {
    for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(v >> shift) & 15];
  };
  for (size_t i = 0; i < u.size();) {
    const unsigned char c = u[i];
    unsigned cp = 0xFFFD;
    size_t len = 1;
    if (c < 0x80) {
      cp = c;
    } else {
      len = c >= 0xF0 && c < 0xF5 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
      if (c >= 0xF5) len = 0;
      bool ok = len > 0 && i + len <= u.size();
      unsigned v = ok ? (c & (0x7F >> len)) : 0;
      for (size_t k = 1; ok && k < len; ++k) {
        const unsigned char d = u[i + k];
        ok = (d & 0xC0) == 0x80;
        v = (v << 6) | (d & 0x3F);
      }
      const unsigned least = len == 2 ? 0x80 : len == 3 ? 0x800 : 0x10000;
      if (ok && v >= least && v <= 0x10FFFF && (v < 0xD800 || v > 0xDFFF)) {
        cp = v;
      } else {
        len = 1;
      }
    }
    i += len;
    if (cp >= 0x10000) {
      unit(0xD800 + ((cp - 0x10000) >> 10));
      unit(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      unit(cp);
    }
  }
  return out + ">";
}

std::string xmlText(std::string_view u) {
  std::string out;
  for (char c : u) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default:
        if (static_cast<unsigned char>(c) >= 0x20 || c == '\t' || c == '\n') out += c;
    }
  }
  return out;
}

// "D:YYYYMMDDHHmmSS" with "Z" or "+HH'mm'" as an XMP date, else "".
std::string xmpDate(std::string_view d) {
  if (!d.starts_with("D:") || d.size() < 16) return {};
  for (size_t i = 2; i < 16; ++i) {
    if (d[i] < '0' || d[i] > '9') return {};
  }
  std::string out = std::string(d.substr(2, 4)) + "-" + std::string(d.substr(6, 2)) + "-" +
                    std::string(d.substr(8, 2)) + "T" + std::string(d.substr(10, 2)) + ":" +
                    std::string(d.substr(12, 2)) + ":" + std::string(d.substr(14, 2));
  const std::string_view zone = d.substr(16);
  if (zone.empty() || zone.starts_with("Z")) return out + "Z";
  if (zone.size() >= 6 && (zone[0] == '+' || zone[0] == '-') && zone[3] == '\'') {
    return out + std::string(zone.substr(0, 3)) + ":" + std::string(zone.substr(4, 2));
  }
  return out + "Z";
}

// A language tag kept to the letters, digits and hyphens a tag has.
std::string langTag(std::string_view lang) {
  std::string out;
  for (char c : lang) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-') out += c;
  }
  return out.empty() ? "he" : out;
}

bool isTextRole(std::string_view role) {
  return role == "P" || role == "H" || role == "Figure" ||
         (role.size() == 2 && role[0] == 'H' && role[1] >= '1' && role[1] <= '6');
}

// The title of a print: its Info title when that is a UTF-16 hex string
// or a plain literal, decoded to UTF-8.
std::string infoTitle(std::string_view s, const PdfPages::Object* info) {
  if (!info) return {};
  const PdfPages::Entry* e = entry(*info, "Title");
  if (!e) return {};
  const std::string_view v = s.substr(e->begin, e->end - e->begin);
  if (const std::string_view lit = plainLiteral(s, *info, "Title"); !lit.empty()) {
    std::string out;
    for (unsigned char c : lit) {
      if (c < 0x80) out += static_cast<char>(c);  // PDFDocEncoding beyond ASCII is not the browser's
    }
    return out;
  }
  if (v.size() < 6 || v.front() != '<' || v.substr(1, 4) != "FEFF") return {};
  std::vector<unsigned> units;
  for (size_t i = 5; i + 4 < v.size(); i += 4) {
    unsigned u = 0;
    for (size_t k = 0; k < 4; ++k) {
      const char c = v[i + k];
      const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
      if (d < 0) return {};
      u = u * 16 + static_cast<unsigned>(d);
    }
    units.push_back(u);
  }
  std::string out;
  for (size_t i = 0; i < units.size(); ++i) {
    unsigned cp = units[i];
    if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (units[++i] - 0xDC00);
    } else if (cp >= 0xD800 && cp < 0xE000) {
      cp = 0xFFFD;
    }
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

}  // namespace

void PdfPages::readStructure() {
  isElement_.assign(objects_.size(), false);
  parent_.assign(objects_.size(), 0);
  const unsigned root = refAt(objects_[catalog_], "StructTreeRoot");
  if (root == 0 || root >= objects_.size() || !objects_[root].present) {
    structProblem_ = "no structure tree";
    return;
  }
  // A root that is a page, a node of the page tree or the catalog is no
  // structure tree: a cut would lose that object under the root's new place.
  if (isPage_[root] || isTreeNode_[root] || root == catalog_ || root == info_) {
    structProblem_ = "the structure tree's root is another part of the file";
    return;
  }
  // Depth-first from the root's kids, each element once: a kid that is
  // not a structure element (an annotation, a page) is no part of the tree.
  struct Visit {
    unsigned num, parent;
    int depth;
  };
  std::vector<Visit> stack;
  auto kids = [&](unsigned of, int depth) {
    const Entry* k = entry(objects_[of], "K");
    if (!k) return;
    const std::vector<Ref> refs = refsIn(objects_[of], *k);
    for (auto r = refs.rbegin(); r != refs.rend(); ++r) stack.push_back({r->num, of == root ? 0 : of, depth});
  };
  kids(root, 0);
  while (!stack.empty()) {
    const Visit v = stack.back();
    stack.pop_back();
    if (v.num >= objects_.size() || !objects_[v.num].present || objects_[v.num].type != "StructElem") continue;
    if (v.depth > kMaxNesting) {
      structProblem_ = "structure tree too deep";
    } else if (isElement_[v.num] || v.num == root) {
      structProblem_ = "structure element used twice";
    }
    if (!structProblem_.empty()) {
      isElement_.assign(objects_.size(), false);
      elementOrder_.clear();
      return;
    }
    isElement_[v.num] = true;
    parent_[v.num] = v.parent;
    elementOrder_.push_back(v.num);
    kids(v.num, v.depth + 1);
  }
  structRoot_ = root;
}

// Writes a finished file: objects under numbers the caller gives, each
// reference mapped by `map` (0 is null), dictionaries with entries set
// anew, and the table and trailer.
struct PdfPages::Writer {
  Writer(const PdfPages& from, std::function<unsigned(unsigned)> refMap) : in(from), map(std::move(refMap)) {}

  const PdfPages& in;
  std::function<unsigned(unsigned)> map;
  std::string pdf = "%PDF-1.4\n%\xD3\xEB\xE9\xE1\n";
  std::vector<size_t> offsets;  // by new number; 0 for a free one

  using Set = std::vector<std::pair<std::string_view, std::string>>;

  // The text from `begin` to `end` of `o` with its references mapped,
  // leaving out the ranges in `skip` (sorted, inside the span).
  std::string text(const Object& o, size_t begin, size_t end,
                   const std::vector<std::pair<size_t, size_t>>& skip = {}) const {
    std::string out;
    size_t at = begin;
    size_t s = 0;
    auto copyTo = [&](size_t to) {
      while (at < to) {
        while (s < skip.size() && skip[s].second <= at) ++s;
        if (s < skip.size() && skip[s].first <= at) {
          at = skip[s].second;
          continue;
        }
        const size_t stop = s < skip.size() ? std::min(to, skip[s].first) : to;
        out.append(in.bytes_, at, stop - at);
        at = stop;
      }
    };
    for (const Ref& r : o.refs) {
      if (r.begin < begin || r.end > end) continue;
      copyTo(r.begin);
      if (at > r.begin) continue;  // inside a skipped range
      const unsigned n = map(r.num);
      out += n ? std::to_string(n) + " 0 R" : std::string("null");
      at = r.end;
    }
    copyTo(end);
    return out;
  }

  // The dictionary `o` with the entries of `set` in place of its own.
  std::string dict(const Object& o, const Set& set) const {
    std::vector<std::pair<size_t, size_t>> skip;
    for (const Entry& e : o.entries) {
      for (const auto& [key, value] : set) {
        if (e.key == key) skip.emplace_back(e.keyBegin, e.end);
      }
    }
    std::sort(skip.begin(), skip.end());
    std::string out = text(o, o.begin, o.end - 2, skip);
    for (const auto& [key, value] : set) out += "\n/" + std::string(key) + " " + value;
    return out + ">>";
  }

  void start(unsigned num) {
    if (offsets.size() <= num) offsets.resize(num + 1, 0);
    offsets[num] = pdf.size();
    pdf += std::to_string(num) + " 0 obj\n";
  }

  void object(unsigned num, const Object& o, const std::string& value) {
    start(num);
    pdf += value;
    if (o.stream) {
      pdf += " stream\n";
      pdf.append(in.bytes_, o.dataBegin, o.dataEnd - o.dataBegin);
      pdf += "\nendstream";
    }
    pdf += "\nendobj\n";
  }

  // The stream `o` with `data` in place of its own, Flate-coded.
  void flateObject(unsigned num, const Object& o, const std::string& data) {
    start(num);
    pdf += dict(o, {{"Length", std::to_string(data.size())}, {"Filter", "/FlateDecode"}});
    pdf += " stream\n" + data + "\nendstream\nendobj\n";
  }

  void plain(unsigned num, const std::string& value) {
    start(num);
    pdf += value + "\nendobj\n";
  }

  void end(unsigned root, unsigned info) {
    const size_t xref = pdf.size();
    pdf += "xref\n0 " + std::to_string(offsets.size()) + "\n0000000000 65535 f \n";
    char line[40];
    for (size_t n = 1; n < offsets.size(); ++n) {
      if (offsets[n]) {
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offsets[n]);
      } else {
        std::snprintf(line, sizeof line, "0000000000 00001 f \n");
      }
      pdf += line;
    }
    pdf += "trailer\n<</Size " + std::to_string(offsets.size()) + " /Root " + std::to_string(root) + " 0 R";
    if (info) pdf += " /Info " + std::to_string(info) + " 0 R";
    pdf += ">>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  }
};

namespace {

// A page's content stream is read up to this size decoded; a larger one is
// left as it is.
constexpr size_t kMaxContent = size_t{64} << 20;

// The decoded bytes of stream `o` when it is plain or Flate-coded alone.
bool contentBytes(std::string_view s, const PdfPages::Object& o, std::string* out) {
  const std::string_view data = s.substr(o.dataBegin, o.dataEnd - o.dataBegin);
  if (entry(o, "DecodeParms")) return false;
  if (const PdfPages::Entry* f = entry(o, "Filter")) {
    std::string_view filter = s.substr(f->begin, f->end - f->begin);
    if (filter.starts_with("[") && filter.ends_with("]")) {
      filter = filter.substr(1, filter.size() - 2);
      while (!filter.empty() && isSpace(filter.front())) filter.remove_prefix(1);
      while (!filter.empty() && isSpace(filter.back())) filter.remove_suffix(1);
    }
    return filter == "/FlateDecode" && inflateStream(data, kMaxContent, out);
  }
  if (data.size() > kMaxContent) return false;
  out->assign(data);
  return true;
}

// The content streams of `pages` whose unmarked drawing gets marked as
// artifacts (pdfmarks.h), by object number, each as its new Flate-coded
// data. A stream that is not read, or has nothing to mark, is not listed.
std::map<unsigned, std::string> artifactContents(std::string_view s, const std::vector<PdfPages::Object>& objects,
                                                 const std::vector<unsigned>& pages) {
  std::map<unsigned, std::string> out;
  std::set<unsigned> seen;
  for (unsigned page : pages) {
    const PdfPages::Entry* contents = entry(objects[page], "Contents");
    if (!contents) continue;
    std::vector<PdfPages::Ref> refs = refsIn(objects[page], *contents);
    if (const unsigned list = refAt(objects[page], "Contents"); list && list < objects.size() && !objects[list].stream) {
      refs = objects[list].refs;  // an array object of streams
    }
    for (const PdfPages::Ref& r : refs) {
      if (r.num >= objects.size() || !objects[r.num].present || !objects[r.num].stream || !seen.insert(r.num).second) {
        continue;
      }
      std::string plain, marked, coded;
      if (contentBytes(s, objects[r.num], &plain) && markArtifacts(plain, &marked) == Marked::kMarked &&
          deflateStream(marked, &coded)) {
        out.emplace(r.num, std::move(coded));
      }
    }
  }
  return out;
}

// The XMP packet of a finished file.
std::string xmpPacket(const std::string& title, const std::string& lang, std::string_view producer,
                      const std::string& creator, const std::string& created) {
  std::string x =
      "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
      "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
      "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\""
      " xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\">\n"
      "<dc:format>application/pdf</dc:format>\n"
      "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">" +
      xmlText(title) +
      "</rdf:li></rdf:Alt></dc:title>\n"
      "<dc:language><rdf:Bag><rdf:li>" +
      lang + "</rdf:li></rdf:Bag></dc:language>\n";
  if (!producer.empty()) x += "<pdf:Producer>" + xmlText(producer) + "</pdf:Producer>\n";
  if (!creator.empty()) x += "<xmp:CreatorTool>" + xmlText(creator) + "</xmp:CreatorTool>\n";
  if (!created.empty()) x += "<xmp:CreateDate>" + created + "</xmp:CreateDate>\n";
  return x + "</rdf:Description>\n</rdf:RDF>\n</x:xmpmeta>\n<?xpacket end=\"w\"?>";
}

}  // namespace

// The pieces every finished file shares: its Info dictionary's new entries,
// the catalog's, and the XMP stream object.
struct Finish {
  std::string title, lang, creator;
  std::string metaObject;  // "<<...>> stream ... endstream"
};

static Finish finishOf(std::string_view s, const PdfPages::Object* info, const PdfFacts& facts) {
  Finish f;
  f.title = facts.title.empty() ? infoTitle(s, info) : facts.title;
  f.lang = langTag(facts.lang);
  std::string creator = facts.creator;
  std::string_view producer, created;
  if (info) {
    producer = plainLiteral(s, *info, "Producer");
    created = plainLiteral(s, *info, "CreationDate");
    if (creator.empty()) creator = std::string(plainLiteral(s, *info, "Creator"));
  }
  f.creator = creator;
  const std::string xmp = xmpPacket(f.title, f.lang, producer, creator, xmpDate(created));
  f.metaObject = "<</Type /Metadata /Subtype /XML /Length " + std::to_string(xmp.size()) + ">> stream\n" + xmp +
                 "\nendstream";
  return f;
}

PdfFinished PdfPages::whole(const PdfFacts& facts) const {
  PdfFinished out;
  const unsigned top = static_cast<unsigned>(objects_.size());
  const unsigned meta = top, newInfo = info_ ? info_ : top + 1;
  const Object* info = info_ ? &objects_[info_] : nullptr;
  const Finish f = finishOf(bytes_, info, facts);
  const unsigned oldMeta = refAt(objects_[catalog_], "Metadata");

  // The texts go to the heading, paragraph and figure elements in order,
  // all or none.
  std::vector<unsigned> textual;
  for (unsigned e : elementOrder_) {
    if (isTextRole(nameAt(bytes_, objects_[e], "S"))) textual.push_back(e);
  }
  std::vector<std::string> actual(objects_.size());
  out.problem = structProblem_;
  if (structRoot_ && textual.size() == facts.texts.size()) {
    for (size_t i = 0; i < textual.size(); ++i) actual[textual[i]] = pdfText(facts.texts[i]);
    out.actualText = true;
  } else if (structRoot_) {
    out.problem = std::to_string(facts.texts.size()) + " texts for " + std::to_string(textual.size()) +
                  " headings, paragraphs and figures";
  }
  out.tagged = structRoot_ != 0;

  const std::map<unsigned, std::string> marked = artifactContents(bytes_, objects_, pages_);
  Writer w{*this, [&](unsigned n) -> unsigned {
             return n < objects_.size() && objects_[n].present && n != oldMeta ? n : n == oldMeta ? meta : 0;
           }};
  for (unsigned n = 1; n < objects_.size(); ++n) {
    const Object& o = objects_[n];
    if (!o.present || (n == oldMeta && oldMeta)) continue;
    if (n == catalog_) {
      w.object(n, o, w.dict(o, {{"Metadata", std::to_string(meta) + " 0 R"},
                                {"Lang", "(" + f.lang + ")"},
                                {"ViewerPreferences", std::string(kViewerPreferences)}}));
    } else if (n == info_) {
      Writer::Set set{{"Title", pdfText(f.title)}};
      if (!facts.creator.empty()) set.emplace_back("Creator", pdfText(facts.creator));
      w.object(n, o, w.dict(o, set));
    } else if (!actual[n].empty()) {
      w.object(n, o, w.dict(o, {{"ActualText", actual[n]}}));
    } else if (const auto m = marked.find(n); m != marked.end()) {
      w.flateObject(n, o, m->second);
    } else {
      w.object(n, o, w.text(o, o.begin, o.end));
    }
  }
  w.plain(meta, f.metaObject);
  if (!info_) w.plain(newInfo, "<</Title " + pdfText(f.title) + (f.creator.empty() ? "" : " /Creator " + pdfText(f.creator)) + ">>");
  w.end(catalog_, newInfo);
  out.pdf = std::move(w.pdf);
  return out;
}

Status PdfPages::page(size_t index, std::string* out) const {
  out->clear();
  PdfFinished done;
  Status s = cut(index, nullptr, &done);
  if (s.ok()) *out = std::move(done.pdf);
  return s;
}

Status PdfPages::page(size_t index, const PdfFacts& facts, PdfFinished* out) const {
  *out = PdfFinished{};
  return cut(index, &facts, out);
}

// The structure elements page `pageNum` needs: those its parent-tree
// entries name (its own and its annotations'), with their ancestors; and
// those entries' keys. False, with the reason, when the parent tree does
// not give them.
bool PdfPages::pageElements(unsigned pageNum, std::vector<bool>* keep, std::vector<unsigned long long>* keys,
                            std::string* problem) const {
  const Object& pg = objects_[pageNum];
  unsigned long long key = 0;
  if (intAt(bytes_, pg, "StructParents", &key)) keys->push_back(key);
  if (const Entry* annots = entry(pg, "Annots")) {
    std::vector<Ref> refs = refsIn(pg, *annots);
    if (const unsigned list = refAt(pg, "Annots"); list && list < objects_.size() && objects_[list].present) {
      refs = objects_[list].refs;
    }
    for (const Ref& r : refs) {
      if (r.num < objects_.size() && objects_[r.num].present && intAt(bytes_, objects_[r.num], "StructParent", &key)) {
        keys->push_back(key);
      }
    }
  }
  // Each key's value in the number tree: an element, or an array of them.
  std::vector<unsigned> found;
  const unsigned tree = refAt(objects_[structRoot_], "ParentTree");
  std::vector<std::pair<unsigned, int>> nodes;
  if (tree && tree < objects_.size() && objects_[tree].present) nodes.push_back({tree, 0});
  std::set<unsigned> seen;
  size_t matched = 0;
  while (!nodes.empty()) {
    const auto [node, depth] = nodes.back();
    nodes.pop_back();
    if (depth > kMaxTreeDepth || !seen.insert(node).second) {
      *problem = "parent tree damaged";
      return false;
    }
    const Object& o = objects_[node];
    if (const Entry* k = entry(o, "Kids")) {
      for (const Ref& r : refsIn(o, *k)) {
        if (r.num >= objects_.size() || !objects_[r.num].present) {
          *problem = "parent tree damaged";
          return false;
        }
        nodes.push_back({r.num, depth + 1});
      }
    }
    const Entry* nums = entry(o, "Nums");
    if (!nums) continue;
    std::vector<Item> items;
    if (!arrayItems(bytes_, nums->begin, &items) || items.size() % 2) {
      *problem = "parent tree damaged";
      return false;
    }
    for (size_t i = 0; i < items.size(); i += 2) {
      Lexer lx{bytes_, items[i].begin};
      const Token t = lx.next();
      if (t.kind != Tok::kInt || std::find(keys->begin(), keys->end(), t.value) == keys->end()) continue;
      ++matched;
      const Item& v = items[i + 1];
      std::vector<Ref> refs = v.refs;
      if (refs.size() == 1 && refs[0].begin == v.begin && refs[0].num < objects_.size() &&
          objects_[refs[0].num].present && objects_[refs[0].num].type != "StructElem") {
        refs = objects_[refs[0].num].refs;  // an array object of elements by MCID
      }
      for (const Ref& r : refs) found.push_back(r.num);
    }
  }
  if (matched < keys->size()) {
    *problem = "parent tree lacks a page's entry";
    return false;
  }
  for (unsigned e : found) {
    if (e >= objects_.size() || !isElement_[e]) {
      *problem = "parent tree names what is no structure element";
      return false;
    }
    for (unsigned a = e; a && !(*keep)[a]; a = parent_[a]) (*keep)[a] = true;
  }
  return true;
}

Status PdfPages::cut(size_t index, const PdfFacts* facts, PdfFinished* done) const {
  if (index >= pages_.size()) return Status::error("no such page");
  const unsigned pageNum = pages_[index];
  constexpr unsigned kCatalog = 1, kTree = 2, kInfo = 3, kMeta = 4, kRoot = 5, kParents = 6;
  std::vector<unsigned> newNum(objects_.size(), 0);
  std::vector<unsigned> order;  // old numbers, in new-number order
  unsigned next = facts ? kParents + 1 : kTree + 1;

  std::vector<bool> keep(objects_.size(), false);
  std::vector<unsigned long long> keys;
  bool tagged = false;
  if (facts) {
    done->problem = structProblem_;
    if (structRoot_) tagged = pageElements(pageNum, &keep, &keys, &done->problem);
    if (!tagged) keep.assign(objects_.size(), false);
  }

  // What a reference in a kept object becomes: the new tree for any node of
  // the old one, the new root for the old, null for another page, a missing
  // object or a structure element this page does not keep, else the kept
  // object's new number (numbered on first sight).
  auto target = [&](unsigned old) -> unsigned {
    if (old >= objects_.size() || !objects_[old].present) return 0;
    if (isTreeNode_[old]) return kTree;
    if (isPage_[old] && old != pageNum) return 0;
    if (old == structRoot_ && old) return tagged ? kRoot : 0;
    if (isElement_[old] && !keep[old]) return 0;
    if (old == catalog_ || (info_ && old == info_ && facts)) return 0;
    if (!newNum[old]) {
      newNum[old] = next++;
      order.push_back(old);
    }
    return newNum[old];
  };

  target(pageNum);
  // Attributes the page inherits from the tree move to the new tree node.
  struct Inherited {
    const Object* from;
    const Entry* e;
  };
  std::vector<Inherited> inherited;
  for (std::string_view key : {"Resources", "MediaBox", "CropBox", "Rotate"}) {
    if (entry(objects_[pageNum], key)) continue;
    for (unsigned a : ancestors_[index]) {
      if (const Entry* e = entry(objects_[a], key)) {
        inherited.push_back({&objects_[a], e});
        break;
      }
    }
  }
  for (const Inherited& in : inherited) {
    for (const Ref& r : refsIn(*in.from, *in.e)) target(r.num);
  }
  const unsigned info = info_ && !facts ? target(info_) : 0;
  std::vector<unsigned> tops;  // the kept elements right under the root, in order
  for (unsigned e : elementOrder_) {
    if (keep[e] && parent_[e] == 0) tops.push_back(target(e));
  }
  for (size_t i = 0; i < order.size(); ++i) {
    for (const Ref& r : objects_[order[i]].refs) target(r.num);
  }

  Writer w{*this, target};
  const std::map<unsigned, std::string> marked =
      facts ? artifactContents(bytes_, objects_, {pageNum}) : std::map<unsigned, std::string>();
  for (unsigned old : order) {
    const Object& o = objects_[old];
    const Entry* k = isElement_[old] ? entry(o, "K") : nullptr;
    std::vector<Item> items;
    if (const auto m = marked.find(old); m != marked.end()) {
      w.flateObject(newNum[old], o, m->second);
    } else if (k && arrayItems(bytes_, k->begin, &items)) {
      // An element's kids lose the elements of other pages, not a null each.
      std::string kids = "[";
      for (const Item& it : items) {
        if (it.refs.size() == 1 && it.refs[0].begin == it.begin && it.refs[0].end == it.end && !target(it.refs[0].num)) {
          continue;
        }
        kids += (kids.size() > 1 ? " " : "") + w.text(o, it.begin, it.end);
      }
      w.object(newNum[old], o, w.dict(o, {{"K", kids + "]"}}));
    } else {
      w.object(newNum[old], o, w.text(o, o.begin, o.end));
    }
  }
  if (facts) {
    const Finish f = finishOf(bytes_, info_ ? &objects_[info_] : nullptr, *facts);
    std::string catalog = "<</Type /Catalog /Pages 2 0 R /Lang (" + f.lang + ") /Metadata 4 0 R"
                          " /ViewerPreferences " + std::string(kViewerPreferences);
    if (tagged) catalog += " /MarkInfo <</Type /MarkInfo /Marked true>> /StructTreeRoot 5 0 R";
    w.plain(kCatalog, catalog + ">>");
    Writer::Set set{{"Title", pdfText(f.title)}};
    if (!facts->creator.empty()) set.emplace_back("Creator", pdfText(facts->creator));
    w.plain(kInfo, info_ ? w.dict(objects_[info_], set)
                         : "<</Title " + pdfText(f.title) + ">>");
    w.plain(kMeta, f.metaObject);
    if (tagged) {
      std::string root = "<</Type /StructTreeRoot /K [";
      for (unsigned t : tops) root += (root.back() == '[' ? "" : " ") + std::to_string(t) + " 0 R";
      unsigned long long last = 0;
      for (unsigned long long key : keys) last = std::max(last, key);
      w.plain(kRoot, root + "] /ParentTree 6 0 R /ParentTreeNextKey " + std::to_string(last + 1) + ">>");
      // Each key's value as the print had it, its references mapped.
      std::string nums = "<</Nums [";
      const unsigned tree = refAt(objects_[structRoot_], "ParentTree");
      std::vector<unsigned> nodes{tree};
      std::vector<std::pair<unsigned long long, std::string>> pairs;
      std::set<unsigned> seen;
      // pageElements may have stopped once it found this page's keys: the
      // rest of the tree is read as carefully, each node once.
      while (!nodes.empty()) {
        const unsigned node = nodes.back();
        nodes.pop_back();
        if (node >= objects_.size() || !objects_[node].present || !seen.insert(node).second) continue;
        const Object& o = objects_[node];
        if (const Entry* kids = entry(o, "Kids")) {
          for (const Ref& r : refsIn(o, *kids)) nodes.push_back(r.num);
        }
        const Entry* n = entry(o, "Nums");
        std::vector<Item> items;
        if (!n || !arrayItems(bytes_, n->begin, &items)) continue;
        for (size_t i = 0; i + 1 < items.size(); i += 2) {
          Lexer lx{bytes_, items[i].begin};
          const Token t = lx.next();
          if (std::find(keys.begin(), keys.end(), t.value) == keys.end()) continue;
          const Item& v = items[i + 1];
          std::string value = w.text(o, v.begin, v.end);
          if (v.refs.size() == 1 && v.refs[0].begin == v.begin && objects_[v.refs[0].num].type != "StructElem") {
            const Object& list = objects_[v.refs[0].num];  // inlined: the array object is no kept object
            value = w.text(list, list.begin, list.end);
          }
          pairs.emplace_back(t.value, std::move(value));
        }
      }
      std::sort(pairs.begin(), pairs.end());
      for (const auto& [key, value] : pairs) nums += std::to_string(key) + " " + value + " ";
      w.plain(kParents, nums + "]>>");
    }
    done->tagged = tagged;
    done->actualText = tagged && !elementOrder_.empty() && std::any_of(order.begin(), order.end(), [&](unsigned n) {
                         return isElement_[n] && entry(objects_[n], "ActualText");
                       });
  } else {
    w.plain(kCatalog, "<</Type /Catalog /Pages 2 0 R>>");
  }
  std::string tree = "<</Type /Pages /Count 1 /Kids [" + std::to_string(newNum[pageNum]) + " 0 R]";
  for (const Inherited& in : inherited) tree += " /" + std::string(in.e->key) + " " + w.text(*in.from, in.e->begin, in.e->end);
  w.plain(kTree, tree + ">>");
  if (w.offsets.size() < next) w.offsets.resize(next, 0);
  w.end(kCatalog, facts ? kInfo : info);
  done->pdf = std::move(w.pdf);
  return Status();
}

bool PdfPages::items(std::string_view s, size_t at, std::vector<Span>* out) {
  out->clear();
  Lexer lx{s, at};
  const Token open = lx.next();
  if (open.kind != Tok::kArrOpen && open.kind != Tok::kDictOpen) return false;
  const Tok close = open.kind == Tok::kArrOpen ? Tok::kArrClose : Tok::kDictClose;
  for (;;) {
    Lexer ahead = lx;
    const Token t = ahead.next();
    if (t.kind == close) return close == Tok::kArrClose || out->size() % 2 == 0;
    if (t.kind == Tok::kEnd) return false;
    lx.skip();
    const size_t begin = lx.pos;
    Object scratch;
    if (!parseValue(lx, 1, &scratch)) return false;
    out->push_back({begin, lx.pos});
  }
}

std::string PdfPages::textString(std::string_view utf8) { return pdfText(utf8); }

bool PdfPages::integer(std::string_view s, size_t begin, size_t end, unsigned long long* value) {
  Lexer lx{s.substr(0, end), begin};
  const Token t = lx.next();
  if (t.kind != Tok::kInt || lx.next().kind != Tok::kEnd) return false;
  *value = t.value;
  return true;
}

}  // namespace mirvalet
