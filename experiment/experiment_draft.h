#pragma once
// An experiment as an author edits it: ranges kept as ranges, values as
// typed, paths as the file names them, entries in the file's order. The
// experiment file has one reader (readExperimentFile, which fills a draft
// in the same pass that checks the file) and one writer (experimentToml),
// so a draft saved anywhere plans the same from the command line.
#include <cstddef>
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

// Each method writes only the fields it takes (sampleMethodTakes); the
// others keep these defaults.
struct SampleDraft {
  SampleMethod method = SampleMethod::LatinHypercube;
  long long count = 10;    // latin-hypercube, uniform
  std::uint64_t seed = 1;  // all but sobol
  std::vector<SampleRangeDraft> ranges;
  long long trajectories = 20;  // morris
  int levels = 4;               // morris
  long long base = 256;         // sobol
  bool secondOrder = false;     // sobol
  bool operator==(const SampleDraft&) const = default;

  // The points it makes with `keys` ranges, as planning counts them.
  long double points(std::size_t keys) const;
  long double points() const { return points(ranges.size()); }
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

  // Out of line, so that copying every member is compiled once.
  ExperimentDraft();
  ExperimentDraft(const ExperimentDraft&);
  ExperimentDraft(ExperimentDraft&&) noexcept;
  ExperimentDraft& operator=(const ExperimentDraft&);
  ExperimentDraft& operator=(ExperimentDraft&&) noexcept;
  ~ExperimentDraft();
};

// The experiment file's text. Reals carry 15 significant digits and "." in
// any locale.
std::string experimentToml(const ExperimentDraft& draft);

namespace detail {
// The parts of experimentToml that the calibration file shares: the
// top-level name, configuration, setup and allow_shared_results lines, and
// the [set] table ("" when empty).
std::string baseToml(const ExperimentDraft& draft);
std::string setToml(const ExperimentDraft& draft);
}  // namespace detail

// readExperimentFile and parseExperiment for their draft alone. Throws
// ExperimentError.
ExperimentDraft readExperimentDraft(const std::string& path);
ExperimentDraft parseExperimentDraft(const std::string& text, const std::string& path);

// A TOML basic string, quotes included.
std::string tomlString(const std::string& text);

// Checks of a draft as it is typed, each by the experiment file's own
// reader: the part is written as the file would have it and read back.
// Each gives "" when the part reads well, else the reader's message
// without the file's name and place.

// The whole draft as a file (relative paths are not looked at).
std::string draftProblem(const ExperimentDraft& draft);
// One range of a sample of that method, without the "[sample] ranges KEY"
// the reader's message begins with.
std::string sampleRangeProblem(SampleMethod method, const SampleRangeDraft& range);
// Each output and metric, read after the ones before it that read well
// (so a name taken twice is said at the second), metrics with every
// output that reads well. Messages leave out the `output "NAME"` or
// `metric "NAME"` they begin with.
struct MeasureProblems {
  std::vector<std::string> outputs, metrics;  // as many as declared
  bool none() const;
};
MeasureProblems measureProblems(const Measures& measures);

}  // namespace pellumar
