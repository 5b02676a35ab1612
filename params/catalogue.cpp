#include "params/catalogue.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "io/number_text.h"
#include "io/packed_text.h"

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

// What a code without a choice shows, and which choices are a key's.
struct ChoiceGroup {
  std::string_view key;
  std::size_t first = 0, count = 0;
  ChoiceRule rule;
};

// The rows as written, for use while compiling only.
struct Rows {
  std::array<CatalogueKey, kCounts.keys> keys{};  // without their choices
  std::array<CatalogueSection, kCounts.sections> sections{};
  std::array<Choice, kCounts.choices> choices{};
  std::array<ChoiceGroup, kCounts.choiceGroups> groups{};
};
constexpr Rows kRows = [] {
  Rows t;
  std::size_t k = 0, s = 0, c = 0, g = 0;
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
#define PELLUMAR_CHOICES(key, other, fallback) t.groups[g++] = {#key, c, 0, {OtherCode::other, fallback}};
#define PELLUMAR_CHOICE(name, code, label)                                           \
  if (g == 0 || t.groups[g - 1].key != #name)                                        \
    throw std::logic_error("PELLUMAR_CHOICE without its PELLUMAR_CHOICES: " #name);  \
  t.choices[c++] = {code, label};                                                    \
  ++t.groups[g - 1].count;
#include "params/catalogue.def"
#undef PELLUMAR_SECTION
#undef PELLUMAR_MIRROR
#undef PELLUMAR_KEY
#undef PELLUMAR_CHOICES
#undef PELLUMAR_CHOICE
  for (const ChoiceGroup& group : t.groups) {
    auto it = std::find_if(t.keys.begin(), t.keys.end(), [&](const auto& key) { return key.name == group.key; });
    if (it == t.keys.end() || it->type != ValueType::Int)
      throw std::logic_error("choices for a key that is not a whole number");
  }
  return t;
}();

// The keys' places, in the order of their names.
constexpr auto kByName = [] {
  std::array<std::uint16_t, kCounts.keys> order{};
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<std::uint16_t>(i);
  std::sort(order.begin(), order.end(),
            [](std::uint16_t a, std::uint16_t b) { return kRows.keys[a].name < kRows.keys[b].name; });
  for (std::size_t i = 1; i < order.size(); ++i)
    if (kRows.keys[order[i - 1]].name == kRows.keys[order[i]].name) throw std::logic_error("a key listed twice");
  return order;
}();

// What the program holds: the rows without pointers, their texts as
// offsets into one block; the keys are made from it on first use.
using packed::Text;
struct PackedKey {
  Text name, trailer, mirrorOf, unit, meaning;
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
  Text label;
};
struct PackedSection {
  Text comment;
  int blanksAfter = 0;
};

constexpr std::size_t kTextSize = [] {
  std::size_t n = 0;
  for (const CatalogueKey& k : kRows.keys)
    n += k.name.size() + k.trailer.size() + k.mirrorOf.size() + k.unit.size() + k.meaning.size();
  for (const CatalogueSection& s : kRows.sections) n += s.comment.size();
  for (const Choice& c : kRows.choices) n += c.label.size();
  return n;
}();

struct PackedTables {
  std::array<PackedKey, kCounts.keys> keys{};
  std::array<PackedSection, kCounts.sections> sections{};
  std::array<PackedChoice, kCounts.choices> choices{};
  packed::TextBlock<5 * kCounts.keys + kCounts.sections + kCounts.choices, kTextSize> text;
};

constexpr PackedTables kPacked = [] {
  PackedTables p;
  auto& text = p.text;
  for (std::size_t i = 0; i < kCounts.keys; ++i) {
    const CatalogueKey& k = kRows.keys[i];
    PackedKey& o = p.keys[i];
    o = {text.put(k.name), text.put(k.trailer), text.put(k.mirrorOf), text.put(k.unit), text.put(k.meaning),
         k.type, k.member, k.blanksAfter, k.load, k.write, k.section, k.min, k.max, 0, 0, k.choiceRule};
    for (const ChoiceGroup& g : kRows.groups)
      if (g.key == k.name) {
        o.firstChoice = static_cast<std::uint16_t>(g.first);
        o.choiceCount = static_cast<std::uint16_t>(g.count);
        o.choiceRule = g.rule;
      }
  }
  for (std::size_t i = 0; i < kCounts.sections; ++i)
    p.sections[i] = {text.put(kRows.sections[i].comment), kRows.sections[i].blanksAfter};
  for (std::size_t i = 0; i < kCounts.choices; ++i) p.choices[i] = {kRows.choices[i].code, text.put(kRows.choices[i].label)};
  return p;
}();

struct Tables {
  std::vector<Choice> choices;
  std::vector<CatalogueKey> keys;
  std::vector<CatalogueSection> sections;
};

const Tables& tables() {
  static const Tables t = [] {
    const auto text = [](Text p) { return kPacked.text.view(p); };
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
