/*
 * Joins separately printed PDFs into one file by copying their objects under new numbers, without
 * parsing page content. joinPdfs first finishes each part through PdfPages and opens the result
 * again, then gives every part its own range of object numbers and decides which objects are
 * dropped or replaced by shared ones. It reads the structure of the parts before writing, because
 * one part that does not read makes the result untagged. The copying loop then passes object text
 * through Part::text, which renumbers references and applies edits, and Out collects the bytes and
 * offsets. Numbers, key shifts and prefixes must be set before any text is produced, since that
 * text has them built in.
 */
#include "app/pdfjoin.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <utility>

namespace mirvalet {

namespace {

using Object = PdfPages::Object;
using Span = PdfPages::Span;

// The joined file's own objects; the parts' objects follow them.
constexpr unsigned kCatalog = 1, kTree = 2, kRoot = 3, kParents = 4, kOutlines = 5, kInfo = 6, kMeta = 7,
                   kFirstMark = 8;
// Marks an object that is copied under base + n. It cannot be 0, because 0 in Part::special means
// that the object is left out.
constexpr unsigned kUnset = ~0u;
// Bounds the walk of a damaged number or name tree; a deeper tree counts as unreadable.
constexpr int kMaxTreeDepth = 64;

// Keys are compared without their slash here, unlike the raw tokens from PdfPages::items, which
// keep it. The first match is returned.
const PdfPages::Entry* entry(const Object& o, std::string_view key) {
  for (const PdfPages::Entry& e : o.entries) {
    if (e.key == key) return &e;
  }
  return nullptr;
}

// The single reference that is the whole value of entry `key`, or 0.
unsigned refAt(const Object& o, std::string_view key) {
  const PdfPages::Entry* e = entry(o, key);
  if (!e) return 0;
  // The spans must match exactly, so an array that holds one reference gives 0, just like a direct
  // value or an absent key.
  for (const PdfPages::Ref& r : o.refs) {
    if (r.begin == e->begin && r.end == e->end) return r.num;
  }
  return 0;
}

// Object 0 stands for "left out" throughout, so a reference to a dropped object turns into a PDF
// null instead of pointing at an unrelated number.
std::string refText(unsigned n) { return n ? std::to_string(n) + " 0 R" : std::string("null"); }

// A replacement of the text from `begin` to `end` of an object.
struct Edit {
  // Positions are offsets into the part's bytes, with `end` exclusive. Equal values make a pure
  // insertion, and an empty text makes a deletion.
  size_t begin, end;
  std::string text;
};

// One part: its finished reader and where its objects go.
struct Part {
  std::unique_ptr<PdfPages> pages;
  unsigned base = 0;              // object n goes to base + n
  // Indexed by the part's old object number. Several old numbers may share one new number, as the
  // page tree nodes do.
  std::vector<unsigned> special;  // a number of the joined file's own, 0 (left out), or kUnset
  // Added to the part's parent tree keys and to the StructParent(s) values that point at them.
  // Both sides must use the same shift or marked content loses its element.
  unsigned long long keyShift = 0;
  std::string prefix;  // for element ids

  const std::vector<Object>& objects() const { return pages->objects(); }
  std::string_view s() const { return pages->bytes(); }

  // Gives the new number of old object `n`, or 0 when it does not exist or is dropped. The answer
  // depends on `special` at the time of the call.
  unsigned to(unsigned n) const {
    if (n >= objects().size() || !objects()[n].present) return 0;
    return special[n] != kUnset ? special[n] : base + n;
  }

