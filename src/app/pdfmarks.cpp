#include "app/pdfmarks.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <vector>

namespace mirvalet {

namespace {

constexpr int kMaxDepth = 64;

bool isWhite(unsigned char c) { return c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32; }
bool isDelimiter(unsigned char c) {
  return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' ||
         c == '/' || c == '%';
}

enum class Kind { kOperand, kOperator, kEnd, kBad };

struct Tok {
  Kind kind = Kind::kEnd;
  size_t begin = 0, end = 0;
};

// The tokens of a content stream: operands (numbers, names, strings, the
// brackets of arrays and dictionaries, true/false/null) and operators.
struct Scanner {
  std::string_view s;
  size_t pos = 0;

  Tok next() {
    while (pos < s.size()) {
      if (isWhite(s[pos])) {
        ++pos;
      } else if (s[pos] == '%') {
        while (pos < s.size() && s[pos] != '\n' && s[pos] != '\r') ++pos;
      } else {
        break;
      }
    }
    Tok t{Kind::kOperand, pos, pos};
    if (pos >= s.size()) {
      t.kind = Kind::kEnd;
      return t;
    }
    const char c = s[pos];
    if (c == '(') {
      int depth = 0;
      for (; pos < s.size(); ++pos) {
        if (s[pos] == '\\') {
          ++pos;
        } else if (s[pos] == '(') {
          ++depth;
        } else if (s[pos] == ')' && --depth == 0) {
          break;
        }
      }
      if (pos >= s.size()) t.kind = Kind::kBad;
      ++pos;
    } else if (c == '<' || c == '>') {
      if (pos + 1 < s.size() && s[pos + 1] == c) {
        pos += 2;
      } else if (c == '<') {
        const size_t close = s.find('>', pos);
        if (close == std::string_view::npos) t.kind = Kind::kBad;
        pos = close == std::string_view::npos ? s.size() : close + 1;
      } else {
        ++pos;
        t.kind = Kind::kBad;
      }
    } else if (c == '[' || c == ']') {
      ++pos;
    } else if (c == '/') {
      ++pos;
      while (pos < s.size() && !isWhite(s[pos]) && !isDelimiter(s[pos])) ++pos;
    } else if (isDelimiter(c)) {  // ')', '{', '}'
      ++pos;
      t.kind = Kind::kBad;
    } else {
      while (pos < s.size() && !isWhite(s[pos]) && !isDelimiter(s[pos])) ++pos;
      const std::string_view w = s.substr(t.begin, pos - t.begin);
      const bool number = (w[0] >= '0' && w[0] <= '9') || w[0] == '+' || w[0] == '-' || w[0] == '.';
      if (!number && w != "true" && w != "false" && w != "null") t.kind = Kind::kOperator;
    }
    t.end = std::min(pos, s.size());
    return t;
  }
};

enum class Role { kState, kPath, kPaint, kNoPaint, kDraw, kPush, kPop, kTextBegin, kTextEnd, kMarkBegin, kMarkEnd, kBad };

Role roleOf(std::string_view op) {
  static constexpr std::string_view kPathOps[] = {"m", "l", "c", "v", "y", "h", "re", "W", "W*"};
  static constexpr std::string_view kPaints[] = {"S", "s", "f", "F", "f*", "B", "B*", "b", "b*"};
  static constexpr std::string_view kDraws[] = {"Tj", "TJ", "'", "\"", "Do", "sh"};
  for (std::string_view p : kPathOps) {
    if (op == p) return Role::kPath;
  }
  for (std::string_view p : kPaints) {
    if (op == p) return Role::kPaint;
  }
  for (std::string_view p : kDraws) {
    if (op == p) return Role::kDraw;
  }
  if (op == "n") return Role::kNoPaint;
  if (op == "q") return Role::kPush;
  if (op == "Q") return Role::kPop;
  if (op == "BT") return Role::kTextBegin;
  if (op == "ET") return Role::kTextEnd;
  if (op == "BDC" || op == "BMC") return Role::kMarkBegin;
  if (op == "EMC") return Role::kMarkEnd;
  if (op == "BI" || op == "ID" || op == "EI") return Role::kBad;  // inline images are not read
  return Role::kState;
}

// One operator with its operands, and the state around it.
struct Op {
  size_t begin = 0, end = 0;  // its first operand to the operator's end
  Role role = Role::kState;
  int levelBefore = 0, levelAfter = 0;  // q nesting plus one inside BT ... ET
  int marks = 0;                        // marked-content nesting before it
  bool pathBefore = false;              // inside a path object before it
  bool pathAfter = false;
  size_t pathStart = 0;  // for a paint: the index of its path object's first operator
};

bool readOps(std::string_view content, std::vector<Op>* ops) {
  Scanner sc{content};
  int q = 0, marks = 0;
  bool text = false, path = false;
  size_t pathStart = 0;
  size_t operandsAt = std::string_view::npos;
  for (;;) {
    const Tok t = sc.next();
    if (t.kind == Kind::kEnd) return operandsAt == std::string_view::npos;  // no operands left over
    if (t.kind == Kind::kBad) return false;
    if (t.kind == Kind::kOperand) {
      if (operandsAt == std::string_view::npos) operandsAt = t.begin;
      continue;
    }
    Op op;
    op.begin = operandsAt == std::string_view::npos ? t.begin : operandsAt;
    op.end = t.end;
    operandsAt = std::string_view::npos;
    op.role = roleOf(content.substr(t.begin, t.end - t.begin));
    op.levelBefore = q + (text ? 1 : 0);
    op.marks = marks;
    op.pathBefore = path;
    switch (op.role) {
      case Role::kBad: return false;
      case Role::kPath:
        if (!path) pathStart = ops->size();
        path = true;
        break;
      case Role::kPaint:
        if (!path) pathStart = ops->size();  // a paint of an empty path
        op.pathStart = pathStart;
        path = false;
        break;
      case Role::kNoPaint: path = false; break;
      case Role::kPush:
        if (text || path || ++q > kMaxDepth) return false;
        break;
      case Role::kPop:
        if (text || path || q-- == 0) return false;
        break;
      case Role::kTextBegin:
        if (text || path) return false;
        text = true;
        break;
      case Role::kTextEnd:
        if (!text || path) return false;
        text = false;
        break;
      case Role::kMarkBegin:
        if (path || ++marks > kMaxDepth) return false;
        break;
      case Role::kMarkEnd:
        if (path || marks-- == 0) return false;
        break;
      case Role::kDraw:
        if (path) return false;
        break;
      case Role::kState:
        break;
    }
    op.levelAfter = q + (text ? 1 : 0);
    op.pathAfter = path;
    ops->push_back(op);
  }
}

bool draws(const Op& op) { return op.role == Role::kPaint || op.role == Role::kDraw; }

}  // namespace

Marked markArtifacts(std::string_view content, std::string* out) {
  std::vector<Op> ops;
  if (!readOps(content, &ops)) return Marked::kUnreadable;
  // Spans [first, last] of operators, left to right. Each starts where an
  // unmarked drawing operator's own object starts and reaches as far as the
  // nesting allows, ending after the last drawing it can close at its own
  // level; drawing left behind deeper gets a span of its own next.
  std::vector<std::pair<size_t, size_t>> spans;
  for (size_t i = 0; i < ops.size();) {
    if (ops[i].marks > 0 || !draws(ops[i])) {
      ++i;
      continue;
    }
    const size_t first = ops[i].role == Role::kPaint ? ops[i].pathStart : i;
    const int level = ops[first].levelBefore;
    size_t last = i;
    bool pending = false;
    for (size_t j = first; j < ops.size(); ++j) {
      const Op& op = ops[j];
      if (op.role == Role::kMarkBegin || op.levelAfter < level) break;
      pending = pending || draws(op);
      if (pending && op.levelAfter == level && !op.pathAfter) {
        last = j;
        pending = false;
      }
    }
    spans.emplace_back(first, last);
    i = last + 1;
  }
  if (spans.empty()) return Marked::kUnchanged;
  std::string marked;
  marked.reserve(content.size() + spans.size() * 24);
  size_t at = 0;
  for (const auto& [first, last] : spans) {
    marked.append(content, at, ops[first].begin - at);
    marked += "/Artifact BMC\n";
    marked.append(content, ops[first].begin, ops[last].end - ops[first].begin);
    marked += "\nEMC";
    at = ops[last].end;
  }
  marked.append(content, at, content.size() - at);
  *out = std::move(marked);
  return Marked::kMarked;
}

bool inflateStream(std::string_view data, size_t limit, std::string* out) {
  out->clear();
  if (data.size() > UINT_MAX) return false;
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return false;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  char buf[65536];
  int r = Z_OK;
  while (r == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(buf);
    z.avail_out = sizeof buf;
    r = inflate(&z, Z_NO_FLUSH);
    const size_t got = sizeof buf - z.avail_out;
    if (out->size() + got > limit) {
      r = Z_MEM_ERROR;
    } else {
      out->append(buf, got);
    }
  }
  inflateEnd(&z);
  return r == Z_STREAM_END;
}

bool deflateStream(std::string_view data, std::string* out) {
  if (data.size() > UINT_MAX / 2) return false;
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  out->assign(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(out->data()), &size, reinterpret_cast<const Bytef*>(data.data()),
                static_cast<uLong>(data.size()), Z_DEFAULT_COMPRESSION) != Z_OK) {
    return false;
  }
  out->resize(size);
  return true;
}

}  // namespace mirvalet
