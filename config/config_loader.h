#pragma once
// Loading a configuration file into a parameter store, reading each key
// only when the engine would (the catalogue's conditions). Keys the file
// does not give keep their values.
#include <string>
#include <vector>

#include "config/config_file.h"
#include "io/number_text.h"
#include "params/catalogue.h"

namespace pellumar {

// What a load did with each line of the file; filled only when asked for.
struct LoadReport {
  struct Taken {
    const CatalogueKey* key;
    std::string fileKey;  // the spelling found in the file
    std::string text;     // the value text as read
    Conversion status;
    int line;             // where the value starts in the file
  };
  struct Skipped {
    const CatalogueKey* key;
    std::string rule;  // why it was not taken
  };
  std::vector<Taken> taken;
  std::vector<Skipped> skipped;
  std::vector<std::string> unknown;  // keys of the file the loader does not know
  std::vector<std::string> oldSpellings;  // "OLD -> NEW"
  std::vector<ConfigFile::Reshaped> reshaped;  // values made one line of text
  std::size_t keysFound = 0;                   // distinct keys in the file
};

// Old spellings still accepted when the written key is absent.
struct OldSpelling {
  const char* oldKey;
  const char* key;
};
std::span<const OldSpelling> oldSpellings();

// Loads path into store. Throws ConfigFile::Unreadable when the file
// cannot be opened, and its kind ConfigFile::ReadError when it cannot be
// read to its end; the store is then untouched.
void loadConfigFile(ParameterStore& store, const std::string& path, LoadReport* report = nullptr);

// Loads an already parsed file (with the "=", "#", "EndConfigFile" separators).
void loadConfig(ParameterStore& store, const ConfigFile& file, LoadReport* report = nullptr);

// Edit distance of a and b (insertions, deletions, replacements), or
// limit + 1 when it is larger.
std::size_t boundedEditDistance(std::string_view a, std::string_view b, std::size_t limit);

// A known key close enough to key to be what a typo meant, or "". Takes a
// few microseconds: the catalogue is searched by length and letters first.
std::string nearestKnownKey(std::string_view key);

}  // namespace pellumar
