#include "config/config_compare.h"

#include <set>

#include "params/key_rules.h"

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

namespace {

// The switches whose values decide whether the loader reads key.
std::vector<std::string_view> switchesOf(const CatalogueKey& key) {
  // The loader zeroes the second mode whenever the first one is 0.
  if (key.name == "SIMULATION_MODE2") return {"SIMULATION_MODE1"};
  std::vector<std::string_view> switches;
  for (const Condition& c : key.conditions)
    if (c.reach == Reach::Read) switches.push_back(c.switchKey->name);
  return switches;
}

}  // namespace

std::string configPatch(const ParameterStore& base, const ParameterStore& changed, std::string_view baseName) {
  const auto changes = compareStores(base, changed);
  std::set<std::string_view> wanted, unreadable;
  for (const auto& c : changes) {
    const CatalogueKey& key = *c.key;
    if (!readByEngine(key, changed)) {
      unreadable.insert(key.name);
      continue;
    }
    wanted.insert(key.name);
    for (std::string_view s : switchesOf(key)) wanted.insert(s);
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
      out += readRule(key);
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