  // The text of `o` from `begin` to `end`, references mapped and `edits`
  // (sorted, disjoint, inside the span) applied.
  std::string text(const Object& o, size_t begin, size_t end, std::vector<Edit> edits = {}) const {
    std::sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.begin < b.begin; });
    std::string out;
    // `at` is the first source byte not yet handled and `e` the next edit. Both only move forward,
    // which is why edits are sorted and references are taken in file order.
    size_t at = begin, e = 0;
    auto copyTo = [&](size_t to) {
      // An edit that begins exactly at `to` waits for the next call. One that began earlier may
      // end past `to`, which leaves `at` beyond it and tells the caller that the reference there
      // was replaced.
      while (e < edits.size() && edits[e].begin < to) {
        out.append(s().substr(at, edits[e].begin - at));
        out += edits[e].text;
        at = edits[e].end;
        ++e;
      }
      if (at < to) out.append(s().substr(at, to - at));
      at = std::max(at, to);
    };
    for (const PdfPages::Ref& r : o.refs) {
      if (r.begin < begin || r.end > end) continue;
      copyTo(r.begin);
      if (at > r.begin) continue;  // inside an edit
      out += refText(to(r.num));
      at = r.end;
    }
    copyTo(end);
    return out;
  }
  std::string value(const Object& o, const PdfPages::Entry& e) const { return text(o, e.begin, e.end); }
};

// A string token with `prefix` put in front of its bytes; other values as
// they are.
std::string prefixed(std::string_view token, const std::string& prefix) {
  // With the prefix "p2-", (a) becomes (p2-a) and <61> becomes <70322D61>. A literal string needs
  // no escaping, as the prefixes made in joinPdfs hold just letters, digits and a hyphen.
  if (prefix.empty() || token.size() < 2) return std::string(token);
  if (token.front() == '(') return "(" + prefix + std::string(token.substr(1));
  if (token.front() == '<' && token[1] != '<') {
    std::string hex;
    // UTF-16 text keeps its byte order mark in front and takes two bytes per prefix character:
    // <FEFF0061> with "p2-" becomes <FEFF00700032002D0061>.
    const bool wide = token.size() >= 5 && (token.substr(1, 4) == "FEFF" || token.substr(1, 4) == "feff");
    char b[8];
    for (unsigned char c : prefix) {
      std::snprintf(b, sizeof b, wide ? "00%02X" : "%02X", c);
      hex += b;
    }
    return wide ? "<FEFF" + hex + std::string(token.substr(5)) : "<" + hex + std::string(token.substr(1));
  }
  return std::string(token);
}

// The edits that prefix the strings of every /Headers array inside the
// attribute value at `at` (a dictionary or an array of them).
void headerEdits(const Part& p, size_t at, int depth, std::vector<Edit>* edits) {
  std::vector<Span> items;
  // The depth limit stops runaway nesting of arrays. A value that does not split into items simply
  // yields no edits.
  if (depth > 2 || !PdfPages::items(p.s(), at, &items)) return;
  const bool dict = p.s()[at] == '<';
  for (size_t i = 0; i < items.size(); ++i) {
    if (dict) {
      // A dictionary's items alternate between key and value, so even positions are keys. Testing
      // them alone keeps a value that happens to be the name /Headers from matching.
      if (i % 2 == 0 && p.s().substr(items[i].begin, items[i].end - items[i].begin) == "/Headers" &&
          i + 1 < items.size()) {
        std::vector<Span> ids;
        if (PdfPages::items(p.s(), items[i + 1].begin, &ids)) {
          for (const Span& id : ids) {
            // Table cells name their header cells by element id, so these strings need the same
            // prefix that objectEdits gives to the ids themselves.
            edits->push_back({id.begin, id.end, prefixed(p.s().substr(id.begin, id.end - id.begin), p.prefix)});
          }
        }
      }
    } else {
      headerEdits(p, items[i].begin, depth + 1, edits);
    }
  }
}

// The entries of the dictionary that is the value of `key` in `o` (inline
// or an object of its own), each as the joined file writes it.
std::vector<std::pair<std::string, std::string>> dictEntries(const Part& p, const Object& o, std::string_view key) {
  std::vector<std::pair<std::string, std::string>> out;
  const PdfPages::Entry* e = entry(o, key);
  if (!e) return out;
  const Object* holder = &o;
  size_t at = e->begin;
  // References are recorded per object, so for an indirect dictionary the holder must change along
  // with the position; otherwise text() would look for references in the wrong object.
  if (const unsigned r = refAt(o, key); r && r < p.objects().size() && p.objects()[r].present) {
    holder = &p.objects()[r];
    at = holder->begin;
  }
  std::vector<Span> items;
  if (!PdfPages::items(p.s(), at, &items) || p.s()[at] != '<') return out;
  for (size_t i = 0; i + 1 < items.size(); i += 2) {
    out.emplace_back(std::string(p.s().substr(items[i].begin, items[i].end - items[i].begin)),
                     p.text(*holder, items[i + 1].begin, items[i + 1].end));
  }
  return out;
}

