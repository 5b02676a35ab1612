#pragma once
// What the catalogue's declarations beside its rows mean for a store: when
// a key matters to the engine (its conditions), and what the editor sets
// itself in every configuration it writes for the engine (its rules). The
// loader, the window, the command-line tool and the experiments all ask here.
#include <string>
#include <vector>

#include "params/catalogue.h"

namespace pellumar {

// The switch's value in store decides.
bool holds(const Condition& condition, const ParameterStore& store);

// True when the engine reads the key from a file with store's switches;
// the loader reads exactly these. Mirrored keys are never read.
bool readByEngine(const CatalogueKey& key, const ParameterStore& store);

// True when every condition of the key holds: the engine reads and uses it.
bool matters(const CatalogueKey& key, const ParameterStore& store);

// "GENETIC_CONTROL_METHOD is 1", "DETAILED_LOG is not 0", "... is 1, 3, 4 or 6".
std::string describe(const Condition& condition);

// Why the loader may skip the key, for reports: "read only when
// GENETIC_CONTROL_METHOD is 1"; "" for a key always read.
std::string readRule(const CatalogueKey& key);

// Sets the forced and derived keys as the editor writes them for the engine.
void applyEditorRules(ParameterStore& store);

// Why a key is not the user's to set, for messages: "the editor always
// writes 0 here", "the editor writes FEMALE_MAXIMUM_AGE_1 here"; "" for a
// key without a rule.
std::string editorRuleText(const CatalogueKey& key);

// The keys with a rule whose value differs between two stores, such as a
// store as loaded and as written for the engine.
struct RuleChange {
  const CatalogueKey* key;
  std::string before, after;
};
std::vector<RuleChange> editorRuleChanges(const ParameterStore& before, const ParameterStore& after);

}  // namespace pellumar
