// Controls of the "Gene Drive" page.
// Columns: name, kind, parent, caption, initial, key, bind, code, tip,
// caption tip, flags, cell, second key, caption label name, accessible name.
#include "pages/control_row.h"

namespace pellumar::ui {

namespace {
// clang-format off
constexpr ControlRow kRows[] = {
    {"comboBox_FCStage", Kind::ComboBox, "GeneDriveParameters_TP", "Fitness costs are applied at stage:", "Eggs|Larvae|Pupae|Adults", "FITNESS_COST_STAGE", Bind::Combo, 0, {}, {}, Editable, {1, 0}},
    {"GeneDriveParameters_TC", Kind::TabControl, "GeneDriveParameters_TP", "", "", {}, Bind::None, 0, {}, {}, 0, {0, 0}},
    {"EngineeredUnderdominance_TP", Kind::TabPage, "GeneDriveParameters_TC", "Engineered Underdominance", ""},
    {"EUScenario_GB", Kind::GroupBox, "EngineeredUnderdominance_TP", "Scenario", "", {}, Bind::None, 0, {}, {}, 0, {0, 0}},
    {"EU_ScenarioI_RB", Kind::RadioButton, "EUScenario_GB", "Scenario I (1 'a', 1 'b')", "", "EU_TYPE", Bind::RadioCode, 1, {}, {}, Checked},
    {"EU_ScenarioII_RB", Kind::RadioButton, "EUScenario_GB", "Scenario II (1 'a', 2 'b')", "", "EU_TYPE", Bind::RadioCode, 2},
    {"EU_ScenarioIII_RB", Kind::RadioButton, "EUScenario_GB", "Scenario III (1 'a', 3 'b')", "", "EU_TYPE", Bind::RadioCode, 3},
    {"EU_ScenarioIV_RB", Kind::RadioButton, "EUScenario_GB", "Scenario IV (2 'a', 2 'b')", "", "EU_TYPE", Bind::RadioCode, 4},
    {"EU_Fitness_cost_GB", Kind::GroupBox, "EngineeredUnderdominance_TP", "Fitness cost", "", {}, Bind::None, 0, {}, {}, 0, {0, 1}},
    {"EU_Fitness_cost_Linkagegroupone_TB", Kind::TextBox, "EU_Fitness_cost_GB", "Linkage group one:", "0", "FITNESS_COST_CONSTRUCT_ALPHA", Bind::Value},
    {"EU_Fitness_cost_Linkagegrouptwo_TB", Kind::TextBox, "EU_Fitness_cost_GB", "Linkage group two:", "0", "FITNESS_COST_CONSTRUCT_BETA", Bind::Value},
    {"EU_Fitness_cost_Linkagegroupthree_TB", Kind::TextBox, "EU_Fitness_cost_GB", "Linkage group three:", "0", "FITNESS_COST_CONSTRUCT_GAMMA", Bind::Value},
    {"EU_Fitness_cost_Linkagegroupfour_TB", Kind::TextBox, "EU_Fitness_cost_GB", "Linkage group four:", "0", "FITNESS_COST_CONSTRUCT_DELTA", Bind::Value},
    {"EU_Fitness_cost_Dominance_TB", Kind::TextBox, "EU_Fitness_cost_GB", "Dominance of fitness cost:", "0.5", "FITNESS_COST_DOMINANCE", Bind::Value},
    {"MeoticDrive_TP", Kind::TabPage, "GeneDriveParameters_TC", "Meiotic Drive", ""},
    {"MD_Scenario_GB", Kind::GroupBox, "MeoticDrive_TP", "Scenario", "", {}, Bind::None, 0, {}, {}, 0, {0, 0}},
    {"MD_ScenarioI_RB", Kind::RadioButton, "MD_Scenario_GB", "I. Sensitive natural population", "", "MD_TYPE", Bind::RadioCode, 1, {}, {}, Checked},
    {"MD_ScenarioII_RB", Kind::RadioButton, "MD_Scenario_GB", "II. Rare insensitive responder allele in natural population", "", "MD_TYPE", Bind::RadioCode, 2},
    {"MD_ScenarioIII_RB", Kind::RadioButton, "MD_Scenario_GB", "III. Rare autosomal modifier and insensitive responder allele in the natural population", "", "MD_TYPE", Bind::RadioCode, 3},
    {"MD_Fitness_costs_GB", Kind::GroupBox, "MeoticDrive_TP", "Fitness costs", "", {}, Bind::None, 0, {}, {}, 0, {0, 1}},
    {"MD_Fitness_cost_Drive_gene_TB", Kind::TextBox, "MD_Fitness_costs_GB", "Drive gene:", "0", "FITNESS_COST_DRIVE_GENE", Bind::Value},
    {"MD_Fitness_cost_Insensitive_transgenic_allele_TB", Kind::TextBox, "MD_Fitness_costs_GB", "Transgenic insensitive responder allele:", "0", "FITNESS_COST_INSENSITIVE_TRANSGENE", Bind::Value},
    {"MD_Fitness_cost_Insensitive_natural_TB", Kind::TextBox, "MD_Fitness_costs_GB", "Natural insensitive responder allele:", "0", "FITNESS_COST_INSENSITIVE_NATURAL", Bind::Value},
    {"MD_Fitness_cost_Dominance_TB", Kind::TextBox, "MD_Fitness_costs_GB", "Dominance of fitness costs:", "0.5", "MD_FITNESS_COST_DOMINANCE", Bind::Value},
    {"MD_Drive_Strength_GB", Kind::GroupBox, "MeoticDrive_TP", "Drive strength", "", {}, Bind::None, 0, {}, {}, 0, {0, 2}},
    {"MD_Drive_Strength_SN_TB", Kind::TextBox, "MD_Drive_Strength_GB", "Natural sensitive responder:", "0.4", "DRIVE_STRENGTH_SN", Bind::Value},
    {"MD_Drive_Strength_IT_TB", Kind::TextBox, "MD_Drive_Strength_GB", "Transgenic insensitive responder:", "0", "DRIVE_STRENGTH_IT", Bind::Value},
    {"MD_Drive_Strength_IN_TB", Kind::TextBox, "MD_Drive_Strength_GB", "Natural insensitive responder:", "0", "DRIVE_STRENGTH_IN", Bind::Value},
    {"MD_Drive_Strength_MN_TB", Kind::TextBox, "MD_Drive_Strength_GB", "Autosomal modifier:", "0", "DRIVE_STRENGTH_MN", Bind::Value},
    {"Medea_TP", Kind::TabPage, "GeneDriveParameters_TC", "MEDEA", ""},
    {"groupBox6", Kind::GroupBox, "Medea_TP", "Scenario", "", {}, Bind::None, 0, {}, {}, 0, {0, 0}},
    {"Number_of_Medea_TB", Kind::TextBox, "groupBox6", "Number of MEDEA elements:", "1", "MEDEA_UNITS", Bind::Value, 0, {}, "Number of independent linkage groups with MEDEA alleles. \nMake sure that the total number of linkage groups (General tab) is at least equal to this number+1"},
    {"Crossrescue_Medea_CB", Kind::CheckBox, "groupBox6", "Cross-rescuing elements :", "", "MEDEA_CROSS_RESCUE", Bind::CheckNonZero, 0, {}, "If this box is checked, all MEDEA elements are considered to be identical, \nmeaning that carrying a MEDEA allele at any locus can rescue an embryo. \nIf not, all MEDEA elements work independently and each of them has to be rescued.", CaptionLabel},
    {"groupBox7", Kind::GroupBox, "Medea_TP", "Fitness costs", "", {}, Bind::None, 0, {}, {}, 0, {0, 1}},
    {"Maternal_Lethality_TB", Kind::TextBox, "groupBox7", "Maternal lethality:", "1.0", "MEDEA_MATERNAL_LETHALITY", Bind::Value, 0, {}, "Proportion of wild-type embryos killed from a MEDEA-carrying mother (between 0 and 1): \n1 is for total lethality, 0.8 means that 20% of those embryos survive."},
    {"Maternal_fecundity_loss_TB", Kind::TextBox, "groupBox7", "Maternal fecundity loss per construct:", "0.1", "MEDEA_MATERNAL_FECUNDITY_LOSS", Bind::Value, 0, {}, "Fecundity loss of a MEDEA-carrying female (maternal cost), between 0 and 1: \n0 means no maternal cost, 1 means total fecundity loss."},
    {"Maternal_fecundity_loss_dominance_TB", Kind::TextBox, "groupBox7", "Maternal fecundity loss dominance:", "0.5", "MEDEA_MATERNAL_FECUNDITY_LOSS_DOMINANCE", Bind::Value, 0, {}, "Dominance of the maternal fecundity loss  (see above). \n0 means fitness cost is recessive, 1 means fitness cost is dominant."},
    {"Medea_Fitness_cost_TB", Kind::TextBox, "groupBox7", "Embryonic fitness cost per construct:", "0.0", "MEDEA_FITNESS_COST_PER_CONSTRUCT", Bind::Value, 0, {}, "Multiplicative embryonic fitness cost of carrying MEDEA element(s) (between 0 and 1): 0 means no cost. \n\nTotal cost is calculated as follows: \nfitness of homozygotes is (1-cost)^2, \nfitness of heterozygotes is (1-cost)^2h, where h is the dominance of the fitness cost (see below). \n\nCosts of independent elements are multiplicative as well. "},
    {"Medea_Fitness_cost_dominance_TB", Kind::TextBox, "groupBox7", "Embryonic fitness cost dominance:", "0.5", "MEDEA_FITNESS_COST_DOMINANCE", Bind::Value, 0, {}, "Dominance of the embryonic fitness cost of carrying MEDEA element(s) (see above).\n0 means fitness cost is recessive, 1 means fitness cost is dominant."},
    {"KillerRescue_TP", Kind::TabPage, "GeneDriveParameters_TC", "Lethal gene(s)", ""},
    {"groupBox8", Kind::GroupBox, "KillerRescue_TP", "Scenario", "", {}, Bind::None, 0, {}, {}, 0, {0, 0}},
    {"IsRescue_CB", Kind::CheckBox, "groupBox8", "With rescue gene?", "", "IS_RESCUE", Bind::CheckNonZero, 0, {}, "If this box is checked, one locus is reserved for a rescue gene\nthat counteracts the effects of thekilling gene(s)", Checked|CaptionLabel},
    {"Number_of_Killing_Loci_TB", Kind::TextBox, "groupBox8", "Number of killer loci:", "1", "NUMBER_OF_FEMALE_KILLING_LOCI", Bind::Value, 0, {}, "Number of independent linkage groups with killing alleles. \nSince there is alwaysone locus reserved for sex determination,\nmake sure that the total number of linkage groups (General tab) \nis at least equal to this number+1 (this number+2 if there is an additional rescue locus)."},
    {"FKR_EmbryoKilling_CB", Kind::CheckBox, "groupBox8", "Female-killing only?", "", "FKR_IS_EMBRYO_KILLING", Bind::CheckInverted, 0, {}, "If this box is checked, only females are killed\nwhen carrying at least 1 killing allele and no rescue.", CaptionLabel},
    {"groupBox9", Kind::GroupBox, "KillerRescue_TP", "Fitness costs", "", {}, Bind::None, 0, {}, {}, 0, {0, 1}},
    {"KillingEfficiency_TB", Kind::TextBox, "groupBox9", "Killing efficiency:", "1.0", "FEMALE_KILLING_EFFICIENCY", Bind::Value, 0, {}, "Proportion of embryos killed when carrying at least 1 killing allele and no rescue: \n1 is for total lethality, 0.8 means that 20% of those embryos survive."},
    {"KillingFitnessCost_TB", Kind::TextBox, "groupBox9", "Killing allele(s) homozygous fitness cost:", "0.0", "KILLING_ALLELE_HOMOZYGOUS_FITNESS_COST", Bind::Value, 0, {}, "Fitness cost of carrying two copies of the killing allele"},
    {"KillingFitnessCostDominance_TB", Kind::TextBox, "groupBox9", "Killing allele(s) fitness cost dominance:", "0.5", "KILLING_ALLELE_FITNESS_COST_DOMINANCE", Bind::Value, 0, {}, "Dominance of the fitness cost to killing alleles (see above). \n0 means fitness cost is recessive, 1 means fitness cost is dominant."},
    {"RescueFitnessCost_TB", Kind::TextBox, "groupBox9", "Rescue allele(s) homozygous fitness cost:", "0.0", "RESCUE_ALLELE_HOMOZYGOUS_FITNESS_COST", Bind::Value, 0, {}, "Fitness cost of carrying two copies of the rescue allele."},
    {"RescueFitnessCostDominance_TB", Kind::TextBox, "groupBox9", "Rescue allele(s) fitness cost dominance:", "0.5", "RESCUE_ALLELE_FITNESS_COST_DOMINANCE", Bind::Value, 0, {}, "Dominance of the fitness cost of the rescue allele. \n0 means fitness cost is recessive, 1 means fitness cost is dominant."},
};
// clang-format on
}  // namespace

PageTable geneDrivePageRows() { return kRows; }

}  // namespace pellumar::ui
