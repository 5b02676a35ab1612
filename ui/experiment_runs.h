#pragma once
// The Experiment page's "Runs" tab: the commands on a runs folder, its
// progress and its table of runs, which follows the status files. What the
// commands do is the run controller's; this tab shows it.
#include <QWidget>
#include <optional>
#include <vector>

#include "experiment/slurm.h"
#include "ui/window_context.h"

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSortFilterProxyModel;
class QSpinBox;
class QTableView;
class QTimer;

namespace pellumar::ui {

class RunController;

// Asks for the cluster's partition, time limit and how many at once (and,
// with runsPerTask, how many runs each task runs); nullopt for Cancel.
std::optional<SubmitOptions> askSubmitOptions(QWidget* parent, bool runsPerTask);

class ExperimentRuns : public QWidget {
  Q_OBJECT

 public:
  ExperimentRuns(WindowContext& context, RunController& controller, QWidget* parent = nullptr);

  QSortFilterProxyModel& runsView() { return *proxy_; }
  QTableView* table() const { return table_; }
  QString progressText() const;
  // Runs at once for "Run here".
  int parallel() const;
  void showEngineErr(long long run);
  // Selects these runs in the table (clearing a filter that hides them) and
  // scrolls to the first.
  void selectRuns(const std::vector<long long>& runs);

 public slots:
  void askOpenRunsFolder();
  void askRunHere();
  void askSubmit();

 signals:
  // Commands that need the experiment's design too.
  void createRunsAsked();
  void loadRunAsked(long long run);

 private:
  void folderOpened(const QString& folder);
  void updateButtons();
  void updateProgress();
  std::vector<long long> selectedRuns() const;
  void rowMenu(const QPoint& at);

  WindowContext& ctx_;
  RunController& controller_;

  QPushButton* createBT_ = nullptr;
  QPushButton* runBT_ = nullptr;
  QSpinBox* parallel_ = nullptr;
  QPushButton* submitBT_ = nullptr;
  QPushButton* cancelBT_ = nullptr;
  QLabel* folderLabel_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QLabel* progressLabel_ = nullptr;
  QLineEdit* filter_ = nullptr;
  QTableView* table_ = nullptr;
  QSortFilterProxyModel* proxy_ = nullptr;
  QTimer* poll_ = nullptr;
};

}  // namespace pellumar::ui
