#pragma once
// The Experiment page's "Results" tab: "Collect" gathers the open runs
// folder's results as `pellumar-cli experiment collect` does (writing the
// same files) on a worker, with progress and Cancel; a table per point
// (varied keys, then each metric's mean, 95 % interval and n) that sorts
// and filters, and a chart drawn as `pellumar plot` draws it: a metric
// against a varied key, or an output's column over time with its bands
// (read on a worker). For a Morris or Sobol design, "Analyse" computes the
// indices as `pellumar-cli experiment analyse` does (writing the same
// files) and shows them as a table and a chart. Clicking a point asks for
// its runs to be selected in the runs table; activating a key in the
// indices asks for its control.
#include <QFuture>
#include <QWidget>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "experiment/collect.h"
#include "experiment/result_charts.h"
#include "experiment/sensitivity_runs.h"
#include "results/chart.h"
#include "ui/window_context.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSortFilterProxyModel;
class QSpinBox;
class QStackedWidget;
class QTableView;
class QTimer;

namespace pellumar::ui {

class ChartView;
class IndicesModel;
class Outcome;
class PointsModel;
class RunController;

class ExperimentResults : public QWidget {
  Q_OBJECT

 public:
  ExperimentResults(WindowContext& context, RunController& controller, QWidget* parent = nullptr);
  ~ExperimentResults() override;

  // What the chart shows, in the order of the "Show:" list.
  enum class View { Metric, Series, Sensitivity };

  // Collects the open runs folder; done once the outcome has been said
  // (true when the files were written and the table shows them).
  QFuture<bool> collect();
  // Computes the sensitivity indices of the chosen metric (of collected
  // results planned from a Morris or Sobol design) and writes them as the
  // command line does; done once said (true when shown).
  QFuture<bool> analyse();
  // Cancels what the tab is doing (collect, series, analysis).
  void cancelWork();
  void cancelCollect() { cancelWork(); }
  bool collecting() const { return work_ == Work::Collect; }
  // Something runs on the worker; what, in words ("" when nothing).
  bool busy() const { return working_ != nullptr; }
  QString doing() const;
  // Done when the series now asked for is shown (at once when not the
  // series view); true when it was drawn.
  QFuture<bool> seriesShown() const;

  // Writes the chart (.svg, .png) or the table as shown (.csv; the indices
  // as analysis/METRIC.csv holds them), by the suffix. False when it could
  // not (and says why).
  bool exportTo(const QString& path);

  // What collect gave (empty before).
  const Results* results() const;
  // The analysis shown (null when none).
  const SensitivityAnalysis* analysis() const;
  View view() const;
  void setView(View view);
  QSortFilterProxyModel& pointsView() { return *proxy_; }
  QSortFilterProxyModel& indicesView() { return *indicesProxy_; }
  QTableView* table() const { return table_; }
  QTableView* indicesTable() const { return indicesTable_; }
  QTableView* pairsTable() const { return pairsTable_; }
  ChartView* chart() const { return chart_; }
  QComboBox* viewBox() const { return view_; }
  QComboBox* metricBox() const { return metric_; }
  QComboBox* xBox() const { return x_; }
  QComboBox* byBox() const { return by_; }
  QComboBox* outputBox() const { return output_; }
  QComboBox* columnBox() const { return column_; }
  // The point whose series is drawn; 0 for the first few.
  QSpinBox* seriesPointBox() const { return seriesPoint_; }
  QPushButton* analyseButton() const { return analyseBT_; }
  QString progressText() const;

 public slots:
  void askExport();

 signals:
  // The user picked these runs (a point's or one replicate's).
  void runsPicked(const std::vector<long long>& runs, bool show);
  // The user asked for the control of a configuration key.
  void keyAsked(const QString& key);
  void workChanged();

 private:
  enum class Work { None, Collect, Series, Analyse };
  struct Done;
  using Tell = std::function<void(long long done, long long total)>;
  QFuture<bool> start(Work work, const QString& first, std::function<void(Done&, const Tell&)> job);
  bool finish(const Done& d);
  bool finishCollect(const Done& d);
  bool finishSeries(const Done& d);
  bool finishAnalyse(const Done& d);
  void folderShown();
  void forget();
  void fillChoices();
  void fillColumns();
  void showView();
  void redraw();
  void readSeries();
  void showAnalysis();
  std::string seriesKey() const;
  MetricChartRequest metricRequest() const;
  void pickPoint(long long point, long long run, bool show);
  void updateButtons();

  WindowContext& ctx_;
  RunController& controller_;
  std::shared_ptr<const CollectOutcome> outcome_;
  std::string shownRoot_;  // the folder outcome_ came from
  std::vector<PointRow> rows_;
  // The metric chart a collect drew on its worker, for the choices it
  // expected: with 10,000 runs, drawing it here would stall the window.
  std::optional<std::pair<MetricChartRequest, Chart>> collectedChart_;
  // The columns of each output (from a finished run's file), for the series.
  std::map<std::string, std::vector<std::string>> outputColumns_;
  // The series read since the collect, by what was asked (seriesKey()).
  std::map<std::string, Chart> seriesCharts_;
  bool seriesAgain_ = false;  // asked for while the worker was busy
  std::shared_ptr<Outcome> seriesWait_;  // told when the series asked for is shown
  // The analyses made since the collect, by metric.
  std::map<std::string, std::shared_ptr<const SensitivityAnalysis>> analyses_;

  // The worker's state, shared with it.
  struct Progress {
    std::atomic<bool> cancel{false};
    std::atomic<long long> done{0}, total{0};
  };
  std::shared_ptr<Progress> working_;
  Work work_ = Work::None;

  QPushButton* collectBT_ = nullptr;
  QPushButton* analyseBT_ = nullptr;
  QPushButton* cancelBT_ = nullptr;
  QPushButton* exportBT_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QLabel* progressLabel_ = nullptr;
  QTimer* progressTimer_ = nullptr;
  QComboBox* view_ = nullptr;
  QComboBox* metric_ = nullptr;
  QComboBox* x_ = nullptr;
  QComboBox* by_ = nullptr;
  QComboBox* output_ = nullptr;
  QComboBox* column_ = nullptr;
  QSpinBox* seriesPoint_ = nullptr;
  // The captioned boxes, each with the views (bits of 1 << View) it shows in.
  std::vector<std::pair<QWidget*, unsigned>> cells_;
  QLineEdit* filter_ = nullptr;
  PointsModel* model_ = nullptr;
  QSortFilterProxyModel* proxy_ = nullptr;
  QTableView* table_ = nullptr;
  QStackedWidget* tables_ = nullptr;
  IndicesModel* indices_ = nullptr;
  IndicesModel* pairs_ = nullptr;
  QSortFilterProxyModel* indicesProxy_ = nullptr;
  QTableView* indicesTable_ = nullptr;
  QTableView* pairsTable_ = nullptr;
  QLabel* pairsCaption_ = nullptr;
  ChartView* chart_ = nullptr;
};

}  // namespace pellumar::ui
