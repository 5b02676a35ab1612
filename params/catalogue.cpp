#include "params/catalogue.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <stdexcept>

#include "io/number_text.h"

namespace pellumar {
namespace {

// The catalogue is made when the program is compiled: nothing runs and
// nothing is allocated for it when a program starts, which every command
// of the command line pays for. A fault in the rows is a compile error.

// Rows of each kind.
struct Counts {
  std::size_t keys = 0, sections = 0, choices = 0, choiceGroups = 0;
};
constexpr Counts kCounts = [] {
  Counts c;
#define PELLUMAR_SECTION(...) ++c.sections;
#define PELLUMAR_KEY(...) ++c.keys;
#define PELLUMAR_MIRROR(...) ++c.keys;
#define PELLUMAR_CHOICES(...) ++c.choiceGroups;
#define PELLUMAR_CHOICE(...) ++c.choices;
#include "params/catalogue.def"
#undef PELLUMAR_SECTION
#undef PELLUMAR_MIRROR
#undef PELLUMAR_KEY
#undef PELLUMAR_CHOICES
#undef PELLUMAR_CHOICE
  return c;
}();

constexpr std::optional<double> Open;  // no bound
constexpr std::optional<int> Keep;     // nothing chosen: the key keeps its value

struct ChoiceGroup {
  std::string_view key;
  std::size_t first = 0, count = 0;
  ChoiceRule rule;
};

struct ChoiceTables {
  std::array<Choice, kCounts.choices> choices{};
  std::array<ChoiceGroup, kCounts.choiceGroups> groups{};
};
constexpr ChoiceTables kChoices = [] {
  ChoiceTables t;
  std::size_t c = 0, g = 0;
#define PELLUMAR_SECTION(...)
#define PELLUMAR_KEY(...)
#define PELLUMAR_MIRROR(...)
#define PELLUMAR_CHOICES(key, other, fallback) t.groups[g++] = {#key, c, 0, {OtherCode::other, fallback}};
#define PELLUMAR_CHOICE(name, code, label)                                  \
  if (g == 0 || t.groups[g - 1].key != #name)                               \
    throw std::logic_error("PELLUMAR_CHOICE without its PELLUMAR_CHOICES: " #name); \
  t.choices[c++] = {code, label};                                           \
  ++t.groups[g - 1].count;
#include "params/catalogue.def"
#undef PELLUMAR_SECTION
#undef PELLUMAR_MIRROR
#undef PELLUMAR_KEY
#undef PELLUMAR_CHOICES
#undef PELLUMAR_CHOICE
  return t;
}();

struct KeyTables {
  std::array<CatalogueKey, kCounts.keys> keys{};
  std::array<CatalogueSection, kCounts.sections> sections{};
};
constexpr KeyTables kKeys = [] {
  KeyTables t;
  std::size_t k = 0, s = 0;
  int section = -1;
#define PELLUMAR_SECTION(text, blanks) \
  t.sections[s] = {text, blanks};      \
  section = static_cast<int>(s++);
#define PELLUMAR_KEY(type, key, def, trailer, blanks, load, write, unit, min, max, meaning) \
  t.keys[k++] = {#key, ValueType::type, MemberPtr{&ParameterStore::key}, trailer, blanks,     \
                 LoadRule::load, WriteRule::write, section, {}, unit, min, max, meaning, {}, {}};
#define PELLUMAR_MIRROR(key, source, trailer, blanks, unit, min, max, meaning)                   \
  t.keys[k++] = {#key, ValueType::Real, MemberPtr{&ParameterStore::source}, trailer, blanks,     \
                 LoadRule::Never, WriteRule::Mirror, section, #source, unit, min, max, meaning, \
                 {}, {}};
#define PELLUMAR_CHOICES(...)
#define PELLUMAR_CHOICE(...)
#include "params/catalogue.def"
#undef PELLUMAR_SECTION
#undef PELLUMAR_MIRROR
#undef PELLUMAR_KEY
#undef PELLUMAR_CHOICES
#undef PELLUMAR_CHOICE
  for (const ChoiceGroup& g : kChoices.groups) {
    auto it = std::find_if(t.keys.begin(), t.keys.end(), [&](const auto& key) { return key.name == g.key; });
    if (it == t.keys.end() || it->type != ValueType::Int)
      throw std::logic_error("choices for a key that is not a whole number");
    it->choices = std::span<const Choice>(kChoices.choices).subspan(g.first, g.count);
    it->choiceRule = g.rule;
  }
  return t;
}();

// The keys' places in kKeys, in the order of their names.
constexpr auto kByName = [] {
  std::array<std::uint16_t, kCounts.keys> order{};
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<std::uint16_t>(i);
  std::sort(order.begin(), order.end(),
            [](std::uint16_t a, std::uint16_t b) { return kKeys.keys[a].name < kKeys.keys[b].name; });
  for (std::size_t i = 1; i < order.size(); ++i)
    if (kKeys.keys[order[i - 1]].name == kKeys.keys[order[i]].name) throw std::logic_error("a key listed twice");
  return order;
}();

}  // namespace

std::span<const CatalogueKey> catalogueKeys() { return kKeys.keys; }
std::span<const CatalogueSection> catalogueSections() { return kKeys.sections; }

const CatalogueKey* findKey(std::string_view name) {
  auto it = std::lower_bound(kByName.begin(), kByName.end(), name,
                             [](std::uint16_t i, std::string_view n) { return kKeys.keys[i].name < n; });
  return it != kByName.end() && kKeys.keys[*it].name == name ? &kKeys.keys[*it] : nullptr;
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