// Adds each entry whose key is not there yet.
void merge(std::vector<std::pair<std::string, std::string>>* into,
           const std::vector<std::pair<std::string, std::string>>& from) {
  // The earlier part wins on a duplicate key, and the order of first appearance is kept.
  for (const auto& kv : from) {
    if (std::none_of(into->begin(), into->end(), [&](const auto& have) { return have.first == kv.first; })) {
      into->push_back(kv);
    }
  }
}

std::string dictText(const std::vector<std::pair<std::string, std::string>>& entries) {
  std::string out = "<<";
  for (const auto& [k, v] : entries) out += k + " " + v + "\n";
  return out + ">>";
}

// The (key, value) pairs of a number or name tree from `node` down, each
// leaf's pairs with the leaf; the nodes themselves go to `nodes`. False
// when the tree does not read.
struct Leaf {
  const Object* node;
  Span key, value;
};
bool treeLeaves(const Part& p, unsigned node, std::string_view leafKey, std::vector<Leaf>* out,
                std::set<unsigned>* nodes) {
  std::vector<std::pair<unsigned, int>> stack{{node, 0}};
  while (!stack.empty()) {
    const auto [n, depth] = stack.back();
    stack.pop_back();
    // A node seen twice means a cycle or a shared branch; either would repeat keys, so the tree is
    // rejected. `out` may already hold pairs by then, and callers must not use them after false.
    if (n >= p.objects().size() || !p.objects()[n].present || depth > kMaxTreeDepth || !nodes->insert(n).second) {
      return false;
    }
    const Object& o = p.objects()[n];
    if (const PdfPages::Entry* kids = entry(o, "Kids")) {
      std::vector<unsigned> refs;
      for (const PdfPages::Ref& r : o.refs) {
        if (r.begin >= kids->begin && r.end <= kids->end) refs.push_back(r.num);
      }
      // Pushed in reverse so that the stack pops the kids in their written order.
      for (auto r = refs.rbegin(); r != refs.rend(); ++r) stack.push_back({*r, depth + 1});
    }
    const PdfPages::Entry* leaf = entry(o, leafKey);
    if (!leaf) continue;
    std::vector<Span> items;
    // Pairs need an even number of items. The leaf's object is kept with the spans because its
    // references are needed later to renumber the value.
    if (!PdfPages::items(p.s(), leaf->begin, &items) || items.size() % 2) return false;
    for (size_t i = 0; i < items.size(); i += 2) out->push_back({&o, items[i], items[i + 1]});
  }
  return true;
}

// What the join writes of a part's structure: its root's kids, its parent
// tree's pairs with their keys moved, its ID tree's pairs prefixed.
struct Structure {
  // These strings are finished output with new object numbers and need no further mapping.
  std::vector<std::string> kids;
  std::vector<std::pair<unsigned long long, std::string>> parents;
  std::vector<std::pair<std::string, std::string>> ids;
  std::vector<std::pair<std::string, std::string>> roles, classes;
};

