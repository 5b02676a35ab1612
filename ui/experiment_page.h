#pragma once
// The "Experiment" page: a sweep authored from the editor's own values and
// watched while it runs, on the same experiment file, runs folder and
// runner as `pellumar-cli experiment`. Its two tabs are the design
// (experiment_design.h) and the runs (experiment_runs.h); the work on a
// runs folder, off the window's thread where it waits, is the run
// controller's (run_controller.h).
#include <QFuture>
#include <QString>
#include <QWidget>
#include <optional>
#include <vector>

#include "experiment/experiment_draft.h"
#include "experiment/slurm.h"
#include "ui/binding.h"
#include "ui/town_commands.h"
#include "ui/window_context.h"

class QSortFilterProxyModel;
class QSpinBox;
class QTableView;
class QTabWidget;

namespace pellumar::ui {

class ExperimentCalibrate;
class ExperimentDesign;
class ExperimentResults;
class ExperimentRuns;
class GeneralPage;
class RunController;
class RunsModel;
class PriorRow;
class VaryRow;

class ExperimentPage : public QWidget {
  Q_OBJECT

 public:
  ExperimentPage(WindowContext& context, const Binding& binding, GeneralPage& general, TownCommands& town,
                 QWidget* parent = nullptr);
  ~ExperimentPage() override;

  // The design (see ExperimentDesign).
  bool newExperiment();
  // Adds a varied key, pre-filled with the editor's current value, and
  // shows it; makes the experiment first when there is none.
  VaryRow* vary(const QString& key);
  // Adds a prior of key on the Calibrate tab, around the editor's current
  // value, and shows it; nullptr after saying why it cannot be calibrated.
  PriorRow* calibrate(const QString& key);
  bool addScenarioFromEditor();
  bool openExperiment(const QString& path);
  bool saveExperiment(const QString& path);
  std::optional<ExperimentDraft> draft(QString* problem = nullptr) const;
  QString summary() const;
  const std::vector<VaryRow*>& variedRows() const;
  QSpinBox* replicates() const;

  // The runs (see RunController): each returns at once, and its future is
  // done once the outcome has been said.
  // Plans the experiment as the page shows it (saved first when it differs
  // from its file) into folder, then opens it.
  QFuture<bool> createRuns(const QString& folder);
  QFuture<bool> openRunsFolder(const QString& folder);
  QFuture<bool> runHere(int parallel, const std::vector<long long>& rerun = {});
  QFuture<bool> submit(const SubmitOptions& options);
  void cancel();
  bool running() const;
  // Before closing the window (then: "close"): asks whether to stop the
  // runs and the calibration going here; true when nothing runs or they
  // are being stopped.
  bool mayStopRuns(const QString& then);
  // Something waits (planning, reading a folder, the cluster).
  bool busy() const;
  // Row actions, by run number.
  void showEngineErr(long long run);
  bool loadRunIntoEditor(long long run);

  RunsModel& runs();
  QSortFilterProxyModel& runsView();
  QTableView* table() const;
  QString progressText() const;
  // The "Results" and "Calibrate" tabs.
  ExperimentResults& results();
  ExperimentCalibrate& calibration();
  // Loads the configuration a calibration found best, asking first when
  // unsaved edits would be dropped.
  bool loadIntoEditor(const QString& conf);
  // What runs or waits on the page and would stop with the window, in
  // words ("" when nothing does).
  QString activeWork() const;

 public slots:
  void askNew();
  void askOpen();
  void askSave();
  void askCreateRuns();
  void askOpenRunsFolder();
  void askRunHere();
  void askSubmit();

 signals:
  void runsChanged();
  // The user asked for the control of a configuration key (from the indices).
  void keyAsked(const QString& key);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  // The page's controls are made when it is first shown or used: the
  // window opens without them.
  void ensureBuilt() const;
  void build();

  WindowContext& ctx_;
  const Binding& binding_;
  GeneralPage& general_;
  TownCommands& town_;
  RunController* controller_;
  QTabWidget* tabs_ = nullptr;
  ExperimentDesign* design_ = nullptr;
  ExperimentRuns* runsTab_ = nullptr;
  ExperimentResults* resultsTab_ = nullptr;
  ExperimentCalibrate* calibrateTab_ = nullptr;
};

}  // namespace pellumar::ui
