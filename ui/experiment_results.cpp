/*
 * Shows the collected results of the runs folder open on the Runs tab: a table of points next to a
 * chart that shows the metric per point, time series, or sensitivity indices. Collect, reading a
 * series and Analyse each go through start, which runs the job on a QtConcurrent thread. The job
 * shares a Progress with a 100 ms timer that updates the progress bar. When the job ends, its Done
 * record goes to finishCollect, finishSeries or finishAnalyse on the window's thread, and only one
 * job runs at a time. Results are dropped when another folder is shown (shownRoot_). Three caches
 * skip recomputing: collectedChart_ holds the chart drawn during collect, seriesCharts_ holds
 * charts keyed by seriesKey, and analyses_ holds analyses keyed by metric. Picks in the table or
 * the chart are emitted as runsPicked.
 */
#include "ui/experiment_results.h"
#include "ui/named_button.h"

#include <QAbstractTableModel>
#include <QComboBox>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSortFilterProxyModel>
#include <QSpinBox>
#include <QSplitter>
#include <QStackedWidget>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <climits>

#include "experiment/result_charts.h"
#include "experiment/run_outputs.h"
#include "experiment/sensitivity_runs.h"
#include "io/atomic_file.h"
#include "plot/chart_painter.h"
#include "ui/chart_view.h"
#include "ui/flow_layout.h"
#include "ui/run_controller.h"
#include "ui/runs_model.h"
#include "ui/sensitivity_table.h"

namespace pellumar::ui {

// The points of collected results as a table: the point, its scenario and
// town where they differ, the varied keys, then each metric's mean, 95 %
// interval and n. Sorting is by number where a column holds numbers.
class PointsModel : public QAbstractTableModel {
 public:
  using QAbstractTableModel::QAbstractTableModel;

  // The model keeps pointers to the caller's results and rows, so these must stay alive until the
  // next show; ExperimentResults keeps them in outcome_ and rows_. Passing null leaves no columns
  // and no rows. Example: two varied keys and one metric, no scenarios and one setup give 1 + 2 +
  // 3 = 6 columns.
  void show(const Results* results, const std::vector<PointRow>* rows) {
    beginResetModel();
    results_ = results;
    rows_ = rows;
    columns_.clear();
    if (results_) {
      columns_.push_back({Column::Point, 0, tr("point")});
      const bool scenarios = std::any_of(rows_->begin(), rows_->end(), [](const PointRow& r) { return !r.point->scenario.empty(); });
      // On empty rows any_of never calls the lambda, so front() is not reached.
      const bool setups = std::any_of(rows_->begin(), rows_->end(),
                                      [&](const PointRow& r) { return r.point->setup != rows_->front().point->setup; });
      if (scenarios) columns_.push_back({Column::Scenario, 0, tr("scenario")});
      if (setups) columns_.push_back({Column::Setup, 0, tr("setup")});
      for (std::size_t i = 0; i < results_->columns.size(); ++i)
        columns_.push_back({Column::Value, i, QString::fromStdString(results_->columns[i])});
      for (std::size_t m = 0; m < results_->measures.metrics.size(); ++m) {
        const QString name = QString::fromStdString(results_->measures.metrics[m].name);
        columns_.push_back({Column::Mean, m, tr("%1 mean").arg(name)});
        columns_.push_back({Column::Interval, m, tr("%1 95 % interval").arg(name)});
        columns_.push_back({Column::N, m, tr("%1 n").arg(name)});
      }
    }
    endResetModel();
  }
  // Model rows map one-to-one to rows_ indices; the proxy does all sorting and filtering.
  std::size_t rowAt(int row) const { return static_cast<std::size_t>(row); }

  int rowCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() || !rows_ ? 0 : static_cast<int>(rows_->size());
  }
  int columnCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() ? 0 : static_cast<int>(columns_.size());
  }
  QVariant headerData(int section, Qt::Orientation o, int role) const override {
    if (o != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= columnCount()) return {};
    return columns_[static_cast<std::size_t>(section)].title;
  }
  QVariant data(const QModelIndex& index, int role) const override {
    // Qt::UserRole is the proxy's sort role: numbers where a cell holds a number, so that 10 sorts
    // after 9.
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::UserRole && role != Qt::TextAlignmentRole)) return {};
    const PointRow& row = (*rows_)[static_cast<std::size_t>(index.row())];
    const ColumnInfo& c = columns_[static_cast<std::size_t>(index.column())];
    const bool sortKey = role == Qt::UserRole;
    // A missing value shows as empty and sorts as minus infinity, so it comes first in ascending
    // order.
    auto number = [&](const std::optional<double>& v) -> QVariant {
      if (!v) return sortKey ? QVariant(-std::numeric_limits<double>::infinity()) : QVariant(QString());
      return sortKey ? QVariant(*v) : QVariant(QLocale().toString(*v, 'g', 6));
    };
    // Varied values sort as numbers when cellNumber parses them, otherwise as their text.
    auto text = [&](const std::string& s) -> QVariant {
      const QString t = QString::fromStdString(s);
      if (sortKey)
        if (std::optional<double> v = cellNumber(s)) return *v;
      return t;
    };
    // Every column except scenario and setup is right-aligned as a figure.
    if (role == Qt::TextAlignmentRole)
      return c.kind == Column::Scenario || c.kind == Column::Setup ? QVariant() : QVariant(Qt::AlignRight | Qt::AlignVCenter);
    switch (c.kind) {
      case Column::Point: return sortKey ? QVariant(row.point->point) : QVariant(QString::number(row.point->point));
      case Column::Scenario: return QString::fromStdString(row.point->scenario);
      case Column::Setup: return QString::fromStdString(row.point->setup);
      case Column::Value: return text(row.point->values[c.index]);
      case Column::Mean: return number(row.metrics[c.index].mean);
      case Column::Interval: {
        const Summary& s = row.metrics[c.index];
        // The interval sorts by its low bound; with no low bound it shows empty, like a missing
        // mean.
        if (sortKey || !s.ci95Low) return number(s.ci95Low);
        return QStringLiteral("%1 – %2").arg(QLocale().toString(*s.ci95Low, 'g', 6), QLocale().toString(*s.ci95High, 'g', 6));
      }
      case Column::N: return sortKey ? QVariant(row.metrics[c.index].n) : QVariant(QString::number(row.metrics[c.index].n));
    }
    return {};
  }

 private:
  enum class Column { Point, Scenario, Setup, Value, Mean, Interval, N };
  // index selects the varied key for Value columns, or the metric for Mean, Interval and N; Point,
  // Scenario and Setup columns ignore it.
  struct ColumnInfo {
    Column kind;
    std::size_t index;  // of the varied key or the metric
    QString title;
  };
  const Results* results_ = nullptr;
  const std::vector<PointRow>* rows_ = nullptr;
  std::vector<ColumnInfo> columns_;
};

