#include "config/config_loader.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "config/config_file.h"
#include "params/key_rules.h"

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

std::string upper(std::string_view s) {
  std::string u(s);
  for (char& c : u)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return u;
}

// How often each kind of character occurs: half the difference of two such
// counts is a lower bound of the edit distance, found without the table.
using Letters = std::array<std::uint8_t, 40>;
Letters lettersOf(std::string_view s) {
  Letters n{};
  for (char c : s) {
    std::size_t k = c >= 'A' && c <= 'Z' ? static_cast<std::size_t>(c - 'A')
                    : c >= '0' && c <= '9' ? 26 + static_cast<std::size_t>(c - '0')
                    : c == '_' ? 36 : 37;
    if (n[k] < 255) ++n[k];
  }
  return n;
}
std::size_t letterGap(const Letters& a, const Letters& b) {
  std::size_t d = 0;
  for (std::size_t k = 0; k < a.size(); ++k) d += a[k] > b[k] ? a[k] - b[k] : b[k] - a[k];
  return (d + 1) / 2;
}

// Close enough to be a likely typo: a few edits, relative to the length.
std::size_t typoLimit(std::size_t length) { return std::max<std::size_t>(2, length / 6); }

struct KnownKey {
  std::string_view name;
  Letters letters;
};

const std::vector<KnownKey>& knownKeys() {
  static const std::vector<KnownKey> keys = [] {
    std::vector<KnownKey> v;
    for (const auto& k : catalogueKeys()) v.push_back({k.name, lettersOf(k.name)});
    return v;
  }();
  return keys;
}

}  // namespace

// Only the band of the table within limit of its diagonal is filled.
std::size_t boundedEditDistance(std::string_view a, std::string_view b, std::size_t limit) {
  const std::size_t over = limit + 1;
  if ((a.size() > b.size() ? a.size() - b.size() : b.size() - a.size()) > limit) return over;
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = std::min(j, over);
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t lo = i > limit ? i - limit : 1;
    std::size_t hi = std::min(b.size(), i + limit);
    std::size_t diag = row[lo - 1];
    row[lo - 1] = lo == 1 ? std::min(i, over) : over;
    std::size_t best = row[lo - 1];
    for (std::size_t j = lo; j <= hi; ++j) {
      std::size_t up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diag + (a[i - 1] != b[j - 1]), over});
      diag = up;
      best = std::min(best, row[j]);
    }
    if (hi < b.size()) row[hi + 1] = over;
    if (best >= over) return over;
  }
  return row[b.size()];
}

std::string nearestKnownKey(std::string_view fileKey) {
  std::string probe = upper(fileKey);
  const Letters letters = lettersOf(probe);
  // Each key is searched only as far as it could be a typo of, and only
  // for something closer than the best so far.
  std::string_view best;
  std::size_t bestDist = static_cast<std::size_t>(-1);
  for (const auto& k : knownKeys()) {
    std::size_t limit = std::min(bestDist - 1, typoLimit(k.name.size()));
    std::size_t lengthGap = probe.size() > k.name.size() ? probe.size() - k.name.size()
                                                         : k.name.size() - probe.size();
    if (lengthGap > limit || letterGap(letters, k.letters) > limit) continue;
    std::size_t d = boundedEditDistance(probe, k.name, limit);
    if (d <= limit) {
      bestDist = d;
      best = k.name;
    }
  }
  return std::string(best);
}

std::span<const OldSpelling> oldSpellings() { return kOldSpellings; }

void loadConfigFile(ParameterStore& store, const std::string& path, LoadReport* report) {
  loadConfig(store, ConfigFile(path, "=", "#", "EndConfigFile"), report);
}

void loadConfig(ParameterStore& store, const ConfigFile& file, LoadReport* report) {
  const auto keys = catalogueKeys();
  if (report) report->taken.reserve(report->taken.size() + keys.size());
  const auto& entries = file.entries();
  // One name at a time, in the same string: nothing kept for the lookups.
  std::string name;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const CatalogueKey& key = keys[i];
    if (key.write == WriteRule::Mirror) continue;
    name = key.name;
    if (!readByEngine(key, store)) {
      if (report && file.keyExists(name)) report->skipped.push_back({&key, readRule(key)});
    } else {
      // The written key wins; an old spelling is taken only in its absence.
      auto entry = entries.find(name);
      if (entry == entries.end())
        if (const char* old = oldSpellingOf(key.name)) entry = entries.find(old);
      if (entry != entries.end()) {
        const std::string& fileKey = entry->first;
        const std::string& text = entry->second;
        const Conversion status =
            std::visit([&](auto member) { return ConfigFile::convertInto(store.*member, text); }, key.member);
        if (report) {
          report->taken.push_back({&key, fileKey, text, status, file.lineOf(fileKey)});
          if (fileKey != name) report->oldSpellings.push_back(fileKey + " -> " + name);
        }
      }
    }
    if (key.name == "SIMULATION_MODE2" && store.SIMULATION_MODE1 == 0) store.SIMULATION_MODE2 = 0;
  }

  if (report) {
    report->keysFound = file.entries().size();
    report->reshaped = file.reshaped();
    const auto known = [](std::string_view k) {
      return findKey(k) || std::any_of(std::begin(kOldSpellings), std::end(kOldSpellings),
                                       [&](const OldSpelling& o) { return k == o.oldKey; });
    };
    for (const auto& [k, v] : file.entries())
      if (!known(k)) report->unknown.push_back(k);
  }
}

}  // namespace pellumar