// Reads the structure of part `p`, marking the tree nodes it replaces as
// left out; the keys it uses end before *nextKey on return. False, with
// the reason, when it cannot be joined.
bool readStructure(Part& p, Structure* st, unsigned long long* nextKey, std::string* problem) {
  // The caller must have set base, special and keyShift already, and the part must be tagged so
  // that a structure root exists.
  const unsigned root = p.pages->structRoot();
  const Object& r = p.objects()[root];
  std::vector<Leaf> leaves;
  std::set<unsigned> nodes;
  const unsigned tree = refAt(r, "ParentTree");
  if (!tree || !treeLeaves(p, tree, "Nums", &leaves, &nodes)) {
    *problem = "parent tree damaged";
    return false;
  }
  unsigned long long next = 0;
  for (const Leaf& l : leaves) {
    unsigned long long key = 0;
    if (!PdfPages::integer(p.s(), l.key.begin, l.key.end, &key)) {
      *problem = "parent tree damaged";
      return false;
    }
    // Tracks one past the highest unshifted key: keys 0 to 4 give 5. A larger declared next key
    // wins below, so numbers that the part has reserved are not handed to the next part.
    next = std::max(next, key + 1);
    st->parents.emplace_back(key + p.keyShift, p.text(*l.node, l.value.begin, l.value.end));
  }
  if (unsigned long long declared = 0; const PdfPages::Entry* e = entry(r, "ParentTreeNextKey")) {
    if (PdfPages::integer(p.s(), e->begin, e->end, &declared)) next = std::max(next, declared);
  }
  // The joined file writes one flat parent tree, so the old nodes would be dead weight.
  for (unsigned n : nodes) p.special[n] = 0;
  // Unlike the parent tree, an unreadable ID tree does not fail the part; its ids are just not
  // listed in the joined tree.
  if (const unsigned idTree = refAt(r, "IDTree")) {
    std::vector<Leaf> named;
    std::set<unsigned> idNodes;
    if (treeLeaves(p, idTree, "Names", &named, &idNodes)) {
      for (const Leaf& l : named) {
        st->ids.emplace_back(prefixed(p.s().substr(l.key.begin, l.key.end - l.key.begin), p.prefix),
                             p.text(*l.node, l.value.begin, l.value.end));
      }
      for (unsigned n : idNodes) p.special[n] = 0;
    }
  }
  if (const PdfPages::Entry* k = entry(r, "K")) {
    // Testing for references inside the span covers both a single kid and an array of kids.
    for (const PdfPages::Ref& ref : r.refs) {
      if (ref.begin >= k->begin && ref.end <= k->end && p.to(ref.num)) st->kids.push_back(refText(p.to(ref.num)));
    }
  }
  st->roles = dictEntries(p, r, "RoleMap");
  st->classes = dictEntries(p, r, "ClassMap");
  // Their entries are now written inline in the joined root, so the separate objects are dropped.
  for (std::string_view key : {"RoleMap", "ClassMap"}) {
    if (const unsigned m = refAt(r, key)) p.special[m] = 0;
  }
  *nextKey = next;
  return true;
}

// Appends numbered objects and ends with the table and trailer.
struct Out {
  std::string pdf = "%PDF-1.4\n%\xD3\xEB\xE9\xE1\n";
  // Byte position of each object by number. 0 means not written, which no real object can have
  // because the header comes first.
  std::vector<size_t> offsets;

  void start(unsigned num) {
    if (offsets.size() <= num) offsets.resize(num + 1, 0);
    offsets[num] = pdf.size();
    pdf += std::to_string(num) + " 0 obj\n";
  }
  void plain(unsigned num, const std::string& value) {
    start(num);
    pdf += value + "\nendobj\n";
  }
  void object(unsigned num, const Part& p, const Object& o, const std::string& value) {
    start(num);
    pdf += value;
    if (o.stream) {
      pdf += " stream\n";
      // Stream bytes are copied unchanged, so the filters and length in the copied dictionary
      // still describe them.
      pdf.append(p.s().substr(o.dataBegin, o.dataEnd - o.dataBegin));
      pdf += "\nendstream";
    }
    pdf += "\nendobj\n";
  }
  void end(unsigned size) {
    // Covers dropped numbers at the end of the last part too, so that the table and /Size span the
    // whole numbering.
    if (offsets.size() < size) offsets.resize(size, 0);
    const size_t xref = pdf.size();
    pdf += "xref\n0 " + std::to_string(offsets.size()) + "\n0000000000 65535 f \n";
    char line[40];
    for (size_t n = 1; n < offsets.size(); ++n) {
      if (offsets[n]) {
        // Table rows have a fixed width of 20 bytes, including the space before the line end;
        // readers find a row by multiplication. Numbers without an object become free rows.
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offsets[n]);
      } else {
        std::snprintf(line, sizeof line, "0000000000 00001 f \n");
      }
      pdf += line;
    }
    // The fixed numbers here must stay equal to kCatalog and kInfo.
    pdf += "trailer\n<</Size " + std::to_string(offsets.size()) + " /Root 1 0 R /Info 6 0 R>>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
  }
};

