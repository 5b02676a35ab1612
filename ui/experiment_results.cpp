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
#include <QSortFilterProxyModel>
#include <QSplitter>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <climits>

#include "experiment/result_charts.h"
#include "io/atomic_file.h"
#include "plot/chart_painter.h"
#include "ui/chart_view.h"
#include "ui/flow_layout.h"
#include "ui/run_controller.h"
#include "ui/runs_model.h"

namespace pellumar::ui {

// The points of collected results as a table: the point, its scenario and
// town where they differ, the varied keys, then each metric's mean, 95 %
// interval and n. Sorting is by number where a column holds numbers.
class PointsModel : public QAbstractTableModel {
 public:
  using QAbstractTableModel::QAbstractTableModel;

  void show(const Results* results, const std::vector<PointRow>* rows) {
    beginResetModel();
    results_ = results;
    rows_ = rows;
    columns_.clear();
    if (results_) {
      columns_.push_back({Column::Point, 0, tr("point")});
      const bool scenarios = std::any_of(rows_->begin(), rows_->end(), [](const PointRow& r) { return !r.point->scenario.empty(); });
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
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::UserRole && role != Qt::TextAlignmentRole)) return {};
    const PointRow& row = (*rows_)[static_cast<std::size_t>(index.row())];
    const ColumnInfo& c = columns_[static_cast<std::size_t>(index.column())];
    const bool sortKey = role == Qt::UserRole;
    auto number = [&](const std::optional<double>& v) -> QVariant {
      if (!v) return sortKey ? QVariant(-std::numeric_limits<double>::infinity()) : QVariant(QString());
      return sortKey ? QVariant(*v) : QVariant(QLocale().toString(*v, 'g', 6));
    };
    auto text = [&](const std::string& s) -> QVariant {
      const QString t = QString::fromStdString(s);
      if (sortKey)
        if (std::optional<double> v = cellNumber(s)) return *v;
      return t;
    };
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
        if (sortKey || !s.ci95Low) return number(s.ci95Low);
        return QStringLiteral("%1 – %2").arg(QLocale().toString(*s.ci95Low, 'g', 6), QLocale().toString(*s.ci95High, 'g', 6));
      }
      case Column::N: return sortKey ? QVariant(row.metrics[c.index].n) : QVariant(QString::number(row.metrics[c.index].n));
    }
    return {};
  }

 private:
  enum class Column { Point, Scenario, Setup, Value, Mean, Interval, N };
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

// What the chart says before there is anything to draw.
Chart waitingChart() {
  Chart c;
  c.title = "Results";
  c.note = "No results yet: open a runs folder on the Runs tab and press Collect.";
  return c;
}

// Thrown from the worker's progress when Cancel was pressed: collect then
// leaves the files as they were and removes the database it was building.
struct CollectCancelled {};

}  // namespace

struct ExperimentResults::Collected {
  std::string root;
  std::string error;
  bool cancelled = false;
  std::shared_ptr<const CollectOutcome> outcome;
};

