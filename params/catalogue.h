#pragma once
// The catalogue of configuration keys in the order the configuration file
// lists them. Loader, writer and window binding all run from it.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "params/parameter_store.h"

namespace pellumar {

enum class ValueType { Int, Real, Text };

struct CatalogueKey;

// How much a key depends on a switch (PELLUMAR_WHEN in catalogue.def).
enum class Reach : std::uint8_t {
  Read,  // the engine reads the key only when the condition holds
  Used,  // the engine reads it always but uses it only then
};

// "The key matters only when switchKey holds one of codes" (or, negated,
// none of them).
struct Condition {
  Reach reach;
  const CatalogueKey* switchKey;
  bool negated;
  std::span<const int> codes;

  bool holds(int switchValue) const;
};

// What the editor sets a key to in every configuration it writes for the
// engine, whatever was loaded (PELLUMAR_FORCED and PELLUMAR_DERIVED).
enum class EditorRuleKind : std::uint8_t {
  None,     // the key keeps its value
  Forced,   // always value
  Same,     // the value of source
  OneWhen,  // 1 when source is value, else 0
};
struct EditorRule {
  EditorRuleKind kind = EditorRuleKind::None;
  const CatalogueKey* source = nullptr;
  double value = 0;
};

// Where the written value comes from.
enum class WriteRule {
  Store,        // the store member, formatted by type
  ConstantOne,  // always "1"
  Empty,        // always empty
  Mirror,       // the value of another key
  NotWritten,   // read only; no line
};

// A code that a radio button or list item of the window offers for a key.
struct Choice {
  int code;
  std::string_view label;
};

// What a key's radio group or list shows for a code that has no choice.
enum class OtherCode {
  Leave,     // the selection stays as it was
  Fallback,  // the fallback code's choice is selected
  Clear,     // nothing is selected, and the code is written back unchanged
};

struct ChoiceRule {
  OtherCode other = OtherCode::Leave;
  std::optional<int> fallback;  // written when nothing is chosen; none: the key keeps its value
};

using MemberPtr = std::variant<ParamInt ParameterStore::*, ParamReal ParameterStore::*,
                               ParamText ParameterStore::*>;

struct CatalogueKey {
  std::string_view name;
  ValueType type;
  MemberPtr member;           // for Mirror: the source key's member
  std::string_view trailer;   // literal text after the value
  int blanksAfter;            // empty lines written after this key line
  WriteRule write;
  int section;                // index into sections(), -1 for the head of the file
  std::string_view mirrorOf;  // for Mirror: the source key's name
  std::string_view unit;      // "" when the value has none
  std::optional<double> min;  // advised range, bounds inclusive; none: open
  std::optional<double> max;
  std::string_view meaning;   // one sentence
  std::span<const Choice> choices;  // in the window's order; empty for keys without
  ChoiceRule choiceRule;
  std::span<const Condition> conditions;  // all must hold for the key to matter
  EditorRule editorRule;
};

struct CatalogueSection {
  std::string_view comment;
  int blanksAfter;
};

inline constexpr std::string_view kConfigHeader = "# PELLUMAR configuration file";
inline constexpr int kConfigHeaderBlanks = 3;

std::span<const CatalogueKey> catalogueKeys();
std::span<const CatalogueSection> catalogueSections();

// The key the loader or writer knows by this name, or nullptr.
const CatalogueKey* findKey(std::string_view name);

// Text of a store value for display in reports (file number format).
std::string valueText(const ParameterStore& store, const CatalogueKey& key);

// The value of a number key; none for text keys.
std::optional<double> numericValue(const ParameterStore& store, const CatalogueKey& key);

// True when value lies within the key's advised range. The range is advice
// for the user: nothing refuses a value outside it.
bool inRange(const CatalogueKey& key, double value);

// The advised range in words ("0 to 1", "at least 0", "at most 3"), "" when open.
std::string rangeText(const CatalogueKey& key);

// The index of code among the key's choices, -1 when no choice has it.
int choiceIndex(const CatalogueKey& key, int code);
// The code written for a key whose radio group or list has nothing chosen,
// given the value the store held.
int codeWhenNothingChosen(const CatalogueKey& key, int value);

// True when the two stores hold the same value for the key.
bool sameValue(const ParameterStore& a, const ParameterStore& b, const CatalogueKey& key);

}  // namespace pellumar