// The edits of a part's object `n`: the keys of its parent-tree entries
// moved (or dropped when the file is untagged), an element's ids prefixed,
// a page's inherited attributes made its own.
std::vector<Edit> objectEdits(const Part& p, unsigned n, bool tagged, size_t pageIndex) {
  const Object& o = p.objects()[n];
  std::vector<Edit> edits;
  for (std::string_view key : {"StructParents", "StructParent"}) {
    const PdfPages::Entry* e = entry(o, key);
    unsigned long long v = 0;
    if (!e || !PdfPages::integer(p.s(), e->begin, e->end, &v)) continue;
    if (tagged) {
      // If the earlier parts used keys 0 to 11, the shift is 12 and a page with key 0 now points
      // to key 12, where readStructure put its entry.
      edits.push_back({e->begin, e->end, std::to_string(v + p.keyShift)});
    } else {
      edits.push_back({e->keyBegin, e->end, ""});
    }
  }
  if (p.pages->isElement(n) && !p.prefix.empty()) {
    if (const PdfPages::Entry* id = entry(o, "ID")) {
      edits.push_back({id->begin, id->end, prefixed(p.s().substr(id->begin, id->end - id->begin), p.prefix)});
    }
    if (const PdfPages::Entry* a = entry(o, "A")) headerEdits(p, a->begin, 0, &edits);
  }
  // SIZE_MAX means that the object is not a page. Pages need this step because the new page tree
  // root carries no attributes to inherit.
  if (pageIndex != SIZE_MAX && o.end >= 2) {
    std::string added;
    for (std::string_view key : {"Resources", "MediaBox", "CropBox", "Rotate"}) {
      if (entry(o, key)) continue;
      // The first ancestor in the list that has the key supplies it. The value is mapped through
      // that ancestor's object, since its references belong there.
      for (unsigned a : p.pages->pageAncestors(pageIndex)) {
        if (const PdfPages::Entry* e = entry(p.objects()[a], key)) {
          added += "\n/" + std::string(key) + " " + p.value(p.objects()[a], *e);
          break;
        }
      }
    }
    // An insertion just before the closing ">>" of the page's dictionary.
    if (!added.empty()) edits.push_back({o.end - 2, o.end - 2, added});
  }
  return edits;
}

// The bookmarks form one flat list with consecutive numbers. Of three, the middle one is object 9,
// with /Prev 8 and /Next 10. The nulls in /Dest leave the viewer's position and zoom as they are.
std::string outlineItem(const std::vector<PdfBookmark>& marks, size_t i, unsigned pageRef) {
  const unsigned self = kFirstMark + static_cast<unsigned>(i);
  std::string item = "<</Title " + PdfPages::textString(marks[i].title) + " /Parent 5 0 R";
  if (i > 0) item += " /Prev " + refText(self - 1);
  if (i + 1 < marks.size()) item += " /Next " + refText(self + 1);
  return item + " /Dest [" + refText(pageRef) + " /XYZ null null null]>>";
}

}  // namespace

