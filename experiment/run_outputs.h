#pragma once
// A run's declared outputs read inside its folder, and the metrics taken
// from them, kept in the run's metrics.json.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "results/measures.h"
#include "results/output_table.h"
#include "results/reduction.h"

namespace pellumar {

namespace runs_folder {
inline constexpr const char* kMetrics = "metrics.json";
}  // namespace runs_folder

struct OutputFile {
  std::optional<OutputTable> table;
  std::string file;  // the file matched, relative to the run folder
  MissingWhy why = MissingWhy::None;
  std::string reason;  // why there is no table
};

// The output's file in the run folder: its pattern must match exactly one
// regular file there. No symbolic link is followed, so nothing outside the
// run folder is read; hidden files and earlier attempts (attempt-K/) match
// only when named outright.
OutputFile readRunOutput(const std::string& runDir, const OutputDeclaration& output);

// The first rows of the output, for a look at its columns: the file is
// matched as above, and only its whole lines within the first `bytes` are
// read.
OutputFile readRunOutputHead(const std::string& runDir, const OutputDeclaration& output, std::size_t bytes);
// The same for a file named outright (one the user chose); a folder, a
// FIFO or a device is refused, not read.
OutputFile readOutputFileHead(const std::string& path, Separator separator, std::size_t bytes);

// Called with each output table read, for those who want every cell.
using TableVisitor = std::function<void(const OutputDeclaration&, const OutputTable&)>;

// The run's metrics, one per declared metric in the measures' order; each
// output is read once. With a visitor, every declared output is read (also
// those no metric uses) and handed to it.
std::vector<MetricValue> takeMetrics(const std::string& runDir, const Measures& measures,
                                     const TableVisitor& visitor = {});

struct RunMetrics {
  std::string declarations;  // SHA-256 of the declarations they were taken under
  std::vector<std::pair<std::string, MetricValue>> values;  // in the file's order
  const MetricValue* find(const std::string& name) const;
};

// Writes RUN/metrics.json (a temporary file renamed into place). Throws SaveError.
void writeMetricsFile(const std::string& runDir, const std::string& declarations, const Measures& measures,
                      const std::vector<MetricValue>& values);
// A metrics file holds a value and a reason per metric; one far larger is
// damaged, not read.
inline constexpr long long kMaxMetricsBytes = 16 << 20;
// nullopt when the file is missing or not readable (also when it is a link
// or larger than kMaxMetricsBytes).
std::optional<RunMetrics> readMetricsFile(const std::string& runDir);

// What happens after the engine exits with 0: the metrics taken and
// written. Does nothing when nothing is declared. Returns "" or why the
// file could not be written.
std::string recordRunMetrics(const std::string& runDir, const Measures& measures, const std::string& declarations);

}  // namespace pellumar
