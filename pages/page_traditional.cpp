// Controls of the "Traditional" page: ovitraps, releases and insecticide.
// Columns: name, kind, parent, caption, initial, key, bind, tip,
// caption tip, flags, cell, second key, caption label name, accessible name.
#include "pages/control_row.h"

namespace pellumar::pages {

namespace {
// Tip shown on ReleaseNumber_TB, whose initial value is "100". It is a constexpr string_view over
// a string literal, so it refers to storage that lasts the whole program and the constexpr table
// below can hold it directly. Its text speaks only of the larvae and pupae choices of
// ReleaseWhat_GB, saying how the per-house number is spread over containers.
constexpr std::string_view kPerHouseTip =
    "Larvae and pupae: split over the house's containers; a house without a container gets none.";
// Tip of ReleaseSeed_TB, the seed field of the Random choice under ReleaseWhere_GB. That field
// starts at "1" and is flagged Disabled|Whole. ReleaseProbability_TB beside it starts at "0.5" and
// is also Disabled. Both start greyed out while ReleaseEverywhere_RB is the Checked choice. The
// text names the command-line release setup that reads the same seed.
constexpr std::string_view kSeedTip =
    "1 to 2147483646. The same seed draws the same houses here and in pellumar-cli setup release.";
// Tip of OvitrapsPatternRandomSeed_TB. It states the same range as kSeedTip but names the ovitrap
// setup command and its --random and --seed options. Those two options match the probability and
// seed fields of the Random ovitrap pattern. Both fields start Disabled, the seed also Whole, with
// "0.5" and "1" as initial values.
constexpr std::string_view kOvitrapSeedTip =
    "1 to 2147483646. The same seed draws the same houses here and in pellumar-cli setup ovitraps --random P --seed S.";
// Tip of ReleaseTimes_TB, initial value "1". With more than one release, ReleaseDate_TB (initial
// "365") gives the first day and ReleaseInterval_TB (initial "7", Whole) the days between
// releases. For example, 3 releases from day 365 at interval 7 fall on days 365, 372 and 379, as
// the tip describes.
constexpr std::string_view kTimesTip = "1 for a single release; more for a series, the given number of days apart.";
// clang-format off
constexpr ControlRow kRows[] = {
    {"tabControl4", Kind::TabControl, "Traditional_TP", "", ""},
    {"Ovitraps_TP", Kind::TabPage, "tabControl4", "Ovitraps", ""},
    {"groupBox10", Kind::GroupBox, "Ovitraps_TP", "Properties", "", {}, Bind::None, {}, {}, 0, {0, 0}},
    {"OvitrapsFemaleKillingEfficiency_TB", Kind::TextBox, "groupBox10", "Female killing efficiency:", "", "OVITRAP_FEMALE_KILLING_EFFICIENCY", Bind::Number},
    {"OvitrapsNumberPerHouse_TB", Kind::TextBox, "groupBox10", "Number of ovitraps per house:", "5", {}, Bind::None, {}, {}, Whole},
    {"groupBox11", Kind::GroupBox, "Ovitraps_TP", "Release", "", {}, Bind::None, {}, {}, 0, {0, 1, 2, 1}},
    {"OvitrapsReleaseDate_TB", Kind::TextBox, "groupBox11", "Date of release:", "365", {}, Bind::None, {}, {}, Whole},
    {"groupBox12", Kind::GroupBox, "groupBox11", "Pattern", ""},
    {"OvitrapsPatternEverywhere_RB", Kind::RadioButton, "groupBox12", "Everywhere", "", {}, Bind::None, {}, {}, Checked},
    {"OvitrapsPatternRandom_RB", Kind::RadioButton, "groupBox12", "Random", ""},
    {"OvitrapsPatternRandomProba_TB", Kind::TextBox, "groupBox12", "probability:", "0.5", {}, Bind::None, {}, {}, Disabled, {}, {}, "label295"},
    {"OvitrapsPatternRandomSeed_TB", Kind::TextBox, "groupBox12", "seed:", "1", {}, Bind::None, kOvitrapSeedTip, {}, Disabled|Whole},
    {"OvitrapsPatternDefine_RB", Kind::RadioButton, "groupBox12", "Define region:", ""},
    {"OvitrapsPatternDefine_RowLo_TB", Kind::TextBox, "groupBox12", "rows", "0", {}, Bind::None, {}, {}, Disabled|Whole, {}, {}, "label296", "Define region: first row"},
    {"label297", Kind::Label, "groupBox12", "to", "", {}, Bind::None, {}, {}, Disabled|SameRow},
    {"OvitrapsPatternDefine_RowHi_TB", Kind::TextBox, "groupBox12", "", "0", {}, Bind::None, {}, {}, Disabled|SameRow|Whole, {}, {}, {}, "Define region: last row"},
    {"OvitrapsPatternDefine_ColLo_TB", Kind::TextBox, "groupBox12", "cols", "0", {}, Bind::None, {}, {}, Disabled|Whole, {}, {}, "label299", "Define region: first column"},
    {"label298", Kind::Label, "groupBox12", "to", "", {}, Bind::None, {}, {}, Disabled|SameRow},
    {"OvitrapsPatternDefine_ColHi_TB", Kind::TextBox, "groupBox12", "", "0", {}, Bind::None, {}, {}, Disabled|SameRow|Whole, {}, {}, {}, "Define region: last column"},
    {"groupBox13", Kind::GroupBox, "Ovitraps_TP", "Container properties", "", {}, Bind::None, {}, {}, 0, {1, 0}},
    {"OvitrapHeight_TB", Kind::TextBox, "groupBox13", "Height:", "15"},
    {"OvitrapSurface_TB", Kind::TextBox, "groupBox13", "Surface area:", "201.06"},
    {"button1", Kind::Button, "Ovitraps_TP", "Click to input those ovitraps  (required; Ctrl+Z undoes)", "", {}, Bind::None, {}, {}, 0, {2, 0, 1, 2}},
    {"Releases_TP", Kind::TabPage, "tabControl4", "Releases", ""},
    {"ReleaseWhat_GB", Kind::GroupBox, "Releases_TP", "What", "", {}, Bind::None, {}, {}, 0, {0, 0}},
    {"ReleaseFemales_RB", Kind::RadioButton, "ReleaseWhat_GB", "Female adults", ""},
    {"ReleaseMales_RB", Kind::RadioButton, "ReleaseWhat_GB", "Male adults", "", {}, Bind::None, {}, {}, Checked},
    {"ReleaseLarvae_RB", Kind::RadioButton, "ReleaseWhat_GB", "Larvae", ""},
    {"ReleasePupae_RB", Kind::RadioButton, "ReleaseWhat_GB", "Pupae", ""},
    {"ReleaseNumber_TB", Kind::TextBox, "ReleaseWhat_GB", "Number per house:", "100", {}, Bind::None, kPerHouseTip},
    {"ReleaseGenotype_TB", Kind::TextBox, "ReleaseWhat_GB", "Genotype:", "0", {}, Bind::None, {}, {}, Whole},
    {"ReleaseSex_LB", Kind::Label, "ReleaseWhat_GB", "", ""},
    {"ReleaseWolbachia_TB", Kind::TextBox, "ReleaseWhat_GB", "Wolbachia:", "0", {}, Bind::None, {}, {}, Whole},
    {"ReleaseAge_TB", Kind::TextBox, "ReleaseWhat_GB", "Age:", "0", {}, Bind::None, {}, {}, Whole},
    {"ReleaseWeight_TB", Kind::TextBox, "ReleaseWhat_GB", "Weight:", "1.0"},
    {"ReleaseLipid_TB", Kind::TextBox, "ReleaseWhat_GB", "Lipid reserve:", "0", {}, Bind::None, {}, {}, Disabled},
    {"ReleaseWhere_GB", Kind::GroupBox, "Releases_TP", "Where", "", {}, Bind::None, {}, {}, 0, {0, 1}},
    {"ReleaseEverywhere_RB", Kind::RadioButton, "ReleaseWhere_GB", "Every house", "", {}, Bind::None, {}, {}, Checked},
    {"ReleaseRandom_RB", Kind::RadioButton, "ReleaseWhere_GB", "Random", ""},
    {"ReleaseProbability_TB", Kind::TextBox, "ReleaseWhere_GB", "probability:", "0.5", {}, Bind::None, {}, {}, Disabled},
    {"ReleaseSeed_TB", Kind::TextBox, "ReleaseWhere_GB", "seed:", "1", {}, Bind::None, kSeedTip, {}, Disabled|Whole},
    {"ReleaseRegion_RB", Kind::RadioButton, "ReleaseWhere_GB", "Region:", ""},
    {"ReleaseRowLo_TB", Kind::TextBox, "ReleaseWhere_GB", "rows", "0", {}, Bind::None, {}, {}, Disabled|Whole, {}, {}, "ReleaseRows_LB", "Region: first row"},
    {"ReleaseRowsTo_LB", Kind::Label, "ReleaseWhere_GB", "to", "", {}, Bind::None, {}, {}, Disabled|SameRow},
    {"ReleaseRowHi_TB", Kind::TextBox, "ReleaseWhere_GB", "", "0", {}, Bind::None, {}, {}, Disabled|SameRow|Whole, {}, {}, {}, "Region: last row"},
    {"ReleaseColLo_TB", Kind::TextBox, "ReleaseWhere_GB", "cols", "0", {}, Bind::None, {}, {}, Disabled|Whole, {}, {}, "ReleaseCols_LB", "Region: first column"},
    {"ReleaseColsTo_LB", Kind::Label, "ReleaseWhere_GB", "to", "", {}, Bind::None, {}, {}, Disabled|SameRow},
    {"ReleaseColHi_TB", Kind::TextBox, "ReleaseWhere_GB", "", "0", {}, Bind::None, {}, {}, Disabled|SameRow|Whole, {}, {}, {}, "Region: last column"},
    {"ReleaseMapSelection_RB", Kind::RadioButton, "ReleaseWhere_GB", "Houses selected on the map", ""},
    {"ReleaseMapSelection_LB", Kind::Label, "ReleaseWhere_GB", "None selected: Ctrl+click or Ctrl+drag on the House Setup map.", ""},
    {"ReleaseWhen_GB", Kind::GroupBox, "Releases_TP", "When", "", {}, Bind::None, {}, {}, 0, {0, 2}},
    {"ReleaseDate_TB", Kind::TextBox, "ReleaseWhen_GB", "First release date:", "365", {}, Bind::None, {}, {}, Whole},
    {"ReleaseTimes_TB", Kind::TextBox, "ReleaseWhen_GB", "Number of releases:", "1", {}, Bind::None, kTimesTip, {}, Whole},
    {"ReleaseInterval_TB", Kind::TextBox, "ReleaseWhen_GB", "Days between releases:", "7", {}, Bind::None, {}, {}, Whole},
    {"ReleasePlace_BT", Kind::Button, "Releases_TP", "Release these cohorts  (Ctrl+Z undoes)", "", {}, Bind::None, {}, {}, 0, {1, 0, 1, 2}},
    {"ReleaseRemove_GB", Kind::GroupBox, "Releases_TP", "Remove a release", "", {}, Bind::None, {}, {}, 0, {2, 0, 1, 2}},
    {"ReleaseRemoveDate_TB", Kind::TextBox, "ReleaseRemove_GB", "Release date:", "365", {}, Bind::None, {}, {}, Whole},
    {"ReleaseRemove_BT", Kind::Button, "ReleaseRemove_GB", "Remove every cohort of the chosen stage released that day", ""},
    {"Insecticide_TP", Kind::TabPage, "tabControl4", "Insecticide", ""},
    {"groupBox15", Kind::GroupBox, "Insecticide_TP", "Type", "", {}, Bind::None, {}, {}, 0, {0, 0}},
    {"Insecticide_None_RB", Kind::RadioButton, "groupBox15", "", "", "TRADITIONAL_CONTROL_METHOD", Bind::Choice},
    {"Insecticide_Adulticide_RB", Kind::RadioButton, "groupBox15", "", "", "TRADITIONAL_CONTROL_METHOD", Bind::Choice},
    {"Insecticide_Larvicide_RB", Kind::RadioButton, "groupBox15", "Larvicide", "", {}, Bind::None, {}, "(Not implemeted yet)", Disabled},
    {"groupBox17", Kind::GroupBox, "Insecticide_TP", "Application", "", {}, Bind::None, {}, {}, 0, {0, 1, 2, 1}},
    {"Insecticide_Start_TB", Kind::TextBox, "groupBox17", "Start on day:", "", "ADULTICIDE_BEGIN_DATE", Bind::Number, {}, {}, AlignLeft},
    {"Insecticide_End_TB", Kind::TextBox, "groupBox17", "until day:", "", "ADULTICIDE_END_DATE", Bind::Number, {}, {}, AlignLeft},
    {"Insecticide_Every_TB", Kind::TextBox, "groupBox17", "every:", "", "ADULTICIDE_FREQUENCY", Bind::Number, {}, {}, AlignLeft},
    {"groupBox18", Kind::GroupBox, "groupBox17", "Pattern", ""},
    {"Insecticide_Pattern_Everywhere_RB", Kind::RadioButton, "groupBox18", "", "", "ADULTICIDE_REGION", Bind::Choice},
    {"Insecticide_Pattern_CentralSquare_RB", Kind::RadioButton, "groupBox18", "", "", "ADULTICIDE_REGION", Bind::Choice},
    {"Insecticide_CentralSquare_Size_TB", Kind::TextBox, "groupBox18", "size :", "", "ADULTICIDE_SIZE", Bind::Number, {}, {}, AlignLeft},
    {"Insecticide_Compliance_TB", Kind::TextBox, "groupBox17", "Proportion of non-reachable houses:", "", "ADULTICIDE_COMPLIANCE", Bind::Number, {}, "These are houses in which insecticide will NOT be applied", AlignLeft},
    {"groupBox16", Kind::GroupBox, "Insecticide_TP", "Properties", "", {}, Bind::None, {}, {}, 0, {1, 0}},
    {"Insecticide_Efficiency_TB", Kind::TextBox, "groupBox16", "Efficiency:", "", "ADULTICIDE_EFFICACY", Bind::Number, {}, {}, AlignLeft},
    {"Insecticide_Residual_Length_TB", Kind::TextBox, "groupBox16", "Residual length:", "", "ADULTICIDE_RESIDUAL_LENGTH", Bind::Number, {}, "Duration of residual effect in days", AlignLeft},
    {"Insecticide_Efficiency_Decrease_TB", Kind::TextBox, "groupBox16", "Decrease in efficency:", "", "ADULTICIDE_EFFICACY_DECREASE", Bind::Number, {}, "Reduction in killing efficiency per day after application. For example, 0.2 means that killing efficiency is reduced by 20% each day.", AlignLeft},
};
// Packs kRows into kPacked for rowsOf below. The ovitrap and release rows have no key and
// Bind::None, so their starting values sit in the initial column ("5", "365", "0.5"); the
// insecticide rows instead carry keys and an empty initial column. Each region range is written as
// a low box, a "to" label and a high box, the last two flagged SameRow. The low box names its
// caption label (label296, ReleaseRows_LB and so on). Each box also has an accessible name saying
// first or last row or column, because the captions "rows", "" and "to" are not distinct.
PELLUMAR_PACK_ROWS(kPacked, kRows);
// clang-format on
}  // namespace

// Returns the Traditional page's rows as a PageTable from kPacked. The rows fall under three tab
// pages of tabControl4: Ovitraps, Releases and Insecticide. Two pairs of insecticide radio buttons
// are each bound with Bind::Choice to one shared key, TRADITIONAL_CONTROL_METHOD and
// ADULTICIDE_REGION, and their captions are empty here. Insecticide_Larvicide_RB has no key, stays
// Disabled and carries its own caption tip. The insecticide text boxes all use AlignLeft, a flag
// no other page in this document sets.
PageTable traditionalPageRows() { return packed::rowsOf<kPacked>(); }

}  // namespace pellumar::pages