// A part that cannot be opened fails the whole join and leaves `out` empty. Lesser trouble still
// returns success, so callers must also look at out->problem and out->tagged.
Status joinPdfs(const std::vector<PdfPart>& in, const PdfFacts& facts, const std::vector<PdfBookmark>& marksIn,
                PdfFinished* out) {
  *out = PdfFinished{};
  if (in.empty()) return Status::error("no parts to join");
  std::vector<Part> parts(in.size());
  bool tagged = true, actualText = true;
  std::string problem;
  size_t pageCount = 0;
  for (size_t i = 0; i < in.size(); ++i) {
    const std::string name = "part " + std::to_string(i + 1) + ": ";
    std::unique_ptr<PdfPages> printed;
    if (Status s = PdfPages::open(in[i].pdf, &printed); !s.ok()) return Status::error(name + s.message());
    PdfFacts own = facts;
    // The facts are common to the document, but the logical texts belong to the pages of one part.
    own.texts = in[i].texts;
    const PdfFinished done = printed->whole(own);
    if (Status s = PdfPages::open(done.pdf, &parts[i].pages); !s.ok()) return Status::error(name + s.message());
    // One untagged part makes the whole result untagged, as a partly tagged file would claim a
    // structure that it lacks.
    tagged = tagged && done.tagged;
    actualText = actualText && done.actualText;
    if (!done.problem.empty()) problem += (problem.empty() ? "" : "; ") + name + done.problem;
    pageCount += parts[i].pages->pageCount();
  }
  std::vector<PdfBookmark> marks;
  for (const PdfBookmark& m : marksIn) {
    // Pages are counted from 0 across all parts. Bookmarks past the end must go before numbering
    // starts, because the number kept decides where the parts' objects begin.
    if (m.page < pageCount) marks.push_back(m);
  }

  // Numbering, and what each part's own catalog-level objects become.
  unsigned base = kFirstMark + static_cast<unsigned>(marks.size());
  for (size_t i = 0; i < parts.size(); ++i) {
    Part& p = parts[i];
    // With two bookmarks the first part has base 10, so its object 1 becomes 11. If its table has
    // 50 slots, the second part's base is 60 and the ranges cannot overlap.
    p.base = base;
    base += static_cast<unsigned>(p.objects().size());
    p.special.assign(p.objects().size(), kUnset);
    // Separate prints can use the same element ids, so a prefix per part keeps them apart. A
    // single part keeps its ids as they are.
    if (parts.size() > 1) p.prefix = "p" + std::to_string(i + 1) + "-";
    const Object& cat = p.objects()[p.pages->catalog()];
    p.special[p.pages->catalog()] = kCatalog;
    for (unsigned n = 0; n < p.objects().size(); ++n) {
      // Every old page tree node maps to the one new root, so the pages' /Parent references come
      // out right without an edit.
      if (p.pages->isTreeNode(n)) p.special[n] = kTree;
    }
    if (p.pages->info()) p.special[p.pages->info()] = i == 0 ? kInfo : 0;
    if (const unsigned meta = refAt(cat, "Metadata")) p.special[meta] = i == 0 ? kMeta : 0;
    if (const unsigned dests = refAt(cat, "Dests")) p.special[dests] = 0;
    // Provisional: whether the root exists in the joined file is known after the structures are
    // read.
    if (const unsigned root = p.pages->structRoot()) p.special[root] = 0;
  }

  // The structure, read whole before anything is written: one part that
  // cannot be joined leaves the file untagged.
  std::vector<Structure> structures(parts.size());
  unsigned long long nextKey = 0;
  for (size_t i = 0; i < parts.size() && tagged; ++i) {
    // Must be set before readStructure, which adds it to the keys it collects.
    parts[i].keyShift = nextKey;
    unsigned long long next = 0;
    std::string why;
    if (!readStructure(parts[i], &structures[i], &next, &why)) {
      tagged = false;
      problem += (problem.empty() ? "" : "; ") + ("part " + std::to_string(i + 1) + ": ") + why;
    }
    nextKey += next;
  }
  for (Part& p : parts) {
    // From here on elements refer to the shared root, or to null in an untagged file. This has to
    // precede the copying loop, which writes those references.
    if (const unsigned root = p.pages->structRoot()) p.special[root] = tagged ? kRoot : 0;
  }

  Out w;
  std::vector<std::pair<std::string, std::string>> dests;
  std::string kids;
  std::vector<unsigned> pageRefs;
  for (Part& p : parts) {
    // Lets the copying loop recognise a page by its old object number and find its ancestors.
    std::map<unsigned, size_t> pageIndex;
    for (size_t k = 0; k < p.pages->pageCount(); ++k) {
      pageIndex[p.pages->pageObject(k)] = k;
      pageRefs.push_back(p.to(p.pages->pageObject(k)));
      kids += (kids.empty() ? "" : " ") + refText(pageRefs.back());
    }
    merge(&dests, dictEntries(p, p.objects()[p.pages->catalog()], "Dests"));
    for (unsigned n = 1; n < p.objects().size(); ++n) {
      const Object& o = p.objects()[n];
      // Skips objects that the joined file drops or writes itself. The first part's info and
      // metadata are the exception: they have fixed numbers but are copied like ordinary objects.
      if (!o.present || p.special[n] == 0 || (p.special[n] != kUnset && p.special[n] != kInfo && p.special[n] != kMeta)) {
        continue;
      }
      const auto page = pageIndex.find(n);
      w.object(p.to(n), p, o,
               p.text(o, o.begin, o.end, objectEdits(p, n, tagged, page == pageIndex.end() ? SIZE_MAX : page->second)));
    }
  }

  const Part& first = parts[0];
  const Object& cat = first.objects()[first.pages->catalog()];
  std::string catalog = "<</Type /Catalog /Pages 2 0 R /Metadata 7 0 R";
  for (std::string_view key : {"Lang", "ViewerPreferences"}) {
    if (const PdfPages::Entry* e = entry(cat, key)) catalog += " /" + std::string(key) + " " + first.value(cat, *e);
  }
  if (tagged) catalog += " /MarkInfo <</Type /MarkInfo /Marked true>> /StructTreeRoot 3 0 R";
  if (!dests.empty()) catalog += " /Dests " + dictText(dests);
  if (!marks.empty()) catalog += " /Outlines 5 0 R";
  w.plain(kCatalog, catalog + ">>");
  w.plain(kTree, "<</Type /Pages /Count " + std::to_string(pageCount) + " /Kids [" + kids + "]>>");
  // The trailer always names this object, so an empty dictionary stands in when the first part has
  // none.
  if (!first.pages->info()) w.plain(kInfo, "<<>>");

  if (tagged) {
    std::string root = "<</Type /StructTreeRoot /K [";
    std::vector<std::pair<unsigned long long, std::string>> parents;
    std::vector<std::pair<std::string, std::string>> ids, roles, classes;
    for (const Structure& st : structures) {
      for (const std::string& k : st.kids) root += (root.back() == '[' ? "" : " ") + k;
      parents.insert(parents.end(), st.parents.begin(), st.parents.end());
      ids.insert(ids.end(), st.ids.begin(), st.ids.end());
      merge(&roles, st.roles);
      merge(&classes, st.classes);
    }
    root += "] /ParentTree 4 0 R /ParentTreeNextKey " + std::to_string(nextKey);
    if (!roles.empty()) root += " /RoleMap " + dictText(roles);
    if (!classes.empty()) root += " /ClassMap " + dictText(classes);
    if (!ids.empty()) {
      // A name tree's keys are kept in order for lookup; the pairs are sorted by the key as
      // written.
      std::sort(ids.begin(), ids.end());
      root += " /IDTree <</Names [";
      for (const auto& [k, v] : ids) root += k + " " + v + " ";
      root += "]>>";
    }
    w.plain(kRoot, root + ">>");
    // A number tree needs ascending keys. The parts' ranges do not overlap thanks to their shifts,
    // so comparing the keys alone is enough.
    std::sort(parents.begin(), parents.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string nums = "<</Nums [";
    for (const auto& [k, v] : parents) nums += std::to_string(k) + " " + v + " ";
    w.plain(kParents, nums + "]>>");
  }
  if (!marks.empty()) {
    w.plain(kOutlines, "<</Type /Outlines /First " + refText(kFirstMark) + " /Last " +
                           refText(kFirstMark + static_cast<unsigned>(marks.size()) - 1) + " /Count " +
                           std::to_string(marks.size()) + ">>");
    for (size_t i = 0; i < marks.size(); ++i) {
      // The index is within pageRefs because bookmarks beyond the page count were dropped before
      // numbering.
      w.plain(kFirstMark + static_cast<unsigned>(i), outlineItem(marks, i, pageRefs[marks[i].page]));
    }
  }
  // `base` is now one past the last part's range, which makes it the size of the table.
  w.end(base);
  out->pdf = std::move(w.pdf);
  out->tagged = tagged;
  // The logical texts are reported as present only together with the tags, even if the parts had
  // them.
  out->actualText = tagged && actualText;
  out->problem = std::move(problem);
  return Status();
}

}  // namespace mirvalet
