// Controls of the "General" page.
// Columns: name, kind, parent, caption, initial, key, bind, code, tip,
// caption tip, flags, cell, second key, caption label name, accessible name.
#include "pages/control_row.h"

namespace pellumar::ui {

namespace {
// clang-format off
constexpr ControlRow kRows[] = {
    {"StartBT", Kind::Button, "GeneralTP", "Start", "", {}, Bind::None, 0, {}, {}, 0, {0, 0, 1, 3}},
    {"GeneDriveGB", Kind::GroupBox, "GeneralTP", "Genetic Approach", "", {}, Bind::None, 0, {}, {}, 0, {1, 1}},
    {"NeutralRB", Kind::RadioButton, "GeneDriveGB", "Neutral", "", "GENETIC_CONTROL_METHOD", Bind::RadioCode, 0, {}, {}, Checked},
    {"EURB", Kind::RadioButton, "GeneDriveGB", "Engineered Underdominance", "", "GENETIC_CONTROL_METHOD", Bind::RadioCode, 1},
    {"MDRB", Kind::RadioButton, "GeneDriveGB", "Meiotic Drive", "", "GENETIC_CONTROL_METHOD", Bind::RadioCode, 3},
    {"Medea_RB", Kind::RadioButton, "GeneDriveGB", "Medea", "", "GENETIC_CONTROL_METHOD", Bind::RadioCode, 4},
    {"FKR_RB", Kind::RadioButton, "GeneDriveGB", "Lethal gene(s)", "", "GENETIC_CONTROL_METHOD", Bind::RadioCode, 6},
    {"comboBox_SimulationMode", Kind::ComboBox, "GeneralTP", "Simulation mode:", "Pellumar|Halvex", "SIMULATION_MODE1", Bind::Combo, 0, {}, {}, Disabled|Editable, {1, 0}},
    {"comboBox_ReproductionMode", Kind::ComboBox, "GeneralTP", "Reproduction mode:", "Calculation|Sampling", "REPRODUCTION_MODE", Bind::Combo, 0, {}, {}, Editable, {1, 0}},
    {"comboBox_FoodInput", Kind::ComboBox, "GeneralTP", "Food input method:", "Fixed (daily)|Fixed (every 3 days)|Random (daily)", "FOOD_INPUT_METHOD", Bind::Combo, 2, {}, {}, Editable, {1, 0}},
    {"DaysTB", Kind::TextBox, "GeneralTP", "Number of days:", "365", "NUMBER_OF_DAYS", Bind::Value, 0, {}, "up to 8 years\n\n1 yr = 365 d\n2 yrs = 730 d\n3 yrs = 1095 d\n4 yrs = 1460 d\n5 yrs = 1825 d\n6 yrs = 2190 d\n7 yrs = 2555 d\n8 yrs = 2920 d", 0, {1, 0}},
    {"ChromNumber_TB", Kind::TextBox, "GeneralTP", "Number of linkage groups:", "1", "CHROM_NUMBER", Bind::Value, 0, {}, {}, 0, {1, 0}},
    {"DispersalMode_GB", Kind::GroupBox, "GeneralTP", "Border Conditions", "", {}, Bind::None, 0, {}, {}, 0, {1, 2}},
    {"Sticky_Border_RB", Kind::RadioButton, "DispersalMode_GB", "Sticky", "", "DISPERSAL_MODE", Bind::RadioCode, 0, "Migrants reaching a border\nstay in the border house"},
    {"ToreRB", Kind::RadioButton, "DispersalMode_GB", "Torus", "", "DISPERSAL_MODE", Bind::RadioCode, 2, "Opposite borders are connected", {}, Checked},
    {"BounceRB", Kind::RadioButton, "DispersalMode_GB", "Bouncing", "", "DISPERSAL_MODE", Bind::RadioCode, 1, "Migrants reaching a border\nbounce off that border"},
    {"Random_Border_RB", Kind::RadioButton, "DispersalMode_GB", "Random", "", "DISPERSAL_MODE", Bind::RadioCode, 3, "Migrants crossing a border\nare reintroduced at a random\nlocation on one of the borders"},
    {"Rows_TB", Kind::TextBox, "GeneralTP", "Number of houses (rows x columns)", "1", "NUMBER_OF_ROWS", Bind::None, 0, {}, {}, 0, {2, 0, 1, 3}, {}, {}, "Number of houses (rows x columns), rows"},
    {"label287", Kind::Label, "GeneralTP", "x ", "", {}, Bind::None, 0, {}, {}, SameRow},
    {"Columns_TB", Kind::TextBox, "GeneralTP", "", "1", "NUMBER_OF_COLUMNS", Bind::None, 0, {}, {}, SameRow, {}, {}, {}, "Number of houses (rows x columns), columns"},
    {"HousesTB", Kind::TextBox, "GeneralTP", "total :", "1", "NUMBER_OF_HOUSES", Bind::None, 0, {}, {}, ReadOnly|SameRow, {}, {}, {}, "Number of houses, total"},
    {"HousesTB_Unit", Kind::Label, "GeneralTP", "houses", "", {}, Bind::None, 0, {}, {}, SameRow},
    {"ConfFile_GB", Kind::GroupBox, "GeneralTP", "Parameters", "", {}, Bind::None, 0, {}, {}, 0, {3, 0}},
    {"ConfFile_LoadDefault_BT", Kind::Button, "ConfFile_GB", "Load default", ""},
    {"ConfFile_LoadFile_BT", Kind::Button, "ConfFile_GB", "Load file", "", {}, Bind::None, 0, {}, {}, SameRow},
    {"ConfFile_SaveFile_BT", Kind::Button, "ConfFile_GB", "Save file", "", {}, Bind::None, 0, {}, {}, SameRow},
    {"HouseSetup_GB", Kind::GroupBox, "GeneralTP", "House Setup", "", {}, Bind::None, 0, {}, {}, 0, {3, 1, 1, 2}},
    {"HouseSetup_LoadDefault_BT", Kind::Button, "HouseSetup_GB", "Load default", ""},
    {"HouseSetup_LoadFile_BT", Kind::Button, "HouseSetup_GB", "Load file", "", {}, Bind::None, 0, {}, {}, SameRow},
    {"HouseSetup_SaveFile_BT", Kind::Button, "HouseSetup_GB", "Save file", "", {}, Bind::None, 0, {}, {}, SameRow},
};
// clang-format on
}  // namespace

PageTable generalPageRows() { return kRows; }

}  // namespace pellumar::ui
