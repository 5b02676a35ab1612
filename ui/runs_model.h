#pragma once
// The runs of a runs folder as a table: runs.csv joined with each run's
// status file. Status files are polled by their modification times, a slice
// per tick, so watching 10,000 runs costs a few stat calls per tick. What
// reads a whole folder (and may ask the cluster) is split in two: read() and
// readStatuses() run on any thread, show() and takeStatuses() on the model's.
#include <QAbstractTableModel>
#include <QColor>
#include <QStringList>
#include <string>
#include <sys/types.h>
#include <vector>

#include "experiment/experiment_status.h"

namespace pellumar::ui {

// Colours of the run states, for the table and its legend.
QColor stateColour(RunState state);

class RunsModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  explicit RunsModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}

 private:
  struct Seen {
    struct timespec at {};
    off_t size = -1;
  };
  struct Row {
    QStringList csv;  // run, point, replicate, scenario, setup, values...
    RunStatus status;
    Seen seen;
  };

 public:
  // Every run's status, with when its file was seen.
  struct Statuses {
    std::string root;  // the folder they belong to
    std::vector<RunStatus> runs;
    std::vector<Seen> seen;
  };
  // Every status again; lost runs are found as the command line finds them
  // (with askSlurm, by asking squeue, which may take seconds).
  static Statuses readStatuses(const ExperimentFolder& folder, bool askSlurm);
  // Shows them, unless another folder was opened since.
  void takeStatuses(Statuses statuses);

  // runs.csv and every status. Throws std::runtime_error.
  struct Table {
    ExperimentFolder folder;
    std::vector<Row> rows;
  };
  static Table read(const ExperimentFolder& folder, bool askSlurm);
  void show(Table table);
  // Both at once, on the model's thread.
  void open(const ExperimentFolder& folder, bool askSlurm) { show(read(folder, askSlurm)); }
  void clear();
  bool isOpen() const { return !rows_.empty(); }
  const ExperimentFolder& folder() const { return folder_; }

  // Reads again the status files changed since they were last read, up to
  // `slice` of them from where the last call stopped.
  void poll(std::size_t slice);
  // Reads one run's status now (the runner has just written it).
  void refreshRun(long long run);

  long long count(RunState s) const { return counts_[static_cast<std::size_t>(s)]; }
  const RunStatus& status(long long run) const { return rows_[static_cast<std::size_t>(run - 1)].status; }
  long long runAt(int row) const { return row + 1; }

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  // The state comes early, so that it shows in a narrow window; the varied
  // keys follow the scenario.
  enum Column { RunColumn, ReplicateColumn, StateColumn, ExitColumn, DurationColumn, HostColumn, ScenarioColumn, kFirstValue };

 private:
  void take(Row& row, long long run, RunStatus status);
  void recount();

  ExperimentFolder folder_;
  std::vector<Row> rows_;
  std::array<long long, std::size(kRunStates)> counts_{};
  std::size_t cursor_ = 0;
};

}  // namespace pellumar::ui
