#pragma once
// The Experiment page's "Calibrate" tab: a calibration file authored on
// the Design tab's experiment (its configuration, setup, [set] and
// outputs) with the observations, the distance, the priors and the
// algorithm's settings, each checked as typed by the calibration file's
// own reader; run here or on the cluster by `runCalibration` on a worker
// thread into a calibration folder that `pellumar-cli experiment
// calibrate` resumes, each generation shown as it completes with the
// charts `pellumar plot --posterior` draws.
#include <QFuture>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "calibration/abc_smc.h"
#include "experiment/calibration_draft.h"
#include "experiment/calibration_charts.h"
#include "experiment/calibration_runs.h"
#include "experiment/slurm.h"
#include "results/chart.h"
#include "ui/window_context.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QSplitter;
class QTableWidget;
class QVBoxLayout;

namespace pellumar::ui {

class ChartView;
class ExperimentDesign;
class Outcome;
class ParameterPicker;

// One prior: its key, low, high and whether it is log-uniform.
class PriorRow : public QWidget {
 public:
  PriorRow(const CatalogueKey& key, double low, double high, bool log, QWidget* parent = nullptr);
  const CatalogueKey& key() const { return key_; }
  // As typed; nullopt and *problem when low or high is not a number.
  std::optional<PriorDraft> draft(QString* problem) const;
  void setProblem(const QString& text);
  QLineEdit* low() const { return low_; }
  QLineEdit* high() const { return high_; }
  QCheckBox* log() const { return log_; }
  QPushButton* removeButton() const { return remove_; }
  QString problem() const;

 private:
  const CatalogueKey& key_;
  QLineEdit *low_, *high_;
  QCheckBox* log_;
  QPushButton* remove_;
  QLabel* problem_;
};

class ExperimentCalibrate : public QWidget {
  Q_OBJECT

 public:
  ExperimentCalibrate(WindowContext& context, ExperimentDesign& design, QWidget* parent = nullptr);
  // A calibration running here is stopped (it stays resumable) and waited for.
  ~ExperimentCalibrate() override;

  // The calibration the tab and the Design tab describe, as typed; nullopt
  // and *problem when something does not read.
  std::optional<CalibrationDraft> draft(QString* problem = nullptr) const;
  // Checks the draft again and shows what the reader says beside its
  // control; the problem that stands ("" for none).
  QString check();
  QString problem() const { return problem_; }

  // A prior of key pre-filled around the editor's value (or the row it has
  // already); nullptr after saying why the key cannot be calibrated.
  PriorRow* addPrior(const QString& key);
  const std::vector<PriorRow*>& priorRows() const { return priors_; }
  // The observed data file: its first rows previewed, its columns offered.
  void setObservedFile(const QString& path);

  bool openCalibration(const QString& path);
  bool saveCalibration(const QString& path);
  const QString& file() const { return file_; }

  // Each is done once its outcome has been said. The calibration file
  // saved first when the tab shows something else.
  QFuture<bool> calibrateHere(const QString& folder, int parallel);
  QFuture<bool> submit(const QString& folder, const SubmitOptions& options);
  // Shows a calibration folder's generations and charts without running.
  QFuture<bool> openFolder(const QString& folder);
  // Asks the calibration running here to stop where it is.
  void cancel();
  bool running() const { return worker_.joinable(); }
  bool stopping() const;
  // Before something that would stop the calibration (then: "close"):
  // asks, No the default; true when nothing runs or it is being stopped.
  bool mayStop(const QString& then);
  // What runs, in words ("" when nothing).
  QString doing() const;
  // The calibration folder shown; "" for none.
  const QString& folder() const { return folder_; }
  // Asks for the folder's best.conf to be loaded into the editor.
  bool loadBest();
  bool exportTo(const QString& path);

