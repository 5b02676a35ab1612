// Controls of the "Gene Drive" page.
// Columns: name, kind, parent, caption, initial, key, bind, tip,
// caption tip, flags, cell, second key, caption label name, accessible name.
#include "pages/control_row.h"

namespace pellumar::pages {

namespace {
// clang-format off
constexpr ControlRow kRows[] = {
    {"comboBox_FCStage", Kind::ComboBox, "GeneDriveParameters_TP", "Fitness costs are applied at stage:", "", "FITNESS_COST_STAGE", Bind::Choice, {}, {}, Editable, {0, 0}},
    {"GeneDriveParameters_TC", Kind::TabControl, "GeneDriveParameters_TP", "", "", {}, Bind::None, {}, {}, 0, {1, 0}},
    {"EngineeredUnderdominance_TP", Kind::TabPage, "GeneDriveParameters_TC", "Engineered Underdominance", ""},
    {"EUScenario_GB", Kind::GroupBox, "EngineeredUnderdominance_TP", "Scenario", "", {}, Bind::None, {}, {}, 0, {0, 0}},
    {"EU_ScenarioI_RB", Kind::RadioButton, "EUScenario_GB", "", "", "EU_TYPE", Bind::Choice},
    {"EU_ScenarioII_RB", Kind::RadioButton, "EUScenario_GB", "", "", "EU_TYPE", Bind::Choice},
    {"EU_ScenarioIII_RB", Kind::RadioButton, "EUScenario_GB", "", "", "EU_TYPE", Bind::Choice},
    {"EU_ScenarioIV_RB", Kind::RadioButton, "EUScenario_GB", "", "", "EU_TYPE", Bind::Choice},
    {"EU_Fitness_cost_GB", Kind::GroupBox, "EngineeredUnderdominance_TP", "Fitness cost", "", {}, Bind::None, {}, {}, 0, {0, 1}},
    {"EU_Fitness_cost_Linkagegroupone_TB", Kind::TextBox, "EU_Fitness_cost_GB", "Linkage group one:", "", "FITNESS_COST_CONSTRUCT_ALPHA", Bind::Number},
    {"EU_Fitness_cost_Linkagegrouptwo_TB", Kind::TextBox, "EU_Fitness_cost_GB", "Linkage group two:", "", "FITNESS_COST_CONSTRUCT_BETA", Bind::Number},
    {"EU_Fitness_cost_Linkagegroupthree_TB", Kind::TextBox, "EU_Fitness_cost_GB", "Linkage group three:", "", "FITNESS_COST_CONSTRUCT_GAMMA", Bind::Number},
    {"EU_Fitness_cost_Linkagegroupfour_TB", Kind::TextBox, "EU_Fitness_cost_GB", "Linkage group four:", "", "FITNESS_COST_CONSTRUCT_DELTA", Bind::Number},
    {"EU_Fitness_cost_Dominance_TB", Kind::TextBox, "EU_Fitness_cost_GB", "Dominance of fitness cost:", "", "FITNESS_COST_DOMINANCE", Bind::Number},
    {"MeoticDrive_TP", Kind::TabPage, "GeneDriveParameters_TC", "Meiotic Drive", ""},
    {"MD_Scenario_GB", Kind::GroupBox, "MeoticDrive_TP", "Scenario", "", {}, Bind::None, {}, {}, 0, {0, 0}},
    {"MD_ScenarioI_RB", Kind::RadioButton, "MD_Scenario_GB", "", "", "MD_TYPE", Bind::Choice},
    {"MD_ScenarioII_RB", Kind::RadioButton, "MD_Scenario_GB", "", "", "MD_TYPE", Bind::Choice},
    {"MD_ScenarioIII_RB", Kind::RadioButton, "MD_Scenario_GB", "", "", "MD_TYPE", Bind::Choice},
    {"MD_Fitness_costs_GB", Kind::GroupBox, "MeoticDrive_TP", "Fitness costs", "", {}, Bind::None, {}, {}, 0, {0, 1}},
    {"MD_Fitness_cost_Drive_gene_TB", Kind::TextBox, "MD_Fitness_costs_GB", "Drive gene:", "", "FITNESS_COST_DRIVE_GENE", Bind::Number},
    {"MD_Fitness_cost_Insensitive_transgenic_allele_TB", Kind::TextBox, "MD_Fitness_costs_GB", "Transgenic insensitive responder allele:", "", "FITNESS_COST_INSENSITIVE_TRANSGENE", Bind::Number},
    {"MD_Fitness_cost_Insensitive_natural_TB", Kind::TextBox, "MD_Fitness_costs_GB", "Natural insensitive responder allele:", "", "FITNESS_COST_INSENSITIVE_NATURAL", Bind::Number},
    {"MD_Fitness_cost_Dominance_TB", Kind::TextBox, "MD_Fitness_costs_GB", "Dominance of fitness costs:", "", "MD_FITNESS_COST_DOMINANCE", Bind::Number},
    {"MD_Drive_Strength_GB", Kind::GroupBox, "MeoticDrive_TP", "Drive strength", "", {}, Bind::None, {}, {}, 0, {0, 2}},
    {"MD_Drive_Strength_SN_TB", Kind::TextBox, "MD_Drive_Strength_GB", "Natural sensitive responder:", "", "DRIVE_STRENGTH_SN", Bind::Number},
    {"MD_Drive_Strength_IT_TB", Kind::TextBox, "MD_Drive_Strength_GB", "Transgenic insensitive responder:", "", "DRIVE_STRENGTH_IT", Bind::Number},
    {"MD_Drive_Strength_IN_TB", Kind::TextBox, "MD_Drive_Strength_GB", "Natural insensitive responder:", "", "DRIVE_STRENGTH_IN", Bind::Number},
    {"MD_Drive_Strength_MN_TB", Kind::TextBox, "MD_Drive_Strength_GB", "Autosomal modifier:", "", "DRIVE_STRENGTH_MN", Bind::Number},
    {"Medea_TP", Kind::TabPage, "GeneDriveParameters_TC", "MEDEA", ""},
    {"groupBox6", Kind::GroupBox, "Medea_TP", "Scenario", "", {}, Bind::None, {}, {}, 0, {0, 0}},
    {"Number_of_Medea_TB", Kind::TextBox, "groupBox6", "Number of MEDEA elements:", "", "MEDEA_UNITS", Bind::Number, {}, "Number of independent linkage groups with MEDEA alleles. \nMake sure that the total number of linkage groups (General tab) is at least equal to this number+1"},
    {"Crossrescue_Medea_CB", Kind::CheckBox, "groupBox6", "Cross-rescuing elements :", "", "MEDEA_CROSS_RESCUE", Bind::CheckNonZero, {}, "If this box is checked, all MEDEA elements are considered to be identical, \nmeaning that carrying a MEDEA allele at any locus can rescue an embryo. \nIf not, all MEDEA elements work independently and each of them has to be rescued.", CaptionLabel},
    {"groupBox7", Kind::GroupBox, "Medea_TP", "Fitness costs", "", {}, Bind::None, {}, {}, 0, {0, 1}},
    {"Maternal_Lethality_TB", Kind::TextBox, "groupBox7", "Maternal lethality:", "", "MEDEA_MATERNAL_LETHALITY", Bind::Number, {}, "Proportion of wild-type embryos killed from a MEDEA-carrying mother (between 0 and 1): \n1 is for total lethality, 0.8 means that 20% of those embryos survive."},
    {"Maternal_fecundity_loss_TB", Kind::TextBox, "groupBox7", "Maternal fecundity loss per construct:", "", "MEDEA_MATERNAL_FECUNDITY_LOSS", Bind::Number, {}, "Fecundity loss of a MEDEA-carrying female (maternal cost), between 0 and 1: \n0 means no maternal cost, 1 means total fecundity loss."},
    {"Maternal_fecundity_loss_dominance_TB", Kind::TextBox, "groupBox7", "Maternal fecundity loss dominance:", "", "MEDEA_MATERNAL_FECUNDITY_LOSS_DOMINANCE", Bind::Number, {}, "Dominance of the maternal fecundity loss  (see above). \n0 means fitness cost is recessive, 1 means fitness cost is dominant."},
    {"Medea_Fitness_cost_TB", Kind::TextBox, "groupBox7", "Embryonic fitness cost per construct:", "", "MEDEA_FITNESS_COST_PER_CONSTRUCT", Bind::Number, {}, "Multiplicative embryonic fitness cost of carrying MEDEA element(s) (between 0 and 1): 0 means no cost. \n\nTotal cost is calculated as follows: \nfitness of homozygotes is (1-cost)^2, \nfitness of heterozygotes is (1-cost)^2h, where h is the dominance of the fitness cost (see below). \n\nCosts of independent elements are multiplicative as well. "},
    {"Medea_Fitness_cost_dominance_TB", Kind::TextBox, "groupBox7", "Embryonic fitness cost dominance:", "", "MEDEA_FITNESS_COST_DOMINANCE", Bind::Number, {}, "Dominance of the embryonic fitness cost of carrying MEDEA element(s) (see above).\n0 means fitness cost is recessive, 1 means fitness cost is dominant."},
    {"KillerRescue_TP", Kind::TabPage, "GeneDriveParameters_TC", "Lethal gene(s)", ""},
    {"groupBox8", Kind::GroupBox, "KillerRescue_TP", "Scenario", "", {}, Bind::None, {}, {}, 0, {0, 0}},
    {"IsRescue_CB", Kind::CheckBox, "groupBox8", "With rescue gene?", "", "IS_RESCUE", Bind::CheckNonZero, {}, "If this box is checked, one locus is reserved for a rescue gene\nthat counteracts the effects of thekilling gene(s)", CaptionLabel},
    {"Number_of_Killing_Loci_TB", Kind::TextBox, "groupBox8", "Number of killer loci:", "", "NUMBER_OF_FEMALE_KILLING_LOCI", Bind::Number, {}, "Number of independent linkage groups with killing alleles. \nSince there is alwaysone locus reserved for sex determination,\nmake sure that the total number of linkage groups (General tab) \nis at least equal to this number+1 (this number+2 if there is an additional rescue locus)."},
    {"FKR_EmbryoKilling_CB", Kind::CheckBox, "groupBox8", "Female-killing only?", "", "FKR_IS_EMBRYO_KILLING", Bind::CheckInverted, {}, "If this box is checked, only females are killed\nwhen carrying at least 1 killing allele and no rescue.", CaptionLabel},
    {"groupBox9", Kind::GroupBox, "KillerRescue_TP", "Fitness costs", "", {}, Bind::None, {}, {}, 0, {0, 1}},
    {"KillingEfficiency_TB", Kind::TextBox, "groupBox9", "Killing efficiency:", "", "FEMALE_KILLING_EFFICIENCY", Bind::Number, {}, "Proportion of embryos killed when carrying at least 1 killing allele and no rescue: \n1 is for total lethality, 0.8 means that 20% of those embryos survive."},
    {"KillingFitnessCost_TB", Kind::TextBox, "groupBox9", "Killing allele(s) homozygous fitness cost:", "", "KILLING_ALLELE_HOMOZYGOUS_FITNESS_COST", Bind::Number, {}, "Fitness cost of carrying two copies of the killing allele"},
    {"KillingFitnessCostDominance_TB", Kind::TextBox, "groupBox9", "Killing allele(s) fitness cost dominance:", "", "KILLING_ALLELE_FITNESS_COST_DOMINANCE", Bind::Number, {}, "Dominance of the fitness cost to killing alleles (see above). \n0 means fitness cost is recessive, 1 means fitness cost is dominant."},
    {"RescueFitnessCost_TB", Kind::TextBox, "groupBox9", "Rescue allele(s) homozygous fitness cost:", "", "RESCUE_ALLELE_HOMOZYGOUS_FITNESS_COST", Bind::Number, {}, "Fitness cost of carrying two copies of the rescue allele."},
    {"RescueFitnessCostDominance_TB", Kind::TextBox, "groupBox9", "Rescue allele(s) fitness cost dominance:", "", "RESCUE_ALLELE_FITNESS_COST_DOMINANCE", Bind::Number, {}, "Dominance of the fitness cost of the rescue allele. \n0 means fitness cost is recessive, 1 means fitness cost is dominant."},
};
// Each bound row here feeds both throughTheControls and the place index. EU_TYPE has four radio
// rows and MD_TYPE three, and only the first of each is handled, since both skip a key already
// seen. The row before EU_ScenarioI_RB is the group box, not a label, so its place caption is
// "Scenario" and its page is "Gene Drive › Engineered Underdominance", walked up through
// EngineeredUnderdominance_TP and GeneDriveParameters_TP. Neither reads the Disabled flag that
// main_tabs puts on the Gene Drive tab, so these keys still pass through the controls.
PELLUMAR_PACK_ROWS(kPacked, kRows);
// clang-format on
}  // namespace

// FKR_IS_EMBRYO_KILLING is bound CheckInverted: a value of 0 shows checked and is given back as 0,
// while 5 shows unchecked and comes back as 1 (false != true). IS_RESCUE and MEDEA_CROSS_RESCUE
// are CheckNonZero, so 5 shows checked and comes back as 1, and 0 stays 0. Number rows such as
// MEDEA_UNITS go through throughANumberBox only when the catalogue types the key as Real. This
// table is seventh in windowTables, so keys first met here follow the movement page's in
// keyPlaces.
PageTable geneDrivePageRows() { return packed::rowsOf<kPacked>(); }

}  // namespace pellumar::pages