ExperimentResults::ExperimentResults(WindowContext& context, RunController& controller, QWidget* parent)
    : QWidget(parent), ctx_(context), controller_(controller) {
  auto* v = new QVBoxLayout(this);
  auto* commands = new FlowLayout;
  collectBT_ = button(tr("Collect"), "Results_CollectBT", this);
  collectBT_->setToolTip(tr("Gather every finished run's metrics into results.csv, summary.csv and results.sqlite in the "
                            "runs folder, as pellumar-cli experiment collect does, and show them here."));
  cancelBT_ = button(tr("Cancel"), "Results_CancelBT", this);
  exportBT_ = button(tr("Export…"), "Results_ExportBT", this);
  exportBT_->setToolTip(tr("Write the chart (.svg or .png) or the table as shown (.csv)."));
  metric_ = chooser("Results_Metric", tr("Metric"), this);
  x_ = chooser("Results_X", tr("Along x"), this);
  by_ = chooser("Results_By", tr("One line per"), this);
  connect(collectBT_, &QPushButton::clicked, this, [this] { collect(); });
  connect(cancelBT_, &QPushButton::clicked, this, &ExperimentResults::cancelCollect);
  connect(exportBT_, &QPushButton::clicked, this, &ExperimentResults::askExport);
  for (QWidget* w : std::initializer_list<QWidget*>{collectBT_, cancelBT_, exportBT_}) commands->addWidget(w, false);
  struct Labelled {
    const char* caption;
    QComboBox* box;
  };
  for (const Labelled& l : {Labelled{"Metric:", metric_}, Labelled{"Along x:", x_}, Labelled{"One line per:", by_}}) {
    auto* cell = new QWidget(this);
    auto* h = new QHBoxLayout(cell);
    h->setContentsMargins(0, 0, 0, 0);
    auto* caption = new QLabel(tr(l.caption), cell);
    caption->setBuddy(l.box);
    h->addWidget(caption);
    h->addWidget(l.box);
    l.box->setParent(cell);
    commands->addWidget(cell, false);
    connect(l.box, &QComboBox::currentIndexChanged, this, [this] { redraw(); });
  }
  v->addLayout(commands);

  auto* bar = new QHBoxLayout;
  progress_ = new QProgressBar(this);
  progress_->setObjectName(QStringLiteral("Results_Progress"));
  progress_->setAccessibleName(tr("Collect progress"));
  progress_->hide();
  progressLabel_ = new QLabel(tr("Open a runs folder on the Runs tab, then press Collect."), this);
  progressLabel_->setObjectName(QStringLiteral("Results_ProgressText"));
  progressLabel_->setWordWrap(true);
  bar->addWidget(progress_, 1);
  bar->addWidget(progressLabel_, 2);
  v->addLayout(bar);

  filter_ = new QLineEdit(this);
  filter_->setObjectName(QStringLiteral("Results_Filter"));
  filter_->setPlaceholderText(tr("Filter points (any column)"));
  filter_->setAccessibleName(tr("Filter points"));
  model_ = new PointsModel(this);
  proxy_ = new QSortFilterProxyModel(this);
  proxy_->setSourceModel(model_);
  proxy_->setSortRole(Qt::UserRole);
  proxy_->setFilterKeyColumn(-1);
  proxy_->setFilterCaseSensitivity(Qt::CaseInsensitive);
  connect(filter_, &QLineEdit::textChanged, proxy_, &QSortFilterProxyModel::setFilterFixedString);
  table_ = new QTableView(this);
  table_->setObjectName(QStringLiteral("Results_Points"));
  table_->setAccessibleName(tr("Results per point"));
  table_->setAccessibleDescription(tr("One row per point: the varied keys, then each metric's mean, 95 % interval and number of replicates."));
  table_->setModel(proxy_);
  table_->setSortingEnabled(true);
  table_->sortByColumn(0, Qt::AscendingOrder);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setSelectionMode(QAbstractItemView::SingleSelection);
  table_->verticalHeader()->hide();
  table_->verticalHeader()->setDefaultSectionSize(table_->fontMetrics().height() + 6);
  table_->horizontalHeader()->setStretchLastSection(true);
  // Columns fit the first rows: measuring thousands would stall the window.
  table_->horizontalHeader()->setResizeContentsPrecision(100);
  auto pointOfRow = [this](const QModelIndex& i) {
    return i.isValid() ? rows_[model_->rowAt(proxy_->mapToSource(i).row())].point->point : 0LL;
  };
  connect(table_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this, pointOfRow](const QModelIndex& i) {
            if (long long p = pointOfRow(i)) pickPoint(p, 0, false);
          });
  connect(table_, &QTableView::activated, this, [this, pointOfRow](const QModelIndex& i) {
    if (long long p = pointOfRow(i)) pickPoint(p, 0, true);
  });

  chart_ = new ChartView(this);
  chart_->setObjectName(QStringLiteral("Results_Chart"));
  chart_->setChart(waitingChart());
  connect(chart_, &ChartView::picked, this, [this](ChartView::Hit h) { pickPoint(h.point, h.run, false); });
  connect(chart_, &ChartView::activated, this, [this](ChartView::Hit h) { pickPoint(h.point, h.run, true); });

  auto* tableSide = new QWidget(this);
  auto* tv = new QVBoxLayout(tableSide);
  tv->setContentsMargins(0, 0, 0, 0);
  tv->addWidget(filter_);
  tv->addWidget(table_, 1);
  // Side by side when wide, one above the other when not.
  auto* split = new QSplitter(Qt::Horizontal, this);
  split->setObjectName(QStringLiteral("Results_Split"));
  split->setChildrenCollapsible(false);
  split->addWidget(tableSide);
  split->addWidget(chart_);
  split->setStretchFactor(0, 1);
  split->setStretchFactor(1, 1);
  v->addWidget(split, 1);

  progressTimer_ = new QTimer(this);
  progressTimer_->setInterval(100);
  connect(progressTimer_, &QTimer::timeout, this, [this] {
    if (!collecting_) return;
    const long long total = collecting_->total, done = collecting_->done;
    if (total <= 0) {
      progress_->setRange(0, 0);
      return;
    }
    progress_->setRange(0, static_cast<int>(std::min<long long>(total, INT_MAX)));
    progress_->setValue(static_cast<int>(std::min<long long>(done, INT_MAX)));
    progressLabel_->setText(tr("Collecting: %1 of %2 run(s) read…").arg(done).arg(total));
  });
  connect(&controller_, &RunController::folderOpened, this, &ExperimentResults::folderShown);
  updateButtons();
}