namespace {

QComboBox* chooser(const char* name, const QString& accessible, QWidget* parent) {
  auto* c = new QComboBox(parent);
  c->setObjectName(QString::fromLatin1(name));
  c->setAccessibleName(accessible);
  c->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  return c;
}

// Rows are selected whole, one at a time; the point picks rely on the current row.
QTableView* tableOf(QAbstractItemModel* model, const char* name, const QString& accessible, const QString& description,
                    QWidget* parent) {
  auto* t = new QTableView(parent);
  t->setObjectName(QString::fromLatin1(name));
  t->setAccessibleName(accessible);
  t->setAccessibleDescription(description);
  t->setModel(model);
  t->setSelectionBehavior(QAbstractItemView::SelectRows);
  t->setSelectionMode(QAbstractItemView::SingleSelection);
  // Read-only: Tab goes on to the next control; the arrows move in the table.
  t->setTabKeyNavigation(false);
  t->verticalHeader()->hide();
  // The row height is the font's height plus 6 pixels of padding.
  t->verticalHeader()->setDefaultSectionSize(t->fontMetrics().height() + 6);
  t->horizontalHeader()->setStretchLastSection(true);
  // Columns fit the first rows: measuring thousands would stall the window.
  t->horizontalHeader()->setResizeContentsPrecision(100);
  return t;
}

// A chart that only says something.
Chart noteChart(std::string title, std::string note) {
  Chart c;
  c.title = std::move(title);
  c.note = std::move(note);
  return c;
}

// What the chart says before there is anything to draw.
Chart waitingChart() { return noteChart("Results", "No results yet: open a runs folder on the Runs tab and press Collect."); }

// A message of the command line without its option's name ("--by KEY is
// the x axis already" says "KEY is the x axis already").
std::string withoutOption(std::string why) {
  // Only a message starting with "--" loses its first word: "--by KEY is the x axis already" loses
  // "--by". With no space, find gives npos, npos + 1 wraps to 0, and the whole message stays.
  if (why.rfind("--", 0) == 0) why = why.substr(why.find(' ') + 1);
  return why;
}

// The choices of the metric chart kept over a collect where the results
// still have them, as the boxes keep them: else the first metric, the first
// numeric key along x and a line per scenario.
MetricChartRequest keptChoices(const Results& r, const MetricChartRequest& before) {
  // The loop sets the first metric on its first pass and overwrites it only when the earlier
  // metric is found, giving the earlier metric if it is still there, else the first one, else
  // empty when there are no metrics.
  MetricChartRequest kept;
  for (const auto& m : r.measures.metrics)
    if (m.name == before.metric || kept.metric.empty()) kept.metric = m.name;
  // An empty x or by stands for the default entry at index 0 of its box, as metricRequest reads
  // them.
  auto varied = [&](const std::string& key) {
    return std::find(r.columns.begin(), r.columns.end(), key) != r.columns.end() ? key : std::string();
  };
  kept.x = varied(before.x);
  kept.by = varied(before.by);
  return kept;
}

// Compares the same three fields that metricRequest fills, so a chart cached during collect is
// reused only for exactly these choices.
bool operator==(const MetricChartRequest& a, const MetricChartRequest& b) {
  return a.metric == b.metric && a.x == b.x && a.by == b.by;
}

// Thrown from the worker's progress when Cancel was pressed: collect then
// leaves the files as they were and removes the database it was building.
struct WorkCancelled {};

// Turns a view, counted as its index in the Show box, into a mask bit, so a cell can list the
// views it belongs to.
constexpr unsigned bit(ExperimentResults::View v) { return 1u << static_cast<unsigned>(v); }

}  // namespace

// Made on the worker thread and copied back through the future watcher; each job fills only the
// fields of its own work. root is the folder at start, so the finish handlers can drop an answer
// for a folder no longer shown.
struct ExperimentResults::Done {
  Work work = Work::None;
  std::string root;
  std::string error;
  bool cancelled = false;
  std::string asked;  // the series' key, or the metric analysed
  std::shared_ptr<const CollectOutcome> outcome;
  std::map<std::string, std::vector<std::string>> outputColumns;
  Chart chart;
  std::shared_ptr<const SensitivityAnalysis> analysis;
  std::vector<std::string> written;
  std::optional<MetricChartRequest> metricAsked;  // what chart was drawn for, when it was
};

