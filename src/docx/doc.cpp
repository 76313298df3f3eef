#include "docx/doc.h"

#include <algorithm>
#include <charconv>
#include <initializer_list>

#include "base/body.h"

namespace mirvalet {

namespace {

// Reads the description in one pass over the text. Leaves (texts, numbers)
// and the values of unknown members are delimited and checked by scanValue,
// which has no recursion; the walk itself recurses only through the known
// records, and through tables in cells at most kMaxDepth deep, so no input
// can exhaust the stack.
class Reader {
 public:
  explicit Reader(std::string_view text) : t_(text) {}

  bool doc(Doc* d) {
    const bool ok = object({"title", "credit", "blocks", "page", "font", "pics", "sections", "creditColor",
                            "creditHalf", "arFont"},
                           [&](int i) {
                             switch (i) {
                               case 0: return text(&d->Title);
                               case 1: return text(&d->Credit);
                               case 2: return blocks(&d->Blocks);
                               case 3: return page(&d->Page);
                               case 4: return text(&d->Font);
                               case 5: return list(&d->Pics, [&](DocPicture* p) { return picture(p); });
                               case 6: return list(&d->Sections, [&](DocSection* s) { return section(s); });
                               case 7: return text(&d->CreditColor);
                               case 8: return whole(&d->CreditHalf);
                               default: return text(&d->ArFont);
                             }
                           });
    if (tooLarge_) {
      d->TooLarge = true;
      return true;
    }
    if (!ok) return false;
    skipSpace();
    return p_ == t_.size();
  }

 private:
  // Items of every list read so far, against the bound past which reading
  // stops: a description within the bounds holds far fewer.
  static constexpr size_t kMaxItems = 4 * kMaxCells;

  bool counted() {
    if (++items_ <= kMaxItems) return true;
    tooLarge_ = true;
    return false;
  }

  bool blocks(std::vector<DocBlock>* out) {
    return list(out, [&](DocBlock* b) { return block(b); });
  }

  bool page(DocPage* pg) {
    return object({"w", "h", "top", "right", "bottom", "left", "header", "footer"}, [&](int i) {
      int64_t* fields[] = {&pg->W, &pg->H, &pg->Top, &pg->Right, &pg->Bottom, &pg->Left, &pg->Header, &pg->Footer};
      return whole(fields[i]);
    });
  }

  bool picture(DocPicture* p) {
    return object({"id", "src"}, [&](int i) { return text(i == 0 ? &p->Id : &p->Src); });
  }

  bool section(DocSection* s) {
    return object({"bg", "blocks"}, [&](int i) { return i == 0 ? text(&s->Bg) : blocks(&s->Blocks); });
  }

  bool block(DocBlock* b) {
    const bool ok = object(
        {"t", "runs", "align", "rows", "head", "widths", "height", "border", "space", "keep", "center", "line",
         "before", "after", "indent", "under", "underSize", "cols", "heights", "exact", "lineColor", "lineSize",
         "innerColor", "pad"},
        [&](int i) {
          switch (i) {
            case 0: return text(&b->T);
            case 1: return runs(&b->Runs);
            case 2: return text(&b->Align);
            case 3: return list(&b->Rows, [&](std::vector<DocCell>* row) {
                return list(row, [&](DocCell* c) { return cell(c); });
              });
            case 4: return boolean(&b->Head);
            case 5: return wholes(&b->Widths);
            case 6: return whole(&b->Height);
            case 7: return text(&b->Border);
            case 8: return whole(&b->Space);
            case 9: return boolean(&b->Keep);
            case 10: return boolean(&b->Center);
            case 11: return whole(&b->Line);
            case 12: return whole(&b->Before);
            case 13: return whole(&b->After);
            case 14: return whole(&b->Indent);
            case 15: return text(&b->Under);
            case 16: return whole(&b->UnderSize);
            case 17: return wholes(&b->Cols);
            case 18: return wholes(&b->Heights);
            case 19: return boolean(&b->Exact);
            case 20: return text(&b->LineColor);
            case 21: return whole(&b->LineSize);
            case 22: return text(&b->InnerColor);
            default: return wholes(&b->Pad);
          }
        });
    if (!ok) return false;
    // Short rows are padded only within the bounds: a few bytes of JSON
    // must not become millions of cells; withinBounds refuses the rest.
    size_t columns = 0;
    for (const auto& row : b->Rows) columns = std::max(columns, row.size());
    if (columns > kMaxColumns || b->Rows.size() > kMaxCells / std::max<size_t>(columns, 1)) return true;
    const size_t cells = b->Rows.size() * columns;
    if (padded_ + cells > kMaxCells) return true;
    padded_ += cells;
    for (auto& row : b->Rows) row.resize(columns);
    return true;
  }

