#include "docx/doc.h"

#include <algorithm>
#include <initializer_list>
#include <limits>

#include <nlohmann/json.hpp>

#include "app/body.h"

namespace mirvalet {

namespace {

// Members keep their order, so a later member overwrites an earlier one that
// matches the same field, as in every other request body.
using Json = nlohmann::ordered_json;

// Calls set(i, value) for each member of the object `v` whose name is
// names[i] exactly, or else the first of `names` equal to it without regard
// to case. A null `v` has no members. False when `v` is neither an object
// nor null, or when `set` fails.
template <class Set>
bool eachMember(Json& v, std::initializer_list<std::string_view> names, Set&& set) {
  if (v.is_null()) return true;
  if (!v.is_object()) return false;
  for (auto& [key, value] : v.items()) {
    int index = -1, i = 0;
    for (std::string_view name : names) {
      if (name == key) {
        index = i;
        break;
      }
      if (index < 0 && sameWithoutCase(name, key)) index = i;
      ++i;
    }
    if (index >= 0 && !set(index, value)) return false;
  }
  return true;
}

bool readText(Json& v, std::string* out) {
  if (v.is_null()) return true;
  if (!v.is_string()) return false;
  *out = std::move(v.get_ref<std::string&>());
  return true;
}

bool readWhole(const Json& v, int64_t* out) {
  if (v.is_null()) return true;
  if (v.is_number_integer() && !v.is_number_unsigned()) {
    *out = v.get<int64_t>();
    return true;
  }
  if (v.is_number_unsigned()) {
    const uint64_t u = v.get<uint64_t>();
    if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return false;
    *out = static_cast<int64_t>(u);
    return true;
  }
  return false;
}

bool readBool(const Json& v, bool* out) {
  if (v.is_null()) return true;
  if (!v.is_boolean()) return false;
  *out = v.get<bool>();
  return true;
}

// A list whose items read with readItem(item, T*); null is an empty list.
template <class T, class ReadItem>
bool readList(Json& v, std::vector<T>* out, ReadItem&& readItem) {
  if (v.is_null()) return true;
  if (!v.is_array()) return false;
  out->clear();
  out->reserve(v.size());
  for (Json& item : v) {
    out->emplace_back();
    if (!readItem(item, &out->back())) return false;
  }
  return true;
}

bool readRun(Json& v, DocRun* run) {
  return eachMember(v, {"text", "img", "w", "h", "b", "color", "size"}, [&](int i, Json& m) {
    switch (i) {
      case 0: return readText(m, &run->Text);
      case 1: return readText(m, &run->Img);
      case 2: return readWhole(m, &run->W);
      case 3: return readWhole(m, &run->H);
      case 4: return readBool(m, &run->B);
      case 5: return readText(m, &run->Color);
      default: return readWhole(m, &run->Size);
    }
  });
}

bool readRuns(Json& v, std::vector<DocRun>* runs) { return readList(v, runs, readRun); }

bool readCell(Json& v, DocCell* cell) {
  return eachMember(v, {"paras", "shade"}, [&](int i, Json& m) {
    return i == 0 ? readList(m, &cell->Paras, readRuns) : readText(m, &cell->Shade);
  });
}

bool readRow(Json& v, std::vector<DocCell>* row) { return readList(v, row, readCell); }

bool readBlock(Json& v, DocBlock* block) {
  const bool ok = eachMember(
      v, {"t", "runs", "align", "rows", "head", "widths", "height", "border", "space", "keep", "center"},
      [&](int i, Json& m) {
        switch (i) {
          case 0: return readText(m, &block->T);
          case 1: return readRuns(m, &block->Runs);
          case 2: return readText(m, &block->Align);
          case 3: return readList(m, &block->Rows, readRow);
          case 4: return readBool(m, &block->Head);
          case 5: return readList(m, &block->Widths, [](Json& w, int64_t* out) { return readWhole(w, out); });
          case 6: return readWhole(m, &block->Height);
          case 7: return readText(m, &block->Border);
          case 8: return readWhole(m, &block->Space);
          case 9: return readBool(m, &block->Keep);
          default: return readBool(m, &block->Center);
        }
      });
  if (!ok) return false;
  size_t columns = 0;
  for (const auto& row : block->Rows) columns = std::max(columns, row.size());
  for (auto& row : block->Rows) row.resize(columns);
  return true;
}

}  // namespace

bool readDoc(std::string_view json, Doc* out) {
  Json v = Json::parse(json.begin(), json.end(), nullptr, /*allow_exceptions=*/false);
  if (v.is_discarded()) return false;
  return eachMember(v, {"title", "credit", "blocks"}, [&](int i, Json& m) {
    switch (i) {
      case 0: return readText(m, &out->Title);
      case 1: return readText(m, &out->Credit);
      default: return readList(m, &out->Blocks, readBlock);
    }
  });
}

}  // namespace mirvalet