  QLineEdit* observed() const { return observed_; }
  QTableWidget* preview() const { return preview_; }
  QComboBox* timeBox() const { return time_; }
  QComboBox* valueBox() const { return value_; }
  QComboBox* outputBox() const { return output_; }
  QLineEdit* column() const { return column_; }
  QComboBox* distanceBox() const { return distance_; }
  QSpinBox* population() const { return population_; }
  QSpinBox* generations() const { return generations_; }
  QLineEdit* epsilonQuantile() const { return quantile_; }
  QLineEdit* minEpsilon() const { return minEpsilon_; }
  QSpinBox* maxRuns() const { return maxRuns_; }
  QSpinBox* replicates() const { return replicates_; }
  QSpinBox* seed() const { return seed_; }
  QSpinBox* parallel() const { return parallel_; }
  QTableWidget* generationsTable() const { return table_; }
  ChartView* chart() const { return chart_; }
  QComboBox* chartBox() const { return chartBox_; }
  QPushButton* loadBestButton() const { return loadBestBT_; }
  QString progressText() const;
  // The problem label of a [calibrate] field ("population", ...), for the tests.
  QLabel* problemLabel(const std::string& field) const;

 public slots:
  void askOpen();
  void askSave();
  void askBrowse();
  void askCalibrateHere();
  void askSubmit();
  void askOpenFolder();
  void askExport();

 signals:
  // "Load best into editor": the configuration file to load.
  void loadBestAsked(const QString& conf);
  void workChanged();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  struct Job;
  QFuture<bool> start(const QString& folder, const CalibrateOptions& options);
  // The file to run: the one saved, saved again when the tab shows more.
  QString fileToRun(const QString& title);
  QString askSaveName();
  void showDraft(const CalibrationDraft& d);
  void fillOutputs();
  void fillPreview();
  void clearPriors();
  PriorRow* addPriorRow(const CatalogueKey& key, double low, double high, bool log);
  void showGeneration(const abc::Generation& g);
  void showCharts(const PosteriorCharts& charts);
  void showProgress(const CalibrationProgress& p);
  void ended(const abc::Outcome& outcome, const std::string& error);
  void forgetShown();
  void giveRoomToResults();
  void updateButtons();

  WindowContext& ctx_;
  ExperimentDesign& design_;
  QString file_;                            // the calibration file saved or opened last
  std::optional<CalibrationDraft> onDisk_;  // what it holds
  QString problem_;
  std::optional<std::uint64_t> largeSeed_;  // a file's seed the box cannot hold
  QString folder_;       // the calibration folder shown
  QString pendingOpen_;  // a folder to open once the calibration here has stopped

  std::shared_ptr<Job> job_;
  std::thread worker_;
  std::shared_ptr<Outcome> done_;
  bool opening_ = false;

  std::vector<Chart> charts_;

  QSplitter* split_ = nullptr;
  QLabel* fileLabel_ = nullptr;
  QLabel* generalProblem_ = nullptr;
  QLineEdit* observed_ = nullptr;
  QTableWidget* preview_ = nullptr;
  QComboBox* time_ = nullptr;
  QComboBox* value_ = nullptr;
  QComboBox* output_ = nullptr;
  QLineEdit* column_ = nullptr;
  QComboBox* distance_ = nullptr;
  QSpinBox* population_ = nullptr;
  QSpinBox* generations_ = nullptr;
  QLineEdit* quantile_ = nullptr;
  QLineEdit* minEpsilon_ = nullptr;
  QSpinBox* maxRuns_ = nullptr;
  QSpinBox* replicates_ = nullptr;
  QSpinBox* seed_ = nullptr;
  std::map<std::string, QLabel*> problems_;  // by [calibrate] field
  std::unique_ptr<ParameterPicker> picker_;
  QVBoxLayout* priorsLayout_ = nullptr;
  std::vector<PriorRow*> priors_;

  QPushButton* runBT_ = nullptr;
  QSpinBox* parallel_ = nullptr;
  QPushButton* submitBT_ = nullptr;
  QPushButton* cancelBT_ = nullptr;
  QPushButton* openFolderBT_ = nullptr;
  QPushButton* loadBestBT_ = nullptr;
  QPushButton* exportBT_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QLabel* progressLabel_ = nullptr;
  QTableWidget* table_ = nullptr;
  QComboBox* chartBox_ = nullptr;
  ChartView* chart_ = nullptr;
};

}  // namespace pellumar::ui
