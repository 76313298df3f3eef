/*
 * Checks a PDF's bytes once, then writes single pages as new files by copying text ranges and
 * renumbering the references in them. A small lexer feeds a recursive parser that records where
 * references and dictionary entries lie. open runs read, which goes from the end marker to the
 * table, the objects, the stream ends and last the page tree, since each step needs the ones
 * before. page then works from the recorded ranges with local state alone, so the bytes must stay
 * unchanged as long as the object lives.
 */
#include "app/pdfsplit.h"

#include <algorithm>
#include <cstdio>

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
      // An integer may start a reference, which takes two more tokens to tell. In "[0 0 612 792]"
      // the look-ahead finds no R, so lx stays just after the first integer and the others are
      // read as values of their own; in "12 0 R" it moves past all three.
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
        // White space goes first so that begin is the value's first byte, which refAt compares
        // with the start of a reference.
        lx.skip();
        const size_t begin = lx.pos;
        Lexer peek = lx;
        const Token first = peek.next();
        if (!parseValue(lx, depth + 1, o)) return false;
        // Entries are kept for the outermost dictionary alone, while references from every depth
        // land in o->refs; refsIn picks them out by byte range.
        if (depth == 0) {
          const std::string_view name = lx.text(key).substr(1);
          o->entries.push_back({name, begin, lx.pos});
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
  // This bounds the loop over entries and the size of objects_: a file of 8000 bytes may number up
  // to 1001 objects, so a huge count in a short file is refused before memory is taken for it.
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
  // One slot for each number up to the highest; numbers that are free or skipped keep present
  // false. With no used entry the vector is empty and the root check below fails.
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
    // A direct length is the first token of the entry. For a reference that token is the object
    // number, so it is replaced by the first token of the object named.
    Token t = v.next();
    if (const unsigned target = refAt(o, "Length")) {
      if (target >= objects_.size() || !objects_[target].present) return Status::error("stream length missing");
      v = Lexer{s, objects_[target].begin};
      t = v.next();
    }
    // Subtracting on the right avoids an overflow, as dataBegin is at most the file size.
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
  // Zero stands for no information object. Pages and tree nodes are turned away because page would
  // map them to null or to the new tree. Index 0 is valid here, since a root was found above.
  if (info_ >= objects_.size() || !objects_[info_].present || isPage_[info_] || isTreeNode_[info_]) info_ = 0;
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

Status PdfPages::page(size_t index, std::string* out) const {
  out->clear();
  if (index >= pages_.size()) return Status::error("no such page");
  const unsigned pageNum = pages_[index];
  constexpr unsigned kCatalog = 1, kTree = 2;
  // Indexed by old number. 0 means not numbered yet, which works because numbering starts at 3,
  // after the catalog and the tree.
  std::vector<unsigned> newNum(objects_.size(), 0);
  std::vector<unsigned> order;  // old numbers, in new-number order from 3
  unsigned next = kTree + 1;

  // What a reference in a kept object becomes: the new tree for any node of
  // the old one, null for another page or a missing object, else the kept
  // object's new number (numbered on first sight).
  auto target = [&](unsigned old) -> unsigned {
    if (old >= objects_.size() || !objects_[old].present) return 0;
    // The page's Parent entry ends up here: whichever old node it names, it becomes 2, and the
    // rest of the old tree stays out of the copy.
    if (isTreeNode_[old]) return kTree;
    if (isPage_[old] && old != pageNum) return 0;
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
  const unsigned info = info_ ? target(info_) : 0;
  // The list grows while it is walked, so it is indexed rather than iterated. It ends because an
  // object is appended at first sight and not again; afterwards it holds what the page, the
  // inherited values and the information object reach.
  for (size_t i = 0; i < order.size(); ++i) {
    for (const Ref& r : objects_[order[i]].refs) target(r.num);
  }

  // Copies the text between references unchanged, which relies on refs being in text order. If
  // object 9 is now 7 and 4 is another page, "/F 9 0 R /P 4 0 R" becomes "/F 7 0 R /P null".
  auto rewrite = [&](const Object& o, size_t begin, size_t end) {
    std::string text;
    size_t at = begin;
    for (const Ref& r : o.refs) {
      if (r.begin < begin || r.end > end) continue;
      text.append(bytes_, at, r.begin - at);
      const unsigned n = target(r.num);
      text += n ? std::to_string(n) + " 0 R" : std::string("null");
      at = r.end;
    }
    text.append(bytes_, at, end - at);
    return text;
  };

  // Sized now because next is final: rewrite meets references that were numbered above and adds
  // none.
  std::vector<size_t> offsets(next, 0);
  std::string& pdf = *out;
  pdf = "%PDF-1.4\n%\xD3\xEB\xE9\xE1\n";
  for (unsigned old : order) {
    const Object& o = objects_[old];
    offsets[newNum[old]] = pdf.size();
    pdf += std::to_string(newNum[old]) + " 0 obj\n" + rewrite(o, o.begin, o.end);
    if (o.stream) {
      pdf += " stream\n";
      // The data is copied byte for byte, so the copied Length, or the kept object it refers to,
      // still fits. The line end before endstream is not counted in it.
      pdf.append(bytes_, o.dataBegin, o.dataEnd - o.dataBegin);
      pdf += "\nendstream";
    }
    pdf += "\nendobj\n";
  }
  offsets[kCatalog] = pdf.size();
  pdf += "1 0 obj\n<</Type /Catalog /Pages 2 0 R>>\nendobj\n";
  offsets[kTree] = pdf.size();
  pdf += "2 0 obj\n<</Type /Pages /Count 1 /Kids [" + std::to_string(newNum[pageNum]) + " 0 R]";
  for (const Inherited& in : inherited) {
    pdf += " /" + std::string(in.e->key) + " " + rewrite(*in.from, in.e->begin, in.e->end);
  }
  pdf += ">>\nendobj\n";

  const size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(next) + "\n0000000000 65535 f \n";
  char line[24];
  for (unsigned n = 1; n < next; ++n) {
    // An entry is exactly 20 bytes, the space before the line end included, because readers find
    // entries by multiplying. With its closing zero it takes 21 of the 24 bytes.
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offsets[n]);
    pdf += line;
  }
  pdf += "trailer\n<</Size " + std::to_string(next) + " /Root 1 0 R";
  if (info) pdf += " /Info " + std::to_string(info) + " 0 R";
  pdf += ">>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return Status();
}

}  // namespace mirvalet
