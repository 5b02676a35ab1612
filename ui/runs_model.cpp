/*
 * Holds a runs folder as a table. read() parses runs.csv into one row per run and joins each run's
 * status, noting each status file's modification time and size before reading it. show() swaps
 * that table in with a model reset. poll() then walks the rows round-robin from cursor_, a slice
 * per call, reading again only the files whose stat differs from what was seen, while refreshRun()
 * reads one run at once. Each status change ends in recount(), and data() gives text for display
 * and numbers under Qt::UserRole for sorting.
 */
#include "ui/runs_model.h"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <stdexcept>

#include "experiment/csv.h"

namespace pellumar::ui {
namespace {

// Negative seconds mean no duration and give an empty string. Under a minute keeps one decimal
// (42.37 gives "42.4 s"), under an hour 125 gives "2 min 5 s", and beyond that 3725 gives "1 h 2
// min", dropping the seconds.
QString duration(double s) {
  if (s < 0) return {};
  if (s < 60) return QStringLiteral("%1 s").arg(s, 0, 'f', 1);
  if (s < 3600) return QStringLiteral("%1 min %2 s").arg(int(s) / 60).arg(int(s) % 60);
  return QStringLiteral("%1 h %2 min").arg(int(s) / 3600).arg(int(s) / 60 % 60);
}

// Returns false when stat fails and leaves t and size untouched, so a missing file keeps whatever
// the caller set beforehand, such as the size -1 of a default Seen.
bool statOf(const std::string& path, struct timespec* t, off_t* size) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return false;
  *t = st.st_mtim;
  *size = st.st_size;
  return true;
}

}  // namespace

QColor stateColour(RunState state) {
  switch (state) {
    case RunState::Planned: return QColor(230, 230, 230);
    case RunState::Queued: return QColor(200, 220, 250);
    case RunState::Running: return QColor(150, 200, 255);
    case RunState::Finished: return QColor(170, 225, 170);
    case RunState::Failed: return QColor(245, 160, 160);
    case RunState::TimedOut: return QColor(250, 200, 130);
    case RunState::Interrupted: return QColor(250, 235, 150);
    case RunState::Lost: return QColor(210, 170, 230);
    case RunState::Orphaned: return QColor(240, 170, 210);
  }
  return {};
}

RunsModel::Statuses RunsModel::readStatuses(const ExperimentFolder& folder, bool askSlurm) {
  Statuses out;
  out.root = folder.root;
  // Each file's time before the reading: a change made meanwhile is read again.
  out.seen.resize(static_cast<std::size_t>(std::max<long long>(folder.runs, 0)));
  // A negative run count gives an empty vector. Entry i belongs to run i+1, since runs are
  // numbered from 1.
  for (std::size_t i = 0; i < out.seen.size(); ++i)
    statOf(folder.runFile(static_cast<long long>(i + 1), runs_folder::kStatus), &out.seen[i].at, &out.seen[i].size);
  // Statuses are read after the stats, so a file written in between is newer than its seen time
  // and the next poll reads it again.
  out.runs = readExperimentStatus(folder, askSlurm).runs;
  return out;
}

void RunsModel::takeStatuses(Statuses statuses) {
  // The statuses may have been read on another thread, so they are dropped when nothing is shown
  // or a different folder has been opened since.
  if (rows_.empty() || statuses.root != folder_.root) return;
  for (std::size_t i = 0; i < rows_.size() && i < statuses.runs.size(); ++i) {
    rows_[i].seen = statuses.seen[i];
    rows_[i].status = std::move(statuses.runs[i]);
  }
  // One dataChanged covers the whole table rather than one per row.
  emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
  recount();
}

RunsModel::Table RunsModel::read(const ExperimentFolder& folder, bool askSlurm) {
  std::ifstream in(folder.file(runs_folder::kRunsCsv), std::ios::binary);
  if (!in) throw std::runtime_error(folder.file(runs_folder::kRunsCsv) + " cannot be read");
  // Rows are sized from folder.runs; a run missing from runs.csv keeps empty csv fields.
  Table t{folder, std::vector<Row>(static_cast<std::size_t>(folder.runs))};
  std::vector<std::string> record;
  readCsvRecord(in, record);  // header
  while (readCsvRecord(in, record)) {
    QStringList f;
    for (const std::string& field : record) f << QString::fromStdString(field);
    bool ok = false;
    long long run = f.value(0).toLongLong(&ok);
    // A record whose first field is not a number from 1 to folder.runs is ignored, and a repeated
    // run number overwrites the earlier row.
    if (ok && run >= 1 && run <= folder.runs) t.rows[static_cast<std::size_t>(run - 1)].csv = f;
  }
  Statuses st = readStatuses(folder, askSlurm);
  for (std::size_t i = 0; i < t.rows.size() && i < st.runs.size(); ++i) {
    t.rows[i].seen = st.seen[i];
    t.rows[i].status = std::move(st.runs[i]);
  }
  return t;
}

void RunsModel::show(Table table) {
  beginResetModel();
  folder_ = std::move(table.folder);
  rows_ = std::move(table.rows);
  // The old cursor could lie past the end of the new rows.
  cursor_ = 0;
  endResetModel();
  recount();
}

