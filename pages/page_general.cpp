// Controls of the "General" page.
// Columns: name, kind, parent, caption, initial, key, bind, tip,
// caption tip, flags, cell, second key, caption label name, accessible name.
#include "pages/control_row.h"

namespace pellumar::pages {

namespace {
// clang-format off
constexpr ControlRow kRows[] = {
    {"StartBT", Kind::Button, "GeneralTP", "Start", "", {}, Bind::None, {}, {}, 0, {0, 0, 1, 3}},
    {"comboBox_SimulationMode", Kind::ComboBox, "GeneralTP", "Simulation mode:", "", "SIMULATION_MODE1", Bind::Choice, {}, {}, Disabled|Editable, {1, 0}},
    {"comboBox_ReproductionMode", Kind::ComboBox, "GeneralTP", "Reproduction mode:", "", "REPRODUCTION_MODE", Bind::Choice, {}, {}, Editable, {1, 0}},
    {"comboBox_FoodInput", Kind::ComboBox, "GeneralTP", "Food input method:", "", "FOOD_INPUT_METHOD", Bind::Choice, {}, {}, Editable, {1, 0}},
    {"DaysTB", Kind::TextBox, "GeneralTP", "Number of days:", "", "NUMBER_OF_DAYS", Bind::Number, {}, "up to 8 years\n\n1 yr = 365 d\n2 yrs = 730 d\n3 yrs = 1095 d\n4 yrs = 1460 d\n5 yrs = 1825 d\n6 yrs = 2190 d\n7 yrs = 2555 d\n8 yrs = 2920 d", 0, {1, 0}},
    {"ChromNumber_TB", Kind::TextBox, "GeneralTP", "Number of linkage groups:", "", "CHROM_NUMBER", Bind::Number, {}, {}, 0, {1, 0}},
    {"GeneDriveGB", Kind::GroupBox, "GeneralTP", "Genetic Approach", "", {}, Bind::None, {}, {}, 0, {1, 1}},
    {"NeutralRB", Kind::RadioButton, "GeneDriveGB", "", "", "GENETIC_CONTROL_METHOD", Bind::Choice},
    {"EURB", Kind::RadioButton, "GeneDriveGB", "", "", "GENETIC_CONTROL_METHOD", Bind::Choice},
    {"MDRB", Kind::RadioButton, "GeneDriveGB", "", "", "GENETIC_CONTROL_METHOD", Bind::Choice},
    {"Medea_RB", Kind::RadioButton, "GeneDriveGB", "", "", "GENETIC_CONTROL_METHOD", Bind::Choice},
    {"FKR_RB", Kind::RadioButton, "GeneDriveGB", "", "", "GENETIC_CONTROL_METHOD", Bind::Choice},
    {"DispersalMode_GB", Kind::GroupBox, "GeneralTP", "Border Conditions", "", {}, Bind::None, {}, {}, 0, {1, 2}},
    {"Sticky_Border_RB", Kind::RadioButton, "DispersalMode_GB", "", "", "DISPERSAL_MODE", Bind::Choice, "Migrants reaching a border\nstay in the border house"},
    {"ToreRB", Kind::RadioButton, "DispersalMode_GB", "", "", "DISPERSAL_MODE", Bind::Choice, "Opposite borders are connected"},
    {"BounceRB", Kind::RadioButton, "DispersalMode_GB", "", "", "DISPERSAL_MODE", Bind::Choice, "Migrants reaching a border\nbounce off that border"},
    {"Random_Border_RB", Kind::RadioButton, "DispersalMode_GB", "", "", "DISPERSAL_MODE", Bind::Choice, "Migrants crossing a border\nare reintroduced at a random\nlocation on one of the borders"},
    {"Rows_TB", Kind::TextBox, "GeneralTP", "Number of houses (rows x columns)", "1", "NUMBER_OF_ROWS", Bind::None, {}, {}, 0, {2, 0, 1, 3}, {}, {}, "Number of houses (rows x columns), rows"},
    {"label287", Kind::Label, "GeneralTP", "x ", "", {}, Bind::None, {}, {}, SameRow},
    {"Columns_TB", Kind::TextBox, "GeneralTP", "", "1", "NUMBER_OF_COLUMNS", Bind::None, {}, {}, SameRow, {}, {}, {}, "Number of houses (rows x columns), columns"},
    {"HousesTB", Kind::TextBox, "GeneralTP", "total :", "1", "NUMBER_OF_HOUSES", Bind::None, {}, {}, ReadOnly|SameRow, {}, {}, {}, "Number of houses, total"},
    {"HousesTB_Unit", Kind::Label, "GeneralTP", "houses", "", {}, Bind::None, {}, {}, SameRow},
    {"ConfFile_GB", Kind::GroupBox, "GeneralTP", "Parameters", "", {}, Bind::None, {}, {}, 0, {3, 0}},
    {"ConfFile_LoadDefault_BT", Kind::Button, "ConfFile_GB", "Load default", ""},
    {"ConfFile_LoadFile_BT", Kind::Button, "ConfFile_GB", "Load file", "", {}, Bind::None, {}, {}, SameRow},
    {"ConfFile_SaveFile_BT", Kind::Button, "ConfFile_GB", "Save file", "", {}, Bind::None, {}, {}, SameRow},
    {"HouseSetup_GB", Kind::GroupBox, "GeneralTP", "House Setup", "", {}, Bind::None, {}, {}, 0, {3, 1, 1, 2}},
    {"HouseSetup_LoadDefault_BT", Kind::Button, "HouseSetup_GB", "Load default", ""},
    {"HouseSetup_LoadFile_BT", Kind::Button, "HouseSetup_GB", "Load file", "", {}, Bind::None, {}, {}, SameRow},
    {"HouseSetup_SaveFile_BT", Kind::Button, "HouseSetup_GB", "Save file", "", {}, Bind::None, {}, {}, SameRow},
};
// GENETIC_CONTROL_METHOD (five buttons) and DISPERSAL_MODE (four) are each headed by a group box
// rather than a label, so their places are captioned "Genetic Approach" and "Border Conditions".
// Rows_TB, Columns_TB and HousesTB name keys but are Bind::None, so throughTheControls leaves
// NUMBER_OF_ROWS, NUMBER_OF_COLUMNS and NUMBER_OF_HOUSES as loaded, and these rows add no place
// for them. comboBox_SimulationMode is Disabled yet bound Choice, so its code still goes through
// choiceGivenBack: a code with no choice becomes the fallback, the built-in default, or the
// nothing-chosen code, as the key's rule says.
PELLUMAR_PACK_ROWS(kPacked, kRows);
// clang-format on
}  // namespace

// This is the second table in windowTables, right after the main tabs, so keys first met here come
// first in keyPlaces. The page walk from a row here finds GeneralTP, a tab page captioned
// "General". It passes over tabControl1, a tab control, and stops at Form1, which names no row, so
// the path is just "General".
PageTable generalPageRows() { return packed::rowsOf<kPacked>(); }

}  // namespace pellumar::pages
