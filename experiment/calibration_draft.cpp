/*
 * Turns an edited calibration draft into calibration file text and checks a draft by running the
 * calibration file's own reader on that text. calibrationToml builds the experiment's tables with
 * the experiment draft's writers and appends [calibrate] and [calibrate.priors].
 * calibrationProblem parses that text with parseCalibration and turns a thrown ExperimentError
 * into a message and a field. The field is the [calibrate] key written on the failing line, which
 * calibrateKeyOn finds by walking the same text.
 */
#include "experiment/calibration_draft.h"

#include <filesystem>
#include <locale>
#include <sstream>

#include "experiment/calibration_file.h"
#include "experiment/measures_file.h"
#include "io/number_text.h"

namespace pellumar {

std::string calibrationToml(const CalibrationDraft& d) {
  std::ostringstream out;
  out.imbue(std::locale::classic());  // whole numbers without a grouping of the user's
  // The experiment's base keys, [set] and the measures tables come first, so [calibrate] and its
  // priors close the text; calibrateKeyOn relies only on the table headers it meets to tell them
  // apart.
  out << detail::baseToml(d.experiment) << detail::setToml(d.experiment) << measuresToml(d.experiment.measures);
  out << "\n[calibrate]\n";
  out << "observed = " << tomlString(d.observed) << '\n';
  out << "observed_time = " << tomlString(d.observedTime) << '\n';
  out << "observed_column = " << tomlString(d.observedColumn) << '\n';
  out << "output = " << tomlString(d.output) << '\n';
  out << "column = " << tomlString(d.column) << '\n';
  out << "distance = " << tomlString(std::string(abc::distanceName(d.distance))) << '\n';
  out << "population = " << d.population << '\n';
  out << "generations = " << d.generations << '\n';
  out << "epsilon_quantile = " << formatReal(d.epsilonQuantile) << '\n';
  out << "min_epsilon = " << formatReal(d.minEpsilon) << '\n';
  out << "max_runs = " << d.maxRuns << '\n';
  out << "replicates = " << d.replicates << '\n';
  out << "seed = " << d.seed << '\n';
  out << "\n[calibrate.priors]\n";
  // Priors keep the draft's order, each as an inline table; scale is written only for log, since
  // the reader takes a missing scale as linear.
  for (const PriorDraft& p : d.priors) {
    out << p.key << " = { low = " << formatReal(p.low) << ", high = " << formatReal(p.high);
    if (p.log) out << ", scale = \"log\"";
    out << " }\n";
  }
  return out.str();
}

CalibrationDraft readCalibrationDraft(const std::string& path) {
  CalibrationDraft d;
  readCalibrationFile(path, &d);
  return d;
}

namespace {

// The [calibrate] key written on line `line` of text ("priors.KEY" under
// [calibrate.priors]); "" for any other line.
std::string calibrateKeyOn(const std::string& text, int line) {
  std::istringstream in(text);
  std::string l, table;
  // Lines before `line` are read only to track the latest table header, so the key is judged under
  // the table it stands in. The first line at or past `line` decides: for example, "population =
  // 200" under "[calibrate]" gives "population".
  for (int n = 1; std::getline(in, l); ++n) {
    if (!l.empty() && l.front() == '[') table = l;
    if (n < line) continue;
    const std::size_t eq = l.find(" = ");
    // A header line, or one without " = ", stands at no key and gives "", and so does a line
    // number past the end of the text.
    if (eq == std::string::npos || l.front() == '[') return {};
    if (table == "[calibrate]") return l.substr(0, eq);
    if (table == "[calibrate.priors]") return "priors." + l.substr(0, eq);
    return {};
  }
  return {};
}

}  // namespace

CalibrationProblem calibrationProblem(const CalibrationDraft& draft, const std::string& folder) {
  CalibrationDraft probe = draft;
  // The town is not opened: any name will do while there is none yet.
  if (probe.experiment.setups.empty()) probe.experiment.setups = {"town.setup"};
  const std::string text = calibrationToml(probe);
  // An empty folder stands for the working folder. The reader looks for a relative observed file
  // beside this path, so the path decides where it is found.
  const std::string path = (std::filesystem::path(folder.empty() ? "." : folder) / "calibration.toml").string();
  try {
    parseCalibration(text, path);
    return {};
  } catch (const ExperimentError& e) {
    // A mistake inside the observed file is said with its place there.
    if (e.file != path) {
      // Only the observed file's name is kept, not its folder, and a line only when the error has
      // one; a line of 0 carries no place.
      std::string where = std::filesystem::path(e.file).filename().string();
      if (e.line > 0) where += " line " + std::to_string(e.line);
      return {where + ": " + e.message, "observed"};
    }
    // Errors in the calibration text carry no file name here; the field comes from the error's
    // line in the very text that was parsed.
    return {e.message, calibrateKeyOn(text, e.line)};
  }
}

}  // namespace pellumar
