/*
 * Builds the parameter catalogue from the rows of catalogue.def, which is included twice under
 * different macro definitions: once to count the rows of each kind, once to fill fixed arrays
 * sized by those counts. The filled rows are checked in constant expressions, so a bad row stops
 * the build, then copied into packed tables whose texts are offsets into one text block and whose
 * links are indices. On first use, tables() turns the packed tables into vectors whose spans and
 * pointers refer to one another. The public functions read keys and store values through those
 * vectors.
 */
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
  std::size_t keys = 0, sections = 0, choices = 0, choiceGroups = 0, conditions = 0, rules = 0;
};
// Each macro only counts its row, so the arrays of Rows can be sized before any row is filled; a
// MIRROR row counts as a key because it takes a place in the key list.
constexpr Counts kCounts = [] {
  Counts c;
#define PELLUMAR_SECTION(...) ++c.sections;
#define PELLUMAR_KEY(...) ++c.keys;
#define PELLUMAR_MIRROR(...) ++c.keys;
#define PELLUMAR_CHOICES(...) ++c.choiceGroups;
#define PELLUMAR_CHOICE(...) ++c.choices;
#define PELLUMAR_WHEN(...) ++c.conditions;
#define PELLUMAR_FORCED(...) ++c.rules;
#define PELLUMAR_DERIVED(...) ++c.rules;
#include "params/catalogue.def"
#undef PELLUMAR_SECTION
#undef PELLUMAR_MIRROR
#undef PELLUMAR_KEY
#undef PELLUMAR_CHOICES
#undef PELLUMAR_CHOICE
#undef PELLUMAR_WHEN
#undef PELLUMAR_FORCED
#undef PELLUMAR_DERIVED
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

// A condition as written: the key it follows, and the switch by name.
enum class Test { Is, IsNot };
constexpr std::size_t kMostCodes = 6;
// The codes sit in a fixed array with codeCount of them in use, so a row can live in a constexpr
// array.
struct WhenRow {
  std::size_t key = 0;
  Reach reach = Reach::Read;
  std::string_view switchName;
  bool negated = false;
  std::array<int, kMostCodes> codes{};
  std::size_t codeCount = 0;
};
// Because kRows is built in a constant expression, the throw turns a PELLUMAR_WHEN with no codes
// or more than kMostCodes into a compile error; codes {1, 3} give codes[0] = 1, codes[1] = 3 and
// codeCount 2.
constexpr WhenRow when(std::size_t key, Reach reach, std::string_view switchName, Test test,
                       std::initializer_list<int> codes) {
  if (codes.size() == 0 || codes.size() > kMostCodes) throw std::logic_error("PELLUMAR_WHEN: 1 to 6 codes");
  WhenRow w{key, reach, switchName, test == Test::IsNot, {}, codes.size()};
  std::size_t i = 0;
  for (int c : codes) w.codes[i++] = c;
  return w;
}

struct RuleRow {
  std::size_t key = 0;
  EditorRuleKind kind = EditorRuleKind::None;
  std::string_view source;
  double value = 0;
};

// The rows as written, for use while compiling only.
struct Rows {
  std::array<CatalogueKey, kCounts.keys> keys{};  // without their choices, conditions and rules
  std::array<CatalogueSection, kCounts.sections> sections{};
  std::array<Choice, kCounts.choices> choices{};
  std::array<ChoiceGroup, kCounts.choiceGroups> groups{};
  std::array<WhenRow, kCounts.conditions> whens{};
  std::array<RuleRow, kCounts.rules> rules{};
};

// A linear search over the key names; used only while compiling, where the throw becomes a compile
// error.
constexpr std::size_t indexOf(const std::array<CatalogueKey, kCounts.keys>& keys, std::string_view name) {
  for (std::size_t i = 0; i < keys.size(); ++i)
    if (keys[i].name == name) return i;
  throw std::logic_error("a condition or rule names an unknown key");
}
// Fills the rows in file order with one running index per kind; section holds the index of the
// last PELLUMAR_SECTION, so each key gets the section it follows, and keys before the first
// section get -1.
constexpr Rows kRows = [] {
  Rows t;
  std::size_t k = 0, s = 0, c = 0, g = 0, w = 0, r = 0;
  int section = -1;
  // Conditions and rules follow the row of their key.
  const auto last = [&](std::string_view name) {
    if (k == 0 || t.keys[k - 1].name != name) throw std::logic_error("a condition or rule not right after its key");
    return k - 1;
  };
#define PELLUMAR_SECTION(text, blanks) \
  t.sections[s] = {text, blanks};      \
  section = static_cast<int>(s++);
// The key's name is the ParameterStore member's own identifier through #key; choices, conditions
// and the editor rule stay empty here and are linked in kPacked and tables().
#define PELLUMAR_KEY(type, key, def, trailer, blanks, write, unit, min, max, meaning)      \
  t.keys[k++] = {#key, ValueType::type, MemberPtr{&ParameterStore::key}, trailer, blanks, \
                 WriteRule::write, section, {}, unit, min, max, meaning, {}, {}, {}, {}};
// A mirror key is always Real, points at the source key's member and keeps the source's name in
// mirrorOf.
#define PELLUMAR_MIRROR(key, source, trailer, blanks, unit, min, max, meaning)                                 \
  t.keys[k++] = {#key, ValueType::Real, MemberPtr{&ParameterStore::source}, trailer, blanks, WriteRule::Mirror, \
                 section, #source, unit, min, max, meaning, {}, {}, {}, {}};
#define PELLUMAR_WHEN(key, reach, switchKey, test, ...) \
  t.whens[w++] = when(last(#key), Reach::reach, #switchKey, Test::test, {__VA_ARGS__});
#define PELLUMAR_FORCED(key, value) t.rules[r++] = {last(#key), EditorRuleKind::Forced, {}, value};
#define PELLUMAR_DERIVED(key, source, kind, code) t.rules[r++] = {last(#key), EditorRuleKind::kind, #source, code};
// A group starts at the current choice count c with count 0, and each PELLUMAR_CHOICE that follows
// for the same key adds one, so a group's choices are one contiguous run of choices.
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
#undef PELLUMAR_WHEN
#undef PELLUMAR_FORCED
#undef PELLUMAR_DERIVED
  // Each condition's switch must be an Int key; for Reach::Read it must also stand earlier in the
  // list, so a key at index 10 cannot be read-conditioned on a switch at index 12.
  for (const WhenRow& c : t.whens) {
    const std::size_t sw = indexOf(t.keys, c.switchName);
    if (t.keys[sw].type != ValueType::Int) throw std::logic_error("a switch that is not a whole number");
    // The loader reads the switch before it decides on the key.
    if (c.reach == Reach::Read && sw >= c.key) throw std::logic_error("a switch read after the key it decides");
  }
  // A rule may only belong to a Store key, and each key gets at most one rule, found by comparing
  // with every earlier rule.
  for (std::size_t i = 0; i < t.rules.size(); ++i) {
    const RuleRow& rule = t.rules[i];
    const CatalogueKey& key = t.keys[rule.key];
    if (key.write != WriteRule::Store) throw std::logic_error("a rule for a key the writer does not take from the store");
    for (std::size_t j = 0; j < i; ++j)
      if (t.rules[j].key == rule.key) throw std::logic_error("two rules for one key");
    if (rule.kind == EditorRuleKind::Forced) {
      // A forced value must fit the key: never a Text key, and a whole number for an Int key, so
      // 2.5 fails because static_cast<int>(2.5) is 2.
      if (key.type == ValueType::Text || (key.type == ValueType::Int && rule.value != static_cast<int>(rule.value)))
        throw std::logic_error("a forced value of the wrong type");
      continue;
    }
    const CatalogueKey& source = t.keys[indexOf(t.keys, rule.source)];
    // Same needs source and key of one type; OneWhen needs both to be Int, because it compares the
    // source as a switch and writes 0 or 1.
    if (rule.kind == EditorRuleKind::Same ? source.type != key.type
                                          : source.type != ValueType::Int || key.type != ValueType::Int)
      throw std::logic_error("a key derived from a key of another type");
  }
  // Every choice group must name an existing Int key; with OtherCode::Fallback the fallback code
  // must also be one of the group's own choices.
  for (const ChoiceGroup& group : t.groups) {
    auto it = std::find_if(t.keys.begin(), t.keys.end(), [&](const auto& key) { return key.name == group.key; });
    if (it == t.keys.end() || it->type != ValueType::Int)
      throw std::logic_error("choices for a key that is not a whole number");
    // A fallback is shown as a choice.
    if (group.rule.other == OtherCode::Fallback) {
      bool listed = false;
      for (std::size_t i = group.first; i < group.first + group.count; ++i) listed = listed || t.choices[i].code == group.rule.fallback;
      if (!listed) throw std::logic_error("a fallback that is none of the key's choices");
    }
  }
  return t;
}();

// The keys' places, in the order of their names.
constexpr auto kByName = [] {
  // Sorts key indices by name while compiling and rejects a name listed twice, so findKey can
  // search by binary search.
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
// Mirrors CatalogueKey, with Text offsets in place of string views and index runs (firstChoice and
// choiceCount, firstCondition and conditionCount) in place of spans; ruleSource is read only when
// ruleKind is Same or OneWhen.
struct PackedKey {
  Text name, trailer, mirrorOf, unit, meaning;
  ValueType type{};
  MemberPtr member;
  int blanksAfter = 0;
  WriteRule write{};
  int section = -1;
  std::optional<double> min, max;
  std::uint16_t firstChoice = 0, choiceCount = 0;
  ChoiceRule choiceRule;
  std::uint16_t firstCondition = 0, conditionCount = 0;
  EditorRuleKind ruleKind = EditorRuleKind::None;
  std::uint16_t ruleSource = 0;
  double ruleValue = 0;
};
struct PackedCondition {
  std::uint16_t switchKey = 0;
  Reach reach = Reach::Read;
  bool negated = false;
  std::uint16_t firstCode = 0, codeCount = 0;
};
struct PackedChoice {
  int code = 0;
  Text label;
};
struct PackedSection {
  Text comment;
  int blanksAfter = 0;
};

// The summed length of every text that kPacked puts into the block, giving the block its exact
// size.
constexpr std::size_t kTextSize = [] {
  std::size_t n = 0;
  for (const CatalogueKey& k : kRows.keys)
    n += k.name.size() + k.trailer.size() + k.mirrorOf.size() + k.unit.size() + k.meaning.size();
  for (const CatalogueSection& s : kRows.sections) n += s.comment.size();
  for (const Choice& c : kRows.choices) n += c.label.size();
  return n;
}();

// All conditions' codes laid end to end in one array.
constexpr std::size_t kCodeCount = [] {
  std::size_t n = 0;
  for (const WhenRow& w : kRows.whens) n += w.codeCount;
  return n;
}();

struct PackedTables {
  std::array<PackedKey, kCounts.keys> keys{};
  std::array<PackedSection, kCounts.sections> sections{};
  std::array<PackedChoice, kCounts.choices> choices{};
  std::array<PackedCondition, kCounts.conditions> conditions{};
  std::array<int, kCodeCount> codes{};
  // Five texts per key (name, trailer, mirrorOf, unit, meaning) plus one per section and one per
  // choice, matching the put calls in kPacked.
  packed::TextBlock<5 * kCounts.keys + kCounts.sections + kCounts.choices, kTextSize> text;
};

// The initializer gives every key an empty choice run; the group whose key name matches, if any,
// then overwrites it, and the rule whose key index matches fills the rule fields.
constexpr PackedTables kPacked = [] {
  PackedTables p;
  auto& text = p.text;
  for (std::size_t i = 0; i < kCounts.keys; ++i) {
    const CatalogueKey& k = kRows.keys[i];
    PackedKey& o = p.keys[i];
    o = {text.put(k.name), text.put(k.trailer), text.put(k.mirrorOf), text.put(k.unit), text.put(k.meaning),
         k.type, k.member, k.blanksAfter, k.write, k.section, k.min, k.max, 0, 0, k.choiceRule};
    for (const ChoiceGroup& g : kRows.groups)
      if (g.key == k.name) {
        o.firstChoice = static_cast<std::uint16_t>(g.first);
        o.choiceCount = static_cast<std::uint16_t>(g.count);
        o.choiceRule = g.rule;
      }
    for (const RuleRow& r : kRows.rules)
      if (r.key == i) {
        o.ruleKind = r.kind;
        o.ruleValue = r.value;
        if (r.kind != EditorRuleKind::Forced) o.ruleSource = static_cast<std::uint16_t>(indexOf(kRows.keys, r.source));
      }
  }
  // Conditions follow their keys, so each key's are one run of the list.
  std::size_t code = 0;
  // Whens are in file order and follow their key, so the first one seen for a key sets
  // firstCondition and later ones only raise the count; codes are copied in sequence, so a first
  // condition with 2 codes gets firstCode 0 and the next gets firstCode 2.
  for (std::size_t i = 0; i < kCounts.conditions; ++i) {
    const WhenRow& w = kRows.whens[i];
    PackedKey& o = p.keys[w.key];
    if (o.conditionCount == 0) o.firstCondition = static_cast<std::uint16_t>(i);
    ++o.conditionCount;
    p.conditions[i] = {static_cast<std::uint16_t>(indexOf(kRows.keys, w.switchName)), w.reach, w.negated,
                       static_cast<std::uint16_t>(code), static_cast<std::uint16_t>(w.codeCount)};
    for (std::size_t c = 0; c < w.codeCount; ++c) p.codes[code++] = w.codes[c];
  }
  for (std::size_t i = 0; i < kCounts.sections; ++i)
    p.sections[i] = {text.put(kRows.sections[i].comment), kRows.sections[i].blanksAfter};
  for (std::size_t i = 0; i < kCounts.choices; ++i) p.choices[i] = {kRows.choices[i].code, text.put(kRows.choices[i].label)};
  return p;
}();

// Owns the runtime objects: keys hold spans into choices and conditions, and conditions and editor
// rules hold pointers into keys.
struct Tables {
  std::vector<Choice> choices;
  std::vector<Condition> conditions;
  std::vector<CatalogueKey> keys;
  std::vector<CatalogueSection> sections;
};

const Tables& tables() {
  // A function-local static is built once, on the first call, and kept for the program's life, so
  // the spans and pointers handed out by catalogueKeys and findKey stay valid.
  static const Tables t = [] {
    const auto text = [](Text p) { return kPacked.text.view(p); };
    Tables t;
    t.choices.reserve(kCounts.choices);
    for (const PackedChoice& c : kPacked.choices) t.choices.push_back({c.code, text(c.label)});
    t.sections.reserve(kCounts.sections);
    for (const PackedSection& s : kPacked.sections) t.sections.push_back({text(s.comment), s.blanksAfter});
    t.keys.reserve(kCounts.keys);
    // The span is taken only after every choice is pushed, so the keys' subspans refer to the
    // finished vector.
    const std::span<const Choice> choices(t.choices);
    for (const PackedKey& k : kPacked.keys)
      t.keys.push_back({text(k.name), k.type, k.member, text(k.trailer), k.blanksAfter, k.write, k.section,
                        text(k.mirrorOf), text(k.unit), k.min, k.max, text(k.meaning),
                        choices.subspan(k.firstChoice, k.choiceCount), k.choiceRule, {}, {}});
    // The keys are in place: conditions and rules point at them.
    const std::span<const int> codes(kPacked.codes);
    t.conditions.reserve(kCounts.conditions);
    for (const PackedCondition& c : kPacked.conditions)
      t.conditions.push_back({c.reach, &t.keys[c.switchKey], c.negated, codes.subspan(c.firstCode, c.codeCount)});
    // Taken after every condition is pushed; each key's span is then cut from the run that kPacked
    // recorded.
    const std::span<const Condition> conditions(t.conditions);
    for (std::size_t i = 0; i < t.keys.size(); ++i) {
      const PackedKey& k = kPacked.keys[i];
      t.keys[i].conditions = conditions.subspan(k.firstCondition, k.conditionCount);
      if (k.ruleKind != EditorRuleKind::None)
        t.keys[i].editorRule = {k.ruleKind, k.ruleKind == EditorRuleKind::Forced ? nullptr : &t.keys[k.ruleSource],
                                k.ruleValue};
    }
    return t;
  }();
  return t;
}

}  // namespace

// Keys in the order the configuration file lists them.
std::span<const CatalogueKey> catalogueKeys() { return tables().keys; }
std::span<const CatalogueSection> catalogueSections() { return tables().sections; }

// lower_bound finds the first sorted name not less than the query; the equality test then tells a
// match from a neighbour, and nullptr comes back when no key has the name.
const CatalogueKey* findKey(std::string_view name) {
  const auto& keys = tables().keys;
  auto it = std::lower_bound(kByName.begin(), kByName.end(), name,
                             [&](std::uint16_t i, std::string_view n) { return keys[i].name < n; });
  return it != kByName.end() && keys[*it].name == name ? &keys[*it] : nullptr;
}

// Chooses the formatter by the member type the variant holds; a mirror key holds its source's
// member, so it shows the source's value.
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

// Int and Real values are widened to double; a text member gives no value.
std::optional<double> numericValue(const ParameterStore& store, const CatalogueKey& key) {
  return std::visit(
      [&](auto member) -> std::optional<double> {
        const auto& v = store.*member;
        if constexpr (std::is_same_v<std::decay_t<decltype(v)>, ParamText>) return std::nullopt;
        else return static_cast<double>(v);
      },
      key.member);
}

// Listed and negated combine as an exclusive or: with codes {1, 3}, a value of 2 is unlisted and
// so holds only when negated.
bool Condition::holds(int switchValue) const {
  const bool listed = std::find(codes.begin(), codes.end(), switchValue) != codes.end();
  return listed != negated;
}

// A missing bound counts as met, and both bounds are inclusive.
bool inRange(const CatalogueKey& key, double value) {
  return (!key.min || value >= *key.min) && (!key.max || value <= *key.max);
}

// Bounds of an Int key are cut to int before formatting; equal bounds of 5 give "only 5".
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

// The position follows the window's order of the key's choices.
int choiceIndex(const CatalogueKey& key, int code) {
  for (std::size_t i = 0; i < key.choices.size(); ++i)
    if (key.choices[i].code == code) return static_cast<int>(i);
  return -1;
}

// Otherwise the fallback is written when there is one, else the stored value; a key with
// OtherCode::Leave and no fallback, holding 7, gives 7.
int codeWhenNothingChosen(const CatalogueKey& key, int value) {
  // A code without a choice that the group cleared for goes back unchanged.
  if (key.choiceRule.other == OtherCode::Clear && choiceIndex(key, value) < 0) return value;
  return key.choiceRule.fallback.value_or(value);
}

// Compares whatever type the member holds, text included.
bool sameValue(const ParameterStore& a, const ParameterStore& b, const CatalogueKey& key) {
  return std::visit([&](auto member) { return a.*member == b.*member; }, key.member);
}

}  // namespace pellumar
