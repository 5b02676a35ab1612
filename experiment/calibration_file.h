#pragma once
// The calibration file (TOML): an experiment's configuration, setup, [set]
// and [[output]] (read by the experiment reader), and [calibrate] with the
// observations to match, the distance, the algorithm's settings and
// [calibrate.priors]. Every mistake, the observed file's included, names
// the file, line and column before anything runs.
#include <cstdint>
#include <string>
#include <vector>

#include "calibration/distance.h"
#include "experiment/experiment_file.h"

namespace pellumar {

struct CalibrationPrior {
  const CatalogueKey* key;
  double low = 0, high = 1;
  bool logScale = false;
  SourcePlace place;
};

// The algorithm's settings under [calibrate], with what a file that leaves
// one out gets: the reader's and the editor's draft's, written once.
struct CalibrateSettings {
  abc::DistanceKind distance = abc::DistanceKind::Rmse;
  long long population = 200;
  int generations = 10;
  double epsilonQuantile = 0.5;
  double minEpsilon = 0;
  long long maxRuns = 50000;
  int replicates = 1;
  std::uint64_t seed = 1;
  bool operator==(const CalibrateSettings&) const = default;
};

struct Calibration : CalibrateSettings {
  Experiment experiment;  // configuration, setup, [set], [[output]] and [metric.NAME]

  std::string observedFile;  // resolved against the calibration file's folder
  std::string observedText;  // its bytes
  std::string observedTime, observedColumn;
  abc::Observations observed;  // in the file's order
  std::string output, column;  // the run's output compared with them, and its column
  std::vector<CalibrationPrior> priors;  // catalogue order
  SourcePlace calibratePlace;

  const OutputDeclaration& outputDeclaration() const { return *experiment.measures.output(output); }
};

struct CalibrationDraft;

// Reads and checks a calibration file and its observed file. Throws
// ExperimentError. With draft, the same reading also gives the calibration
// as its author wrote it (see calibration_draft.h); the draft is left
// alone when the file is refused.
Calibration readCalibrationFile(const std::string& path, CalibrationDraft* draft = nullptr);
Calibration parseCalibration(const std::string& text, const std::string& path, CalibrationDraft* draft = nullptr);

}  // namespace pellumar