ExperimentResults::ExperimentResults(WindowContext& context, RunController& controller, QWidget* parent)
    : QWidget(parent), ctx_(context), controller_(controller) {
  auto* v = new QVBoxLayout(this);
  auto* commands = new FlowLayout;
  collectBT_ = button(tr("Collect"), "Results_CollectBT", this);
  collectBT_->setToolTip(tr("Gather every finished run's metrics into results.csv, summary.csv and results.sqlite in the "
                            "runs folder, as pellumar-cli experiment collect does, and show them here."));
  analyseBT_ = button(tr("Analyse"), "Results_AnalyseBT", this);
  analyseBT_->setToolTip(tr("Compute the sensitivity indices of the chosen metric over this Morris or Sobol design, as "
                            "pellumar-cli experiment analyse does (writing analysis/METRIC.csv in the runs folder), and "
                            "show them here."));
  // Hidden until updateButtons finds that the open folder was planned from a design.
  analyseBT_->hide();
  cancelBT_ = button(tr("Cancel"), "Results_CancelBT", this);
  exportBT_ = button(tr("Export…"), "Results_ExportBT", this);
  exportBT_->setToolTip(tr("Write the chart (.svg or .png) or the table as shown (.csv)."));
  view_ = chooser("Results_View", tr("Show"), this);
  view_->addItem(tr("Metric per point"));
  view_->addItem(tr("Time series"));
  metric_ = chooser("Results_Metric", tr("Metric"), this);
  x_ = chooser("Results_X", tr("Along x"), this);
  by_ = chooser("Results_By", tr("One line per"), this);
  output_ = chooser("Results_Output", tr("Output"), this);
  column_ = chooser("Results_Column", tr("Column"), this);
  seriesPoint_ = new QSpinBox(this);
  seriesPoint_->setObjectName(QStringLiteral("Results_SeriesPoint"));
  seriesPoint_->setAccessibleName(tr("Point of the series"));
  seriesPoint_->setToolTip(tr("The point whose series is drawn, or the first %1 points.").arg(kSeriesPoints));
  seriesPoint_->setSpecialValueText(tr("first %1").arg(kSeriesPoints));
  // Value 0 shows the special text and stands for the first points; fillChoices widens the range
  // to the points collected.
  seriesPoint_->setRange(0, 0);
  // Each number typed would read the series again.
  seriesPoint_->setKeyboardTracking(false);
  connect(collectBT_, &QPushButton::clicked, this, [this] { collect(); });
  connect(analyseBT_, &QPushButton::clicked, this, [this] { analyse(); });
  connect(cancelBT_, &QPushButton::clicked, this, &ExperimentResults::cancelWork);
  connect(exportBT_, &QPushButton::clicked, this, &ExperimentResults::askExport);
  for (QWidget* w : std::initializer_list<QWidget*>{collectBT_, analyseBT_, cancelBT_, exportBT_}) commands->addWidget(w, false);
  // all has every bit set, so the Show box stays visible in every view; the Metric box serves both
  // the metric chart and the sensitivity indices.
  const unsigned metricViews = bit(View::Metric) | bit(View::Sensitivity), all = ~0u;
  struct Labelled {
    const char* caption;
    QWidget* box;
    unsigned views;
  };
  for (const Labelled& l : {Labelled{"Show:", view_, all}, Labelled{"Metric:", metric_, metricViews},
                            Labelled{"Along x:", x_, bit(View::Metric)}, Labelled{"One line per:", by_, bit(View::Metric)},
                            Labelled{"Output:", output_, bit(View::Series)}, Labelled{"Column:", column_, bit(View::Series)},
                            Labelled{"Point:", seriesPoint_, bit(View::Series)}}) {
    auto* cell = new QWidget(this);
    auto* h = new QHBoxLayout(cell);
    h->setContentsMargins(0, 0, 0, 0);
    auto* caption = new QLabel(tr(l.caption), cell);
    caption->setBuddy(l.box);
    h->addWidget(caption);
    h->addWidget(l.box);
    // Moves the box, made with this as parent, into its labelled cell, so that hiding the cell
    // hides it too.
    l.box->setParent(cell);
    commands->addWidget(cell, false);
    cells_.emplace_back(cell, l.views);
  }
  connect(view_, &QComboBox::currentIndexChanged, this, [this] { showView(); });
  for (QComboBox* c : {metric_, x_, by_, column_}) connect(c, &QComboBox::currentIndexChanged, this, [this] { redraw(); });
  // The columns are refilled before the redraw, so that the series key is built from the new
  // output's column.
  connect(output_, &QComboBox::currentIndexChanged, this, [this] {
    fillColumns();
    redraw();
  });
  connect(seriesPoint_, &QSpinBox::valueChanged, this, [this] { redraw(); });
  v->addLayout(commands);

  const ProgressLine line = addProgressLine(v, this, QStringLiteral("Results"), tr("Progress"),
                                            tr("Open a runs folder on the Runs tab, then press Collect."));
  progress_ = line.bar;
  progressLabel_ = line.text;

  // The points.
  filter_ = new QLineEdit(this);
  filter_->setObjectName(QStringLiteral("Results_Filter"));
  filter_->setPlaceholderText(tr("Filter points (any column)"));
  filter_->setAccessibleName(tr("Filter points"));
  model_ = new PointsModel(this);
  proxy_ = new QSortFilterProxyModel(this);
  proxy_->setSourceModel(model_);
  // Sorting uses the numeric keys that PointsModel gives for Qt::UserRole.
  proxy_->setSortRole(Qt::UserRole);
  // A key column of -1 makes the filter match any column.
  proxy_->setFilterKeyColumn(-1);
  proxy_->setFilterCaseSensitivity(Qt::CaseInsensitive);
  connect(filter_, &QLineEdit::textChanged, proxy_, &QSortFilterProxyModel::setFilterFixedString);
  table_ = tableOf(proxy_, "Results_Points", tr("Results per point"),
                   tr("One row per point: the varied keys, then each metric's mean, 95 % interval and number of replicates."),
                   this);
  table_->setSortingEnabled(true);
  table_->sortByColumn(0, Qt::AscendingOrder);
  // Maps a proxy index back to its row's point; 0 is returned for an invalid index, and callers
  // treat 0 as no point.
  auto pointOfRow = [this](const QModelIndex& i) {
    return i.isValid() ? rows_[model_->rowAt(proxy_->mapToSource(i).row())].point->point : 0LL;
  };
  // Moving the current row only selects the runs; activating a row (Enter or a double-click) also
  // brings the Runs tab forward.
  connect(table_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this, pointOfRow](const QModelIndex& i) {
            if (long long p = pointOfRow(i)) pickPoint(p, 0, false);
          });
  connect(table_, &QTableView::activated, this, [this, pointOfRow](const QModelIndex& i) {
    if (long long p = pointOfRow(i)) pickPoint(p, 0, true);
  });
  auto* pointsSide = new QWidget(this);
  auto* pv = new QVBoxLayout(pointsSide);
  pv->setContentsMargins(0, 0, 0, 0);
  pv->addWidget(filter_);
  pv->addWidget(table_, 1);

  // The indices of a sensitivity analysis.
  indices_ = new IndicesModel(IndicesModel::Rows::Keys, this);
  indicesProxy_ = new QSortFilterProxyModel(this);
  indicesProxy_->setSourceModel(indices_);
  indicesProxy_->setSortRole(Qt::UserRole);
  indicesTable_ = tableOf(indicesProxy_, "Results_Indices", tr("Sensitivity indices per key"),
                          tr("One row per varied key: mu star with its 95 % interval, mu and sigma (Morris), or the "
                             "first-order and total indices S1 and ST with their 95 % intervals (Sobol). Enter on a "
                             "row shows the key's control in the editor."),
                          this);
  indicesTable_->setSortingEnabled(true);
  indicesTable_->setTextElideMode(Qt::ElideMiddle);
  pairs_ = new IndicesModel(IndicesModel::Rows::Pairs, this);
  auto* pairsProxy = new QSortFilterProxyModel(this);
  pairsProxy->setSourceModel(pairs_);
  pairsProxy->setSortRole(Qt::UserRole);
  pairsTable_ = tableOf(pairsProxy, "Results_Pairs", tr("Second-order indices per pair of keys"),
                        tr("One row per pair of varied keys: S2 with its 95 % interval."), this);
  pairsTable_->setSortingEnabled(true);
  pairsTable_->setTextElideMode(Qt::ElideMiddle);
  pairsCaption_ = new QLabel(tr("Second order (S2), per pair:"), this);
  pairsCaption_->setBuddy(pairsTable_);
  // Rows whose key is empty emit nothing.
  auto asksForKeys = [this](QTableView* table, IndicesModel* model, QSortFilterProxyModel* proxy) {
    connect(table, &QTableView::activated, this, [this, model, proxy](const QModelIndex& i) {
      if (const QString key = model->keyAt(proxy->mapToSource(i).row()); !key.isEmpty()) emit keyAsked(key);
    });
  };
  asksForKeys(indicesTable_, indices_, indicesProxy_);
  asksForKeys(pairsTable_, pairs_, pairsProxy);
  auto* indicesSide = new QWidget(this);
  auto* iv = new QVBoxLayout(indicesSide);
  iv->setContentsMargins(0, 0, 0, 0);
  iv->addWidget(indicesTable_, 2);
  iv->addWidget(pairsCaption_);
  iv->addWidget(pairsTable_, 1);
  // Shown by showAnalysis only for an analysis that has second-order indices.
  pairsCaption_->hide();
  pairsTable_->hide();

  // Index 0 holds the points and index 1 the indices; showView switches between them.
  tables_ = new QStackedWidget(this);
  tables_->setObjectName(QStringLiteral("Results_Tables"));
  tables_->addWidget(pointsSide);
  tables_->addWidget(indicesSide);

  chart_ = new ChartView(this);
  chart_->setObjectName(QStringLiteral("Results_Chart"));
  chart_->setChart(waitingChart());
  // A hit with run 0 picks every run of the point; otherwise only the run hit.
  connect(chart_, &ChartView::picked, this, [this](ChartView::Hit h) { pickPoint(h.point, h.run, false); });
  connect(chart_, &ChartView::activated, this, [this](ChartView::Hit h) { pickPoint(h.point, h.run, true); });

  // Side by side; the splitter gives either more room.
  auto* split = new QSplitter(Qt::Horizontal, this);
  split->setObjectName(QStringLiteral("Results_Split"));
  split->setChildrenCollapsible(false);
  split->addWidget(tables_);
  split->addWidget(chart_);
  split->setStretchFactor(0, 1);
  split->setStretchFactor(1, 1);
  // Enough for a chart's axes and a few rows of the table to read.
  split->setMinimumHeight(240);
  v->addWidget(split, 1);

  // The worker writes done and total through the tell callback; this timer reads them every 100
  // ms. A total of 0 or less gives a busy bar. Counts are capped at INT_MAX for the bar.
  progressTimer_ = new QTimer(this);
  progressTimer_->setInterval(100);
  connect(progressTimer_, &QTimer::timeout, this, [this] {
    if (!working_) return;
    const long long total = working_->total, done = working_->done;
    if (total <= 0) {
      progress_->setRange(0, 0);
      return;
    }
    progress_->setRange(0, static_cast<int>(std::min<long long>(total, INT_MAX)));
    progress_->setValue(static_cast<int>(std::min<long long>(done, INT_MAX)));
    // For Analyse, done reaching total means the runs are read and the indices are being computed.
    if (work_ == Work::Collect) progressLabel_->setText(tr("Collecting: %1 of %2 run(s) read…").arg(done).arg(total));
    else if (work_ == Work::Series) progressLabel_->setText(tr("Reading the series: %1 of %2 run(s)…").arg(done).arg(total));
    else if (done < total) progressLabel_->setText(tr("Analysing: %1 of %2 run(s) read…").arg(done).arg(total));
    else progressLabel_->setText(tr("Analysing: computing the indices and their intervals…"));
  });
  connect(&controller_, &RunController::folderOpened, this, &ExperimentResults::folderShown);
  showView();
}

