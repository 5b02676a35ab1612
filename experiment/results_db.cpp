/*
 * Builds results.sqlite as a fresh file beside its destination and swaps it in only when complete.
 * The constructor makes a uniquely named hidden file, opens it with journaling and syncing turned
 * off, and starts one transaction. addSeries may then be called any number of times to stream
 * output cells into the series table through reusable prepared inserts. finish must come last: it
 * creates and fills runs, metrics and summary, commits, closes, flushes the file to disk, renames
 * it over the path and flushes the folder. Dropping the object before finish deletes the temporary
 * file and leaves any old database as it was.
 */
#include "experiment/results_db.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include <sqlite3.h>

#include "params/catalogue.h"

namespace pellumar {

namespace {

// Quotes a name as an SQL identifier by doubling each inner double quote, so a key such as a"b
// becomes "a""b" and any key text can serve as a column name.
std::string identifier(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

// The column type comes from the parameter catalogue: Int keys become INTEGER, Real keys REAL, and
// keys of any other type, or not in the catalogue, TEXT.
const char* sqlType(std::string_view key) {
  const CatalogueKey* k = findKey(key);
  if (!k) return "TEXT";
  switch (k->type) {
    case ValueType::Int: return "INTEGER";
    case ValueType::Real: return "REAL";
    default: return "TEXT";
  }
}

// Rows of the series inserted by one statement: the statement's own work
// (cursor, transaction check) is done once for all of them.
constexpr int kBatch = 64;

// The umask can only be read by setting it, so it is set to zero and at once restored; the value
// read gives the new database the mode an ordinary create would give it.
mode_t currentUmask() {
  mode_t m = ::umask(0);
  ::umask(m);
  return m;
}

}  // namespace

// A prepared statement with bindings by position from 1.
struct ResultsDatabase::Statement {
  // The owning database, used to report failures with its path and SQLite's message.
  ResultsDatabase& db;
  sqlite3_stmt* s = nullptr;
  // The next placeholder to bind; each binder advances it, so calls must follow the column order
  // of the SQL text.
  int next = 1;