void RunsModel::clear() {
  beginResetModel();
  rows_.clear();
  folder_ = {};
  counts_ = {};
  endResetModel();
}

void RunsModel::take(Row& row, long long run, RunStatus status) {
  row.status = std::move(status);
  const int r = static_cast<int>(run - 1);
  emit dataChanged(index(r, 0), index(r, columnCount() - 1));
}

void RunsModel::refreshRun(long long run) {
  // A run number outside the table is ignored.
  if (run < 1 || run > static_cast<long long>(rows_.size())) return;
  Row& row = rows_[static_cast<std::size_t>(run - 1)];
  const std::string path = folder_.runFile(run, runs_folder::kStatus);
  statOf(path, &row.seen.at, &row.seen.size);
  // A status file that cannot be read shows as a default RunStatus.
  take(row, run, readRunStatus(path).value_or(RunStatus{}));
  recount();
}

void RunsModel::poll(std::size_t slice) {
  bool changed = false;
  // cursor_ moves on even for skipped rows, so the next call starts where this one stopped. With
  // 120 rows and a slice of 50, three calls cover runs 1–50, 51–100, then 101–120 and 1–30. Empty
  // rows stop the loop before any modulo by zero.
  for (std::size_t k = 0; k < slice && k < rows_.size(); ++k, cursor_ = (cursor_ + 1) % rows_.size()) {
    Row& row = rows_[cursor_];
    const long long run = static_cast<long long>(cursor_ + 1);
    const std::string path = folder_.runFile(run, runs_folder::kStatus);
    struct timespec t {};
    off_t size = -1;
    bool there = statOf(path, &t, &size);
    if (there && t.tv_sec == row.seen.at.tv_sec && t.tv_nsec == row.seen.at.tv_nsec && size == row.seen.size) continue;
    // A file still missing is skipped. One that has vanished since it was seen resets the row to a
    // default status.
    if (!there && row.seen.size < 0) continue;
    row.seen = {t, there ? size : -1};
    take(row, run, there ? readRunStatus(path).value_or(RunStatus{}) : RunStatus{});
    changed = true;
  }
  if (changed) recount();
}

void RunsModel::recount() {
  counts_ = {};
  // counts_ is indexed by the numeric value of each run's state.
  for (const Row& r : rows_) ++counts_[static_cast<std::size_t>(r.status.state)];
}

int RunsModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int RunsModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kFirstValue + static_cast<int>(folder_.columns.size());
}

QVariant RunsModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
  const Row& row = rows_[static_cast<std::size_t>(index.row())];
  const int c = index.column();
  const RunStatus& s = row.status;
  if (role == Qt::BackgroundRole && c == StateColumn) return stateColour(s.state);
  if (role == Qt::TextAlignmentRole && c != ScenarioColumn && c != StateColumn && c != HostColumn)
    return QVariant(Qt::AlignRight | Qt::AlignVCenter);
  // Numbers sort as numbers.
  const bool sorting = role == Qt::UserRole;
  if (role != Qt::DisplayRole && !sorting) return {};
  switch (c) {
    case RunColumn: return sorting ? QVariant(index.row() + 1) : QVariant(QString::number(index.row() + 1));
    case ReplicateColumn: return sorting ? QVariant(row.csv.value(2).toInt()) : QVariant(row.csv.value(2));
    case StateColumn: return QString::fromUtf8(stateName(s.state).data(), static_cast<qsizetype>(stateName(s.state).size()));
    case ExitColumn:
      // A signal sorts as 1000 plus its number, and a run with neither a signal nor an exit code
      // sorts as -1.
      if (s.signal) return sorting ? QVariant(1000 + *s.signal) : QVariant(tr("signal %1").arg(*s.signal));
      if (s.exitCode) return sorting ? QVariant(*s.exitCode) : QVariant(QString::number(*s.exitCode));
      return sorting ? QVariant(-1) : QVariant();
    case DurationColumn: return sorting ? QVariant(s.seconds) : QVariant(duration(s.seconds));
    case HostColumn: return QString::fromStdString(s.host);
    case ScenarioColumn: return row.csv.value(3);
  }
  // runs.csv: run, point, replicate, scenario, setup, then the values.
  const QString v = row.csv.value(5 + c - kFirstValue);
  bool ok = false;
  const double d = v.toDouble(&ok);
  // Cells that parse as numbers sort as doubles, and all others sort as text.
  return sorting && ok ? QVariant(d) : QVariant(v);
}

QVariant RunsModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  static const char* const names[] = {"Run", "Replicate", "State", "Exit code", "Duration", "Host", "Scenario"};
  // names follows the order of the Column enum up to kFirstValue.
  if (section < kFirstValue) return tr(names[section]);
  const auto k = static_cast<std::size_t>(section - kFirstValue);
  return k < folder_.columns.size() ? QString::fromStdString(folder_.columns[k]) : QVariant();
}

}  // namespace pellumar::ui

#include "ui/moc_runs_model.cpp"