// A pending seriesShown future is given false, so nothing waits on a page that is gone.
ExperimentResults::~ExperimentResults() {
  // The worker holds its own copy of what it needs; it stops at its next
  // progress and nothing waits for it.
  if (working_) working_->cancel = true;
  if (seriesWait_) (*seriesWait_)(false);
}

const Results* ExperimentResults::results() const { return outcome_ ? &outcome_->results : nullptr; }

const SensitivityAnalysis* ExperimentResults::analysis() const { return indices_->analysis(); }

QString ExperimentResults::progressText() const { return progressLabel_->text(); }

QString ExperimentResults::doing() const {
  switch (work_) {
    case Work::Collect: return tr("results are being collected (closing cancels it)");
    case Work::Series: return tr("a time series is being read (closing cancels it)");
    case Work::Analyse: return tr("sensitivity indices are being computed (closing cancels it)");
    case Work::None: break;
  }
  return {};
}

ExperimentResults::View ExperimentResults::view() const {
  // Index 0, or -1 when the box is empty, both read as the metric view.
  return view_->currentIndex() > 0 ? static_cast<View>(view_->currentIndex()) : View::Metric;
}

void ExperimentResults::setView(View v) {
  // Asking for a view the box does not offer (the sensitivity view without a design) changes
  // nothing.
  if (static_cast<int>(v) < view_->count()) view_->setCurrentIndex(static_cast<int>(v));
}

// With no series pending, the future is already true.
QFuture<bool> ExperimentResults::seriesShown() const { return seriesWait_ ? seriesWait_->future() : Outcome::said(true); }

// Analyse is shown only for a folder planned from a design; without results it stays enabled so
// that it can collect first, and with results it needs at least one metric to choose.
void ExperimentResults::updateButtons() {
  const bool design = controller_.runs().isOpen() && !controller_.runs().folder().design.empty();
  collectBT_->setEnabled(!busy());
  analyseBT_->setVisible(design);
  // Without results yet, Analyse collects them first.
  analyseBT_->setEnabled(!busy() && (outcome_ ? metric_->count() > 0 : design));
  cancelBT_->setEnabled(busy());
  exportBT_->setEnabled(outcome_ != nullptr);
  for (QComboBox* c : {view_, metric_, x_, by_, output_, column_}) c->setEnabled(outcome_ != nullptr && c->count() > 0);
  seriesPoint_->setEnabled(outcome_ != nullptr && !rows_.empty());
}

void ExperimentResults::showView() {
  const View v = view();
  // Each cell is shown only when its mask has the current view's bit.
  for (const auto& [cell, views] : cells_) cell->setVisible((views & bit(v)) != 0);
  tables_->setCurrentIndex(v == View::Sensitivity ? 1 : 0);
  redraw();
  updateButtons();
}

