// The main tab control and its pages, in tab order.
// Columns: name, kind, parent, caption, initial, key, bind, tip,
// caption tip, flags, cell, second key, caption label name, accessible name.
#include "pages/control_row.h"

namespace pellumar::pages {

namespace {
// clang-format off
constexpr ControlRow kRows[] = {
    {"tabControl1", Kind::TabControl, "Form1", "", ""},
    {"GeneralTP", Kind::TabPage, "tabControl1", "General", ""},
    {"WeatherFiles_TP", Kind::TabPage, "tabControl1", "Weather Files", ""},
    {"Output_options_TP", Kind::TabPage, "tabControl1", "Output Options", ""},
    {"EcologyTP", Kind::TabPage, "tabControl1", "Ecological Parameters", ""},
    {"Movement_TP", Kind::TabPage, "tabControl1", "Movement", ""},
    {"GeneDriveParameters_TP", Kind::TabPage, "tabControl1", "Gene Drive", "", {}, Bind::None, {}, {}, Disabled},
    {"HouseSetup_TP", Kind::TabPage, "tabControl1", "House Setup", ""},
    {"Traditional_TP", Kind::TabPage, "tabControl1", "Traditional", ""},
    {"Wolbachia_TP", Kind::TabPage, "tabControl1", "Wolbachia", ""},
};
PELLUMAR_PACK_ROWS(kPacked, kRows);
// clang-format on
}  // namespace

PageTable mainTabRows() { return packed::rowsOf<kPacked>(); }

std::span<const PageTable> windowTables() {
  static const PageTable tables[] = {mainTabRows(),     generalPageRows(),   weatherPageRows(),
                                     outputPageRows(),  ecologyPageRows(),   movementPageRows(),
                                     geneDrivePageRows(), houseSetupPageRows(), traditionalPageRows(),
                                     wolbachiaPageRows()};
  return tables;
}

}  // namespace pellumar::pages
