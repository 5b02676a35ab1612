#pragma once
// The experiment file (TOML): which configuration and town to start from,
// what every run sets, what varies between points (a grid, named scenarios
// or a sample) and how often each point is repeated. Reading checks
// everything against the catalogue; every mistake names the file, line and
// column.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "params/catalogue.h"
#include "results/measures.h"

namespace pellumar {

struct ExperimentError : std::runtime_error {
  ExperimentError(std::string file, int line, int column, std::string message);
  std::string file;
  int line;  // 0 when not tied to a place in the file
  int column;
  std::string message;
};

struct SourcePlace {
  int line = 0;
  int column = 0;
};

// A value of a configuration key, of the key's own type.
using KeyValue = std::variant<ParamInt, ParamReal, ParamText>;

struct Setting {
  const CatalogueKey* key;
  KeyValue value;
  SourcePlace place;
};

struct VariedKey {
  const CatalogueKey* key;
  std::vector<KeyValue> values;
  SourcePlace place;
};

struct Scenario {
  std::string name;
  std::vector<Setting> settings;
  SourcePlace place;
};

enum class RunOrder { Interleaved, Grouped };
// Latin hypercube and uniform samples spread points over the ranges; Morris
// and Sobol are the designs of sensitivity analysis (experiment analyse).
enum class SampleMethod { LatinHypercube, Uniform, Morris, Sobol };
std::string_view sampleMethodName(SampleMethod method);
// True when [sample] of that method knows the field ("count", "seed",
// "trajectories", "levels", "base", "second_order").
bool sampleMethodTakes(SampleMethod method, std::string_view field);

struct SampleRange {
  const CatalogueKey* key;
  double low, high;
  SourcePlace place;
  bool log = false;  // spread over the logarithms of the values
};

struct Sample {
  SampleMethod method = SampleMethod::LatinHypercube;
  long long count = 0;      // latin-hypercube, uniform
  std::uint64_t seed = 1;   // all but sobol
  long long trajectories = 0;  // morris
  int levels = 4;              // morris
  long long base = 0;          // sobol
  bool secondOrder = false;    // sobol
  std::vector<SampleRange> ranges;  // catalogue order
  SourcePlace place;

  bool sensitivity() const { return method == SampleMethod::Morris || method == SampleMethod::Sobol; }
  // Points of the sample or design.
  long double points() const;
};

// The value at a share u (0 to 1) of a range, linear or logarithmic; whole
// numbers are rounded and kept inside the range, reals carry 15 digits.
KeyValue sampledValue(const SampleRange& range, double u);

struct SetupChoice {
  std::string written;  // as the experiment names it
  std::string path;     // resolved against the experiment's folder
  SourcePlace place;
};

struct Experiment {
  std::string file;  // the experiment file as given
  std::string text;  // its bytes
  std::string name;
  std::string configuration;  // resolved path; empty for the built-in defaults
  SourcePlace configurationPlace;
  std::vector<SetupChoice> setups;
  SourcePlace setupPlace;
  int replicates = 1;
  SourcePlace replicatesPlace;
  RunOrder order = RunOrder::Interleaved;
  bool allowSharedResults = false;
  std::vector<Setting> set;
  std::vector<Scenario> scenarios;
  std::vector<VariedKey> vary;  // catalogue order
  SourcePlace varyPlace;
  std::optional<Sample> sample;
  Measures measures;  // [[output]] and [metric.NAME]

  // Out of line, so that copying every member is compiled once.
  Experiment();
  Experiment(const Experiment&);
  Experiment(Experiment&&) noexcept;
  Experiment& operator=(const Experiment&);
  Experiment& operator=(Experiment&&) noexcept;
  ~Experiment();

  // True when [set], a scenario, [vary] or [sample] names the key.
  bool setsKey(const CatalogueKey* key) const;
  // Where the experiment first names the key, or the place of line 1.
  SourcePlace placeOf(const CatalogueKey* key) const;
};

struct ExperimentDraft;

// Reads and checks an experiment file. Throws ExperimentError. With draft,
// the same reading also gives the experiment as its author wrote it (see
// experiment_draft.h); the draft is left alone when the file is refused.
Experiment readExperimentFile(const std::string& path, ExperimentDraft* draft = nullptr);
// The same for text in memory; relative paths resolve against path's folder.
Experiment parseExperiment(const std::string& text, const std::string& path, ExperimentDraft* draft = nullptr);

// Why an experiment may not set, vary or sample the key, as the end of a
// sentence that starts with its name ("is always written as 1, ...",
// "cannot be set: the editor always writes 0 here"); "" when it may.
std::string whyNotSettable(const CatalogueKey& key);

// Sets one key of a store to a value of its type.
void setStoreValue(ParameterStore& store, const CatalogueKey& key, const KeyValue& value);
// The value as a configuration file writes it (reals with 15 significant digits).
std::string keyValueText(const KeyValue& value);

}  // namespace pellumar