// Drops everything taken from the last collect: the table, the caches of charts and analyses, and
// the indices, then puts back the waiting chart.
void ExperimentResults::forget() {
  outcome_.reset();
  rows_.clear();
  model_->show(nullptr, nullptr);
  outputColumns_.clear();
  collectedChart_.reset();
  seriesCharts_.clear();
  analyses_.clear();
  indices_->show(nullptr);
  pairs_->show(nullptr);
  pairsCaption_->hide();
  pairsTable_->hide();
  chart_->setChart(waitingChart());
}

// The hint is left alone while a job runs, so the job's progress text is not overwritten.
void ExperimentResults::folderShown() {
  // Results of another folder would be read as this one's.
  if (outcome_ && shownRoot_ != controller_.runs().folder().root) forget();
  if (!busy()) {
    QString text = tr("Press Collect to gather the results of %1.").arg(QString::fromStdString(controller_.runs().folder().root));
    if (!controller_.runs().folder().design.empty())
      text = tr("Press Collect to gather the results of %1, or Analyse for its sensitivity indices.")
                 .arg(QString::fromStdString(controller_.runs().folder().root));
    progressLabel_->setText(text);
  }
  updateButtons();
}

// Sets the job state, runs job on a pool thread, and returns a future that finish's outcome
// completes. Cancelling works through the shared Progress: tell throws WorkCancelled once cancel
// is set, so a job stops at its next progress report. Other std::exception failures end up in
// Done::error.
QFuture<bool> ExperimentResults::start(Work work, const QString& first, std::function<void(Done&, const Tell&)> job) {
  auto progress = std::make_shared<Progress>();
  working_ = progress;
  work_ = work;
  Outcome done;
  progress_->setRange(0, 0);
  progress_->show();
  progressLabel_->setText(first);
  progressTimer_->start();
  updateButtons();
  emit workChanged();
  auto* watcher = new QFutureWatcher<Done>(this);
  // The job state is cleared before finish and the re-read below, which may start the next job.
  connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, done] {
    watcher->deleteLater();
    const Done d = watcher->result();
    working_.reset();
    work_ = Work::None;
    progressTimer_->stop();
    progress_->hide();
    const bool ok = finish(d);
    updateButtons();
    emit workChanged();
    done(ok);
    // A series asked for meanwhile.
    if (seriesAgain_) {
      seriesAgain_ = false;
      if (view() == View::Series) redraw();
    }
  });
  // The folder root is captured at start, not read again when the job ends.
  watcher->setFuture(QtConcurrent::run([job = std::move(job), progress, work, root = controller_.runs().folder().root] {
    Done d;
    d.work = work;
    d.root = root;
    const Tell tell = [progress](long long n, long long total) {
      progress->total = total;
      progress->done = n;
      if (progress->cancel) throw WorkCancelled{};
    };
    try {
      // Cancel pressed before the thread started stops the job before any work.
      if (progress->cancel) throw WorkCancelled{};
      job(d, tell);
    } catch (const WorkCancelled&) {
      d.cancelled = true;
    } catch (const std::exception& e) {
      d.error = e.what();
    }
    return d;
  }));
  return done.future();
}

bool ExperimentResults::finish(const Done& d) {
  switch (d.work) {
    case Work::Collect: return finishCollect(d);
    case Work::Series: return finishSeries(d);
    case Work::Analyse: return finishAnalyse(d);
    case Work::None: break;
  }
  return false;
}

// The worker sees the flag only at its next progress report. A series that was waiting to follow
// is dropped with it.
void ExperimentResults::cancelWork() {
  if (!working_) return;
  working_->cancel = true;
  seriesAgain_ = false;
  progressLabel_->setText(tr("Cancelling…"));
}

// A second Collect while one runs returns false without a message; no open folder gives a warning,
// and any other job gives a posted note.
QFuture<bool> ExperimentResults::collect() {
  if (work_ == Work::Collect) return Outcome::said(false);
  if (!controller_.runs().isOpen()) {
    ctx_.warn(tr("Nothing collected"), tr("Create runs or open a runs folder on the Runs tab first."));
    return Outcome::said(false);
  }
  if (busy()) {
    ctx_.post(tr("Not collected: %1; wait for it or press Cancel.").arg(doing()), StatusLog::Level::Warning);
    return Outcome::said(false);
  }
  return start(Work::Collect, tr("Collecting: reading the statuses…"),
               [folder = controller_.runs().folder(), before = metricRequest()](Done& d, const Tell& tell) {
    CollectOptions o;
    o.progress = tell;
    auto outcome = std::make_shared<const CollectOutcome>(collectResults(folder, o));
    // The metric chart is drawn on the worker for the choices kept after collect, so that showing
    // it costs nothing; a ChartError leaves the choices unmarked, and redraw then shows the error
    // as a note.
    if (MetricChartRequest asked = keptChoices(outcome->results, before); !asked.metric.empty()) try {
        d.chart = metricChart(outcome->results, asked);
        d.metricAsked = asked;
      } catch (const ChartError&) {
        // Said when the chart is drawn for these choices.
      }
    // The columns each output offers for its series, from one finished run.
    for (const OutputDeclaration& output : outcome->results.measures.outputs)
      for (const RunResult& run : outcome->results.runs) {
        if (!run.finished()) continue;
        OutputFile f = readRunOutput(folder.runDir(run.run), output);
        if (!f.table) continue;
        for (const std::string& c : f.table->columns)
          if (c != output.time) d.outputColumns[output.name].push_back(c);
        break;
      }
    d.outcome = std::move(outcome);
  });
}

bool ExperimentResults::finishCollect(const Done& c) {
  if (c.cancelled) {
    progressLabel_->setText(tr("Collect cancelled; the files in the runs folder are as they were."));
    ctx_.post(progressLabel_->text());
    return false;
  }
  if (!c.error.empty()) {
    progressLabel_->setText(tr("Nothing collected."));
    ctx_.warn(tr("Nothing collected"), QString::fromLocal8Bit(c.error.c_str()));
    return false;
  }
  // An answer for a folder no longer shown is dropped without a message.
  if (c.root != controller_.runs().folder().root) return false;  // another folder is shown now
  forget();
  outcome_ = c.outcome;
  shownRoot_ = c.root;
  outputColumns_ = c.outputColumns;
  // The chart drawn on the worker is kept with its choices; redraw uses it only if the boxes ask
  // for the same choices.
  if (c.metricAsked) collectedChart_.emplace(*c.metricAsked, c.chart);
  const Results& r = outcome_->results;
  // rows_ is filled before the model is shown, because the model keeps a pointer to it.
  rows_ = pointRows(r, outcome_->summary);
  model_->show(&r, &rows_);
  table_->resizeColumnsToContents();
  // The boxes are filled first; showView then redraws from them.
  fillChoices();
  showView();

  const long long missing = r.missingValues();
  // %n takes the metric count for the plural; the run counts fill %1 and %2.
  QString text = tr("Collected %1 run(s), %2 finished; %n metric(s). Wrote results.csv, summary.csv and results.sqlite.",
                    nullptr, static_cast<int>(r.measures.metrics.size()))
                     .arg(r.runs.size())
                     .arg(r.finished());
  if (missing) text += tr(" %1 value(s) missing (see the Runs tab).").arg(missing);
  if (!r.designColumns.empty()) text += tr(" Press Analyse for the sensitivity indices of the metric chosen.");
  progressLabel_->setText(text);
  ctx_.post(text, missing ? StatusLog::Level::Warning : StatusLog::Level::Info);
  return true;
}

