#pragma once
// Shared with the readers of other files written as experiments are (the
// calibration file): the experiment reader with room for tables of their
// own, and its check of a key that a file may give a value to.
#include <functional>
#include <string>

#include <toml++/toml.h>

#include "experiment/experiment_file.h"

namespace pellumar::detail {

struct TopLevelReader {
  // Offered every top-level key before the experiment reader looks at it;
  // true when it took the key (or threw ExperimentError about it).
  std::function<bool(const toml::key& name, const toml::node& value)> read;
  // What the file knows, for the message about an unknown key.
  std::string known;
};

// With draft, also the experiment part as written (see parseExperiment).
Experiment parseExperimentWith(const std::string& text, const std::string& path, const TopLevelReader& extra,
                               ExperimentDraft* draft = nullptr);

// The catalogue key a name stands for, when a file may set it; otherwise
// ExperimentError saying why, at the name's place. `where` begins the
// message ("[set]").
const CatalogueKey* settableKey(const std::string& path, const toml::key& name, const char* where);

// What a node is, for a message: "a text", "a whole number", "a list" ...
const char* tomlKind(const toml::node& n);

}  // namespace pellumar::detail
