#include "config/config_loader.h"

#include <algorithm>
#include <set>

#include "config/config_file.h"

namespace pellumar {
namespace {

constexpr OldSpelling kOldSpellings[] = {
    {"ADULTICIDE_RESIDUAL", "ADULTICIDE_RESIDUAL_LENGTH"},
    {"ADULTICIDE_EFFICAY_DECREASE", "ADULTICIDE_EFFICACY_DECREASE"},
};

const char* oldSpellingOf(std::string_view key) {
  for (const auto& o : kOldSpellings)
    if (key == o.key) return o.oldKey;
  return nullptr;
}

bool ruleAllows(LoadRule rule, const ParameterStore& s) {
  switch (rule) {
    case LoadRule::Always: return true;
    case LoadRule::Never: return false;
    case LoadRule::IfDetailedLog: return s.DETAILED_LOG != 0;
    case LoadRule::IfEpsOutput: return s.EPS_OUTPUT != 0;
    case LoadRule::IfEpsDensityOutput: return s.EPS_DENSITY_OUTPUT != 0;
    case LoadRule::IfCustomDestination: return s.DESTINATION == 0;
    case LoadRule::IfUnderdominance: return s.GENETIC_CONTROL_METHOD == 1;
    case LoadRule::IfMeioticDrive: return s.GENETIC_CONTROL_METHOD == 3;
    case LoadRule::IfMedea: return s.GENETIC_CONTROL_METHOD == 4;
    case LoadRule::IfKillerRescue: return s.GENETIC_CONTROL_METHOD == 6;
  }
  return false;
}

std::size_t editDistance(std::string_view a, std::string_view b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diag = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      std::size_t up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diag + (a[i - 1] != b[j - 1])});
      diag = up;
    }
  }
  return row[b.size()];
}

std::string upper(std::string_view s) {
  std::string u(s);
  for (char& c : u)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return u;
}

}  // namespace

std::string nearestKnownKey(std::string_view fileKey) {
  std::string probe = upper(fileKey);
  std::string best;
  std::size_t bestDist = static_cast<std::size_t>(-1);
  for (const auto& k : catalogueKeys()) {
    // The distance is at least the difference in length: skip hopeless keys.
    std::size_t lengthGap = probe.size() > k.name.size() ? probe.size() - k.name.size()
                                                         : k.name.size() - probe.size();
    if (lengthGap > k.name.size() / 6 + 2 || lengthGap >= bestDist) continue;
    std::size_t d = editDistance(probe, k.name);
    if (d < bestDist) {
      bestDist = d;
      best = std::string(k.name);
    }
  }
  // Close enough to be a likely typo: a few edits, relative to the length.
  std::size_t limit = std::max<std::size_t>(2, best.size() / 6);
  return bestDist <= limit ? best : std::string();
}


std::span<const OldSpelling> oldSpellings() { return kOldSpellings; }

const char* describe(LoadRule rule) {
  switch (rule) {
    case LoadRule::Always: return "always read";
    case LoadRule::Never: return "never read (written from another key)";
    case LoadRule::IfDetailedLog: return "read only when DETAILED_LOG is not 0";
    case LoadRule::IfEpsOutput: return "read only when EPS_OUTPUT is not 0";
    case LoadRule::IfEpsDensityOutput: return "read only when EPS_DENSITY_OUTPUT is not 0";
    case LoadRule::IfCustomDestination: return "read only when DESTINATION is 0";
    case LoadRule::IfUnderdominance: return "read only when GENETIC_CONTROL_METHOD is 1";
    case LoadRule::IfMeioticDrive: return "read only when GENETIC_CONTROL_METHOD is 3";
    case LoadRule::IfMedea: return "read only when GENETIC_CONTROL_METHOD is 4";
    case LoadRule::IfKillerRescue: return "read only when GENETIC_CONTROL_METHOD is 6";
  }
  return "?";
}

void loadConfigFile(ParameterStore& store, const std::string& path, LoadReport* report) {
  loadConfig(store, ConfigFile(path, "=", "#", "EndConfigFile"), report);
}

void loadConfig(ParameterStore& store, const ConfigFile& file, LoadReport* report) {

  for (const auto& key : catalogueKeys()) {
    if (key.load == LoadRule::Never) continue;
    const std::string name(key.name);
    if (!ruleAllows(key.load, store)) {
      if (report && file.keyExists(name)) report->skipped.push_back({&key, describe(key.load)});
    } else {
      // The written key wins; an old spelling is taken only in its absence.
      std::string fileKey = name;
      if (!file.keyExists(name))
        if (const char* old = oldSpellingOf(key.name); old && file.keyExists(old)) fileKey = old;
      Conversion status = Conversion::Clean;
      bool found = std::visit(
          [&](auto member) { return file.readInto(store.*member, fileKey, &status); }, key.member);
      if (found && report) {
        report->taken.push_back(
            {&key, fileKey, file.entries().at(fileKey), status, file.lineOf(fileKey)});
        if (fileKey != name) report->oldSpellings.push_back(fileKey + " -> " + name);
      }
    }
    if (key.name == "SIMULATION_MODE2" && store.SIMULATION_MODE1 == 0) store.SIMULATION_MODE2 = 0;
  }

  if (report) {
    std::set<std::string_view> known;
    for (const auto& k : catalogueKeys()) known.insert(k.name);
    for (const auto& o : kOldSpellings) known.insert(o.oldKey);
    for (const auto& [k, v] : file.entries())
      if (!known.count(k)) report->unknown.push_back(k);
  }
}

void ReadConfigFile() { loadConfigFile(parameters(), ConfigFileName); }

}  // namespace pellumar