// Signals are blocked while the boxes are refilled, so the chart is not redrawn for each item;
// each box then returns to the text it showed, when that text is still offered.
void ExperimentResults::fillChoices() {
  const Results& r = outcome_->results;
  // The choices keep what was chosen where they still can.
  std::vector<QComboBox*> boxes = {view_, metric_, x_, by_, output_};
  std::vector<QString> before;
  for (QComboBox* b : boxes) {
    before.push_back(b->currentText());
    b->blockSignals(true);
  }
  const bool design = !r.designColumns.empty();
  // The third view exists only for results with design columns, and is removed again for results
  // without them.
  if (design && view_->count() < 3) view_->addItem(tr("Sensitivity indices"));
  if (!design && view_->count() == 3) view_->removeItem(2);
  metric_->clear();
  for (const auto& m : r.measures.metrics) metric_->addItem(QString::fromStdString(m.name));
  x_->clear();
  // Index 0 of x and by is the default entry, which metricRequest sends as an empty key.
  x_->addItem(tr("(first numeric key)"));
  by_->clear();
  by_->addItem(tr("(scenario)"));
  for (const auto& k : r.columns) {
    x_->addItem(QString::fromStdString(k));
    by_->addItem(QString::fromStdString(k));
  }
  output_->clear();
  for (const auto& o : r.measures.outputs) output_->addItem(QString::fromStdString(o.name));
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    if (int at = boxes[i]->findText(before[i]); at >= 0) boxes[i]->setCurrentIndex(at);
    boxes[i]->blockSignals(false);
  }
  fillColumns();
  // The spin box's signal is blocked so that narrowing the range does not start a series read; its
  // top is the point of the last row, and 0 keeps the first-points choice.
  const QSignalBlocker quiet(seriesPoint_);
  seriesPoint_->setRange(0, rows_.empty() ? 0 : static_cast<int>(std::min<long long>(rows_.back().point->point, INT_MAX)));
}

// Keeps the chosen column when the new list still offers it.
void ExperimentResults::fillColumns() {
  const QString before = column_->currentText();
  const QSignalBlocker quiet(column_);
  column_->clear();
  const std::string output = output_->currentText().toStdString();
  std::vector<std::string> columns;
  // When no finished run had the output, the columns named by its metrics are offered instead,
  // each once.
  if (auto it = outputColumns_.find(output); it != outputColumns_.end()) columns = it->second;
  // No finished run has the file yet: the columns the metrics read.
  if (columns.empty() && outcome_)
    for (const auto& m : outcome_->results.measures.metrics)
      if (m.output == output && std::find(columns.begin(), columns.end(), m.column) == columns.end()) columns.push_back(m.column);
  for (const auto& c : columns) column_->addItem(QString::fromStdString(c));
  if (int at = column_->findText(before); at >= 0) column_->setCurrentIndex(at);
}

// The key for seriesCharts_, e.g. output, column and point 0 joined by newlines; the newlines keep
// "a"+"bc" apart from "ab"+"c".
std::string ExperimentResults::seriesKey() const {
  return output_->currentText().toStdString() + '\n' + column_->currentText().toStdString() + '\n' +
         std::to_string(seriesPoint_->value());
}

void ExperimentResults::redraw() {
  if (!outcome_) return;
  if (view() == View::Series) return readSeries();
  if (view() == View::Sensitivity) return showAnalysis();
  const Results& r = outcome_->results;
  const MetricChartRequest request = metricRequest();
  // The chart from collect is moved out and used only once; any other choice draws afresh.
  if (collectedChart_ && collectedChart_->first == request) {
    chart_->setChart(std::move(collectedChart_->second));
    collectedChart_.reset();
    return;
  }
  collectedChart_.reset();
  Chart chart;
  // With no metric there is nothing to chart, and a note says how to get one.
  if (r.measures.metrics.empty()) {
    chart.title = r.name;
    chart.note = "The experiment declares no metric: declare outputs and metrics, plan again, then collect.";
  } else {
    try {
      chart = metricChart(r, request);
    } catch (const ChartError& e) {
      chart = noteChart(r.name + ": " + request.metric, withoutOption(e.what()));
    }
  }
  chart_->setChart(std::move(chart));
}

// Empty x or by means the default, as the boxes' index 0.
MetricChartRequest ExperimentResults::metricRequest() const {
  MetricChartRequest request;
  request.metric = metric_->currentText().toStdString();
  if (x_->currentIndex() > 0) request.x = x_->currentText().toStdString();
  if (by_->currentIndex() > 0) request.by = by_->currentText().toStdString();
  return request;
}

