#include "params/catalogue.h"

#include <algorithm>
#include <stdexcept>
#include <unordered_map>
#include <vector>

#include "io/number_text.h"

namespace pellumar {
namespace {

struct Tables {
  std::vector<CatalogueKey> keys;
  std::vector<CatalogueSection> sections;
  std::vector<Choice> choices;
  std::unordered_map<std::string_view, const CatalogueKey*> byName;
};

// Rows of each kind, so that the tables are made at their final size.
struct Counts {
  std::size_t keys = 0, sections = 0, choices = 0;
};
constexpr Counts kCounts = [] {
  Counts c;
#define PELLUMAR_SECTION(...) ++c.sections;
#define PELLUMAR_KEY(...) ++c.keys;
#define PELLUMAR_MIRROR(...) ++c.keys;
#define PELLUMAR_CHOICES(...)
#define PELLUMAR_CHOICE(...) ++c.choices;
#include "params/catalogue.def"
#undef PELLUMAR_SECTION
#undef PELLUMAR_MIRROR
#undef PELLUMAR_KEY
#undef PELLUMAR_CHOICES
#undef PELLUMAR_CHOICE
  return c;
}();

const Tables& tables() {
  static const Tables t = [] {
    Tables t;
    t.keys.reserve(kCounts.keys);
    t.sections.reserve(kCounts.sections);
    t.choices.reserve(kCounts.choices);
    t.byName.reserve(kCounts.keys);
    int section = -1;
    const std::optional<double> Open;  // no bound
    const std::optional<int> Keep;     // nothing chosen: the key keeps its value
    struct KeyChoices {
      std::string_view name;
      std::size_t first, count;
      ChoiceRule rule;
    };
    std::vector<KeyChoices> choiceGroups;
#define PELLUMAR_SECTION(text, blanks) \
  t.sections.push_back({text, blanks});  \
  section = static_cast<int>(t.sections.size()) - 1;
#define PELLUMAR_KEY(type, key, def, trailer, blanks, load, write, unit, min, max, meaning)       \
  t.keys.push_back({#key, ValueType::type, MemberPtr{&ParameterStore::key}, trailer, blanks,       \
                    LoadRule::load, WriteRule::write, section, {}, unit, min, max, meaning, {}, {}});
#define PELLUMAR_MIRROR(key, source, trailer, blanks, unit, min, max, meaning)                   \
  t.keys.push_back({#key, ValueType::Real, MemberPtr{&ParameterStore::source}, trailer, blanks,    \
                    LoadRule::Never, WriteRule::Mirror, section, #source, unit, min, max, meaning, \
                    {}, {}});
#define PELLUMAR_CHOICES(key, other, fallback) \
  choiceGroups.push_back({#key, t.choices.size(), 0, {OtherCode::other, fallback}});
#define PELLUMAR_CHOICE(key, code, label)                                              \
  if (choiceGroups.empty() || choiceGroups.back().name != #key)                          \
    throw std::logic_error("PELLUMAR_CHOICE without its PELLUMAR_CHOICES: " #key);      \
  t.choices.push_back({code, label});                                                   \
  ++choiceGroups.back().count;
#include "params/catalogue.def"
#undef PELLUMAR_SECTION
#undef PELLUMAR_MIRROR
#undef PELLUMAR_KEY
#undef PELLUMAR_CHOICES
#undef PELLUMAR_CHOICE
    // The choice table is complete: spans into it stay valid.
    for (const auto& g : choiceGroups) {
      auto it = std::find_if(t.keys.begin(), t.keys.end(), [&](const auto& k) { return k.name == g.name; });
      if (it == t.keys.end() || it->type != ValueType::Int)
        throw std::logic_error("choices for a key that is not a whole number: " + std::string(g.name));
      it->choices = std::span<const Choice>(t.choices).subspan(g.first, g.count);
      it->choiceRule = g.rule;
    }
    for (const auto& k : t.keys) t.byName.emplace(k.name, &k);
    return t;
  }();
  return t;
}

}  // namespace

std::span<const CatalogueKey> catalogueKeys() { return tables().keys; }
std::span<const CatalogueSection> catalogueSections() { return tables().sections; }

const CatalogueKey* findKey(std::string_view name) {
  const auto& m = tables().byName;
  auto it = m.find(name);
  return it == m.end() ? nullptr : it->second;
}

std::string valueText(const ParameterStore& store, const CatalogueKey& key) {
  return std::visit(
      [&](auto member) -> std::string {
        const auto& v = store.*member;
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, ParamInt>) return formatInt(v);
        else if constexpr (std::is_same_v<V, ParamReal>) return formatReal(v);
        else return v;
      },
      key.member);
}

std::optional<double> numericValue(const ParameterStore& store, const CatalogueKey& key) {
  return std::visit(
      [&](auto member) -> std::optional<double> {
        const auto& v = store.*member;
        if constexpr (std::is_same_v<std::decay_t<decltype(v)>, ParamText>) return std::nullopt;
        else return static_cast<double>(v);
      },
      key.member);
}

bool inRange(const CatalogueKey& key, double value) {
  return (!key.min || value >= *key.min) && (!key.max || value <= *key.max);
}

std::string rangeText(const CatalogueKey& key) {
  auto text = [&](double bound) {
    return key.type == ValueType::Int ? formatInt(static_cast<int>(bound)) : formatReal(bound);
  };
  if (key.min && key.max && *key.min == *key.max) return "only " + text(*key.min);
  if (key.min && key.max) return text(*key.min) + " to " + text(*key.max);
  if (key.min) return "at least " + text(*key.min);
  if (key.max) return "at most " + text(*key.max);
  return {};
}

bool sameValue(const ParameterStore& a, const ParameterStore& b, const CatalogueKey& key) {
  return std::visit([&](auto member) { return a.*member == b.*member; }, key.member);
}

}  // namespace pellumar
