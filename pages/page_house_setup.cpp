// Controls of the "House Setup" page.
// Columns: name, kind, parent, caption, initial, key, bind, tip,
// caption tip, flags, cell, second key, caption label name, accessible name.
#include <type_traits>

#include "house/house_setup_layout.h"
#include "pages/control_row.h"

namespace pellumar::pages {

namespace {

// The box that edits an entry of a town record: its caption and kind come
// from the house layout (a check box for a flag; a whole number for an
// int). A box the layout does not name stops the build.
template <class Record>
constexpr ControlRow entryBox(std::string_view box, std::string_view parent, std::string_view initial, Cell cell,
                              std::uint32_t flags = 0) {
  // The caption starts empty and the kind is TextBox. The matching layout entry supplies the
  // caption, and the row only becomes a CheckBox when that entry's Type is bool.
  ControlRow row{box, Kind::TextBox, parent, {}, initial};
  bool named = false;
  // The lambda is generic, so each entry brings its own nested Type. The captured row, named and
  // flags are changed by reference.
  setup_layout::forEachEntry<Record>([&](const auto& e) {
    // Entries for other boxes are skipped. If several entries name the same box, each overwrites
    // the caption in turn, and Whole stays once any int entry has matched.
    if (e.box != box) return;
    named = true;
    using Value = typename std::decay_t<decltype(e)>::Type;
    row.caption = e.caption;
    // if constexpr picks the branch per entry at compile time. For example, Eggs_Mature_CB is
    // passed Checked|BoxRight; if its entry is bool it becomes a CheckBox carrying those flags,
    // and otherwise it stays a TextBox.
    if constexpr (std::is_same_v<Value, bool>) row.kind = Kind::CheckBox;
    // An int entry adds Whole to flags. flags is a by-value parameter, so the caller's argument is
    // untouched; an entry of any other type leaves the flags as passed.
    if constexpr (std::is_same_v<Value, int>) flags |= Whole;
  });
  // Every call sits in the initializer of the constexpr kRows, so reaching this throw during
  // constant evaluation makes that initializer not a constant expression. A name missing from the
  // layout is therefore an error at compile time, not at run time.
  if (!named) throw "a box the house layout does not name";
  // Flags are stored only after the visit, so Whole from the layout joins the caller's flags, such
  // as BoxRight, instead of replacing them.
  row.flags = flags;
  row.cell = cell;
  return row;
}
// A constexpr string_view, so it can sit inside the constexpr table. It fills the tip column of
// HouseMap_Measure_CB, the only row that uses it.
constexpr std::string_view kMapTip =
    "A click shows a house on this page; a drag fills the region boxes of ovitraps and releases;\n"
    "Ctrl+click and Ctrl+drag select houses for a release; the wheel zooms, the middle button pans.";
// clang-format off
constexpr ControlRow kRows[] = {
    {"HouseAdd_TC", Kind::TabControl, "HouseSetup_TP", "", ""},
    {"HouseMap_GB", Kind::GroupBox, "HouseSetup_TP", "Town map", "", {}, Bind::None, {}, {}, 0, {1, 0, 1, 3}},
    {"HouseMap_Measure_CB", Kind::ComboBox, "HouseMap_GB", "Colour by:", "", {}, Bind::None, kMapTip},
    {"HouseMap_Window_BT", Kind::Button, "HouseMap_GB", "Open in a window", "", {}, Bind::None, {}, {}, SameRow},
    {"AddContainer_TP", Kind::TabPage, "HouseAdd_TC", "Add Container", ""},
    {"AddImmatures_TC", Kind::TabControl, "AddContainer_TP", "", "", {}, Bind::None, {}, {}, 0, {1, 0}},
    {"AddEggs_TP", Kind::TabPage, "AddImmatures_TC", "Add eggs", ""},
    {"Container_NumberEggCohorts_TB", Kind::TextBox, "AddEggs_TP", "Number of egg cohorts:", "0", {}, Bind::None, {}, {}, ReadOnly|Whole, {0, 0}},
    {"Eggs_nUD", Kind::SpinBox, "AddEggs_TP", "Egg Cohort:", "0", {}, Bind::None, {}, {}, 0, {0, 0}},
    {"Eggs_SaveChanges_BT", Kind::Button, "AddEggs_TP", "Save changes", "", {}, Bind::None, {}, {}, 0, {0, 0}},
    {"AddNewEggsCohort_BT", Kind::Button, "AddEggs_TP", "Add this egg cohort", "", {}, Bind::None, {}, {}, 0, {0, 0}},
    {"Eggs_Remove_BT", Kind::Button, "AddEggs_TP", "Remove this egg cohort", "", {}, Bind::None, {}, {}, 0, {0, 0}},
    entryBox<Eggs_Cohort>("Eggs_Number_TB", "AddEggs_TP", "75", {0, 1}),
    entryBox<Eggs_Cohort>("Eggs_Level_Laid_TB", "AddEggs_TP", "0", {0, 1}),
    entryBox<Eggs_Cohort>("Eggs_PhysDev_TB", "AddEggs_TP", "1.0", {0, 1}),
    entryBox<Eggs_Cohort>("Eggs_Age_TB", "AddEggs_TP", "0", {0, 2}),
    entryBox<Eggs_Cohort>("Eggs_ReleaseDate_TB", "AddEggs_TP", "0", {0, 2}),
    entryBox<Eggs_Cohort>("Eggs_Genotype_TB", "AddEggs_TP", "0", {0, 2}),
    entryBox<Eggs_Cohort>("Eggs_Wolbachia_TB", "AddEggs_TP", "0", {0, 2}),
    entryBox<Eggs_Cohort>("Eggs_Mature_CB", "AddEggs_TP", "", {0, 2}, Checked|BoxRight),
    {"AddLarvae_TP", Kind::TabPage, "AddImmatures_TC", "Add larvae", ""},
    {"Container_NumberLarvalCohorts_TB", Kind::TextBox, "AddLarvae_TP", "Number of larval cohorts:", "0", {}, Bind::None, {}, {}, ReadOnly|Whole, {0, 0}},
    {"Larvae_nUD", Kind::SpinBox, "AddLarvae_TP", "Larvae Cohort:", "0", {}, Bind::None, {}, {}, 0, {0, 0}},
    {"Larvae_SaveChanges_BT", Kind::Button, "AddLarvae_TP", "Save changes", "", {}, Bind::None, {}, {}, 0, {0, 0}},
    {"AddNewLarvaeCohort_BT", Kind::Button, "AddLarvae_TP", "Add this larvae cohort", "", {}, Bind::None, {}, {}, 0, {0, 0}},
    {"Larvae_Remove_BT", Kind::Button, "AddLarvae_TP", "Remove this larvae cohort", "", {}, Bind::None, {}, {}, 0, {0, 0}},
    entryBox<Larvae_Cohort>("Larvae_Number_TB", "AddLarvae_TP", "75", {0, 1}),
    entryBox<Larvae_Cohort>("Larvae_InitialLarvalWeight_TB", "AddLarvae_TP", "0.1", {0, 1}),
    entryBox<Larvae_Cohort>("Larvae_PhysDev_TB", "AddLarvae_TP", "1.0", {0, 1}),
    entryBox<Larvae_Cohort>("Larvae_Age_TB", "AddLarvae_TP", "0", {0, 2}),
    entryBox<Larvae_Cohort>("Larvae_ReleaseDate_TB", "AddLarvae_TP", "0", {0, 2}),
    entryBox<Larvae_Cohort>("Larvae_Genotype_TB", "AddLarvae_TP", "0", {0, 2}),
    {"Larvae_Sex_LB", Kind::Label, "AddLarvae_TP", "", "", {}, Bind::None, {}, {}, 0, {0, 2}},
    entryBox<Larvae_Cohort>("Larvae_Wolbachia_TB", "AddLarvae_TP", "0", {0, 2}),
    entryBox<Larvae_Cohort>("Larvae_Mature_CB", "AddLarvae_TP", "", {0, 2}, BoxRight),
    {"AddPupae_TP", Kind::TabPage, "AddImmatures_TC", "Add Pupae", ""},
    {"Container_NumberPupalCohorts_TB", Kind::TextBox, "AddPupae_TP", "Number of pupal cohorts:", "0", {}, Bind::None, {}, {}, ReadOnly|Whole, {0, 0}},
    {"Pupae_nUD", Kind::SpinBox, "AddPupae_TP", "Pupal Cohort:", "0", {}, Bind::None, {}, {}, 0, {0, 0}},
    {"Pupae_SaveChanges_BT", Kind::Button, "AddPupae_TP", "Save changes", "", {}, Bind::None, {}, {}, 0, {0, 0}},
    {"AddNewPupaeCohort_BT", Kind::Button, "AddPupae_TP", "Add this pupae cohort", "", {}, Bind::None, {}, {}, 0, {0, 0}},
    {"Pupae_Remove_BT", Kind::Button, "AddPupae_TP", "Remove this pupae cohort", "", {}, Bind::None, {}, {}, 0, {0, 0}},
    entryBox<Pupae_Cohort>("Pupae_Number_TB", "AddPupae_TP", "75", {0, 1}),
    entryBox<Pupae_Cohort>("Pupae_InitialPupalWeight_TB", "AddPupae_TP", "0.5", {0, 1}),
    entryBox<Pupae_Cohort>("Pupae_PhysDev_TB", "AddPupae_TP", "1.0", {0, 1}),
    entryBox<Pupae_Cohort>("Pupae_Age_TB", "AddPupae_TP", "0", {0, 2}),
    entryBox<Pupae_Cohort>("Pupae_ReleaseDate_TB", "AddPupae_TP", "0", {0, 2}),
    entryBox<Pupae_Cohort>("Pupae_Genotype_TB", "AddPupae_TP", "0", {0, 2}),
    {"Pupae_Sex_LB", Kind::Label, "AddPupae_TP", "", "", {}, Bind::None, {}, {}, 0, {0, 2}},
    entryBox<Pupae_Cohort>("Pupae_Wolbachia_TB", "AddPupae_TP", "0", {0, 2}),
    entryBox<Pupae_Cohort>("Pupae_Mature_CB", "AddPupae_TP", "", {0, 2}, BoxRight),
    {"AddContainer_House_nUD", Kind::SpinBox, "AddContainer_TP", "House:", "0", {}, Bind::None, {}, {}, 0, {0, 0}},
    {"AddContainer_Container_nUD", Kind::SpinBox, "AddContainer_TP", "Container:", "0", {}, Bind::None, {}, {}, 0, {0, 0}},
    {"House_NumberContainers_TB", Kind::TextBox, "AddContainer_TP", "Number of containers:", "0", {}, Bind::None, {}, {}, ReadOnly|Whole, {0, 0}},
    {"Container_SaveChanges_TB", Kind::Button, "AddContainer_TP", "Save changes", "", {}, Bind::None, {}, {}, 0, {0, 0}},
    {"AddContainer_BT", Kind::Button, "AddContainer_TP", "Add this Container", "", {}, Bind::None, {}, {}, 0, {0, 0}},
    {"AddContainer_toHouse_TB", Kind::TextBox, "AddContainer_TP", "to House:", "0", {}, Bind::None, {}, {}, Whole, {0, 0}},
    {"Container_Remove_BT", Kind::Button, "AddContainer_TP", "Remove this container", "", {}, Bind::None, {}, {}, 0, {0, 0}},
    entryBox<Receptacle>("Container_Height_TB", "AddContainer_TP", "19", {0, 1}),
    entryBox<Receptacle>("Container_InitialWaterLevel_TB", "AddContainer_TP", "0", {0, 1}),
    entryBox<Receptacle>("Container_Surfacearea_TB", "AddContainer_TP", "226.98", {0, 1}),
    entryBox<Receptacle>("Container_Covered_CB", "AddContainer_TP", "", {0, 1}, BoxRight),
    entryBox<Receptacle>("Container_CoverReduction_TB", "AddContainer_TP", "0", {0, 1}),
    entryBox<Receptacle>("Container_Drawdown_TB", "AddContainer_TP", "0", {0, 1}),
    entryBox<Receptacle>("Container_WatershedRatio_TB", "AddContainer_TP", "1", {0, 1}),
    entryBox<Receptacle>("Container_InitialLarvalFood_TB", "AddContainer_TP", "18", {0, 2}),
    entryBox<Receptacle>("Container_Monthly_turnover_TB", "AddContainer_TP", "0.1", {0, 2}),
    entryBox<Receptacle>("Container_Sunexposure_TB", "AddContainer_TP", "0.25", {0, 2}),
    entryBox<Receptacle>("Container_Daily_FoodLoss_TB", "AddContainer_TP", "0.1", {0, 2}),
    entryBox<Receptacle>("Container_Daily_FoodGain_TB", "AddContainer_TP", "1.8", {0, 2}),
    entryBox<Receptacle>("Container_Fillingmethod_TB", "AddContainer_TP", "0", {0, 2}),
    {"AddFemaleAdultCohort_TP", Kind::TabPage, "HouseAdd_TC", "Add female adult cohort", ""},
    {"AddFemaleAdultCohort_House_nUD", Kind::SpinBox, "AddFemaleAdultCohort_TP", "House:", "0", {}, Bind::None, {}, {}, 0, {0, 0}},
    {"House_NumberFemaleAdultCohorts_TB", Kind::TextBox, "AddFemaleAdultCohort_TP", "Number of female adult cohorts:", "0", {}, Bind::None, {}, {}, ReadOnly|Whole, {0, 0}},
    {"FemaleAdultCohort_nUD", Kind::SpinBox, "AddFemaleAdultCohort_TP", "Female Adult Cohort:", "0", {}, Bind::None, {}, {}, 0, {0, 0}},
    {"FemaleAdultCohort_SaveChanges_BT", Kind::Button, "AddFemaleAdultCohort_TP", "Save changes", "", {}, Bind::None, {}, {}, 0, {0, 0}},
    {"AddNewFemaleAdultCohort_BT", Kind::Button, "AddFemaleAdultCohort_TP", "Add this female adult cohort", "", {}, Bind::None, {}, {}, 0, {0, 0}},
    {"AddFemaleAdultCohort_toHouse_TB", Kind::TextBox, "AddFemaleAdultCohort_TP", "to House:", "0", {}, Bind::None, {}, {}, Whole, {0, 0}},
    {"FemaleAdultCohort_Remove_BT", Kind::Button, "AddFemaleAdultCohort_TP", "Remove this female adult cohort", "", {}, Bind::None, {}, {}, 0, {0, 0}},
    entryBox<Female_Adult_Cohort>("FemaleAdult_Number_TB", "AddFemaleAdultCohort_TP", "75", {0, 1}),
    entryBox<Female_Adult_Cohort>("FemaleAdult_AverageWeight_TB", "AddFemaleAdultCohort_TP", "1.0", {0, 1}),
    entryBox<Female_Adult_Cohort>("FemaleAdult_PhysDev_TB", "AddFemaleAdultCohort_TP", "0", {0, 1}),
    entryBox<Female_Adult_Cohort>("FemaleAdult_Age_TB", "AddFemaleAdultCohort_TP", "0", {0, 2}),
    entryBox<Female_Adult_Cohort>("FemaleAdult_ReleaseDate_TB", "AddFemaleAdultCohort_TP", "0", {0, 2}),
    entryBox<Female_Adult_Cohort>("FemaleAdult_Genotype_TB", "AddFemaleAdultCohort_TP", "0", {0, 2}),
    entryBox<Female_Adult_Cohort>("FemaleAdult_Wolbachia_TB", "AddFemaleAdultCohort_TP", "0", {0, 2}),
    entryBox<Female_Adult_Cohort>("FemaleAdult_Mature_CB", "AddFemaleAdultCohort_TP", "", {0, 2}, BoxRight),
    entryBox<Female_Adult_Cohort>("FemaleAdult_Nulliparous_CB", "AddFemaleAdultCohort_TP", "", {0, 2}, BoxRight),
    {"AddMaleAdultCohort_TP", Kind::TabPage, "HouseAdd_TC", "Add male adult cohort ", ""},
    {"MaleAdult_House_nUD", Kind::SpinBox, "AddMaleAdultCohort_TP", "House:", "0", {}, Bind::None, {}, {}, 0, {0, 0}},
    {"House_NumberMaleAdultCohorts_TB", Kind::TextBox, "AddMaleAdultCohort_TP", "Number of male adult cohorts:", "0", {}, Bind::None, {}, {}, ReadOnly|Whole, {0, 0}},
    {"MaleAdult_nUD", Kind::SpinBox, "AddMaleAdultCohort_TP", "Male Adult Cohort:", "0", {}, Bind::None, {}, {}, 0, {0, 0}},
    {"MaleAdult_SaveChanges_BT", Kind::Button, "AddMaleAdultCohort_TP", "Save changes", "", {}, Bind::None, {}, {}, 0, {0, 0}},
    {"AddNewMaleAdultCohort_BT", Kind::Button, "AddMaleAdultCohort_TP", "Add this male adult cohort", "", {}, Bind::None, {}, {}, 0, {0, 0}},
    {"AddNewMaleAdultCohort_toHouse_TB", Kind::TextBox, "AddMaleAdultCohort_TP", "to House:", "0", {}, Bind::None, {}, {}, Whole, {0, 0}},
    {"MaleAdultCohort_Remove_TB", Kind::Button, "AddMaleAdultCohort_TP", "Remove this male adult cohort", "", {}, Bind::None, {}, {}, 0, {0, 0}},
    entryBox<Male_Adult_Cohort>("MaleAdultCohort_Number_TB", "AddMaleAdultCohort_TP", "75", {0, 1}),
    entryBox<Male_Adult_Cohort>("MaleAdultCohort_AdultWeight_TB", "AddMaleAdultCohort_TP", "1.0", {0, 1}),
    entryBox<Male_Adult_Cohort>("MaleAdultCohort_PhysDev_TB", "AddMaleAdultCohort_TP", "0", {0, 1}),
    entryBox<Male_Adult_Cohort>("MaleAdultCohort_Age_TB", "AddMaleAdultCohort_TP", "0", {0, 2}),
    entryBox<Male_Adult_Cohort>("MaleAdultCohort_ReleaseDate_TB", "AddMaleAdultCohort_TP", "0", {0, 2}),
    entryBox<Male_Adult_Cohort>("MaleAdultCohort_Genotype_TB", "AddMaleAdultCohort_TP", "0", {0, 2}),
    entryBox<Male_Adult_Cohort>("MaleAdult_Wolbachia_TB", "AddMaleAdultCohort_TP", "0", {0, 2}),
    entryBox<Male_Adult_Cohort>("MaleAdult_Mature_CB", "AddMaleAdultCohort_TP", "", {0, 2}, BoxRight),
};
// Every row written out here is Bind::None and names no key, so throughTheControls takes nothing
// from them. The count boxes are ReadOnly|Whole and start at "0"; each entryBox row takes its
// caption from the layout and its initial text from the call, such as "226.98" for
// Container_Surfacearea_TB. HouseAdd_TC's parent, HouseSetup_TP, is defined in main_tabs. Because
// key_places builds byName from every table, a parent walk from AddEggs_TP crosses into that
// table, giving "House Setup › Add Container › Add eggs". The walk trims each tab caption, so "Add
// male adult cohort " loses its trailing space.
PELLUMAR_PACK_ROWS(kPacked, kRows);
// clang-format on
}  // namespace

// This is the eighth table in windowTables, after the gene drive page and before the traditional
// page.
PageTable houseSetupPageRows() { return packed::rowsOf<kPacked>(); }

}  // namespace pellumar::pages
