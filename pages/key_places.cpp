/*
 * Builds, once on first use, an index of where each bound key is shown, from the rows of every
 * window table, and serves it by position or by key. A first pass maps object names to rows, so
 * parent chains can be walked across tables. A second pass records one place per key: the first
 * bound row that names it, with its tab path and a caption.
 */
#include "pages/key_places.h"

#include <unordered_map>
#include <vector>

#include "pages/control_row.h"

namespace pellumar::pages {
namespace {

// Only spaces are cut. An empty or all-space view returns an empty string early, which keeps npos
// out of the length arithmetic.
std::string trimmed(std::string_view s) {
  auto first = s.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return std::string(s.substr(first, s.find_last_not_of(' ') - first + 1));
}

bool isRadio(const ControlRow& r) { return r.kind == Kind::RadioButton && r.bind == Bind::Choice; }

struct Index {
  std::vector<KeyPlace> places;
  std::unordered_map<std::string_view, std::size_t> byKey;
};

const Index& index() {
  static const Index idx = [] {
    std::unordered_map<std::string_view, const ControlRow*> byName;
    for (PageTable table : windowTables())
      for (const ControlRow& r : table) byName.emplace(r.name, &r);

    auto pagePath = [&](const ControlRow& row) {
      std::string path;
      // Walks up the parents until a name matches no row, putting each tab page's caption in front
      // of the path so far, so outer tabs come first.
      for (auto it = byName.find(row.parent); it != byName.end(); it = byName.find(it->second->parent))
        if (it->second->kind == Kind::TabPage)
          path = trimmed(it->second->caption) + (path.empty() ? "" : " \u203A " + path);
      return path;
    };

    Index idx;
    for (PageTable table : windowTables())
      for (std::size_t i = 0; i < table.size(); ++i) {
        const ControlRow& row = table[i];
        // Unbound rows and keys already placed are skipped, so a radio group is placed at its
        // first button.
        if (row.bind == Bind::None || idx.byKey.count(row.key)) continue;
        const ControlRow* previous = i > 0 ? &table[i - 1] : nullptr;
        std::string caption = trimmed(row.caption);
        if (isRadio(row)) {
          // A group is named by the label that heads its buttons, else by its box.
          if (previous && previous->kind == Kind::Label && previous->parent == row.parent)
            caption = trimmed(previous->caption);
          else if (auto box = byName.find(row.parent); box != byName.end())
            caption = trimmed(box->second->caption);
        } else if (caption.empty() && (row.flags & PairWithPrevious) && previous) {
          caption = trimmed(previous->caption);  // the button beside it
        }
        idx.byKey.emplace(row.key, idx.places.size());
        idx.places.push_back({row.key, row.name, pagePath(row), caption});
      }
    return idx;
  }();
  return idx;
}

}  // namespace

std::span<const KeyPlace> keyPlaces() { return index().places; }

const KeyPlace* placeOf(std::string_view key) {
  const Index& idx = index();
  auto it = idx.byKey.find(key);
  return it == idx.byKey.end() ? nullptr : &idx.places[it->second];
}

}  // namespace pellumar::pages
