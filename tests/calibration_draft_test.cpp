// The calibration draft: written by calibrationToml, read back by the
// calibration file's reader, and checked as typed by that reader.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "experiment/calibration_draft.h"
#include "experiment/calibration_file.h"
#include "test_support.h"

namespace pellumar {
namespace {

// A folder with a town and observations, and a draft that reads well there.
struct DraftDir {
  test::TempDir dir;
  // Built to be valid, so calibrationProblem returns an empty message for it; each problem case
  // spoils one field of a copy.
  CalibrationDraft draft;
  DraftDir() {
    // Copies the default setup so that the town named by e.setups exists beside the draft.
    std::filesystem::copy_file(std::string(PELLUMAR_DATA_DIR) + "/Default_Pellumar.setup", dir.file("town.setup"));
    // Holds two observations, days 7 and 14, and the fractional count checks that non-integer
    // values survive: the reader yields values {120, 340.5}.
    test::writeFile(dir.file("observed.csv"), "day,eggs\n7,120\n14,340.5\n");
    ExperimentDraft& e = draft.experiment;
    // The embedded quotes check that calibrationToml escapes what the reader then unescapes.
    e.name = "fit \"one\"";
    e.setups = {"town.setup"};
    e.set = {{"NUMBER_OF_DAYS", ParamInt{60}}};
    OutputDeclaration daily;
    daily.name = "daily";
    // draft.output must name this declaration; the "an output not declared" case points it at one
    // not listed here.
    daily.file = "standin-daily.csv";
    daily.time = "day";
    e.measures.outputs = {daily};
    draft.observed = "observed.csv";
    draft.observedTime = "day";
    draft.observedColumn = "eggs";
    draft.output = "daily";
    draft.column = "eggs";
    draft.distance = abc::DistanceKind::RmseLog1p;
    // Every setting is given explicitly, so that comparing the whole draft after reading it back
    // covers each field.
    draft.population = 50;
    draft.generations = 4;
    draft.epsilonQuantile = 0.3;
    draft.minEpsilon = 0.125;
    draft.maxRuns = 900;
    draft.replicates = 2;
    draft.seed = 9;
    // Not in catalogue order: the draft keeps the author's.
    draft.priors = {{"NOMINAL_DAILY_SURVIVAL_EGGS", 0.8, 1.0, false},
                    {"ADULTICIDE_EFFICACY", 0.01, 1, true},
                    {"CHROM_NUMBER", 1, 3, false}};
  }
};

// Writes the draft with calibrationToml and reads it back two ways, through readCalibrationFile's
// out-parameter and through readCalibrationDraft, expecting the same draft from both.
TEST(CalibrationDraft, WrittenAndReadBackIsTheSameDraft) {
  DraftDir d;
  const std::string text = calibrationToml(d.draft);
  test::writeFile(d.dir.file("fit.toml"), text);
  CalibrationDraft back;
  // Besides the resolved Calibration, readCalibrationFile fills back with the draft it parsed; the
  // observed values come from observed.csv.
  Calibration c = readCalibrationFile(d.dir.file("fit.toml"), &back);
  // Streaming text prints the whole written file when the drafts differ.
  EXPECT_EQ(back, d.draft) << text;
  EXPECT_EQ(c.observed.values, (std::vector<double>{120, 340.5}));
  // All three priors resolve to keys, including the whole-number CHROM_NUMBER with integer bounds.
  ASSERT_EQ(c.priors.size(), 3u);
  // A calibration has none of the experiment's own top-level keys.
  for (const char* absent : {"replicates = 1\norder", "[vary]", "[sample]", "[[scenario]]"})
    EXPECT_EQ(text.find(absent), std::string::npos) << absent;
  EXPECT_EQ(readCalibrationDraft(d.dir.file("fit.toml")), d.draft);
  // The folder path is the base that the draft's relative setup and observed names resolve
  // against; an empty message means no problem.
  EXPECT_EQ(calibrationProblem(d.draft, d.dir.path().string()).message, "");
}

TEST(CalibrationDraft, ProblemsAreTheReadersMessagesAtTheirKey) {
  struct Case {
    const char* what;
    std::function<void(CalibrationDraft&)> edit;
    // message is matched as a prefix, so a case may leave out a variable tail such as the path
    // after "cannot read "; field is the draft key, written priors.KEY for a prior and empty where
    // no single key is at fault.
    std::string message, field;
  };
  const Case cases[] = {
      {"no observed file", [](CalibrationDraft& c) { c.observed.clear(); }, "[calibrate] observed is empty", "observed"},
      {"an observed file missing", [](CalibrationDraft& c) { c.observed = "none.csv"; }, "[calibrate] observed: cannot read ",
       "observed"},
      {"a column the observations lack", [](CalibrationDraft& c) { c.observedColumn = "larvae"; },
       "[calibrate] observed_column: observed.csv has no column \"larvae\" (its columns: day, eggs)", "observed_column"},
      {"an output not declared", [](CalibrationDraft& c) { c.output = "weekly"; },
       "[calibrate] output: no output is named \"weekly\" (the outputs are: daily)", "output"},
      {"a population too small", [](CalibrationDraft& c) { c.population = 1; }, "[calibrate] population must be at least 2",
       "population"},
      {"a quantile above 1", [](CalibrationDraft& c) { c.epsilonQuantile = 1.5; },
       "[calibrate] epsilon_quantile lies above 0 and at most 1", "epsilon_quantile"},
      {"a prior upside down", [](CalibrationDraft& c) { c.priors[0] = {"NOMINAL_DAILY_SURVIVAL_EGGS", 1, 0.8, false}; },
       "[calibrate.priors] NOMINAL_DAILY_SURVIVAL_EGGS: low (1) must lie below high (0.8)",
       "priors.NOMINAL_DAILY_SURVIVAL_EGGS"},
      {"a log prior from zero", [](CalibrationDraft& c) { c.priors[1].low = 0; },
       "[calibrate.priors] ADULTICIDE_EFFICACY: a log-uniform prior needs low above zero", "priors.ADULTICIDE_EFFICACY"},
      {"a fraction for a whole-number key", [](CalibrationDraft& c) { c.priors[2].high = 2.5; },
       "[calibrate.priors] CHROM_NUMBER takes whole numbers, not 2.5", "priors.CHROM_NUMBER"},
      {"a key both set and calibrated", [](CalibrationDraft& c) { c.experiment.set.push_back({"CHROM_NUMBER", ParamInt{2}}); },
       "[set] CHROM_NUMBER has a prior; the calibrated values would win", ""},
      {"no prior", [](CalibrationDraft& c) { c.priors.clear(); }, "[calibrate.priors] names no key", ""},
      {"an observation that is no number",
       [](CalibrationDraft& c) { c.observed = "bad.csv"; },
       "bad.csv line 3: eggs: \"many\" is not a number", "observed"},
  };
  // The folder is built once; bad.csv goes beside it for the last case, and its third line holds a
  // non-number.
  DraftDir d;
  test::writeFile(d.dir.file("bad.csv"), "day,eggs\n7,120\n14,many\n");
  for (const Case& c : cases) {
    // Each case gets a fresh copy, so one case's edit cannot leak into the next.
    CalibrationDraft draft = d.draft;
    c.edit(draft);
    const CalibrationProblem p = calibrationProblem(draft, d.dir.path().string());
    // The prefix is cut to the expected length, so an empty p.message (no problem found) fails
    // unless the expected message is empty too.
    EXPECT_EQ(p.message.substr(0, c.message.size()), c.message) << c.what << ": " << p.message;
    EXPECT_EQ(p.field, c.field) << c.what;
  }
}

}  // namespace
}  // namespace pellumar
