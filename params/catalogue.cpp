#include "params/catalogue.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "io/number_text.h"

namespace pellumar {
namespace {

// The catalogue is made when the program is compiled (a fault in the rows
// is a compile error) and kept in a form that needs no relocation when a
// program starts, which every command of the command line pays for.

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

// What the program holds: the tables above without pointers, their texts
// as offsets into one block, so that starting a program applies no
// relocations to them; the keys are made from it on first use.
struct PackedText {
  std::uint32_t at = 0, size = 0;
};
struct PackedKey {
  PackedText name, trailer, mirrorOf, unit, meaning;
  ValueType type{};
  MemberPtr member;
  int blanksAfter = 0;
  LoadRule load{};
  WriteRule write{};
  int section = -1;
  std::optional<double> min, max;
  std::uint16_t firstChoice = 0, choiceCount = 0;
  ChoiceRule choiceRule;
};
struct PackedChoice {
  int code = 0;
  PackedText label;
};
struct PackedSection {
  PackedText comment;
  int blanksAfter = 0;
};

constexpr std::size_t kTextSize = [] {
  std::size_t n = 0;
  for (const CatalogueKey& k : kKeys.keys)
    n += k.name.size() + k.trailer.size() + k.mirrorOf.size() + k.unit.size() + k.meaning.size();
  for (const CatalogueSection& s : kKeys.sections) n += s.comment.size();
  for (const Choice& c : kChoices.choices) n += c.label.size();
  return n;
}();

struct PackedTables {
  std::array<PackedKey, kCounts.keys> keys{};
  std::array<PackedSection, kCounts.sections> sections{};
  std::array<PackedChoice, kCounts.choices> choices{};
  char text[kTextSize + 1]{};
};

constexpr PackedTables kPacked = [] {
  PackedTables p;
  std::size_t at = 0;
  const auto put = [&](std::string_view s) {
    PackedText t{static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(s.size())};
    for (char c : s) p.text[at++] = c;
    return t;
  };
  for (std::size_t i = 0; i < kCounts.keys; ++i) {
    const CatalogueKey& k = kKeys.keys[i];
    PackedKey& o = p.keys[i];
    o.name = put(k.name);
    o.trailer = put(k.trailer);
    o.mirrorOf = put(k.mirrorOf);
    o.unit = put(k.unit);
    o.meaning = put(k.meaning);
    o.type = k.type;
    o.member = k.member;
    o.blanksAfter = k.blanksAfter;
    o.load = k.load;
    o.write = k.write;
    o.section = k.section;
    o.min = k.min;
    o.max = k.max;
    if (!k.choices.empty()) o.firstChoice = static_cast<std::uint16_t>(k.choices.data() - kChoices.choices.data());
    o.choiceCount = static_cast<std::uint16_t>(k.choices.size());
    o.choiceRule = k.choiceRule;
  }
  for (std::size_t i = 0; i < kCounts.sections; ++i)
    p.sections[i] = {put(kKeys.sections[i].comment), kKeys.sections[i].blanksAfter};
  for (std::size_t i = 0; i < kCounts.choices; ++i)
    p.choices[i] = {kChoices.choices[i].code, put(kChoices.choices[i].label)};
  return p;
}();

struct Tables {
  std::vector<Choice> choices;
  std::vector<CatalogueKey> keys;
  std::vector<CatalogueSection> sections;
};

const Tables& tables() {
  static const Tables t = [] {
    const auto text = [](PackedText p) { return std::string_view(kPacked.text + p.at, p.size); };
    Tables t;
    t.choices.reserve(kCounts.choices);
    for (const PackedChoice& c : kPacked.choices) t.choices.push_back({c.code, text(c.label)});
    t.sections.reserve(kCounts.sections);
    for (const PackedSection& s : kPacked.sections) t.sections.push_back({text(s.comment), s.blanksAfter});
    t.keys.reserve(kCounts.keys);
    const std::span<const Choice> choices(t.choices);
    for (const PackedKey& k : kPacked.keys)
      t.keys.push_back({text(k.name), k.type, k.member, text(k.trailer), k.blanksAfter, k.load, k.write,
                        k.section, text(k.mirrorOf), text(k.unit), k.min, k.max, text(k.meaning),
                        choices.subspan(k.firstChoice, k.choiceCount), k.choiceRule});
    return t;
  }();
  return t;
}

}  // namespace

std::span<const CatalogueKey> catalogueKeys() { return tables().keys; }
std::span<const CatalogueSection> catalogueSections() { return tables().sections; }

const CatalogueKey* findKey(std::string_view name) {
  const auto& keys = tables().keys;
  auto it = std::lower_bound(kByName.begin(), kByName.end(), name,
                             [&](std::uint16_t i, std::string_view n) { return keys[i].name < n; });
  return it != kByName.end() && keys[*it].name == name ? &keys[*it] : nullptr;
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
