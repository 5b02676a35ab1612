/*
 * Evaluates the catalogue's conditions and editor rules against a ParameterStore: whether the
 * engine reads a key, whether the key matters, how those rules read in words, and setting the
 * rule-driven keys of a store. Members are reached through each key's member pointer variant, so
 * the type asked of std::get must match the key's type. applyEditorRules changes a store in place,
 * and editorRuleChanges compares two stores to list which ruled keys differ.
 */
#include "params/key_rules.h"

#include <algorithm>

#include "io/number_text.h"

namespace pellumar {
namespace {

template <class T>
T& member(ParameterStore& s, const CatalogueKey& key) {
  return s.*std::get<T ParameterStore::*>(key.member);
}
// Switches and OneWhen sources are always Int keys, which the catalogue checks while compiling.
int switchValue(const ParameterStore& s, const CatalogueKey& key) {
  return s.*std::get<ParamInt ParameterStore::*>(key.member);
}

// The rule's value in the key's own type.
std::string ruleValueText(const CatalogueKey& key, double value) {
  return key.type == ValueType::Int ? formatInt(static_cast<int>(value)) : formatReal(value);
}

}  // namespace

bool holds(const Condition& condition, const ParameterStore& store) {
  return condition.holds(switchValue(store, *condition.switchKey));
}

// Only Read conditions decide reading; a key whose one Used condition fails is still read, while
// matters returns false for it.
bool readByEngine(const CatalogueKey& key, const ParameterStore& store) {
  if (key.write == WriteRule::Mirror) return false;
  return std::all_of(key.conditions.begin(), key.conditions.end(),
                     [&](const Condition& c) { return c.reach != Reach::Read || holds(c, store); });
}

bool matters(const CatalogueKey& key, const ParameterStore& store) {
  return key.write != WriteRule::Mirror &&
         std::all_of(key.conditions.begin(), key.conditions.end(), [&](const Condition& c) { return holds(c, store); });
}

// Codes {1, 2, 3} on switch mode give "mode is 1, 2 or 3", and negated, "mode is not 1, 2 nor 3".
std::string describe(const Condition& condition) {
  std::string text = std::string(condition.switchKey->name) + (condition.negated ? " is not " : " is ");
  const auto& codes = condition.codes;
  for (std::size_t i = 0; i < codes.size(); ++i) {
    if (i > 0) text += i + 1 == codes.size() ? (condition.negated ? " nor " : " or ") : ", ";
    text += formatInt(codes[i]);
  }
  return text;
}

// Joins the Read conditions with "and"; an empty string when the key has none.
std::string readRule(const CatalogueKey& key) {
  if (key.write == WriteRule::Mirror) return "never read (written from another key)";
  std::string text;
  for (const Condition& c : key.conditions)
    if (c.reach == Reach::Read) text += (text.empty() ? "read only when " : " and ") + describe(c);
  return text;
}

// Keys are visited in catalogue order, so a rule whose source has a rule of its own sees the
// source's new value only when the source comes earlier.
void applyEditorRules(ParameterStore& s) {
  for (const CatalogueKey& key : catalogueKeys()) {
    const EditorRule& rule = key.editorRule;
    switch (rule.kind) {
      case EditorRuleKind::None: break;
      case EditorRuleKind::Forced:
        // A forced value is never Text, so a key that is not Int is Real.
        if (key.type == ValueType::Int) member<ParamInt>(s, key) = static_cast<int>(rule.value);
        else member<ParamReal>(s, key) = rule.value;
        break;
      case EditorRuleKind::Same:
        // The source's member type picks the same alternative from the key's member, which works
        // because Same requires equal types.
        std::visit([&](auto from) { s.*std::get<decltype(from)>(key.member) = s.*from; }, rule.source->member);
        break;
      case EditorRuleKind::OneWhen:
        member<ParamInt>(s, key) = switchValue(s, *rule.source) == static_cast<int>(rule.value) ? 1 : 0;
        break;
    }
  }
}

std::string editorRuleText(const CatalogueKey& key) {
  const EditorRule& rule = key.editorRule;
  switch (rule.kind) {
    case EditorRuleKind::None: return {};
    case EditorRuleKind::Forced: return "the editor always writes " + ruleValueText(key, rule.value) + " here";
    case EditorRuleKind::Same: return "the editor writes " + std::string(rule.source->name) + " here";
    case EditorRuleKind::OneWhen:
      return "the editor writes 1 here when " + std::string(rule.source->name) + " is " +
             ruleValueText(*rule.source, rule.value) + ", else 0";
  }
  return {};
}

// Only keys with an editor rule are compared, and each change keeps both values as file text.
std::vector<RuleChange> editorRuleChanges(const ParameterStore& before, const ParameterStore& after) {
  std::vector<RuleChange> changes;
  for (const CatalogueKey& key : catalogueKeys())
    if (key.editorRule.kind != EditorRuleKind::None && !sameValue(before, after, key))
      changes.push_back({&key, valueText(before, key), valueText(after, key)});
  return changes;
}

}  // namespace pellumar
