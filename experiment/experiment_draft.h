#pragma once
// An experiment as an author edits it: ranges kept as ranges, values as
// typed, paths as the file names them, entries in the file's order. The
// experiment file has one reader (readExperimentFile, which fills a draft
// in the same pass that checks the file) and one writer (experimentToml),
// so a draft saved anywhere plans the same from the command line.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "experiment/experiment_file.h"

namespace pellumar {

struct RangeDraft {
  double from = 0, to = 0;
  std::optional<double> step;      // either step
  std::optional<long long> count;  // or count
  bool log = false;                // with count only
  bool operator==(const RangeDraft&) const = default;
};

struct VaryDraft {
  std::string key;
  std::vector<KeyValue> values;    // a list, when range is empty
  std::optional<RangeDraft> range;
  bool operator==(const VaryDraft&) const = default;
};

struct SettingDraft {
  std::string key;
  KeyValue value;
  bool operator==(const SettingDraft&) const = default;
};

struct ScenarioDraft {
  std::string name;
  std::vector<SettingDraft> settings;
  bool operator==(const ScenarioDraft&) const = default;
};

struct SampleRangeDraft {
  std::string key;
  double low = 0, high = 0;
  bool log = false;
  bool operator==(const SampleRangeDraft&) const = default;
};

struct SampleDraft {
  SampleMethod method = SampleMethod::LatinHypercube;
  long long count = 10;
  std::uint64_t seed = 1;
  std::vector<SampleRangeDraft> ranges;
  bool operator==(const SampleDraft&) const = default;
};

struct ExperimentDraft {
  std::string name;                 // "" for the file's stem
  std::string configuration;        // as written, relative to the file; "" for the built-in defaults
  std::vector<std::string> setups;  // as written
  int replicates = 1;
  RunOrder order = RunOrder::Interleaved;
  bool allowSharedResults = false;
  std::vector<SettingDraft> set;
  std::vector<VaryDraft> vary;
  std::vector<ScenarioDraft> scenarios;
  std::optional<SampleDraft> sample;
  Measures measures;  // [[output]] and [metric.NAME], kept as read
  bool operator==(const ExperimentDraft&) const = default;
};

// The experiment file's text. Reals carry 15 significant digits and "." in
// any locale.
std::string experimentToml(const ExperimentDraft& draft);

// readExperimentFile and parseExperiment for their draft alone. Throws
// ExperimentError.
ExperimentDraft readExperimentDraft(const std::string& path);
ExperimentDraft parseExperimentDraft(const std::string& text, const std::string& path);

// A TOML basic string, quotes included.
std::string tomlString(const std::string& text);

}  // namespace pellumar