  // A failed prepare throws through fail, with the SQL text in the message.
  Statement(ResultsDatabase& d, const std::string& sql) : db(d) {
    if (sqlite3_prepare_v2(db.db_, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) db.fail("cannot prepare " + sql);
  }
  ~Statement() { sqlite3_finalize(s); }
  Statement& null() {
    sqlite3_bind_null(s, next++);
    return *this;
  }
  Statement& integer(long long v) {
    sqlite3_bind_int64(s, next++, v);
    return *this;
  }
  Statement& real(const std::optional<double>& v) {
    if (v) sqlite3_bind_double(s, next++, *v);
    else sqlite3_bind_null(s, next++);
    return *this;
  }
  // Empty text is NULL.
  Statement& text(const std::string& v) {
    // Non-empty text is bound SQLITE_STATIC, without a copy, so the string must outlive run();
    // finish keeps the state name in a local for that reason.
    if (v.empty()) sqlite3_bind_null(s, next++);
    else sqlite3_bind_text(s, next++, v.data(), static_cast<int>(v.size()), SQLITE_STATIC);
    return *this;
  }
  // A value as runs.csv writes it, stored with its column's type.
  Statement& value(const std::string& v, const char* type) {
    // Cells that do not parse as numbers stay text even in numeric columns; an INTEGER column gets
    // a whole number only when it is exact, so "3" or "3.0" bind 3, while "2.5" or "1e16" bind as
    // REAL.
    if (v.empty() || std::strcmp(type, "TEXT") == 0) return text(v);
    std::optional<double> d = cellNumber(v);
    if (!d) return text(v);
    if (std::strcmp(type, "INTEGER") == 0 && std::floor(*d) == *d && std::fabs(*d) < 9e15)
      return integer(static_cast<long long>(*d));
    return real(d);
  }
  // Steps once, then resets, clears the bindings and restarts numbering at 1, so the next row is
  // bound from scratch.
  void run() {
    if (sqlite3_step(s) != SQLITE_DONE) db.fail("cannot write a row");
    sqlite3_reset(s);
    sqlite3_clear_bindings(s);
    next = 1;
  }
};

ResultsDatabase::ResultsDatabase(const std::string& path, bool series) : path_(path) {
  std::filesystem::path p(path);
  // A bare file name puts the temporary file in the current folder.
  std::string dir = p.has_parent_path() ? p.parent_path().string() : ".";
  std::string tmpl = dir + "/." + p.filename().string() + ".XXXXXX";
  // mkstemp picks a unique hidden name in the destination's own folder, so the final rename stays
  // within one file system; the file is then given mode 0666 less the umask.
  int fd = ::mkstemp(tmpl.data());
  if (fd < 0) throw std::runtime_error("cannot make a file in " + dir + ": " + std::strerror(errno));
  ::fchmod(fd, 0666 & ~currentUmask());
  ::close(fd);
  // Recorded so the destructor can remove the file unless finish completes.
  temporary_ = tmpl;
  // One thread uses the connection: no locking of it.
  if (sqlite3_open_v2(temporary_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK)
    fail("cannot open");
  // A new file that nobody else sees until it is complete: no journal, no
  // waiting for the disk until the end.
  exec("PRAGMA page_size = 16384");
  exec("PRAGMA journal_mode = OFF");
  exec("PRAGMA synchronous = OFF");
  // Exclusive locking keeps the lock once taken instead of giving it up after each transaction, so
  // the file stays with this one connection.
  exec("PRAGMA locking_mode = EXCLUSIVE");
  // Every table and row, the series included, goes into this one transaction, committed only in
  // finish.
  exec("BEGIN");
  if (series) {
    exec("CREATE TABLE series (run INTEGER, output TEXT, time REAL, \"column\" TEXT, value REAL)");
    std::string batch = "INSERT INTO series VALUES (?, ?, ?, ?, ?)";
    // The batch statement repeats the row placeholders kBatch times: 64 rows, 320 parameters in
    // one INSERT.
    for (int i = 1; i < kBatch; ++i) batch += ", (?, ?, ?, ?, ?)";
    // The single-row form takes the remainder of each table that does not fill a whole batch.
    if (sqlite3_prepare_v2(db_, "INSERT INTO series VALUES (?, ?, ?, ?, ?)", -1, &series_, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(db_, batch.c_str(), -1, &seriesBatch_, nullptr) != SQLITE_OK)
      fail("cannot prepare the series");
  }
}

// Statements are finalized before the connection is closed, since sqlite3_close refuses while
// statements remain.
ResultsDatabase::~ResultsDatabase() {
  if (series_) sqlite3_finalize(series_);
  if (seriesBatch_) sqlite3_finalize(seriesBatch_);
  if (db_) sqlite3_close(db_);
  // Without a completed finish the half-built file is deleted, so the destination keeps its
  // previous content.
  if (!done_ && !temporary_.empty()) ::unlink(temporary_.c_str());
}

void ResultsDatabase::fail(const std::string& what) {
  // SQLite's last error text is appended only while the connection is open; fail always throws.
  std::string message = path_ + ": " + what + (db_ ? std::string(": ") + sqlite3_errmsg(db_) : std::string());
  throw std::runtime_error(message);
}

void ResultsDatabase::exec(const char* sql) {
  char* error = nullptr;
  // sqlite3_exec allocates its error text, which is copied before sqlite3_free releases it.
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
    std::string e = error ? error : "unknown error";
    sqlite3_free(error);
    throw std::runtime_error(path_ + ": " + e);
  }
}

long long ResultsDatabase::addSeries(long long run, const OutputDeclaration& output, const OutputTable& table) {
  // Returns 0 and writes nothing when the database was made without the series table.
  if (!series_) return 0;
  // Empty when no time column is declared, and also when the declared one is absent from this
  // table.
  const std::optional<std::size_t> timeColumn = output.time.empty() ? std::nullopt : table.column(output.time);
  struct Cell {
    double time;
    std::size_t column;
    double value;
  };
  // Cells wait here until a batch is full; each keeps its column index, and the name is looked up
  // only when it is bound.
  Cell pending[kBatch];
  int queued = 0;
  long long added = 0;
  auto bind = [&](sqlite3_stmt* s, int row, const Cell& cell) {
    const int at = row * 5;
    const std::string& name = table.columns[cell.column];
    sqlite3_bind_int64(s, at + 1, run);
    sqlite3_bind_text(s, at + 2, output.name.data(), static_cast<int>(output.name.size()), SQLITE_STATIC);
    if (std::isnan(cell.time)) sqlite3_bind_null(s, at + 3);
    else sqlite3_bind_double(s, at + 3, cell.time);
    sqlite3_bind_text(s, at + 4, name.data(), static_cast<int>(name.size()), SQLITE_STATIC);
    sqlite3_bind_double(s, at + 5, cell.value);
  };
  auto step = [&](sqlite3_stmt* s) {
    if (sqlite3_step(s) != SQLITE_DONE) fail("cannot write the series");
    sqlite3_reset(s);
  };
  for (std::size_t r = 0; r < table.rows(); ++r) {
    // Without a declared time the row number from 1 stands for time; with one declared but
    // missing, time is NaN and stored as NULL.
    double time = static_cast<double>(r + 1);
    if (!output.time.empty()) time = timeColumn ? table.cell(r, *timeColumn) : std::nan("");
    // Every column is stored, the time column itself included, each cell as its own row.
    for (std::size_t c = 0; c < table.width(); ++c) {
      const double v = table.cell(r, c);
      // NaN cells are skipped and not counted in the return.
      if (std::isnan(v)) continue;
      pending[queued++] = {time, c, v};
      ++added;
      // A full batch binds rows 0 to 63 at parameter offsets row*5, so row 2's run goes to
      // parameter 11.
      if (queued == kBatch) {
        for (int i = 0; i < kBatch; ++i) bind(seriesBatch_, i, pending[i]);
        step(seriesBatch_);
        queued = 0;
      }
    }
  }
  // The rest one by one, before the table's texts are gone.
  for (int i = 0; i < queued; ++i) {
    bind(series_, 0, pending[i]);
    step(series_);
  }
  return added;
}

void ResultsDatabase::finish(const Results& results, const std::vector<PointSummary>& summary) {
  // One SQL type per configuration column, reused in the same order to bind the key values of both
  // runs and summary rows.
  std::vector<const char*> types;
  std::string keys, keyDefs, marks;
  for (const auto& c : results.columns) {
    types.push_back(sqlType(c));
    keyDefs += ", " + identifier(c) + " " + types.back();
    marks += ", ?";
  }
  // The place in a sensitivity design: role is a text, the rest numbers.
  std::string designDefs, designMarks;
  for (const auto& c : results.designColumns) {
    designDefs += ", " + identifier(c) + (c == "role" ? " TEXT" : " INTEGER");
    designMarks += ", ?";
  }
  // The column order here must match the binding order in the runs loop below: fixed fields, keys,
  // design columns, then the status fields.
  exec(("CREATE TABLE runs (run INTEGER PRIMARY KEY, point INTEGER, replicate INTEGER, scenario TEXT, setup TEXT" +
        keyDefs + designDefs + ", state TEXT, exit_code INTEGER, duration_s REAL, host TEXT)").c_str());
  exec("CREATE TABLE metrics (run INTEGER, metric TEXT, value REAL, reason TEXT)");
  exec(("CREATE TABLE summary (point INTEGER, scenario TEXT, setup TEXT" + keyDefs +
        ", metric TEXT, n INTEGER, mean REAL, sd REAL, se REAL, ci95_low REAL, ci95_high REAL, min REAL, median REAL, max REAL)")
           .c_str());
  {
    // The braces end each Statement's life before COMMIT and close, which need every statement
    // finalized.
    Statement runs(*this, "INSERT INTO runs VALUES (?, ?, ?, ?, ?" + marks + designMarks + ", ?, ?, ?, ?)");
    Statement metrics(*this, "INSERT INTO metrics VALUES (?, ?, ?, ?)");
    for (const RunResult& r : results.runs) {
      runs.integer(r.run).integer(r.point).integer(r.replicate).text(r.scenario).text(r.setup);
      for (std::size_t i = 0; i < r.values.size(); ++i) runs.value(r.values[i], types[i]);
      for (std::size_t i = 0; i < r.design.size(); ++i)
        runs.value(r.design[i], results.designColumns[i] == "role" ? "TEXT" : "INTEGER");
      // Held in a local so the text bound without a copy lives until runs.run().
      std::string state(stateName(r.status.state));
      runs.text(state);
      // A run with no exit code stores NULL.
      if (r.status.exitCode) runs.integer(*r.status.exitCode);
      else runs.null();
      // A negative duration is stored as NULL.
      runs.real(r.status.seconds >= 0 ? std::optional<double>(r.status.seconds) : std::nullopt).text(r.status.host);
      runs.run();
      // One metrics row per metric of the run; index m picks the metric's name from
      // results.measures.
      for (std::size_t m = 0; m < r.metrics.size(); ++m) {
        metrics.integer(r.run).text(results.measures.metrics[m].name).real(r.metrics[m].value).text(r.metrics[m].reason);
        metrics.run();
      }
    }
  }
  {
    Statement rows(*this, "INSERT INTO summary VALUES (?, ?, ?" + marks + ", ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    for (const PointSummary& p : summary) {
      // Each summary row repeats its point's scenario, setup and key values, so it can be read
      // without joining runs.
      rows.integer(p.point->point).text(p.point->scenario).text(p.point->setup);
      for (std::size_t i = 0; i < p.point->values.size(); ++i) rows.value(p.point->values[i], types[i]);
      const Summary& s = p.summary;
      rows.text(results.measures.metrics[p.metric].name).integer(s.n);
      rows.real(s.mean).real(s.sd).real(s.se).real(s.ci95Low).real(s.ci95High).real(s.min).real(s.median).real(s.max);
      rows.run();
    }
  }
  exec("COMMIT");
  // The series statements are finalized as well, since the close below would fail while they
  // remain.
  if (series_) {
    sqlite3_finalize(series_);
    sqlite3_finalize(seriesBatch_);
    series_ = seriesBatch_ = nullptr;
  }
  if (sqlite3_close(db_) != SQLITE_OK) fail("cannot close");
  // Cleared so that fail and the destructor no longer touch the closed connection.
  db_ = nullptr;
  // On the disk before it takes the old file's place.
  int fd = ::open(temporary_.c_str(), O_RDONLY | O_CLOEXEC);
  // The data is flushed to disk before the rename, so the path never names a file whose contents
  // exist only in memory.
  if (fd < 0 || ::fsync(fd) != 0) {
    // errno is saved first because close may change it.
    int err = errno;
    if (fd >= 0) ::close(fd);
    throw std::runtime_error(path_ + ": cannot write: " + std::strerror(err));
  }
  ::close(fd);
  // rename replaces the old file in one step within the folder, so readers see either the old or
  // the new database.
  if (::rename(temporary_.c_str(), path_.c_str()) != 0)
    throw std::runtime_error(path_ + ": cannot put in place: " + std::strerror(errno));
  // From here on the destructor leaves the renamed file alone.
  done_ = true;
  std::filesystem::path p(path_);
  // Syncing the folder makes the rename itself durable; a failure here is ignored because the file
  // is already in place.
  int dir = ::open(p.has_parent_path() ? p.parent_path().c_str() : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

}  // namespace pellumar
