#include "pages/editor_view.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>

#include "io/number_text.h"
#include "params/catalogue.h"
#include "params/key_rules.h"

namespace pellumar::pages {

bool checkBoxChecked(Bind bind, int value) {
  switch (bind) {
    case Bind::CheckWhenOne: return value == 1;
    case Bind::CheckInverted: return value == 0;
    default: return value != 0;
  }
}

int checkBoxCode(Bind bind, bool checked) { return checked != (bind == Bind::CheckInverted) ? 1 : 0; }

namespace {

// A number box shows a value with 15 significant digits and gives back what
// it shows. Its text conversion rounds a tie away from zero, where printf
// (and so the file's own rounding) rounds it to even: 668495667528882.5
// shows as 668495667528883. So the digits are rounded here by hand, from
// every digit of the binary value; and -0 shows as 0. None when what it
// shows is beyond the largest double: the box cannot give it back.
std::optional<double> throughANumberBox(double value) {
  if (!std::isfinite(value) || value == 0) return 0.0;
  char exact[1200];  // a double has at most 767 significant digits
  std::snprintf(exact, sizeof exact, "%.1100e", value);
  const bool negative = exact[0] == '-';
  const char* p = exact + (negative ? 1 : 0);
  std::string digits;
  for (; *p != 'e'; ++p)
    if (*p != '.') digits += *p;
  int exponent = std::atoi(p + 1);
  const bool up = digits[15] >= '5';
  digits.resize(15);
  if (up) {
    int i = 14;
    for (; i >= 0 && digits[i] == '9'; --i) digits[i] = '0';
    if (i >= 0) {
      ++digits[i];
    } else {
      digits.insert(digits.begin(), '1');
      digits.pop_back();
      ++exponent;
    }
  }
  const std::string shown = (negative ? "-" : "") + digits.substr(0, 1) + "." + digits.substr(1) + "e" + std::to_string(exponent);
  double back = 0;
  if (std::from_chars(shown.data(), shown.data() + shown.size(), back).ec != std::errc()) return std::nullopt;
  return back;
}

// The code a radio group or list gives back for value, after showing the
// built-in default (a choice of the key, as its fallback is).
int choiceGivenBack(const CatalogueKey& key, int value, int shownBefore) {
  if (choiceIndex(key, value) >= 0) return value;
  switch (key.choiceRule.other) {
    case OtherCode::Fallback: return *key.choiceRule.fallback;
    case OtherCode::Leave: return shownBefore;  // the selection stays
    case OtherCode::Clear: break;
  }
  return codeWhenNothingChosen(key, value);
}

}  // namespace

ParameterStore throughTheControls(const ParameterStore& loaded) {
  static const ParameterStore defaults;
  ParameterStore s = loaded;
  std::set<std::string_view> done;  // a radio group's key has a row per button
  for (PageTable table : windowTables())
    for (const ControlRow& row : table) {
      if (row.bind == Bind::None || !done.insert(row.key).second) continue;
      const CatalogueKey* key = findKey(row.key);
      if (!key) throw std::logic_error("unknown key in a page table: " + std::string(row.key));
      switch (row.bind) {
        case Bind::None:
        case Bind::Text: break;  // given back as shown
        case Bind::Number:
          if (key->type == ValueType::Real) {
            double& v = s.*std::get<ParamReal ParameterStore::*>(key->member);
            const auto back = throughANumberBox(v);
            if (!back)
              throw std::runtime_error(std::string(key->name) + " = " + formatReal(v) +
                                       ": its box shows a number too large to be read back");
            v = *back;
          }
          break;
        case Bind::CheckWhenOne:
        case Bind::CheckNonZero:
        case Bind::CheckInverted: {
          int& v = s.*std::get<ParamInt ParameterStore::*>(key->member);
          v = checkBoxCode(row.bind, checkBoxChecked(row.bind, v));
          break;
        }
        case Bind::Choice: {
          const auto member = std::get<ParamInt ParameterStore::*>(key->member);
          s.*member = choiceGivenBack(*key, s.*member, defaults.*member);
          break;
        }
      }
    }
  return s;
}

ParameterStore editorWrites(const ParameterStore& loaded) {
  ParameterStore s = throughTheControls(loaded);
  applyEditorRules(s);
  return s;
}

}  // namespace pellumar::pages