ExperimentResults::~ExperimentResults() {
  // The worker holds its own copy of what it needs; it stops at its next
  // progress and nothing waits for it.
  if (collecting_) collecting_->cancel = true;
}

const Results* ExperimentResults::results() const { return outcome_ ? &outcome_->results : nullptr; }

QString ExperimentResults::progressText() const { return progressLabel_->text(); }

void ExperimentResults::updateButtons() {
  collectBT_->setEnabled(!collecting_);
  cancelBT_->setEnabled(collecting_ != nullptr);
  exportBT_->setEnabled(outcome_ != nullptr);
  for (QComboBox* c : {metric_, x_, by_}) c->setEnabled(outcome_ != nullptr && c->count() > 0);
}

void ExperimentResults::folderShown() {
  // Results of another folder would be read as this one's.
  if (outcome_ && shownRoot_ != controller_.runs().folder().root) {
    outcome_.reset();
    rows_.clear();
    model_->show(nullptr, nullptr);
    chart_->setChart(waitingChart());
  }
  if (!collecting_) progressLabel_->setText(tr("Press Collect to gather the results of %1.").arg(QString::fromStdString(controller_.runs().folder().root)));
  updateButtons();
}

QFuture<bool> ExperimentResults::collect() {
  if (collecting_) return Outcome::said(false);
  if (!controller_.runs().isOpen()) {
    ctx_.warn(tr("Nothing collected"), tr("Create runs or open a runs folder on the Runs tab first."));
    return Outcome::said(false);
  }
  auto progress = std::make_shared<Progress>();
  collecting_ = progress;
  Outcome done;
  progress_->setRange(0, 0);
  progress_->show();
  progressLabel_->setText(tr("Collecting: reading the statuses…"));
  progressTimer_->start();
  updateButtons();
  emit collectingChanged();
  auto* watcher = new QFutureWatcher<Collected>(this);
  connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, done] {
    watcher->deleteLater();
    const Collected c = watcher->result();
    collecting_.reset();
    progressTimer_->stop();
    progress_->hide();
    finishCollect(c);
    updateButtons();
    emit collectingChanged();
    done(c.error.empty() && !c.cancelled && c.root == controller_.runs().folder().root);
  });
  watcher->setFuture(QtConcurrent::run([folder = controller_.runs().folder(), progress] {
    Collected c;
    c.root = folder.root;
    CollectOptions o;
    o.progress = [progress](long long n, long long total) {
      progress->total = total;
      progress->done = n;
      if (progress->cancel) throw CollectCancelled{};
    };
    try {
      if (progress->cancel) throw CollectCancelled{};
      c.outcome = std::make_shared<const CollectOutcome>(collectResults(folder, o));
    } catch (const CollectCancelled&) {
      c.cancelled = true;
    } catch (const std::exception& e) {
      c.error = e.what();
    }
    return c;
  }));
  return done.future();
}

void ExperimentResults::cancelCollect() {
  if (!collecting_) return;
  collecting_->cancel = true;
  progressLabel_->setText(tr("Cancelling the collect…"));
}

