/*
 * Turns a LoadReport into warning lines, each helper giving one message or an empty string.
 * loadWarnings gathers them in a fixed order: notes on an empty file, then each taken key's
 * conversion and range warnings, then reshaped values, old spellings, and unknown keys with a
 * suggested spelling. Keys and values pass through printable first.
 */
#include "config/load_findings.h"

#include "io/number_text.h"
#include "io/printable.h"

namespace pellumar {
namespace {

const char* reshapedText(const ConfigFile::Reshaped& r) {
  // parse records an entry only when at least one flag is set, so with joined false, replaced is
  // the one set.
  if (r.joined && r.replaced)
    return "continuation lines joined with single spaces and control characters replaced by spaces";
  return r.joined ? "continuation lines joined with single spaces" : "control characters replaced by spaces";
}

}  // namespace

std::string uncleanValueWarning(const LoadReport::Taken& t) {
  if (t.status == Conversion::Clean) return {};
  // A usable status still set the value, so only an unusable one adds that the built-in value is
  // kept.
  return printable(t.fileKey) + ": value \"" + printable(t.text) + "\" did not convert cleanly (" + describe(t.status) +
         ")" + (usable(t.status) ? "" : "; the built-in value is kept");
}

std::string outOfRangeWarning(const ParameterStore& store, const LoadReport::Taken& t) {
  // After an unusable value the store still holds its built-in one, so nothing from the file is
  // checked; a key with no numeric value gets no range warning either.
  if (!usable(t.status)) return {};
  auto v = numericValue(store, *t.key);
  if (!v || inRange(*t.key, *v)) return {};
  return "line " + std::to_string(t.line) + ": " + printable(t.fileKey) + " = " + printable(valueText(store, *t.key)) +
         " is outside its advised range " + rangeText(*t.key);
}

std::string reshapedWarning(const ConfigFile::Reshaped& r) {
  return "line " + std::to_string(r.line) + ": value of \"" + printable(r.key) + "\": " + reshapedText(r);
}

std::string oldSpellingWarning(const std::string& o) { return "old spelling " + o + " (resave to update)"; }

std::string unknownKeyWarning(const std::string& key, bool suggest) {
  std::string nearest = suggest ? nearestKnownKey(key) : std::string();
  return "unknown key \"" + printable(key) + "\"" + (nearest.empty() ? std::string() : " (did you mean " + nearest + "?)");
}

std::vector<std::string> loadWarnings(const ParameterStore& store, const LoadReport& report) {
  std::vector<std::string> out;
  // An empty file gives both notes, since no keys found means nothing taken.
  if (report.keysFound == 0) out.push_back("no keys found");
  if (report.taken.empty()) out.push_back("no configuration key in the file (the editor refuses to load it)");
  for (const auto& t : report.taken)
    for (std::string w : {uncleanValueWarning(t), outOfRangeWarning(store, t)})
      if (!w.empty()) out.push_back(std::move(w));
  for (const auto& r : report.reshaped) out.push_back(reshapedWarning(r));
  for (const auto& o : report.oldSpellings) out.push_back(oldSpellingWarning(o));
  for (const auto& k : report.unknown) out.push_back(unknownKeyWarning(k, true));
  return out;
}

}  // namespace pellumar
