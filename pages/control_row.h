#pragma once
// One row per control: the page tables describe every widget of the window
// declaratively and the builder makes the widgets from them.
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "io/packed_text.h"

namespace pellumar::pages {

enum class Kind : std::uint8_t {
  TabControl,
  TabPage,
  GroupBox,
  Label,
  TextBox,
  CheckBox,
  RadioButton,
  ComboBox,
  SpinBox,
  Button,
};

// How a control is copied to and from the parameter store. Bound rows carry
// no initial value: the catalogue's default is what a control starts with.
enum class Bind : std::uint8_t {
  None,
  Number,         // text box: whole or decimal number after the key's type (also under key2)
  Text,           // text box holding a text key
  CheckWhenOne,   // checked when the value is 1
  CheckNonZero,   // checked when the value is not 0
  CheckInverted,  // checked when the value is 0
  Choice,         // list of the key's choices, or radio button: the key's next choice
};

enum Flag : std::uint32_t {
  Disabled = 1u << 0,
  ReadOnly = 1u << 1,
  AlignLeft = 1u << 2,    // text boxes are right-aligned unless this is set
  Checked = 1u << 3,
  BoxRight = 1u << 4,     // check box drawn at the right of its text
  SameRow = 1u << 5,      // continues the previous row instead of starting one
  CaptionLabel = 1u << 6, // check box whose caption is a label beside a bare box
  Wide = 1u << 7,         // takes the room the row has
  Editable = 1u << 8,     // combo box that accepts typing
  PairWithPrevious = 1u << 9,  // the previous control stands in the caption column
  Whole = 1u << 10,       // unbound text box holding a whole number (bound ones follow their key)
  ShowOnly = 1u << 11,    // bound text box whose edits go to the file, never back into the store
  Note = 1u << 12,        // label drawn as a sunken panel of notes
};

struct Cell {
  int row = 0;
  int col = 0;
  int rowSpan = 1;
  int colSpan = 1;
};

struct ControlRow {
  std::string_view name;     // object name
  Kind kind;
  std::string_view parent;   // containing page, group box, panel or tab control
  std::string_view caption;  // own text, or the text of the label beside it; a
                             // bound radio button shows its choice's label
  std::string_view initial;  // unbound rows: text at start
  std::string_view key = {};
  Bind bind = Bind::None;
  std::string_view tip = {};
  std::string_view captionTip = {};
  std::uint32_t flags = 0;
  Cell cell = {};            // where the row stands in its container's grid
  std::string_view key2 = {};
  std::string_view captionName = {};  // object name of the caption label, if it has one
  // What screen readers and messages call the control where its caption
  // alone would not do: a box without a caption of its own, or one of two
  // boxes sharing a caption.
  std::string_view accessibleName = {};
};

using PageTable = std::span<const ControlRow>;

// The tables are written as ControlRow arrays but kept in the program
// without pointers: their texts in one block, the rows holding offsets into
// it. A program that links them and never looks at them (the command
// line's config check) then has no relocations to apply for them when it
// starts; the rows are made on first use.
namespace packed {

using Text = ::pellumar::packed::Text;

struct Row {
  Text name, parent, caption, initial, key, tip, captionTip, key2, captionName, accessibleName;
  Kind kind = Kind::Label;
  Bind bind = Bind::None;
  std::uint32_t flags = 0;
  Cell cell;
};

// Ten texts a row.
template <std::size_t Rows, std::size_t Chars>
struct Table {
  Row rows[Rows];
  ::pellumar::packed::TextBlock<10 * Rows, Chars> text;
};

template <std::size_t N>
constexpr std::size_t textSize(const ControlRow (&rows)[N]) {
  std::size_t n = 0;
  for (const ControlRow& r : rows)
    for (std::string_view s : {r.name, r.parent, r.caption, r.initial, r.key, r.tip, r.captionTip, r.key2,
                               r.captionName, r.accessibleName})
      n += s.size();
  return n;
}

template <std::size_t Chars, std::size_t N>
constexpr Table<N, Chars> pack(const ControlRow (&rows)[N]) {
  Table<N, Chars> t{};
  for (std::size_t i = 0; i < N; ++i) {
    const ControlRow& r = rows[i];
    auto& text = t.text;
    t.rows[i] = {text.put(r.name), text.put(r.parent), text.put(r.caption), text.put(r.initial),
                 text.put(r.key), text.put(r.tip), text.put(r.captionTip), text.put(r.key2),
                 text.put(r.captionName), text.put(r.accessibleName), r.kind, r.bind, r.flags, r.cell};
  }
  return t;
}

// The rows again, their texts pointing into text.
std::vector<ControlRow> unpack(std::span<const Row> rows, const char* text);

// The rows of a packed table, made once.
template <const auto& table>
PageTable rowsOf() {
  static const std::vector<ControlRow> rows = unpack(table.rows, table.text.chars);
  return rows;
}

}  // namespace packed

// A table of rows, packed; name the table's function with rowsOf<kRowsPacked>.
#define PELLUMAR_PACK_ROWS(packedName, rows) \
  constexpr auto packedName = ::pellumar::pages::packed::pack<::pellumar::pages::packed::textSize(rows)>(rows)

// The tables of the window, in tab order; each returns rows whose parents
// come before their children.
PageTable mainTabRows();
PageTable generalPageRows();
PageTable weatherPageRows();
PageTable outputPageRows();
PageTable ecologyPageRows();
PageTable movementPageRows();
PageTable geneDrivePageRows();
PageTable houseSetupPageRows();
PageTable traditionalPageRows();
PageTable wolbachiaPageRows();

// All of the above, in the same order.
std::span<const PageTable> windowTables();

}  // namespace pellumar::pages
