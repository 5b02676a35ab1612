#pragma once
// The "Experiment" page: a sweep authored from the editor's own values and
// watched while it runs, on the same experiment file, runs folder and
// runner as `pellumar-cli experiment`.
#include <QPointer>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>
#include <thread>

#include "experiment/experiment_draft.h"
#include "experiment/folder_lock.h"
#include "experiment/runner.h"
#include "experiment/slurm.h"
#include "house/house_model.h"
#include "ui/binding.h"
#include "ui/town_commands.h"
#include "ui/window_context.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QProgressBar;
class QPushButton;
class QSortFilterProxyModel;
class QSpinBox;
class QTableView;
class QTabWidget;
class QTimer;
class QVBoxLayout;

namespace pellumar::ui {

class GeneralPage;
class RunsModel;
class VaryRow;

// What the page's parameter picker offers: settable keys with where the
// window shows them.
class ParameterPicker {
 public:
  virtual ~ParameterPicker() = default;
  virtual QWidget* widget() = 0;
  // Called with a catalogue key name when the user picks one.
  std::function<void(const QString& key)> picked;
};

class ExperimentPage : public QWidget {
  Q_OBJECT

 public:
  ExperimentPage(WindowContext& context, const Binding& binding, GeneralPage& general, TownCommands& town,
                 QWidget* parent = nullptr);
  ~ExperimentPage() override;

  // Freezes the base: the configuration as Start would write it now and the
  // current town. False (and said why) when a control does not convert.
  bool newExperiment();
  // Adds a varied key, pre-filled with the editor's current value; makes
  // the experiment first when there is none.
  VaryRow* vary(const QString& key);
  // Adds "what the editor holds now, minus the base" as a scenario.
  bool addScenarioFromEditor();
  bool openExperiment(const QString& path);
  bool saveExperiment(const QString& path);
  // The draft the controls describe; nullopt with *problem set when a row
  // does not check.
  std::optional<ExperimentDraft> draft(QString* problem = nullptr) const;
  QString summary() const;

  // Plans into folder (empty or missing); shows the runs folder.
  bool createRuns(const QString& folder);
  bool openRunsFolder(const QString& folder);
  // Runs here what is left to run (or only the runs named), asking first
  // how many it will start.
  bool runHere(int parallel, const std::vector<long long>& rerun = {});
  bool submit(const SubmitOptions& options);
  void cancel();
  bool running() const { return runner_ != nullptr; }
  // Row actions, by run number.
  void showEngineErr(long long run);
  bool loadRunIntoEditor(long long run);

  const std::vector<VaryRow*>& variedRows() const { return rows_; }
  QSpinBox* replicates() const {
    ensureBuilt();
    return replicates_;
  }
  RunsModel& runs() {
    ensureBuilt();
    return *runs_;
  }
  QSortFilterProxyModel& runsView() {
    ensureBuilt();
    return *proxy_;
  }
  QTableView* table() const {
    ensureBuilt();
    return table_;
  }
  QString progressText() const;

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

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  // The page's controls are made when it is first shown or used: the
  // window opens without them.
  void ensureBuilt() const;
  void build();
  QWidget* buildDesign();
  QWidget* buildRuns();
  void clearRows();
  void addScenarioItem(const ScenarioDraft& sc);
  void renameScenario(QListWidgetItem* item);
  void showDraft(const ExperimentDraft& d);
  void updateSummary();
  // A varied-parameter row for key starting from value, removable by its button.
  VaryRow* addVaryRow(const CatalogueKey& key, const KeyValue& value);
  void updateButtons();
  void updateProgress();
  void step();
  void finishRunning();
  bool haveBase() const { return base_.has_value(); }
  std::vector<long long> selectedRuns() const;
  void rowMenu(const QPoint& at);
  // The controls as Start would write them; nullopt after saying why.
  std::optional<ParameterStore> editorValues(const QString& outcome);

  WindowContext& ctx_;
  const Binding& binding_;
  GeneralPage& general_;
  TownCommands& town_;

  struct Base {
    ParameterStore parameters;
    HouseSetup town;
    QString made;  // when, for the page
    double townBytes = 0;
  };
  std::optional<Base> base_;
  QString file_;  // the experiment file saved or opened last
  std::optional<ExperimentDraft> onDisk_;  // what file_ holds
  ExperimentDraft extra_;  // what the page keeps but does not edit: [set], more towns, outputs and metrics

  QLineEdit* name_ = nullptr;
  QLabel* baseLabel_ = nullptr;
  QSpinBox* replicates_ = nullptr;
  QComboBox* order_ = nullptr;
  QComboBox* design_ = nullptr;
  QSpinBox* sampleCount_ = nullptr;
  QSpinBox* seed_ = nullptr;
  std::unique_ptr<ParameterPicker> picker_;
  QVBoxLayout* rowsLayout_ = nullptr;
  std::vector<VaryRow*> rows_;
  QListWidget* scenarios_ = nullptr;
  std::vector<ScenarioDraft> scenarioList_;
  QLabel* summary_ = nullptr;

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
  RunsModel* runs_ = nullptr;
  QSortFilterProxyModel* proxy_ = nullptr;
  QTabWidget* tabs_ = nullptr;
  QTimer* poll_ = nullptr;
  QTimer* stepper_ = nullptr;

  std::unique_ptr<Runner> runner_;
  std::optional<FolderLock> lock_;
  double runStart_ = 0;
  long long runTotal_ = 0;
  bool submitted_ = false;
};

}  // namespace pellumar::ui
