// Controls of the "Output Options" page.
// Columns: name, kind, parent, caption, initial, key, bind, tip,
// caption tip, flags, cell, second key, caption label name, accessible name.
#include "pages/control_row.h"

namespace pellumar::pages {

namespace {
// clang-format off
constexpr ControlRow kRows[] = {
    {"Detailed_Log_GB", Kind::GroupBox, "Output_options_TP", "Detailed log", "", {}, Bind::None, {}, {}, 0, {0, 1}},
    {"Detailed_Log_CB", Kind::CheckBox, "Detailed_Log_GB", "Detailed Log", "", "DETAILED_LOG", Bind::CheckWhenOne, "Outputs (in a file) detailed data per house and per day\n(*very large* file, not recommended for large simulations)"},
    {"Detailed_Log_Start_TB", Kind::TextBox, "Detailed_Log_GB", "Detailed log start:", "", "DETAILED_LOG_START", Bind::Number},
    {"Detailed_Log_End_TB", Kind::TextBox, "Detailed_Log_GB", "Detailed log end:", "", "DETAILED_LOG_END", Bind::Number},
    {"OutputDir_GB", Kind::GroupBox, "Output_options_TP", "Output directory", "", {}, Bind::None, {}, {}, 0, {1, 1}},
    {"DefaultDestination_CB", Kind::CheckBox, "OutputDir_GB", "Default directory", "", "DESTINATION", Bind::CheckWhenOne},
    {"HTML_Output_CB", Kind::CheckBox, "Output_options_TP", "HTML output", "", "HTML_OUTPUT", Bind::CheckWhenOne, "Graphics and statistics about the simulation (recommended)", {}, 0, {0, 0, 2, 1}},
    {"Dated_Output_CB", Kind::CheckBox, "Output_options_TP", "Dated output", "", "DATED_OUTPUT", Bind::CheckWhenOne, "Store outputs in a dated folder (recommended)", {}, 0, {0, 0, 2, 1}},
    {"Log_per_House_CB", Kind::CheckBox, "Output_options_TP", "Log per house", "", "LOG_PER_HOUSE", Bind::CheckWhenOne, "Outputs (in a file) data per house and per day\n(*large* file, not recommended for large simulations)", {}, 0, {0, 0, 2, 1}},
    {"CT_Output_CB", Kind::CheckBox, "Output_options_TP", "Container production output", "", "OUTPUT_PER_CONTAINER_TYPE", Bind::CheckWhenOne, "Outputs container production per container type datafile", {}, 0, {0, 0, 2, 1}},
    {"Output_Epidemio_TB", Kind::CheckBox, "Output_options_TP", "Output for epidemio", "", "OUTPUT_FOR_ORVEL", Bind::CheckWhenOne, "Creates an output file for the epidemiological model.\nWarning: this output file is relatively large.", {}, 0, {0, 0, 2, 1}},
    {"DONTPOPUP_CB", Kind::CheckBox, "Output_options_TP", "Don't popup browser", "", "DONT_POPUP", Bind::CheckWhenOne, "Unless this box is checked, HTML output\nautomatically appears in a browser at the end of the simulation", {}, 0, {0, 0, 2, 1}},
    {"EPSOutput_GB", Kind::GroupBox, "Output_options_TP", "Pictures", "", {}, Bind::None, {}, {}, 0, {0, 2}},
    {"EPSOutput_CB", Kind::CheckBox, "EPSOutput_GB", "Pictures (genotypes)", "", "EPS_OUTPUT", Bind::CheckWhenOne, "Creates EPS snapshots (set frequency in days) picturing genotype frequencies in each house"},
    {"EPSOutput_Freq_TB", Kind::TextBox, "EPSOutput_GB", "Frequency:", "", "EPS_OUTPUT_FREQ", Bind::Number, {}, {}, 0, {}, {}, {}, "Pictures (genotypes) frequency:"},
    {"EPSDensityOutput_CB", Kind::CheckBox, "EPSOutput_GB", "Pictures (densities)", "", "EPS_DENSITY_OUTPUT", Bind::CheckWhenOne, "Creates EPS snapshots (set frequency in days) picturing density in each house"},
    {"EPSDensityOutput_Freq_TB", Kind::TextBox, "EPSOutput_GB", "Frequency:", "", "EPS_DENSITY_OUTPUT_FREQ", Bind::Number, {}, {}, 0, {}, {}, {}, "Pictures (densities) frequency:"},
    {"MoviesGB", Kind::GroupBox, "Output_options_TP", "Movies", "", {}, Bind::None, "Not automated on Windows", {}, Disabled, {1, 2}},
    {"GIFMovie_RB", Kind::RadioButton, "MoviesGB", "GIF movie", "", {}, Bind::None, {}, {}, Disabled|Checked},
    {"Movie_CB", Kind::CheckBox, "MoviesGB", "Movie", "", {}, Bind::None, {}, {}, Disabled},
    {"MNGMovie_RB", Kind::RadioButton, "MoviesGB", "MNG movie", "", {}, Bind::None, {}, {}, Disabled},
};
// Packs kRows into kPacked for rowsOf below. Checkboxes bound to a key all use Bind::CheckWhenOne,
// and the text boxes use Bind::Number. The two EPS frequency boxes share the caption "Frequency:",
// so the last column gives each its own accessible name saying which pictures it sets. Every
// control in the Movies group has no key and Bind::None and is flagged Disabled, with GIFMovie_RB
// also Checked, so that group shows a fixed state that no parameter sets.
PELLUMAR_PACK_ROWS(kPacked, kRows);
// clang-format on
}  // namespace

// Returns the Output Options page's rows as a PageTable built from kPacked; kRows itself is
// reachable only in this file through the unnamed namespace. Six checkboxes hang straight from
// Output_options_TP rather than from a group box, and each of them carries the same four-value
// cell {0, 0, 2, 1}. The four group boxes use distinct two-value cells: {0, 1}, {1, 1}, {0, 2}
// and, for Movies, {1, 2}.
PageTable outputPageRows() { return packed::rowsOf<kPacked>(); }

}  // namespace pellumar::pages
