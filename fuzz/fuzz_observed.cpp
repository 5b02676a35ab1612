// The observed file of a calibration from arbitrary bytes (after one that
// picks the distance), read as a calibration reads it beside a fixed
// calibration file, and checks that:
// - a mistake is an ExperimentError at a line of the observed file (or, for
//   a column it lacks, at the key of the calibration file that names it),
//   never anything else;
// - the observations that read are the rows the output-table reader finds
//   there: each time once, every value a number (above -1 for rmse-log1p);
// - every distance from the observations to a table of the same rows is 0.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "calibration/distance.h"
#include "experiment/calibration_file.h"
#include "results/output_table.h"

namespace {

using namespace pellumar;
namespace fs = std::filesystem;

[[noreturn]] void failure(const std::string& what) {
  std::fprintf(stderr, "%s\n", what.c_str());
  std::abort();
}

std::string folder;

std::string calibrationText(abc::DistanceKind kind) {
  return "name = \"fit\"\nsetup = \"town.setup\"\n"
         "[[output]]\nname = \"daily\"\nfile = \"standin-daily.csv\"\ntime = \"day\"\n"
         "[calibrate]\nobserved = \"observed.csv\"\nobserved_time = \"day\"\nobserved_column = \"eggs\"\n"
         "output = \"daily\"\ncolumn = \"eggs\"\ndistance = \"" +
         std::string(abc::distanceName(kind)) +
         "\"\n"
         "[calibrate.priors]\nNOMINAL_DAILY_SURVIVAL_EGGS = { low = 0.8, high = 1.0 }\n";
}

int lineCount(std::string_view text) {
  int lines = 1;
  for (std::size_t i = 0; i < text.size(); ++i)
    lines += text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'));
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string tmpl = (fs::is_directory("/dev/shm") ? std::string("/dev/shm") : fs::temp_directory_path().string()) +
                     "/fuzz_observed.XXXXXX";
  if (!::mkdtemp(tmpl.data())) failure("cannot make the fixture folder");
  folder = tmpl;
  std::atexit([] {
    std::error_code ec;
    fs::remove_all(folder, ec);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const abc::DistanceKind kind = abc::kDistances[data[0] % std::size(abc::kDistances)].kind;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string observedPath = folder + "/observed.csv", calibrationPath = folder + "/fit.toml";
  std::ofstream(observedPath, std::ios::binary | std::ios::trunc).write(text.data(), static_cast<std::streamsize>(text.size()));

  Calibration c;
  try {
    c = parseCalibration(calibrationText(kind), calibrationPath);
  } catch (const ExperimentError& e) {
    if (e.file == observedPath) {
      if (e.line < 0 || e.line > lineCount(text) || (e.line > 0 && e.column < 1))
        failure("an error at no place of the observed file: " + std::string(e.what()));
    } else if (e.file != calibrationPath || e.line < 7 || e.column < 1) {
      failure("an error at no key of the calibration file that names the observations: " + std::string(e.what()));
    }
    return 0;
  }

  // The same rows, read as any output table is.
  const OutputTable table = parseOutputTable(text);
  const std::size_t t = *table.column("day"), v = *table.column("eggs");
  if (c.observed.times.size() != table.rows() || c.observed.values.size() != table.rows() || table.rows() == 0)
    failure("observations that are not the file's rows");
  std::set<double> times;
  for (std::size_t r = 0; r < table.rows(); ++r) {
    const double time = c.observed.times[r], value = c.observed.values[r];
    if (time != table.cell(r, t) || value != table.cell(r, v)) failure("an observation that is not its row's");
    if (!std::isfinite(time) || !std::isfinite(value)) failure("an observation that is not a finite number");
    if (!times.insert(time).second) failure("a time observed twice");
    if (kind == abc::DistanceKind::RmseLog1p && !(value > -1)) failure("a value without log(1 + value) for rmse-log1p");
  }
  const bool logs = std::all_of(c.observed.values.begin(), c.observed.values.end(), [](double x) { return x > -1; });
  for (const abc::DistanceInfo& d : abc::kDistances) {
    if (d.kind == abc::DistanceKind::RmseLog1p && !logs) continue;
    abc::DistanceResult r = abc::distanceToObservations(d.kind, c.observed, table, "day", "eggs");
    if (!r.value || *r.value != 0)
      failure(std::string(d.name) + ": observations lie away from a table of themselves: " + r.reason);
  }
  return 0;
}