// seriesWait_ is made before any early return, so seriesShown always has a future to hand out;
// said completes it and drops it.
void ExperimentResults::readSeries() {
  const Results& r = outcome_->results;
  if (!seriesWait_) seriesWait_ = std::make_shared<Outcome>();
  auto said = [this](bool ok) {
    if (!seriesWait_) return;
    (*seriesWait_)(ok);
    seriesWait_.reset();
  };
  if (r.measures.outputs.empty()) {
    chart_->setChart(noteChart(r.name, "The experiment declares no output: declare one (its file and time column), plan "
                                       "again, then collect."));
    return said(false);
  }
  if (column_->count() == 0) {
    chart_->setChart(noteChart(r.name, "No finished run has the output " + output_->currentText().toStdString() + " yet."));
    return said(false);
  }
  const std::string key = seriesKey();
  // A series read before is shown from the cache without a job.
  if (auto it = seriesCharts_.find(key); it != seriesCharts_.end()) {
    chart_->setChart(it->second);
    return said(true);
  }
  // If the job running is a series, it is cancelled; any other job runs to its end. In both cases
  // the finished handler reads this series afterwards, through seriesAgain_.
  if (busy()) {
    // What was asked changed while a series was read: that one stops, this
    // one follows.
    if (work_ == Work::Series) working_->cancel = true;
    seriesAgain_ = true;
    return;
  }
  SeriesChartRequest request{output_->currentText().toStdString(), column_->currentText().toStdString(), {}};
  std::string note;
  // Point 0 takes the rows in rows_ order up to kSeriesPoints; the note is added only when at
  // least one row is left out.
  if (const long long point = seriesPoint_->value()) {
    request.points = {point};
  } else {
    for (const PointRow& row : rows_) {
      if (request.points.size() == kSeriesPoints) {
        note = "The first " + std::to_string(kSeriesPoints) + " of " + std::to_string(rows_.size()) +
               " points; choose one under Point.";
        break;
      }
      request.points.push_back(row.point->point);
    }
  }
  chart_->setChart(noteChart(r.name + ": " + request.output + " " + request.column, "Reading the series…"));
  start(Work::Series, tr("Reading the series…"),
        [folder = controller_.runs().folder(), outcome = outcome_, request, note, key](Done& d, const Tell& tell) {
          d.asked = key;
          d.chart = seriesChart(folder, outcome->results, request, tell);
          if (!note.empty()) d.chart.note = d.chart.note.empty() ? note : note + " " + d.chart.note;
        });
}

bool ExperimentResults::finishSeries(const Done& d) {
  auto said = [this](bool ok) {
    if (!seriesWait_) return;
    (*seriesWait_)(ok);
    seriesWait_.reset();
  };
  // A series for dropped results or another folder completes the wait with false.
  if (!outcome_ || d.root != shownRoot_) {
    said(false);
    return false;
  }
  if (d.cancelled) {
    // A series cancelled for another one leaves the wait open; the next read completes it.
    if (seriesAgain_) return false;  // the next one is read at once
    progressLabel_->setText(tr("Reading the series cancelled."));
    if (view() == View::Series) chart_->setChart(noteChart(outcome_->results.name, "Reading the series was cancelled."));
    said(false);
    return false;
  }
  if (!d.error.empty()) {
    progressLabel_->setText(tr("The series could not be read."));
    ctx_.post(QString::fromLocal8Bit(d.error.c_str()), StatusLog::Level::Warning);
    if (view() == View::Series) chart_->setChart(noteChart(outcome_->results.name, withoutOption(d.error)));
    said(false);
    return false;
  }
  // A series read is cached even when it is no longer the one shown; when another was asked for
  // meanwhile, it is read next.
  seriesCharts_[d.asked] = d.chart;
  progressLabel_->setText(tr("Read the series: %n line(s).", nullptr, static_cast<int>(d.chart.legend.size())));
  if (view() == View::Series && d.asked == seriesKey()) {
    chart_->setChart(d.chart);
    said(true);
  } else if (view() == View::Series) {
    seriesAgain_ = true;  // another was asked for meanwhile
  }
  return true;
}

QFuture<bool> ExperimentResults::analyse() {
  if (busy()) {
    ctx_.post(tr("Not analysed: %1; wait for it or press Cancel.").arg(doing()), StatusLog::Level::Warning);
    return Outcome::said(false);
  }
  // With no results yet, collects first and then calls analyse again; the returned future carries
  // the second answer, or false when collect fails.
  if (!outcome_ && controller_.runs().isOpen() && !controller_.runs().folder().design.empty()) {
    // The metrics to choose from come with the results: collected first.
    Outcome done;
    collect().then(this, [this, done](bool collected) {
      if (!collected) done(false);
      else analyse().then(this, [done](bool analysed) { done(analysed); });
    });
    return done.future();
  }
  if (!outcome_ || outcome_->results.designColumns.empty()) {
    ctx_.warn(tr("Nothing analysed"),
              tr("Open a runs folder planned from a Morris or Sobol design on the Runs tab and press Collect first."));
    return Outcome::said(false);
  }
  if (metric_->count() == 0) {
    ctx_.warn(tr("Nothing analysed"), tr("The experiment declares no metric: declare outputs and metrics, plan again, then collect."));
    return Outcome::said(false);
  }
  const std::string metric = metric_->currentText().toStdString();
  // Switches to the indices view so that the progress and the chart show this analysis.
  setView(View::Sensitivity);
  chart_->setChart(noteChart(controller_.runs().folder().name + ": " + metric, "Computing the indices…"));
  return start(Work::Analyse, tr("Analysing %1: reading the runs…").arg(metric_->currentText()),
               [folder = controller_.runs().folder(), metric](Done& d, const Tell& tell) {
                 d.asked = metric;
                 // As the command line computes them: 1,000 resamples, seed 1.
                 auto a = std::make_shared<SensitivityAnalysis>(analyseRuns(folder, {metric, "", {}}, tell));
                 // Files are written only for an analysis with something in it.
                 if (!a->empty()) d.written = writeAnalysisFiles(folder, *a);
                 d.analysis = std::move(a);
               });
}

bool ExperimentResults::finishAnalyse(const Done& d) {
  // Analyses for dropped results or another folder are discarded without a message.
  if (!outcome_ || d.root != shownRoot_) return false;
  if (d.cancelled) {
    progressLabel_->setText(tr("Analysis cancelled; the files in the runs folder are as they were."));
    ctx_.post(progressLabel_->text());
    showAnalysis();
    return false;
  }
  if (!d.error.empty()) {
    progressLabel_->setText(tr("Nothing analysed."));
    ctx_.warn(tr("Nothing analysed"), QString::fromLocal8Bit(d.error.c_str()));
    showAnalysis();
    return false;
  }
  const SensitivityAnalysis& a = *d.analysis;
  analyses_[d.asked] = d.analysis;
  const QString metric = QString::fromStdString(a.metric), unit = QString::fromLatin1(a.unitName());
  QString text;
  // An empty analysis, or one with too many dropped units, is posted as a warning.
  bool warn = a.empty() || a.tooManyDropped();
  if (a.empty()) {
    text = tr("No %1 has %2 for every run (first: %3); nothing analysed, no file written.")
               .arg(a.method == SampleMethod::Morris ? tr("trajectory") : tr("base row"), metric,
                    QString::fromStdString(a.firstDropped));
  } else {
    text = tr("%1 design, metric %2: %3 key(s), %4 of %5 %6, %7 run(s) used.")
               .arg(a.method == SampleMethod::Morris ? tr("Morris") : tr("Sobol"))
               .arg(metric)
               .arg(a.keys.size())
               .arg(a.units - a.dropped)
               .arg(a.units)
               .arg(unit)
               .arg(a.runsUsed);
    if (a.noiseShare) text += tr(" Noise share %1.").arg(QLocale().toString(*a.noiseShare, 'g', 2));
    if (a.dropped) text += tr(" %1 %2 dropped (first: %3).").arg(a.dropped).arg(unit, QString::fromStdString(a.firstDropped));
    if (a.tooManyDropped()) text += tr(" More than a tenth were dropped: the indices rest on too few.");
    QStringList wrote;
    for (const std::string& path : d.written)
      wrote << QString::fromStdString(path.size() > d.root.size() ? path.substr(d.root.size() + 1) : path);
    if (!wrote.isEmpty()) text += tr(" Wrote %1.").arg(wrote.join(QStringLiteral(", ")));
  }
  progressLabel_->setText(text);
  ctx_.post(text, warn ? StatusLog::Level::Warning : StatusLog::Level::Info);
  if (view() == View::Sensitivity) showAnalysis();
  // The future is true only when there are indices.
  return !a.empty();
}

