#include "config/config_compare.h"

#include <set>

#include "config/config_loader.h"

namespace pellumar {

std::vector<KeyChange> compareStores(const ParameterStore& before, const ParameterStore& after) {
  std::vector<KeyChange> changes;
  for (const auto& key : catalogueKeys()) {
    if (key.write == WriteRule::Mirror) continue;
    std::string a = valueText(before, key), b = valueText(after, key);
    if (a != b) changes.push_back({&key, std::move(a), std::move(b)});
  }
  return changes;
}

std::string_view switchOf(const CatalogueKey& key) {
  // The loader zeroes the second mode whenever the first one is 0.
  if (key.name == "SIMULATION_MODE2") return "SIMULATION_MODE1";
  switch (key.load) {
    case LoadRule::Always:
    case LoadRule::Never: return "";
    case LoadRule::IfDetailedLog: return "DETAILED_LOG";
    case LoadRule::IfEpsOutput: return "EPS_OUTPUT";
    case LoadRule::IfEpsDensityOutput: return "EPS_DENSITY_OUTPUT";
    case LoadRule::IfCustomDestination: return "DESTINATION";
    case LoadRule::IfUnderdominance:
    case LoadRule::IfMeioticDrive:
    case LoadRule::IfMedea:
    case LoadRule::IfKillerRescue: return "GENETIC_CONTROL_METHOD";
  }
  return "";
}

std::string configPatch(const ParameterStore& base, const ParameterStore& changed, std::string_view baseName) {
  const auto changes = compareStores(base, changed);
  std::set<std::string_view> wanted, unreadable;
  for (const auto& c : changes) {
    const CatalogueKey& key = *c.key;
    if (!ruleAllows(key.load, changed)) {
      unreadable.insert(key.name);
      continue;
    }
    wanted.insert(key.name);
    if (auto s = switchOf(key); !s.empty()) wanted.insert(s);
  }
  std::string out = "# Pellumar configuration patch: load it over ";
  out += baseName;
  out += "\r\n";
  // The reader keeps the last line of a key, so the order is free; the
  // catalogue's order reads best.
  for (const auto& key : catalogueKeys()) {
    if (wanted.count(key.name)) {
      out += key.name;
      out += " = ";
      out += valueText(changed, key);
      out += "\r\n";
    } else if (unreadable.count(key.name)) {
      out += "# not read by the loader (";
      out += describe(key.load);
      out += "): ";
      out += key.name;
      out += " = ";
      out += valueText(changed, key);
      out += "\r\n";
    }
  }
  return out;
}

}  // namespace pellumar
