#include "docx/doc.h"

#include <algorithm>
#include <charconv>
#include <initializer_list>

#include "app/body.h"

namespace mirvalet {

namespace {

// Reads the description in one pass over the text. Leaves (texts, numbers)
// and the values of unknown members are delimited and checked by scanValue,
// which has no recursion; the walk itself recurses only through the known
// records, whose depth is fixed, so no input can exhaust the stack.
class Reader {
 public:
  explicit Reader(std::string_view text) : t_(text) {}

  bool doc(Doc* d) {
    if (!object({"title", "credit", "blocks"}, [&](int i) {
          switch (i) {
            case 0: return text(&d->Title);
            case 1: return text(&d->Credit);
            default: return list(&d->Blocks, [&](DocBlock* b) { return block(b); });
          }
        }))
      return false;
    skipSpace();
    return p_ == t_.size();
  }

 private:
  bool block(DocBlock* b) {
    const bool ok = object(
        {"t", "runs", "align", "rows", "head", "widths", "height", "border", "space", "keep", "center"},
        [&](int i) {
          switch (i) {
            case 0: return text(&b->T);
            case 1: return runs(&b->Runs);
            case 2: return text(&b->Align);
            case 3: return list(&b->Rows, [&](std::vector<DocCell>* row) {
                return list(row, [&](DocCell* c) { return cell(c); });
              });
            case 4: return boolean(&b->Head);
            case 5: return list(&b->Widths, [&](int64_t* w) { return whole(w); });
            case 6: return whole(&b->Height);
            case 7: return text(&b->Border);
            case 8: return whole(&b->Space);
            case 9: return boolean(&b->Keep);
            default: return boolean(&b->Center);
          }
        });
    if (!ok) return false;
    size_t columns = 0;
    for (const auto& row : b->Rows) columns = std::max(columns, row.size());
    for (auto& row : b->Rows) row.resize(columns);
    return true;
  }

  bool cell(DocCell* c) {
    return object({"paras", "shade"}, [&](int i) {
      return i == 0 ? list(&c->Paras, [&](DocPara* para) { return runs(para); }) : text(&c->Shade);
    });
  }

  bool runs(std::vector<DocRun>* out) {
    return list(out, [&](DocRun* r) {
      return object({"text", "img", "w", "h", "b", "color", "size"}, [&](int i) {
        switch (i) {
          case 0: return text(&r->Text);
          case 1: return text(&r->Img);
          case 2: return whole(&r->W);
          case 3: return whole(&r->H);
          case 4: return boolean(&r->B);
          case 5: return text(&r->Color);
          default: return whole(&r->Size);
        }
      });
    });
  }

  // ---- kinds of value: each leaves a null as it was ------------------------

  bool text(std::string* out) {
    skipSpace();
    if (null()) return true;
    if (peek() != '"') return false;
    std::string_view literal;
    if (!leaf(&literal)) return false;
    *out = unquote(literal);
    return true;
  }

  // An integer as JSON writes it (no fraction, no exponent) within 64 bits.
  bool whole(int64_t* out) {
    skipSpace();
    if (null()) return true;
    const char c = peek();
    if (c != '-' && (c < '0' || c > '9')) return false;
    std::string_view number;
    if (!leaf(&number)) return false;
    const auto r = std::from_chars(number.data(), number.data() + number.size(), *out);
    return r.ec == std::errc() && r.ptr == number.data() + number.size();
  }

  bool boolean(bool* out) {
    skipSpace();
    if (null()) return true;
    if (t_.substr(p_, 4) == "true") {
      *out = true;
      p_ += 4;
      return true;
    }
    if (t_.substr(p_, 5) == "false") {
      *out = false;
      p_ += 5;
      return true;
    }
    return false;
  }

  // A list whose items read with item(T*); its old content is replaced.
  template <class T, class Item>
  bool list(std::vector<T>* out, Item&& item) {
    skipSpace();
    if (null()) return true;
    if (peek() == '[') out->clear();
    return items('[', ']', [&] {
      out->emplace_back();
      return item(&out->back());
    });
  }

  // An object whose members go, in their order, to set(i) for names[i]:
  // the name matched exactly, else the first matched without regard to
  // case. Unknown members are checked and passed over.
  template <class Set>
  bool object(std::initializer_list<std::string_view> names, Set&& set) {
    skipSpace();
    if (null()) return true;
    return items('{', '}', [&] {
      skipSpace();
      if (peek() != '"') return false;
      std::string_view literal;
      if (!leaf(&literal)) return false;
      std::string unescaped;
      std::string_view name = literal.substr(1, literal.size() - 2);
      if (name.find('\\') != std::string_view::npos) {
        unescaped = unquote(literal);
        name = unescaped;
      }
      skipSpace();
      if (peek() != ':') return false;
      ++p_;
      int index = -1, i = 0;
      for (std::string_view n : names) {
        if (n == name) {
          index = i;
          break;
        }
        if (index < 0 && sameWithoutCase(n, name)) index = i;
        ++i;
      }
      std::string_view skipped;
      return index >= 0 ? set(index) : leaf(&skipped);
    });
  }

  // The items of a container from `open` to `close` at p_, each read by
  // each(); false at the first that fails or when a comma is missing.
  template <class Each>
  bool items(char open, char close, Each&& each) {
    if (peek() != open) return false;
    ++p_;
    skipSpace();
    if (peek() == close) {
      ++p_;
      return true;
    }
    for (;;) {
      if (!each()) return false;
      skipSpace();
      if (peek() == close) {
        ++p_;
        return true;
      }
      if (peek() != ',') return false;
      ++p_;
    }
  }

  // ---- the text --------------------------------------------------------------

  // The whole valid JSON value at p_ (after white space), moved past.
  bool leaf(std::string_view* out) {
    size_t start = 0;
    const size_t end = scanValue(t_, p_, &start);
    if (end == std::string_view::npos) return false;
    *out = t_.substr(start, end - start);
    p_ = end;
    return true;
  }

  bool null() {
    if (t_.substr(p_, 4) != "null") return false;
    p_ += 4;
    return true;
  }

  char peek() const { return p_ < t_.size() ? t_[p_] : '\0'; }

  void skipSpace() {
    while (p_ < t_.size() && (t_[p_] == ' ' || t_[p_] == '\t' || t_[p_] == '\n' || t_[p_] == '\r')) ++p_;
  }

  std::string_view t_;
  size_t p_ = 0;
};

}  // namespace

bool readDoc(std::string_view json, Doc* out) { return Reader(json).doc(out); }

}  // namespace mirvalet