void ExperimentResults::showAnalysis() {
  const std::string metric = metric_->currentText().toStdString();
  auto it = analyses_.find(metric);
  std::shared_ptr<const SensitivityAnalysis> a = it != analyses_.end() ? it->second : nullptr;
  // The table is sorted only when a different analysis appears, so that a sort the user chose
  // stays while the same analysis is shown.
  const bool fresh = a.get() != indices_->analysis();
  indices_->show(a);
  const bool pairs = a && !a->sobol.s2.empty() && !a->empty();
  pairs_->show(pairs ? a : nullptr);
  pairsCaption_->setVisible(pairs);
  pairsTable_->setVisible(pairs);
  if (a && fresh) {
    // Ranked: the keys that matter most first (by μ* or ST, pairs by S2).
    indicesTable_->sortByColumn(a->method == SampleMethod::Morris ? 1 : 3, Qt::DescendingOrder);
    pairsTable_->sortByColumn(2, Qt::DescendingOrder);
  }
  // Keys are long: elided in the middle, so that the figures show beside
  // them (the tooltip says the whole key).
  const int keyWidth = indicesTable_->fontMetrics().averageCharWidth() * 26;
  indicesTable_->resizeColumnsToContents();
  indicesTable_->setColumnWidth(0, std::min(indicesTable_->columnWidth(0), keyWidth));
  if (pairs) {
    pairsTable_->resizeColumnsToContents();
    for (int c : {0, 1}) pairsTable_->setColumnWidth(c, std::min(pairsTable_->columnWidth(c), keyWidth));
  }
  const std::string name = controller_.runs().folder().name;
  // With no analysis for the metric, the note says whether one is running, there is no metric, or
  // Analyse is still to be pressed.
  if (a) chart_->setChart(analysisChart(name, *a));
  else if (work_ == Work::Analyse) chart_->setChart(noteChart(name + ": " + metric, "Computing the indices…"));
  else if (metric.empty()) chart_->setChart(noteChart(name, "The experiment declares no metric to analyse."));
  else chart_->setChart(noteChart(name + ": " + metric, "Press Analyse for the sensitivity indices of " + metric + "."));
}

// A given run picks only that run; otherwise the runs of the row with that point. Nothing is
// emitted when no run is found.
void ExperimentResults::pickPoint(long long point, long long run, bool show) {
  std::vector<long long> runs;
  if (run) runs.push_back(run);
  else
    for (const PointRow& r : rows_)
      if (r.point->point == point) runs = r.runs;
  if (!runs.empty()) emit runsPicked(runs, show);
}

// The format comes from the file name's suffix, in any case: svg or png write the chart as shown,
// csv writes the indices or the points table, and any other suffix is refused with a warning.
bool ExperimentResults::exportTo(const QString& path) {
  if (!outcome_) {
    ctx_.warn(tr("Nothing exported"), tr("Collect the results first."));
    return false;
  }
  const QString suffix = QFileInfo(path).suffix().toLower();
  QString error;
  if (suffix == QLatin1String("svg") || suffix == QLatin1String("png")) {
    // The size `pellumar plot` draws by default, whatever the window's.
    if (!plot::exportChart(chart_->chart(), path, QSize(900, 560), &error)) {
      ctx_.warn(tr("Chart not exported"), error);
      return false;
    }
  } else if (suffix == QLatin1String("csv")) {
    std::string text;
    if (view() == View::Sensitivity) {
      const SensitivityAnalysis* a = analysis();
      if (!a || a->empty()) {
        ctx_.warn(tr("Table not exported"), tr("There are no indices to export: press Analyse first."));
        return false;
      }
      text = analysisCsv(*a);
    } else {
      std::vector<std::size_t> order;
      // The points are written in the proxy's order, so the file keeps the table's filter and
      // sort.
      for (int i = 0; i < proxy_->rowCount(); ++i) order.push_back(model_->rowAt(proxy_->mapToSource(proxy_->index(i, 0)).row()));
      text = pointRowsCsv(outcome_->results, rows_, order);
    }
    try {
      // writeFileAtomically takes the local file name; a failure becomes a warning, and nothing is
      // posted.
      writeFileAtomically(localFileName(path), text);
    } catch (const std::exception& e) {
      ctx_.warn(tr("Table not exported"), QString::fromLocal8Bit(e.what()));
      return false;
    }
  } else {
    ctx_.warn(tr("Nothing exported"),
              tr("\"%1\": Export writes the chart as .svg or .png, or the table as .csv; give the file one of these endings.")
                  .arg(path));
    return false;
  }
  ctx_.post(tr("Exported %1.").arg(path));
  return true;
}

// The suggested name comes from the view, e.g. output "out" and column "T" give "out-T.svg"; when
// the name is empty, or "-" for a series with neither, results.csv is offered instead.
void ExperimentResults::askExport() {
  if (!outcome_) return;
  QString name;
  switch (view()) {
    case View::Metric: name = metric_->currentText(); break;
    case View::Series: name = output_->currentText() + QLatin1Char('-') + column_->currentText(); break;
    case View::Sensitivity: name = metric_->currentText() + QStringLiteral("-indices"); break;
  }
  name = name.isEmpty() || name == QLatin1String("-") ? QStringLiteral("results.csv") : name + QStringLiteral(".svg");
  const QString folder = QString::fromStdString(controller_.runs().folder().root);
  const QString path = ctx_.dialogs.saveFileName(&ctx_.window, folder, folder + QLatin1Char('/') + name);
  if (!path.isEmpty()) exportTo(path);
}

}  // namespace pellumar::ui

#include "ui/moc_experiment_results.cpp"