  bool cell(DocCell* c) {
    return object({"paras", "shade", "blocks", "valign"}, [&](int i) {
      switch (i) {
        case 0: return list(&c->Paras, [&](DocPara* para) { return runs(para); });
        case 1: return text(&c->Shade);
        case 2: {
          if (++depth_ > kMaxDepth) return false;
          const bool ok = blocks(&c->Blocks);
          --depth_;
          return ok;
        }
        default: return text(&c->VAlign);
      }
    });
  }

  bool runs(std::vector<DocRun>* out) {
    return list(out, [&](DocRun* r) {
      return object({"text", "img", "w", "h", "b", "color", "size", "pic", "half", "font", "lang", "spacing",
                       "scale", "at"},
                    [&](int i) {
                      switch (i) {
                        case 0: return text(&r->Text);
                        case 1: return text(&r->Img);
                        case 2: return whole(&r->W);
                        case 3: return whole(&r->H);
                        case 4: return boolean(&r->B);
                        case 5: return text(&r->Color);
                        case 6: return whole(&r->Size);
                        case 7: return text(&r->Pic);
                        case 8: return whole(&r->Half);
                        case 9: return text(&r->Font);
                        case 10: return text(&r->Lang);
                        case 11: return whole(&r->Spacing);
                        case 12: return whole(&r->Scale);
                        default: return wholes(&r->At);
                      }
                    });
    });
  }

  bool wholes(std::vector<int64_t>* out) {
    return list(out, [&](int64_t* w) { return whole(w); });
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
      if (!counted()) return false;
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
  size_t items_ = 0;
  size_t padded_ = 0;
  int depth_ = 0;
  bool tooLarge_ = false;
};

}  // namespace

bool readDoc(std::string_view json, Doc* out) { return Reader(json).doc(out); }

namespace {

// An upper estimate of the markup of each piece, in bytes: the fixed part
// of its element and properties, and for text the worst escaping (6 bytes
// for one, as "&quot;"). Kept above what markup.cpp writes.
constexpr size_t kRunBytes = 420, kPictureBytes = 1900, kParaBytes = 420, kCellBytes = 320, kRowBytes = 160,
                 kTableBytes = 1200, kColumnBytes = 40;

struct Tally {
  size_t cells = 0;
  size_t bytes = 0;
  bool over = false;

  void runs(const std::vector<DocRun>& rs) {
    bytes += kParaBytes;
    for (const DocRun& r : rs) {
      bytes += r.Img.empty() && r.Pic.empty() ? kRunBytes + 6 * r.Text.size() : kPictureBytes;
      // Each line feed and each change of script starts more markup.
      bytes += kRunBytes * static_cast<size_t>(std::count(r.Text.begin(), r.Text.end(), '\n'));
    }
  }

  void blocks(const std::vector<DocBlock>& bs, int depth) {
    for (const DocBlock& b : bs) {
      if (over) return;
      if (b.T != "table") {
        runs(b.Runs);
        continue;
      }
      size_t columns = 0;
      for (const auto& row : b.Rows) columns = std::max(columns, row.size());
      if (columns > kMaxColumns || depth > kMaxDepth + 1 ||
          (columns && b.Rows.size() > (kMaxCells - cells) / columns)) {
        over = true;
        return;
      }
      cells += b.Rows.size() * columns;
      bytes += kTableBytes + columns * kColumnBytes + b.Rows.size() * (kRowBytes + columns * kCellBytes);
      for (const auto& row : b.Rows) {
        for (const DocCell& c : row) {
          for (const DocPara& p : c.Paras) runs(p);
          blocks(c.Blocks, depth + 1);
        }
      }
      // A table's cells estimate their text by its length alone, so a
      // run of many breaks is counted too; the tally checks as it goes.
      if (bytes > kMaxDocumentBytes) over = true;
    }
  }
};

}  // namespace

bool withinBounds(const Doc& doc) {
  if (doc.TooLarge) return false;
  Tally t;
  t.blocks(doc.Blocks, 1);
  for (const DocSection& s : doc.Sections) {
    t.bytes += kTableBytes;  // its section properties and closing paragraph
    t.blocks(s.Blocks, 1);
  }
  return !t.over && t.bytes <= kMaxDocumentBytes;
}

}  // namespace mirvalet
