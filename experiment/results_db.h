#pragma once
// results.sqlite: tables runs, metrics, summary and (with --series) series,
// built in a new file in one transaction and put in place of the old file
// when complete. R, pandas and DuckDB read it as it is.
#include <memory>
#include <string>
#include <vector>

#include "experiment/collect.h"
#include "results/output_table.h"

struct sqlite3;
struct sqlite3_stmt;

namespace pellumar {

class ResultsDatabase {
 public:
  // Starts the new file beside path, with the series table when asked.
  // Throws std::runtime_error.
  ResultsDatabase(const std::string& path, bool series);
  ~ResultsDatabase();  // unless finished: the new file is removed
  ResultsDatabase(const ResultsDatabase&) = delete;
  ResultsDatabase& operator=(const ResultsDatabase&) = delete;

  const std::string& temporaryPath() const { return temporary_; }

  // Every numeric cell of a run's output; time is the row's time, or its
  // number from 1 when the output has no time column. Returns the cells added.
  long long addSeries(long long run, const OutputDeclaration& output, const OutputTable& table);

  // Writes runs, metrics and summary, commits and puts the file in place.
  void finish(const Results& results, const std::vector<PointSummary>& summary);

 private:
  struct Statement;
  void exec(const char* sql);
  [[noreturn]] void fail(const std::string& what);

  std::string path_, temporary_;
  sqlite3* db_ = nullptr;
  sqlite3_stmt* series_ = nullptr;       // one row
  sqlite3_stmt* seriesBatch_ = nullptr;  // kBatch rows at once
  bool done_ = false;
};

}  // namespace pellumar
