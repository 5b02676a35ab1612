// Controls of the "Movement" page.
// Columns: name, kind, parent, caption, initial, key, bind, tip,
// caption tip, flags, cell, second key, caption label name, accessible name.
#include "pages/control_row.h"

namespace pellumar::pages {

namespace {
// clang-format off
constexpr ControlRow kRows[] = {
    {"SRDispersal_GB", Kind::GroupBox, "Movement_TP", "Short Range Dispersal", "", {}, Bind::None, {}, {}, 0, {0, 0}},
    {"DirectionBias_TB", Kind::TextBox, "SRDispersal_GB", "Direction bias:", "", "DISPERSAL_DIRECTION_BIAS", Bind::Number, {}, "This defines preference for vertical movement in the grid over horizontal movement.\nIf this parameter is set to X, vertical movement is X-times more likely than horizontal.\n\nSet to 1 for no bias."},
    {"tabControl3", Kind::TabControl, "SRDispersal_GB", "", "", {}, Bind::None, "Define here the daily probability of dispersal when an adult mosquito \nfinds itself in a house with no container. \nNote that in such a house, a female ready to oviposit \nwill retain her eggs until she finds suitable containers \nin the following days."},
    {"tabPage1", Kind::TabPage, "tabControl3", "Default", ""},
    {"FemaleAdults_Nulliparous_Daily_Dispersal_TB", Kind::TextBox, "tabPage1", "Nulliparous female adult daily dispersal:", "", "NULLIPAROUS_FEMALE_ADULT_DISPERSAL", Bind::Number},
    {"FemaleAdults_Parous_Dispersal_TB", Kind::TextBox, "tabPage1", "Parous female adult daily dispersal:", "", "PAROUS_FEMALE_ADULT_DISPERSAL", Bind::Number},
    {"MaleAdults_Daily_Dispersal_TB", Kind::TextBox, "tabPage1", "Male adult daily dispersal:", "", "MALE_ADULT_DISPERSAL", Bind::Number},
    {"tabPage2", Kind::TabPage, "tabControl3", "From empty houses", ""},
    {"Dispersal_Empty_Nulliparous_TB", Kind::TextBox, "tabPage2", "Nulliparous female adult daily dispersal:", "", "NULLIPAROUS_FEMALE_ADULT_DISPERSAL_FROM_EMPTY_HOUSE", Bind::Number},
    {"Dispersal_Empty_Parous_TB", Kind::TextBox, "tabPage2", "Parous female adult daily dispersal:", "", "PAROUS_FEMALE_ADULT_DISPERSAL_FROM_EMPTY_HOUSE", Bind::Number},
    {"Dispersal_Empty_Male_TB", Kind::TextBox, "tabPage2", "Male adult daily dispersal:", "", "MALE_ADULT_DISPERSAL_FROM_EMPTY_HOUSE", Bind::Number},
    {"LRDispersal_GB", Kind::GroupBox, "Movement_TP", "Long Range Dispersal", "", {}, Bind::None, {}, {}, 0, {1, 0}},
    {"FemaleAdults_Nulliparous_Daily_LRDispersal_TB", Kind::TextBox, "LRDispersal_GB", "Nulliparous female adult daily dispersal:", "", "NULLIPAROUS_FEMALE_ADULT_LONG_RANGE_DISPERSAL", Bind::Number},
    {"FemaleAdults_Parous_Daily_LRDispersal_TB", Kind::TextBox, "LRDispersal_GB", "Parous female adult daily dispersal:", "", "PAROUS_FEMALE_ADULT_LONG_RANGE_DISPERSAL", Bind::Number},
    {"MaleAdults_Daily_LRDispersal_TB", Kind::TextBox, "LRDispersal_GB", "Male adult daily dispersal:", "", "MALE_ADULT_LONG_RANGE_DISPERSAL", Bind::Number},
    {"MaximalDistance_TB", Kind::TextBox, "LRDispersal_GB", "Maximal distance:", "", "LR_DISPERSAL_MAX_DISTANCE", Bind::Number, {}, "This is the maximal distance (in houses) reachable by long range dispersal."},
    {"ContainerMovement_GB", Kind::GroupBox, "Movement_TP", "Container Movement", "", {}, Bind::None, {}, {}, 0, {2, 0}},
    {"Container_Movement_TB", Kind::TextBox, "ContainerMovement_GB", "Container turnout rate:", "", "CONTAINER_MOVEMENT_PROBABILITY", Bind::Number, {}, "This defines the probability (per container and per day) that a container is removed from its house.\nIf this event occurs, an identical, clean, and filled to the top container is created in a random house."},
    {"Container_Emptying_TB", Kind::TextBox, "ContainerMovement_GB", "Manually-filled containers emptying probability:", "", "PROBABILITY_OF_EMPTYING_MANUALLY_FILLED_CONTAINERS", Bind::Number, {}, "This defines the daily rate at which manually-filled containers are spilled out\nand refilled with clean water, effectively killing all immature cohorts in that container."},
};
// Packs kRows into kPacked for rowsOf below. Each row names its parent by name, and each container
// appears above the rows that name it. The three group boxes hang from Movement_TP with cells {0,
// 0}, {1, 0} and {2, 0}, while the rows inside them leave the cell column out. The two tab pages
// under tabControl3 hold the same three dispersal captions. Their text boxes differ only by key,
// and the second set of keys ends in _FROM_EMPTY_HOUSE, so the captions alone do not tell the two
// pages' fields apart.
PELLUMAR_PACK_ROWS(kPacked, kRows);
// clang-format on
}  // namespace

// Gives callers the Movement page's rows as a PageTable drawn from kPacked. kRows and kPacked sit
// in an unnamed namespace, so this function is the only way other files reach them. Every text box
// here is bound with Bind::Number to a key and has an empty initial column. The group boxes and
// tab pages carry Bind::None and no key. A new field that should hold a parameter follows the text
// boxes' pattern of key plus Bind::Number.
PageTable movementPageRows() { return packed::rowsOf<kPacked>(); }

}  // namespace pellumar::pages
