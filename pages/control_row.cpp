/*
 * Rebuilds ControlRow values from a packed table, each text a view into the table's character
 * block. That block must outlive the rows, and rowsOf keeps both in static storage.
 */
#include "pages/control_row.h"

namespace pellumar::pages::packed {

std::vector<ControlRow> unpack(std::span<const Row> rows, const char* text) {
  // Offset and size give each text without its zero terminator.
  const auto view = [text](Text t) { return std::string_view(text + t.at, t.size); };
  std::vector<ControlRow> out;
  out.reserve(rows.size());
  for (const Row& r : rows) {
    ControlRow& c = out.emplace_back();
    c.name = view(r.name);
    c.kind = r.kind;
    c.parent = view(r.parent);
    c.caption = view(r.caption);
    c.initial = view(r.initial);
    c.key = view(r.key);
    c.bind = r.bind;
    c.tip = view(r.tip);
    c.captionTip = view(r.captionTip);
    c.flags = r.flags;
    c.cell = r.cell;
    c.key2 = view(r.key2);
    c.captionName = view(r.captionName);
    c.accessibleName = view(r.accessibleName);
  }
  return out;
}

}  // namespace pellumar::pages::packed
