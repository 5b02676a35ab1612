// Controls of the "Wolbachia" page.
// Columns: name, kind, parent, caption, initial, key, bind, tip,
// caption tip, flags, cell, second key, caption label name, accessible name.
#include "pages/control_row.h"

namespace pellumar::pages {

namespace {
// clang-format off
constexpr ControlRow kRows[] = {
    {"Wolbachia_Number_TB", Kind::TextBox, "Wolbachia_TP", "Number of Wolbachia strains:", "", "NUMBER_OF_INCOMPATIBLE_WOLBACHIA", Bind::Number, {}, {}, 0, {0, 0}},
    {"groupBox14", Kind::GroupBox, "Wolbachia_TP", "Properties", "", {}, Bind::None, {}, {}, 0, {1, 0}},
    {"Wolbachia_Fecundity_Loss_TB", Kind::TextBox, "groupBox14", "Infected female fecundity loss:", "", "WOLBACHIA_INFECTED_FEMALE_FECUNDITY_LOSS", Bind::Number, {}, "This is the reduction in fecundity for females infected by one Wolbachia strain. \n0 means no cost, 1 means totally infertile. \nFor multiple infections, costs are multiplicative."},
    {"Wolbachia_Maternal_Transmission_TB", Kind::TextBox, "groupBox14", "Maternal transmission probability:", "", "WOLBACHIA_MATERNAL_TRANSMISSION", Bind::Number, {}, "This is the probability that an egg laid by an infected female will be infected. \nNote that this is stochastic event calculated for each egg. If this parameter is \nlower than 1, eggs laid by infected females can be uninfected, and therefore \npotentially subject to CI. In case of multiple infections, transmission of different \nstrains is calculated as independent events (with the same probability)."},
    {"Wolbachia_Level_CI_TB", Kind::TextBox, "groupBox14", "Level of cytoplasmic incompatibility:", "", "WOLBACHIA_LEVEL_OF_INCOMPATIBILITY", Bind::Number, {}, "This is the probability that an egg laid by an uninfected female and \nfertilized by an infected male (for any strain) will die because of CI. \n1 means total incompatibility, 0 means no CI. "},
    {"label313", Kind::Label, "Wolbachia_TP", "Notes: \n\nThese properties apply to all Wolbachia strains. \nAll strains are assumed to be bidirectionally incompatible. \nUnidirectional and bidirectional CIs have the same properties. \nFecundity costs for multiple strains are multiplicative", "", {}, Bind::None, {}, {}, Note, {0, 1, 2, 1}},
};
// Packs kRows into kPacked for rowsOf below. The strain count box sits straight on Wolbachia_TP at
// cell {0, 0} and the Properties group at {1, 0}. The label313 note spans the four-value cell {0,
// 1, 2, 1} and carries the Note flag. The note has no key, since it only explains the three
// properties above it.
PELLUMAR_PACK_ROWS(kPacked, kRows);
// clang-format on
}  // namespace

// Returns the Wolbachia page's rows as a PageTable from kPacked. Its four bound text boxes all use
// Bind::Number with an empty initial column. The three properties carry their explanation as
// caption tips, two of which say what 0 and 1 mean, such as 0 for no fecundity cost and 1 for
// total infertility.
PageTable wolbachiaPageRows() { return packed::rowsOf<kPacked>(); }

}  // namespace pellumar::pages
