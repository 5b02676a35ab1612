#pragma once
// A calibration as an author edits it, beside the experiment draft: the
// experiment part (configuration, setup, [set], [[output]], [metric.NAME])
// and [calibrate] with its priors, values as typed, paths as the file
// names them, priors in the file's order. One writer (calibrationToml) and
// the calibration file's own reader (parseCalibration with a draft), so a
// calibration saved from the window runs the same from the command line.
#include <cstdint>
#include <string>
#include <vector>

#include "calibration/distance.h"
#include "experiment/calibration_file.h"
#include "experiment/experiment_draft.h"

namespace pellumar {

struct PriorDraft {
  std::string key;
  double low = 0, high = 1;
  bool log = false;
  bool operator==(const PriorDraft&) const = default;
};

struct CalibrationDraft : CalibrateSettings {
  // Only what a calibration shares with an experiment is written: its
  // replicates, order, [vary], [sample] and scenarios are not.
  ExperimentDraft experiment;
  std::string observed;  // as written: relative to the calibration file's folder, or absolute
  std::string observedTime, observedColumn;
  std::string output, column;
  std::vector<PriorDraft> priors;
  bool operator==(const CalibrationDraft&) const = default;

  // Out of line, so that copying every member is compiled once.
  CalibrationDraft();
  CalibrationDraft(const CalibrationDraft&);
  CalibrationDraft(CalibrationDraft&&) noexcept;
  CalibrationDraft& operator=(const CalibrationDraft&);
  CalibrationDraft& operator=(CalibrationDraft&&) noexcept;
  ~CalibrationDraft();
};

// The calibration file's text; every [calibrate] key is written. Reals
// carry 15 significant digits and "." in any locale.
std::string calibrationToml(const CalibrationDraft& draft);

// Throws ExperimentError (the observed file is read too).
CalibrationDraft readCalibrationDraft(const std::string& path);

// The draft as typed, checked by the calibration file's reader: written as
// a file in `folder` (where a relative observed file is looked for; the
// configuration and towns are not opened) and read back.
struct CalibrationProblem {
  std::string message;  // "" when it reads well; else the reader's, without the file's name and place
  // The [calibrate] key it stands at ("population", "observed", ...;
  // "priors.KEY" for a prior), or "" when it is not one of them.
  std::string field;
};
CalibrationProblem calibrationProblem(const CalibrationDraft& draft, const std::string& folder);

}  // namespace pellumar
