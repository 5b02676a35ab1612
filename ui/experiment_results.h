#pragma once
// The Experiment page's "Results" tab: "Collect" gathers the open runs
// folder's results as `pellumar-cli experiment collect` does (writing the
// same files) on a worker, with progress and Cancel; a table per point
// (varied keys, then each metric's mean, 95 % interval and n) that sorts
// and filters, and a chart drawn as `pellumar plot --metric` draws it.
// Clicking a point asks for its runs to be selected in the runs table.
#include <QFuture>
#include <QWidget>
#include <atomic>
#include <memory>
#include <vector>

#include "experiment/collect.h"
#include "ui/window_context.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSortFilterProxyModel;
class QTableView;
class QTimer;

namespace pellumar::ui {

class ChartView;
class PointsModel;
class RunController;

class ExperimentResults : public QWidget {
  Q_OBJECT

 public:
  ExperimentResults(WindowContext& context, RunController& controller, QWidget* parent = nullptr);
  ~ExperimentResults() override;

  // Collects the open runs folder; done once the outcome has been said
  // (true when the files were written and the table shows them).
  QFuture<bool> collect();
  void cancelCollect();
  bool collecting() const { return collecting_ != nullptr; }

  // Writes the chart (.svg, .png) or the table as shown (.csv), by the
  // suffix. False when it could not (and says why).
  bool exportTo(const QString& path);

  // What collect gave (empty before).
  const Results* results() const;
  QSortFilterProxyModel& pointsView() { return *proxy_; }
  QTableView* table() const { return table_; }
  ChartView* chart() const { return chart_; }
  QComboBox* metricBox() const { return metric_; }
  QComboBox* xBox() const { return x_; }
  QComboBox* byBox() const { return by_; }
  QString progressText() const;

 public slots:
  void askExport();

 signals:
  // The user picked these runs (a point's or one replicate's).
  void runsPicked(const std::vector<long long>& runs, bool show);
  void collectingChanged();

 private:
  struct Collected;
  void finishCollect(const Collected& c);
  void folderShown();
  void redraw();
  void pickPoint(long long point, long long run, bool show);
  void updateButtons();

  WindowContext& ctx_;
  RunController& controller_;
  std::shared_ptr<const CollectOutcome> outcome_;
  std::string shownRoot_;  // the folder outcome_ came from
  std::vector<PointRow> rows_;

  // The worker's state, shared with it.
  struct Progress {
    std::atomic<bool> cancel{false};
    std::atomic<long long> done{0}, total{0};
  };
  std::shared_ptr<Progress> collecting_;

  QPushButton* collectBT_ = nullptr;
  QPushButton* cancelBT_ = nullptr;
  QPushButton* exportBT_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QLabel* progressLabel_ = nullptr;
  QTimer* progressTimer_ = nullptr;
  QComboBox* metric_ = nullptr;
  QComboBox* x_ = nullptr;
  QComboBox* by_ = nullptr;
  QLineEdit* filter_ = nullptr;
  PointsModel* model_ = nullptr;
  QSortFilterProxyModel* proxy_ = nullptr;
  QTableView* table_ = nullptr;
  ChartView* chart_ = nullptr;
};

}  // namespace pellumar::ui