void ExperimentResults::finishCollect(const Collected& c) {
  if (c.cancelled) {
    progressLabel_->setText(tr("Collect cancelled; the files in the runs folder are as they were."));
    ctx_.post(progressLabel_->text());
    return;
  }
  if (!c.error.empty()) {
    progressLabel_->setText(tr("Nothing collected."));
    ctx_.warn(tr("Nothing collected"), QString::fromLocal8Bit(c.error.c_str()));
    return;
  }
  if (c.root != controller_.runs().folder().root) return;  // another folder is shown now
  outcome_ = c.outcome;
  shownRoot_ = c.root;
  const Results& r = outcome_->results;
  rows_ = pointRows(r, outcome_->summary);
  model_->show(&r, &rows_);
  table_->resizeColumnsToContents();

  // The choices keep what was chosen where they still can.
  const QString metric = metric_->currentText(), x = x_->currentText(), by = by_->currentText();
  for (QComboBox* b : {metric_, x_, by_}) b->blockSignals(true);
  metric_->clear();
  for (const auto& m : r.measures.metrics) metric_->addItem(QString::fromStdString(m.name));
  x_->clear();
  x_->addItem(tr("(first numeric key)"));
  by_->clear();
  by_->addItem(tr("(scenario)"));
  for (const auto& k : r.columns) {
    x_->addItem(QString::fromStdString(k));
    by_->addItem(QString::fromStdString(k));
  }
  if (int i = metric_->findText(metric); i >= 0) metric_->setCurrentIndex(i);
  if (int i = x_->findText(x); i >= 0) x_->setCurrentIndex(i);
  if (int i = by_->findText(by); i >= 0) by_->setCurrentIndex(i);
  for (QComboBox* b : {metric_, x_, by_}) b->blockSignals(false);
  redraw();

  const long long missing = r.missingValues();
  QString text = tr("Collected %1 run(s), %2 finished; %n metric(s). Wrote results.csv, summary.csv and results.sqlite.",
                    nullptr, static_cast<int>(r.measures.metrics.size()))
                     .arg(r.runs.size())
                     .arg(r.finished());
  if (missing) text += tr(" %1 value(s) missing (see the Runs tab).").arg(missing);
  progressLabel_->setText(text);
  ctx_.post(text, missing ? StatusLog::Level::Warning : StatusLog::Level::Info);
}

void ExperimentResults::redraw() {
  if (!outcome_) return;
  const Results& r = outcome_->results;
  Chart chart;
  if (r.measures.metrics.empty()) {
    chart.title = r.name;
    chart.note = "The experiment declares no metric: declare outputs and metrics, plan again, then collect.";
  } else {
    MetricChartRequest request;
    request.metric = metric_->currentText().toStdString();
    if (x_->currentIndex() > 0) request.x = x_->currentText().toStdString();
    if (by_->currentIndex() > 0) request.by = by_->currentText().toStdString();
    try {
      chart = metricChart(r, request);
    } catch (const ChartError& e) {
      // "--by KEY is the x axis already", said without the option's name.
      std::string why = e.what();
      if (why.rfind("--", 0) == 0) why = why.substr(why.find(' ') + 1);
      chart.title = r.name + ": " + request.metric;
      chart.note = why;
    }
  }
  chart_->setChart(std::move(chart));
}

void ExperimentResults::pickPoint(long long point, long long run, bool show) {
  std::vector<long long> runs;
  if (run) runs.push_back(run);
  else
    for (const PointRow& r : rows_)
      if (r.point->point == point) runs = r.runs;
  if (!runs.empty()) emit runsPicked(runs, show);
}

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
    std::vector<std::size_t> order;
    for (int i = 0; i < proxy_->rowCount(); ++i) order.push_back(model_->rowAt(proxy_->mapToSource(proxy_->index(i, 0)).row()));
    try {
      writeFileAtomically(localFileName(path), pointRowsCsv(outcome_->results, rows_, order));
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

void ExperimentResults::askExport() {
  if (!outcome_) return;
  const QString name = metric_->currentText().isEmpty() ? QStringLiteral("results.csv") : metric_->currentText() + QStringLiteral(".svg");
  const QString folder = QString::fromStdString(controller_.runs().folder().root);
  const QString path = ctx_.dialogs.saveFileName(&ctx_.window, folder, folder + QLatin1Char('/') + name);
  if (!path.isEmpty()) exportTo(path);
}

}  // namespace pellumar::ui
