/*
 * The calibration tab builds an ABC-SMC calibration from the Design tab's experiment and its own
 * boxes: the observed file and its columns, the output compared, the distance, the priors and the
 * algorithm settings. check() rebuilds the draft as the user types, runs calibrationProblem on it
 * and shows each problem beside the box it concerns. The tab also opens and saves calibration
 * files, opens calibration folders on a pool thread, and runs one calibration at a time on a
 * worker thread, locally or as SLURM jobs. The worker reports progress, each generation and its
 * charts through calls queued on the window's thread. The destructor asks the worker to stop and
 * joins it.
 */
#include "ui/experiment_calibrate.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <QFutureWatcher>
#include <algorithm>
#include <climits>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "experiment/calibration_charts.h"
#include "io/atomic_file.h"
#include "io/number_text.h"
#include "plot/chart_painter.h"
#include "results/output_table.h"
#include "ui/chart_view.h"
#include "ui/experiment_design.h"
#include "ui/experiment_runs.h"
#include "ui/flow_layout.h"
#include "ui/measure_rows.h"
#include "ui/named_button.h"
#include "ui/run_controller.h"
#include "ui/vary_row.h"

namespace pellumar::ui {

namespace {

namespace fs = std::filesystem;

// Rows of the observed file shown under its name.
constexpr int kObservedPreviewRows = 5;

// A hidden red label; showProblem gives it text and shows it, and an empty text hides it again.
QLabel* problemText(QWidget* parent) {
  auto* l = new QLabel(parent);
  l->setWordWrap(true);
  l->setStyleSheet(QStringLiteral("color: #b00020;"));
  l->hide();
  return l;
}

// A range around the editor's value for a new prior: half to double (a
// share of 1 or less kept at most 1), whole numbers widened outwards.
std::pair<double, double> rangeAround(const CatalogueKey& key, double v) {
  // Half to double around v. For a real 0.3 the range is 0.15 to 0.6; a real 0.8 gives 0.4 to 1
  // because the share is kept at most 1; -4 gives -8 to -2; zero keeps 0 to 1. An integer 5 gives
  // 2.5 to 10, floored to 2.
  double low = 0, high = 1;
  if (v > 0) low = v / 2, high = v <= 1 && key.type == ValueType::Real ? std::min(2 * v, 1.0) : 2 * v;
  else if (v < 0) low = 2 * v, high = v / 2;
  if (key.type == ValueType::Int) {
    low = std::floor(low);
    // The ceiling, with at least one step above low: an integer 0 gives 0 to 1 rather than an
    // empty range.
    high = std::max(std::ceil(high), low + 1);
  }
  // Keeps the range non-empty whatever the arithmetic above produced.
  if (!(low < high)) high = low + 1;
  return {roundTo15Digits(low), roundTo15Digits(high)};
}

QString priorText(double v) { return QString::fromStdString(formatShortest(v)); }

// Reads a small file whole ("" and *error when it cannot).
std::string smallFileText(const std::string& path, QString* error) {
  // error must not be null; on failure it gets the message and an empty string is returned, so
  // callers look at error rather than at the text.
  std::error_code ec;
  std::ifstream in(path, std::ios::binary);
  // A directory counts as unreadable even where the stream happens to open it.
  if (!in || fs::is_directory(path, ec)) {
    *error = QObject::tr("cannot read %1").arg(QString::fromLocal8Bit(path.c_str()));
    return {};
  }
  // Read in binary, byte for byte, with no newline translation.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// What "Calibrate here" asks for the parallel runs; the cores by default.
int defaultParallel() { return std::max(1, static_cast<int>(std::thread::hardware_concurrency())); }

// The program SLURM tasks run: beside the window's, else on the PATH.
std::string cliForTasks() { return RunController::cliProgram(); }

// A cell of the observed file as the preview shows it: numbers in the file's format.
QString previewCell(const OutputTable& t, std::size_t row, std::size_t column) {
  // Numbers are written back in their shortest form, so the preview shows values as the table
  // reader holds them.
  if (t.isNumber(row, column)) return QString::fromStdString(formatShortest(t.cell(row, column)));
  const std::string_view text = t.text(row, column);
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QTableWidgetItem* generationCell(const QString& text) {
  auto* i = new QTableWidgetItem(text);
  i->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
  return i;
}

// An infinite tolerance reads "none"; others get four significant digits in the user's locale.
QString toleranceText(double v) { return std::isinf(v) ? QObject::tr("none") : QLocale().toString(v, 'g', 4); }

// The [calibrate] fields with a box of their own, in the order of the tab.
constexpr const char* kFields[] = {"observed", "observed_time", "observed_column", "output", "column", "distance",
                                   "population", "generations", "epsilon_quantile", "min_epsilon", "max_runs",
                                   "replicates", "seed"};

// A chart with only a title and a note: the view shows the text, and with no layers nothing in it
// can be picked.
Chart calibrationNote(std::string title, std::string note) {
  Chart c;
  c.title = std::move(title);
  c.note = std::move(note);
  return c;
}

}  // namespace

// ---- One prior.

PriorRow::PriorRow(const CatalogueKey& key, double low, double high, bool log, QWidget* parent)
    : QWidget(parent), key_(key) {
  // The key's name also names the row's object, so each prior row can be found by key.
  const QString name = QString::fromLatin1(key.name.data(), static_cast<int>(key.name.size()));
  setObjectName(QStringLiteral("Calibrate_Prior_") + name);
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  auto* flow = new FlowLayout;
  auto* caption = new QLabel(name, this);
  caption->setTextInteractionFlags(Qt::TextSelectableByMouse);
  flow->addWidget(caption, false);
  low_ = new QLineEdit(priorText(low), this);
  low_->setAccessibleName(tr("%1 low").arg(name));
  low_->setMaximumWidth(110);
  high_ = new QLineEdit(priorText(high), this);
  high_->setAccessibleName(tr("%1 high").arg(name));
  high_->setMaximumWidth(110);
  addLabelled(flow, this, tr("low:"), low_);
  addLabelled(flow, this, tr("high:"), high_);
  log_ = new QCheckBox(tr("log"), this);
  log_->setChecked(log);
  log_->setToolTip(tr("Log-uniform: every order of magnitude between low and high is as likely (low above zero)."));
  flow->addWidget(log_, false);
  remove_ = new QPushButton(tr("Remove"), this);
  remove_->setAccessibleName(tr("Remove the prior of %1").arg(name));
  flow->addWidget(remove_, false);
  v->addLayout(flow);
  problem_ = problemText(this);
  v->addWidget(problem_);
}

std::optional<PriorDraft> PriorRow::draft(QString* problem) const {
  // The key and the log choice are taken as shown; only the two bounds can fail to read.
  PriorDraft d{std::string(key_.name), 0, 0, log_->isChecked()};
  const auto low = fileNumber(low_->text()), high = fileNumber(high_->text());
  if (!low || !high) {
    *problem = tr("%1 \"%2\" is not a number (write it as 0.25 or 1e-3)")
                   .arg(low ? tr("high") : tr("low"), low ? high_->text() : low_->text());
    return std::nullopt;
  }
  d.low = *low;
  d.high = *high;
  return d;
}

void PriorRow::setProblem(const QString& text) { showProblem(problem_, text); }

// Empty while the label is hidden, so a cleared problem reads as none.
QString PriorRow::problem() const { return problem_->isHidden() ? QString() : problem_->text(); }

// ---- The tab.

struct ExperimentCalibrate::Job {
  // Shared between the tab and the worker: the worker holds its own reference, so the stop flag
  // and output folder stay valid after job_ is reset.
  CalibrationStop stop;
  std::string outdir;
};

ExperimentCalibrate::ExperimentCalibrate(WindowContext& context, ExperimentDesign& design, QWidget* parent)
    : QWidget(parent), ctx_(context), design_(design) {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  // The settings above, the runs below; at a small window each scrolls or
  // gives way to the other.
  auto* split = split_ = new QSplitter(Qt::Vertical, this);
  split->setObjectName(QStringLiteral("Calibrate_Split"));
  // Neither half can be dragged to nothing, so the settings and the runs both stay reachable.
  split->setChildrenCollapsible(false);
  outer->addWidget(split);

  auto* scroll = new QScrollArea(split);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  // No parent yet: scroll->setWidget further down takes ownership of the page.
  auto* page = new QWidget;
  auto* v = new QVBoxLayout(page);

  auto* files = new FlowLayout;
  auto* openBT = button(tr("Open…"), "Calibrate_OpenBT", page);
  openBT->setToolTip(tr("Open a calibration file: its experiment goes to the Design tab, the rest here."));
  auto* saveBT = button(tr("Save…"), "Calibrate_SaveBT", page);
  saveBT->setToolTip(tr("Save the calibration file (with its base configuration and town beside it), as pellumar-cli "
                        "experiment calibrate reads it."));
  connect(openBT, &QPushButton::clicked, this, &ExperimentCalibrate::askOpen);
  connect(saveBT, &QPushButton::clicked, this, &ExperimentCalibrate::askSave);
  files->addWidget(openBT, false);
  files->addWidget(saveBT, false);
  fileLabel_ = new QLabel(tr("Not saved yet."), page);
  fileLabel_->setObjectName(QStringLiteral("Calibrate_File"));
  files->addWidget(fileLabel_, false);
  v->addLayout(files);
  auto* from = new QLabel(tr("The configuration, setup, [set] and outputs are the Design tab's: declare there the output "
                             "whose column is compared with the observations."),
                          page);
  from->setWordWrap(true);
  v->addWidget(from);
  generalProblem_ = problemText(page);
  generalProblem_->setObjectName(QStringLiteral("Calibrate_Problem"));
  v->addWidget(generalProblem_);

  auto* form = new QFormLayout;
  form->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
  form->setRowWrapPolicy(QFormLayout::WrapLongRows);
  // The problem labels are made first, one per field of kFields, so row and setting can find
  // theirs by name; a field missing from kFields would be inserted with a null label.
  for (const char* f : kFields) problems_[f] = problemText(page);
  // A box with its problem under it.
  auto row = [&](const QString& caption, QWidget* box, const char* field, QWidget* beside = nullptr) {
    auto* holder = new QWidget(page);
    auto* hv = new QVBoxLayout(holder);
    hv->setContentsMargins(0, 0, 0, 0);
    auto* line = new QHBoxLayout;
    // Only a file name takes the width; the choices keep to their contents.
    const bool wide = beside != nullptr;
    // Only a box with a button beside it, the observed file here, stretches; the other boxes keep
    // to their width and a stretch fills the rest of the line.
    line->addWidget(box, wide ? 1 : 0);
    if (beside) line->addWidget(beside);
    if (!wide) line->addStretch(1);
    if (auto* combo = qobject_cast<QComboBox*>(box)) {
      combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
      combo->setMinimumContentsLength(12);
    }
    hv->addLayout(line);
    hv->addWidget(problems_[field]);
    auto* label = new QLabel(caption, page);
    // The buddy lets the label's mnemonic move focus to the box.
    label->setBuddy(box);
    form->addRow(label, holder);
  };
  observed_ = new QLineEdit(page);
  observed_->setObjectName(QStringLiteral("Calibrate_Observed"));
  observed_->setAccessibleName(tr("Observed data file"));
  observed_->setPlaceholderText(tr("a table of the observations: a time column and a value column"));
  auto* browse = button(tr("Browse…"), "Calibrate_BrowseBT", page);
  connect(browse, &QPushButton::clicked, this, &ExperimentCalibrate::askBrowse);
  row(tr("Observed data:"), observed_, "observed", browse);
  preview_ = new QTableWidget(page);
  preview_->setObjectName(QStringLiteral("Calibrate_Preview"));
  preview_->setAccessibleName(tr("First rows of the observed data"));
  preview_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Read-only: Tab goes on to the next box rather than from cell to cell.
  preview_->setTabKeyNavigation(false);
  preview_->verticalHeader()->hide();
  preview_->verticalHeader()->setDefaultSectionSize(preview_->fontMetrics().height() + 6);
  // Room for kObservedPreviewRows rows and two more row heights plus 4 px: with a 14 px font each
  // row is 20 px, so the table is at most 20 × 7 + 4 = 144 px tall.
  preview_->setMaximumHeight((preview_->fontMetrics().height() + 6) * (kObservedPreviewRows + 2) + 4);
  preview_->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
  preview_->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
  preview_->hide();
  // An empty label puts the preview under the file box, across the field column.
  form->addRow(QString(), preview_);
  time_ = new QComboBox(page);
  time_->setObjectName(QStringLiteral("Calibrate_Time"));
  time_->setAccessibleName(tr("Time column of the observations"));
  row(tr("Time column:"), time_, "observed_time");
  value_ = new QComboBox(page);
  value_->setObjectName(QStringLiteral("Calibrate_Value"));
  value_->setAccessibleName(tr("Value column of the observations"));
  row(tr("Value column:"), value_, "observed_column");
  output_ = new QComboBox(page);
  output_->setObjectName(QStringLiteral("Calibrate_Output"));
  output_->setAccessibleName(tr("Output compared"));
  output_->setToolTip(tr("One of the outputs declared on the Design tab; it needs a time column."));
  row(tr("Output:"), output_, "output");
  column_ = new QLineEdit(page);
  column_->setObjectName(QStringLiteral("Calibrate_Column"));
  column_->setAccessibleName(tr("Column of the output compared"));
  column_->setPlaceholderText(tr("the output's column compared with the values"));
  column_->setMaximumWidth(column_->fontMetrics().averageCharWidth() * 40);
  row(tr("Its column:"), column_, "column");
  distance_ = new QComboBox(page);
  distance_->setObjectName(QStringLiteral("Calibrate_Distance"));
  distance_->setAccessibleName(tr("Distance"));
  // The items follow abc::kDistances in order, and draft maps the current index back into that
  // same array, so the two must stay in step.
  for (const abc::DistanceInfo& d : abc::kDistances) distance_->addItem(QString::fromLatin1(d.name.data(), static_cast<int>(d.name.size())));
  distance_->setToolTip(tr("rmse: root mean square of the differences; rmse-log1p: the same of log(1 + value), for counts "
                           "over orders of magnitude; mae: mean absolute difference."));
  row(tr("Distance:"), distance_, "distance");
  v->addLayout(form);

  auto* priors = new QGroupBox(tr("Priors (the keys calibrated, each uniform between low and high)"), page);
  priorsLayout_ = new QVBoxLayout(priors);
  picker_ = makeParameterPicker(priors, {"Calibrate_Picker", "Calibrate_AddPriorBT", tr("Calibrate"), tr("Parameter to calibrate")});
  // A key already calibrated gets its existing row back, so the picker then focuses that row
  // instead of adding a second one.
  picker_->picked = [this](const QString& key) {
    if (PriorRow* r = addPrior(key)) r->low()->setFocus();
  };
  priorsLayout_->addWidget(picker_->widget());
  v->addWidget(priors);

  auto* settings = new QGroupBox(tr("The algorithm (ABC-SMC)"), page);
  auto* sf = new FlowLayout(settings);
  // A default-constructed draft supplies the starting values, so a new tab starts where a file
  // with no settings would.
  const CalibrationDraft defaults;
  auto spin = [&](const char* name, int low, int high, long long value, const QString& tip) {
    auto* s = new QSpinBox(settings);
    s->setObjectName(QString::fromLatin1(name));
    s->setRange(low, high);
    s->setValue(static_cast<int>(value));
    s->setToolTip(tip);
    s->setAccessibleDescription(tip);
    return s;
  };
  population_ = spin("Calibrate_Population", 2, 1000000, defaults.population, tr("Particles per generation."));
  generations_ = spin("Calibrate_Generations", 1, 1000, defaults.generations, tr("Generations at most."));
  quantile_ = new QLineEdit(priorText(defaults.epsilonQuantile), settings);
  quantile_->setObjectName(QStringLiteral("Calibrate_Quantile"));
  quantile_->setToolTip(tr("Each tolerance is this quantile of the previous generation's distances (above 0, at most 1)."));
  minEpsilon_ = new QLineEdit(priorText(defaults.minEpsilon), settings);
  minEpsilon_->setObjectName(QStringLiteral("Calibrate_MinEpsilon"));
  minEpsilon_->setToolTip(tr("Stop once the tolerance falls to this."));
  // Both text boxes are limited to about 14 average characters; their values are read with
  // fileNumber, not as spin boxes.
  for (QLineEdit* e : {quantile_, minEpsilon_}) e->setMaximumWidth(e->fontMetrics().averageCharWidth() * 14);
  maxRuns_ = spin("Calibrate_MaxRuns", 1, 1000000000, defaults.maxRuns, tr("Stop after this many engine runs in all."));
  replicates_ = spin("Calibrate_Replicates", 1, 1000, defaults.replicates,
                     tr("Engine runs per particle; its distance is that of their mean."));
  // The box holds 0 to INT_MAX; a larger seed from a file is kept in largeSeed_ instead.
  seed_ = spin("Calibrate_Seed", 0, INT_MAX, static_cast<long long>(defaults.seed), tr("The same seed draws the same particles."));
  auto setting = [&](const QString& caption, QWidget* box, const char* field) {
    auto* holder = new QWidget(settings);
    auto* hv = new QVBoxLayout(holder);
    hv->setContentsMargins(0, 0, 0, 0);
    hv->addWidget(box);
    // The field's label, first made on the page, is moved under its box so it shows inside the
    // flow layout with that setting.
    problems_[field]->setParent(holder);
    hv->addWidget(problems_[field]);
    // The caption minus its last character, so "Population:" gives "Population".
    box->setAccessibleName(caption.chopped(1));
    // The problem label is the box's neighbour, so the caption goes to the box.
    QWidget* pair = addLabelled(sf, settings, caption, holder);
    // addLabelled pairs the caption with the holder; the buddy is set to the box itself so the
    // mnemonic reaches the editable widget.
    if (auto* label = pair->findChild<QLabel*>(QString(), Qt::FindDirectChildrenOnly)) label->setBuddy(box);
  };
  setting(tr("Population:"), population_, "population");
  setting(tr("Generations:"), generations_, "generations");
  setting(tr("Epsilon quantile:"), quantile_, "epsilon_quantile");
  setting(tr("Minimum epsilon:"), minEpsilon_, "min_epsilon");
  setting(tr("Max runs:"), maxRuns_, "max_runs");
  setting(tr("Replicates:"), replicates_, "replicates");
  setting(tr("Seed:"), seed_, "seed");
  v->addWidget(settings);
  v->addStretch();
  scroll->setWidget(page);
  scroll->setMinimumHeight(fontMetrics().height() * 4);
  split->addWidget(scroll);

  // Running, and what it gives.
  auto* runs = new QWidget(split);
  auto* rv = new QVBoxLayout(runs);
  rv->setContentsMargins(6, 0, 6, 0);
  auto* commands = new FlowLayout;
  runBT_ = button(tr("Calibrate here"), "Calibrate_RunBT", runs);
  runBT_->setToolTip(tr("Run the calibration on this computer into a calibration folder (new, empty, or one to resume)."));
  parallel_ = new QSpinBox(runs);
  parallel_->setObjectName(QStringLiteral("Calibrate_Parallel"));
  parallel_->setAccessibleName(tr("Runs at once"));
  parallel_->setRange(1, 1024);
  // Defaults to the core count, within the box's range of 1 to 1024.
  parallel_->setValue(defaultParallel());
  submitBT_ = button(tr("Submit to cluster…"), "Calibrate_SubmitBT", runs);
  submitBT_->setToolTip(tr("Run each batch of the calibration as SLURM job arrays; this window waits for them."));
  cancelBT_ = button(tr("Cancel"), "Calibrate_CancelBT", runs);
  cancelBT_->setToolTip(tr("Stop the calibration where it is; Calibrate here again resumes it."));
  openFolderBT_ = button(tr("Open calibration folder…"), "Calibrate_OpenFolderBT", runs);
  loadBestBT_ = button(tr("Load best into editor"), "Calibrate_LoadBestBT", runs);
  loadBestBT_->setToolTip(tr("Load best.conf, the configuration of the last generation's closest particle."));
  exportBT_ = button(tr("Export…"), "Calibrate_ExportBT", runs);
  exportBT_->setToolTip(tr("Write the chart (.svg or .png) or the generations table (.csv)."));
  connect(runBT_, &QPushButton::clicked, this, &ExperimentCalibrate::askCalibrateHere);
  connect(submitBT_, &QPushButton::clicked, this, &ExperimentCalibrate::askSubmit);
  connect(cancelBT_, &QPushButton::clicked, this, &ExperimentCalibrate::cancel);
  connect(openFolderBT_, &QPushButton::clicked, this, &ExperimentCalibrate::askOpenFolder);
  connect(loadBestBT_, &QPushButton::clicked, this, &ExperimentCalibrate::loadBest);
  connect(exportBT_, &QPushButton::clicked, this, &ExperimentCalibrate::askExport);
  chartBox_ = new QComboBox(runs);
  chartBox_->setObjectName(QStringLiteral("Calibrate_ChartChoice"));
  chartBox_->setAccessibleName(tr("Chart shown"));
  chartBox_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  commands->addWidget(runBT_, false);
  addLabelled(commands, runs, tr("Runs at once:"), parallel_);
  for (QWidget* w : std::initializer_list<QWidget*>{submitBT_, cancelBT_, openFolderBT_, loadBestBT_, exportBT_})
    commands->addWidget(w, false);
  addLabelled(commands, runs, tr("Chart:"), chartBox_);
  rv->addLayout(commands);
  const ProgressLine line = addProgressLine(rv, runs, QStringLiteral("Calibrate"),
                                            tr("Particles accepted in this generation"),
                                            tr("No calibration folder shown: Calibrate here, or open one."));
  progress_ = line.bar;
  progressLabel_ = line.text;

  // Six columns, one per figure of a generation, in the order showGeneration fills them.
  table_ = new QTableWidget(0, 6, runs);
  table_->setObjectName(QStringLiteral("Calibrate_GenerationsTable"));
  table_->setAccessibleName(tr("Generations"));
  table_->setAccessibleDescription(tr("One row per completed generation: its tolerance, acceptance rate, effective sample "
                                      "size, engine runs and seconds."));
  table_->setHorizontalHeaderLabels({tr("generation"), tr("tolerance"), tr("acceptance"), tr("ESS"), tr("runs"), tr("seconds")});
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setTabKeyNavigation(false);
  table_->setMinimumHeight(table_->fontMetrics().height() * 4);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->verticalHeader()->hide();
  table_->verticalHeader()->setDefaultSectionSize(table_->fontMetrics().height() + 6);
  table_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  // Wide enough for its columns beside the chart, whatever the window.
  table_->setMinimumWidth(table_->horizontalHeader()->length() + table_->fontMetrics().averageCharWidth() * 4);
  auto* chartSide = new QWidget(runs);
  auto* cv = new QVBoxLayout(chartSide);
  cv->setContentsMargins(0, 0, 0, 0);
  chart_ = new ChartView(chartSide);
  chart_->setObjectName(QStringLiteral("Calibrate_Chart"));
  // The window's smallest size keeps a little of both the settings and the runs.
  chart_->setMinimumSize(200, 80);
  chart_->setChart(calibrationNote("Calibration", "Each generation's marginals, and the observations over the last one's "
                                               "band, appear here as it completes."));
  cv->addWidget(chart_, 1);
  // charts_ and the box's items are filled together in showCharts, so an index is the same in
  // both; -1 from a cleared box is ignored.
  connect(chartBox_, &QComboBox::currentIndexChanged, this, [this](int i) {
    if (i >= 0 && static_cast<std::size_t>(i) < charts_.size()) chart_->setChart(charts_[static_cast<std::size_t>(i)]);
  });
  auto* sides = new QSplitter(Qt::Horizontal, runs);
  sides->setChildrenCollapsible(false);
  sides->addWidget(table_);
  sides->addWidget(chartSide);
  // The table keeps its width and the chart takes any extra room.
  sides->setStretchFactor(0, 0);
  sides->setStretchFactor(1, 1);
  rv->addWidget(sides, 1);
  split->addWidget(runs);
  split->setStretchFactor(0, 1);
  split->setStretchFactor(1, 1);

  // Checked as typed.
  auto recheck = [this] { check(); };
  for (QLineEdit* e : {column_, quantile_, minEpsilon_}) connect(e, &QLineEdit::textChanged, this, recheck);
  for (QComboBox* c : {time_, value_, output_, distance_}) connect(c, &QComboBox::currentIndexChanged, this, recheck);
  for (QSpinBox* s : {population_, generations_, maxRuns_, replicates_, seed_}) connect(s, &QSpinBox::valueChanged, this, recheck);
  // The file is read only when editing finishes, not on every keystroke.
  connect(observed_, &QLineEdit::editingFinished, this, [this] { fillPreview(); });
  // The value's column is, most often, the output's column of that name.
  connect(value_, &QComboBox::currentTextChanged, this, [this](const QString& c) {
    // Only an empty column box is filled, so a column the user typed is never overwritten.
    if (column_->text().isEmpty()) column_->setText(c);
  });
  updateButtons();
}

ExperimentCalibrate::~ExperimentCalibrate() {
  // Stop is asked first so the join below ends once the run notices it. The worker reaches the tab
  // only through calls queued on it, so nothing of the tab is used after this.
  if (job_) job_->stop.request();
  if (worker_.joinable()) worker_.join();
}

void ExperimentCalibrate::showEvent(QShowEvent* event) {
  // The Design tab's outputs may have changed meanwhile.
  fillOutputs();
  check();
  QWidget::showEvent(event);
}

QLabel* ExperimentCalibrate::problemLabel(const std::string& field) const {
  auto it = problems_.find(field);
  // Null for a field that has no box of its own.
  return it == problems_.end() ? nullptr : it->second;
}

QString ExperimentCalibrate::progressText() const { return progressLabel_->text(); }

void ExperimentCalibrate::fillOutputs() {
  const QString before = output_->currentText();
  QStringList names;
  // Names come from the Design tab's draft; while that draft fails, the names already listed stay.
  if (auto d = design_.draft())
    for (const OutputDeclaration& o : d->measures.outputs) names << QString::fromStdString(o.name);
  else
    for (int i = 0; i < output_->count(); ++i) names << output_->itemText(i);
  // Signals are blocked because check calls fillOutputs and a change of index calls check; without
  // the blocker the refill would recurse.
  const QSignalBlocker quiet(output_);
  output_->clear();
  output_->addItems(names);
  // A name the file gave that the Design tab lacks stays, for its problem to be said.
  if (!before.isEmpty() && output_->findText(before) < 0) output_->addItem(before);
  // The earlier choice is kept where it is found; otherwise the first item is chosen.
  output_->setCurrentIndex(std::max(0, output_->findText(before)));
}

void ExperimentCalibrate::fillPreview() {
  // The current choices are remembered so the refill below can restore them.
  const QString keepTime = time_->currentText(), keepValue = value_->currentText();
  preview_->clear();
  preview_->setRowCount(0);
  preview_->setColumnCount(0);
  QStringList columns;
  const QString path = observed_->text().trimmed();
  if (!path.isEmpty()) {
    QString resolved = path;
    // A relative path is read from the calibration file's folder; before the tab has a file it is
    // left as written.
    if (QFileInfo(path).isRelative() && !file_.isEmpty()) resolved = QFileInfo(file_).dir().filePath(path);
    QString error;
    const std::string text = smallFileText(localFileName(resolved), &error);
    if (error.isEmpty()) try {
        // The reader the calibration reads it with.
        const OutputTable t = parseOutputTable(text);
        for (const std::string& c : t.columns) columns << QString::fromStdString(c);
        preview_->setColumnCount(static_cast<int>(t.columns.size()));
        preview_->setHorizontalHeaderLabels(columns);
        // At most kObservedPreviewRows rows; a shorter file shows all of its rows.
        const int rows = static_cast<int>(std::min<std::size_t>(t.rows(), kObservedPreviewRows));
        preview_->setRowCount(rows);
        for (int r = 0; r < rows; ++r)
          for (std::size_t c = 0; c < t.columns.size(); ++c)
            preview_->setItem(r, static_cast<int>(c), new QTableWidgetItem(previewCell(t, static_cast<std::size_t>(r), c)));
        preview_->resizeColumnsToContents();
      } catch (const TableError&) {
        // Said beside the box by the check.
      }
  }
  // Hidden when no columns could be read, including when the path is empty.
  preview_->setVisible(preview_->columnCount() > 0);
  for (QComboBox* box : {time_, value_}) {
    // Signals are blocked while refilling so each clear and add does not run check.
    const QSignalBlocker quiet(box);
    box->clear();
    box->addItems(columns);
  }
  // Kept where the file still has them; else time first and the next for the values.
  auto choose = [&](QComboBox* box, const QString& keep, int fallback) {
    const QSignalBlocker quiet(box);
    int at = box->findText(keep);
    // A remembered name is re-added only when no columns were read, so a file that cannot be read
    // still reports the problem under that name.
    if (at < 0 && !keep.isEmpty() && columns.isEmpty()) {
      box->addItem(keep);  // kept while the file cannot be read, for its problem to be said
      at = box->count() - 1;
    }
    // Otherwise the fallback: columns "day, cases, deaths" with nothing kept give "day" for time
    // and "cases" for the values; a file of one column gives that column to both; with no columns
    // nothing is chosen.
    box->setCurrentIndex(at >= 0 ? at : std::min(fallback, box->count() - 1));
  };
  choose(time_, keepTime, 0);
  choose(value_, keepValue, 1);
  if (column_->text().isEmpty()) column_->setText(value_->currentText());
  // One check at the end, since the blocked signals did not call it.
  check();
}

void ExperimentCalibrate::setObservedFile(const QString& path) {
  observed_->setText(path);
  fillPreview();
}

void ExperimentCalibrate::askBrowse() {
  const QString current = observed_->text().trimmed();
  // Starts from the calibration file's folder, or, before there is one, from the last folder used
  // for experiments.
  const QString path = ctx_.dialogs.openFileName(&ctx_.window, file_.isEmpty() ? WindowContext::lastFolder(FileKind::Experiment) : QFileInfo(file_).absolutePath(),
                                                 current);
  if (!path.isEmpty()) setObservedFile(path);
}

PriorRow* ExperimentCalibrate::addPriorRow(const CatalogueKey& key, double low, double high, bool log) {
  // Rows belong to the priors group, under the picker, in the order added.
  auto* row = new PriorRow(key, low, high, log, priorsLayout_->parentWidget());
  for (QLineEdit* e : {row->low(), row->high()}) connect(e, &QLineEdit::textChanged, this, [this] { check(); });
  connect(row->log(), &QCheckBox::toggled, this, [this] { check(); });
  connect(row->removeButton(), &QPushButton::clicked, this, [this, row] {
    // The row leaves priors_ before it is deleted; hidden first, it disappears at once while
    // deleteLater frees it on return to the event loop.
    priors_.erase(std::find(priors_.begin(), priors_.end(), row));
    row->hide();
    row->deleteLater();
    check();
  });
  priorsLayout_->addWidget(row);
  priors_.push_back(row);
  return row;
}

PriorRow* ExperimentCalibrate::addPrior(const QString& keyName) {
  // The name is trimmed; an unknown name gets a warning, with the nearest known key when one is
  // found.
  const CatalogueKey* key = findKey(keyName.trimmed().toStdString());
  if (!key) {
    QString message = tr("\"%1\" is not a configuration key.").arg(keyName);
    const std::string near = nearestKnownKey(keyName.trimmed().toStdString());
    if (!near.empty()) message += tr(" Did you mean %1?").arg(QString::fromStdString(near));
    ctx_.warn(tr("Not calibrated"), message);
    return nullptr;
  }
  // One row per key: adding a key already calibrated returns its row.
  for (PriorRow* r : priors_)
    if (&r->key() == key) return r;
  // The first range comes from the editor's current value; a value that is neither whole nor real
  // starts at 0 to 1.
  const auto [low, high] = [&] {
    const KeyValue now = design_.editorValue(*key);
    if (auto i = std::get_if<ParamInt>(&now)) return rangeAround(*key, static_cast<double>(*i));
    if (auto r = std::get_if<ParamReal>(&now)) return rangeAround(*key, *r);
    return std::pair(0.0, 1.0);
  }();
  // The reader says why a key cannot have a prior (a switch, a text, a key
  // the editor always writes): asked with this prior alone.
  CalibrationDraft probe;
  // Every required field gets a placeholder so the reader's answer can concern only the prior; a
  // problem reported elsewhere is ignored here.
  probe.observed = probe.observedTime = probe.observedColumn = probe.output = probe.column = "x";
  probe.priors = {{std::string(key->name), low, high, false}};
  const CalibrationProblem p = calibrationProblem(probe, {});
  if (p.field == "priors." + std::string(key->name)) {
    ctx_.warn(tr("Not calibrated"), QString::fromStdString(p.message) + QLatin1Char('.'));
    return nullptr;
  }
  // As "Vary in experiment…" does: the editor's values become the experiment when there is none.
  if (!design_.hasExperiment() && !design_.newExperiment()) return nullptr;
  PriorRow* row = addPriorRow(*key, low, high, false);
  ctx_.post(tr("Calibrating %1 between %2 and %3; change the range as you need.")
                .arg(QString::fromLatin1(key->name.data(), static_cast<int>(key->name.size())), row->low()->text(), row->high()->text()));
  check();
  return row;
}

void ExperimentCalibrate::clearPriors() {
  for (PriorRow* r : priors_) {
    r->hide();
    r->deleteLater();
  }
  priors_.clear();
}

std::optional<CalibrationDraft> ExperimentCalibrate::draft(QString* problem) const {
  // problem may be null; fail then only returns the empty result.
  auto fail = [&](const QString& why) -> std::optional<CalibrationDraft> {
    if (problem) *problem = why;
    return std::nullopt;
  };
  if (!design_.hasExperiment())
    return fail(tr("No experiment yet: make one on the Design tab (\"New from editor\"), or open a calibration file."));
  QString why;
  auto experiment = design_.draft(&why);
  if (!experiment) return fail(tr("Design tab: %1").arg(why));
  CalibrationDraft d;
  d.experiment = std::move(*experiment);
  // A calibration draws its own values, once per particle.
  d.experiment.vary.clear();
  d.experiment.sample.reset();
  d.experiment.scenarios.clear();
  d.experiment.replicates = 1;
  d.experiment.order = RunOrder::Interleaved;
  d.observed = localFileName(observed_->text().trimmed());
  d.observedTime = time_->currentText().toStdString();
  d.observedColumn = value_->currentText().toStdString();
  d.output = output_->currentText().toStdString();
  d.column = column_->text().trimmed().toStdString();
  // An unselected box (index -1) counts as the first distance.
  d.distance = abc::kDistances[std::max(0, distance_->currentIndex())].kind;
  d.population = population_->value();
  d.generations = generations_->value();
  d.maxRuns = maxRuns_->value();
  d.replicates = replicates_->value();
  d.seed = static_cast<std::uint64_t>(seed_->value());
  // A file's seed beyond the box stays as the file has it until changed.
  if (largeSeed_ && seed_->value() == seed_->maximum()) d.seed = *largeSeed_;
  const auto quantile = fileNumber(quantile_->text()), minEpsilon = fileNumber(minEpsilon_->text());
  if (!quantile) return fail(tr("Epsilon quantile: \"%1\" is not a number").arg(quantile_->text()));
  if (!minEpsilon) return fail(tr("Minimum epsilon: \"%1\" is not a number").arg(minEpsilon_->text()));
  d.epsilonQuantile = *quantile;
  d.minEpsilon = *minEpsilon;
  // Priors follow row order; the first row that does not read ends the draft with "KEY: why".
  for (const PriorRow* r : priors_) {
    auto p = r->draft(&why);
    if (!p) return fail(QStringLiteral("%1: %2").arg(QString::fromStdString(std::string(r->key().name)), why));
    d.priors.push_back(*p);
  }
  return d;
}

// Clears every problem shown, marks numbers and priors that do not read, then builds the draft.
// When the draft fails, only messages about the experiment go to the general line; the others
// already stand beside their boxes. When it succeeds, the reader's message goes to the field it
// names. The returned text is empty only when the draft builds and has no problem, and callers use
// that as their go-ahead.
QString ExperimentCalibrate::check() {
  fillOutputs();
  for (auto& [field, label] : problems_) showProblem(label, {});
  for (PriorRow* r : priors_) r->setProblem({});
  showProblem(generalProblem_, {});
  problem_.clear();
  // Numbers that do not read are said beside their box.
  if (!fileNumber(quantile_->text())) showProblem(problems_["epsilon_quantile"], tr("\"%1\" is not a number").arg(quantile_->text()));
  if (!fileNumber(minEpsilon_->text())) showProblem(problems_["min_epsilon"], tr("\"%1\" is not a number").arg(minEpsilon_->text()));
  for (PriorRow* r : priors_) {
    QString why;
    if (!r->draft(&why)) r->setProblem(why);
  }
  QString why;
  auto d = draft(&why);
  if (!d) {
    problem_ = why;
    if (why.startsWith(tr("No experiment")) || why.startsWith(tr("Design tab"))) showProblem(generalProblem_, why);
    updateButtons();
    return problem_;
  }
  // Relative paths are checked from the calibration file's folder, and from nowhere particular
  // before it is saved.
  const std::string folder = file_.isEmpty() ? std::string() : localFileName(QFileInfo(file_).absolutePath());
  const CalibrationProblem p = calibrationProblem(*d, folder);
  problem_ = QString::fromStdString(p.message);
  if (!p.message.empty()) {
    if (auto it = problems_.find(p.field); it != problems_.end()) {
      showProblem(it->second, problem_);
    } else if (p.field.rfind("priors.", 0) == 0) {
      for (PriorRow* r : priors_)
        if ("priors." + std::string(r->key().name) == p.field) r->setProblem(problem_);
    } else {
      showProblem(generalProblem_, problem_);
    }
  }
  updateButtons();
  return problem_;
}

// Shows a draft read from a file. The combo boxes first get only the file's names, with signals
// blocked, so that fillPreview keeps those names as its choices; the output is handled the same
// way before fillOutputs adds the Design tab's names. fillPreview resolves a relative observed
// path against file_, so file_ must be set before this is called.
void ExperimentCalibrate::showDraft(const CalibrationDraft& d) {
  clearPriors();
  observed_->setText(QString::fromLocal8Bit(d.observed.c_str()));
  {
    const QSignalBlocker a(time_), b(value_);
    time_->clear();
    value_->clear();
    time_->addItem(QString::fromStdString(d.observedTime));
    value_->addItem(QString::fromStdString(d.observedColumn));
  }
  column_->setText(QString::fromStdString(d.column));
  fillPreview();
  {
    const QSignalBlocker quiet(output_);
    output_->clear();
    output_->addItem(QString::fromStdString(d.output));
  }
  fillOutputs();
  distance_->setCurrentText(QString::fromLatin1(abc::distanceName(d.distance).data()));
  // Clamped to the box's maximum: a file's population of 2000000 shows, and is drafted again, as
  // 1000000; max runs is treated the same way.
  population_->setValue(static_cast<int>(std::min<long long>(d.population, population_->maximum())));
  generations_->setValue(d.generations);
  quantile_->setText(priorText(d.epsilonQuantile));
  minEpsilon_->setText(priorText(d.minEpsilon));
  maxRuns_->setValue(static_cast<int>(std::min<long long>(d.maxRuns, maxRuns_->maximum())));
  replicates_->setValue(d.replicates);
  largeSeed_.reset();
  if (d.seed > static_cast<std::uint64_t>(INT_MAX)) largeSeed_ = d.seed;
  seed_->setValue(static_cast<int>(std::min<std::uint64_t>(d.seed, INT_MAX)));
  // Rows are added without the checks addPrior makes; the file reader has already read these
  // priors.
  for (const PriorDraft& p : d.priors) addPriorRow(*findKey(p.key), p.low, p.high, p.log);
  check();
}

bool ExperimentCalibrate::openCalibration(const QString& path) {
  const QString title = tr("Calibration not opened");
  CalibrationDraft d;
  Calibration c;
  try {
    // The reader fills d with the draft form and returns the full calibration; if it throws,
    // neither the page nor the Design tab has changed.
    c = readCalibrationFile(localFileName(path), &d);
  } catch (const std::exception& e) {
    // As the command line says it: FILE:LINE:COLUMN: what.
    ctx_.warn(title, QString::fromLocal8Bit(e.what()) + tr("\nThe page was left as it was."));
    return false;
  }
  // The Design tab may refuse to take the experiment; the tab is then left as it was.
  if (!design_.adopt(c.experiment, d.experiment, path, title)) return false;
  file_ = path;
  // onDisk_ is what fileToRun compares against to decide whether to save again.
  onDisk_ = d;
  fileLabel_->setText(QFileInfo(path).fileName());
  showDraft(d);
  ctx_.post(tr("Opened the calibration \"%1\"; its experiment is on the Design tab.").arg(QFileInfo(path).fileName()));
  return true;
}

bool ExperimentCalibrate::saveCalibration(const QString& path) {
  const QString title = tr("Calibration not saved");
  fillOutputs();
  // check runs first, so draft() below cannot fail; its returned text is empty only when the draft
  // builds cleanly.
  if (const QString why = check(); !why.isEmpty()) {
    ctx_.warn(title, tr("%1\nNothing was saved.").arg(why));
    return false;
  }
  // The configuration and setups are those to be written beside path, which replace what the
  // Design draft holds.
  auto experiment = design_.draftBeside(path, title);
  if (!experiment) return false;
  CalibrationDraft d = *draft();
  d.experiment.configuration = experiment->configuration;
  d.experiment.setups = experiment->setups;
  // Beside the calibration file (or below it), the observed file is named from there.
  const QString dir = QFileInfo(path).absolutePath();
  QString observed = observed_->text().trimmed();
  if (QFileInfo(observed).isRelative() && !file_.isEmpty()) observed = QFileInfo(file_).dir().absoluteFilePath(observed);
  if (QFileInfo(observed).isAbsolute()) {
    const QString relative = QDir(dir).relativeFilePath(observed);
    // With the file at /w/cal.toml, /w/data/obs.csv becomes "data/obs.csv"; /x/obs.csv would be
    // "../x/obs.csv", so it stays absolute.
    if (!relative.startsWith(QStringLiteral(".."))) observed = relative;
  }
  d.observed = localFileName(observed);
  const std::string text = calibrationToml(d);
  // Checked as the command line will read it before anything is written.
  try {
    // The text is parsed as the command line would read it, before anything is written, so a
    // refused file leaves the disk unchanged.
    parseCalibration(text, localFileName(path));
  } catch (const ExperimentError& e) {
    ctx_.warn(title, QString::fromLocal8Bit(e.what()) + tr("\nNothing was saved."));
    return false;
  }
  // The base configuration and town are written before the calibration file that names them.
  if (!design_.writeBaseBeside(path, title)) return false;
  try {
    writeFileAtomically(localFileName(path), text);
  } catch (const std::exception& e) {
    ctx_.warn(title, QString::fromLocal8Bit(e.what()));
    return false;
  }
  file_ = path;
  onDisk_ = d;
  // The box now shows the path as the file writes it, possibly relative.
  observed_->setText(QString::fromLocal8Bit(d.observed.c_str()));
  fileLabel_->setText(QFileInfo(path).fileName());
  ctx_.post(tr("Saved the calibration \"%1\" with its base configuration and town beside it.").arg(QFileInfo(path).fileName()));
  return true;
}

QString ExperimentCalibrate::askSaveName() {
  const QString proposal = file_.isEmpty() ? QStringLiteral("calibration.toml") : file_;
  return ctx_.askSaveFile(FileKind::Experiment, proposal);
}

void ExperimentCalibrate::askOpen() {
  const QString name = ctx_.askOpenFile(FileKind::Experiment);
  if (!name.isEmpty()) openCalibration(name);
}

void ExperimentCalibrate::askSave() {
  const QString name = askSaveName();
  if (!name.isEmpty()) saveCalibration(name);
}

// Returns the saved file to run, or an empty string when checking or saving fails. A tab with no
// file asks for a name and saves. Otherwise the file is saved again only when the shown draft
// differs from onDisk_. The comparison takes the configuration and setups from onDisk_, since
// saving rewrites those beside the file anyway.
QString ExperimentCalibrate::fileToRun(const QString& title) {
  fillOutputs();
  if (const QString why = check(); !why.isEmpty()) {
    ctx_.warn(title, tr("%1\nNothing was run.").arg(why));
    return {};
  }
  if (file_.isEmpty()) {
    const QString name = askSaveName();
    if (name.isEmpty() || !saveCalibration(name)) return {};
    return file_;
  }
  // What the tab shows is what runs; a file that already says it is left as written.
  CalibrationDraft shown = *draft();
  if (onDisk_) {
    shown.experiment.configuration = onDisk_->experiment.configuration;
    shown.experiment.setups = onDisk_->experiment.setups;
  }
  if (!(onDisk_ && shown == *onDisk_) && !saveCalibration(file_)) return {};
  return file_;
}

// ---- Running.

QFuture<bool> ExperimentCalibrate::calibrateHere(const QString& folder, int parallel) {
  CalibrateOptions o;
  // At least one run at once, whatever the caller passed.
  o.jobs = std::max(1, parallel);
  return start(folder, o);
}

QFuture<bool> ExperimentCalibrate::submit(const QString& folder, const SubmitOptions& options) {
  CalibrateOptions o;
  o.slurm = true;
  o.submit = options;
  // Without a program given, the one found by RunController::cliProgram runs the tasks.
  if (o.submit.cli.empty()) o.submit.cli = cliForTasks();
  return start(folder, o);
}

QFuture<bool> ExperimentCalibrate::start(const QString& folder, const CalibrateOptions& options) {
  const QString title = tr("Calibration not started");
  // A single worker runs at a time, and not while a folder is being read.
  if (running() || opening_) {
    ctx_.warn(title, tr("A calibration is running here already: wait for it or press Cancel."));
    return Outcome::said(false);
  }
  const QString file = fileToRun(title);
  if (file.isEmpty()) return Outcome::said(false);
  // Whatever folder was shown is cleared before the new run shows its generations.
  forgetShown();
  giveRoomToResults();
  folder_ = folder;
  auto job = std::make_shared<Job>();
  job->outdir = localFileName(folder);
  job_ = job;
  // done_ is resolved in ended, once the worker has finished.
  done_ = std::make_shared<Outcome>();
  const QFuture<bool> future = done_->future();
  // A range of 0 to 0 makes the bar a busy indicator until the first progress report sets a real
  // range.
  progress_->setRange(0, 0);
  progress_->show();
  progressLabel_->setText(tr("Calibrating into %1…").arg(folder));
  ctx_.post(tr("Calibrating %1 into %2%3.")
                .arg(QFileInfo(file).fileName(), folder, options.slurm ? tr(" on the cluster") : tr(" with %1 run(s) at once").arg(options.jobs)));
  // Told on the window's thread; the destructor joins the worker, so the tab outlives every call.
  auto post = [this](auto f) { QMetaObject::invokeMethod(this, std::move(f), Qt::QueuedConnection); };
  // The worker holds its own copy of the job and options, and the file name converted beforehand,
  // so it reads nothing from the tab while it runs.
  worker_ = std::thread([this, job, post, options, file = localFileName(file)] {
    CalibrateEvents events;
    events.note = [post, this](const std::string& line) {
      post([this, text = QString::fromLocal8Bit(line.c_str())] { ctx_.post(text); });
    };
    events.progress = [post, this](const CalibrationProgress& p) { post([this, p] { showProgress(p); }); };
    events.generation = [post, this, job](const abc::Generation& g) {
      abc::Generation shown = g;
      // Particles are dropped before queuing, so the copy carries only the figures the table
      // shows.
      shown.particles.clear();
      // The charts are read here, off the window's thread.
      PosteriorCharts charts;
      try {
        // Charts are re-read from the output folder after each generation; if reading fails, the
        // message is shown as the chart's note.
        charts = posteriorCharts(job->outdir);
      } catch (const std::exception& e) {
        charts.note = e.what();
      }
      post([this, shown, charts = std::move(charts)] {
        showGeneration(shown);
        showCharts(charts);
      });
    };
    abc::Outcome outcome;
    std::string error;
    try {
      // The job's stop flag is what cancel and the destructor set; on an error the outcome stays
      // default and error carries the message.
      outcome = runCalibration(file, job->outdir, options, events, job->stop).outcome;
    } catch (const std::exception& e) {
      error = e.what();
    }
    for (abc::Generation& g : outcome.generations) g.particles.clear();
    // ended is queued on every path, error or not, and is the only place the worker is joined
    // during normal use.
    post([this, outcome = std::move(outcome), error] { ended(outcome, error); });
  });
  updateButtons();
  emit workChanged();
  return future;
}

void ExperimentCalibrate::showProgress(const CalibrationProgress& p) {
  const abc::Progress& a = p.algorithm;
  // The bar counts accepted particles out of the population, kept at least 1 and at most INT_MAX:
  // 50 accepted of 200 fills a quarter.
  progress_->setRange(0, static_cast<int>(std::min<long long>(std::max<long long>(1, a.population), INT_MAX)));
  progress_->setValue(static_cast<int>(std::min<long long>(a.accepted, INT_MAX)));
  progressLabel_->setText(tr("Generation %1: %2 of %3 particle(s) accepted after %4 run(s), tolerance %5.")
                              .arg(a.generation)
                              .arg(a.accepted)
                              .arg(a.population)
                              .arg(a.runs)
                              .arg(toleranceText(a.epsilon)));
}

void ExperimentCalibrate::showGeneration(const abc::Generation& g) {
  // A resumed calibration says its finished generations again.
  int row = 0;
  while (row < table_->rowCount() && table_->item(row, 0)->text().toInt() < g.number) ++row;
  if (row == table_->rowCount() || table_->item(row, 0)->text().toInt() != g.number) table_->insertRow(row);
  const QLocale here;
  table_->setItem(row, 0, generationCell(QString::number(g.number)));
  table_->setItem(row, 1, generationCell(toleranceText(g.epsilon)));
  // An acceptance rate of 0.123 reads "12.3 %".
  table_->setItem(row, 2, generationCell(here.toString(100 * g.acceptanceRate, 'f', 1) + QStringLiteral(" %")));
  table_->setItem(row, 3, generationCell(here.toString(g.ess, 'f', 1)));
  table_->setItem(row, 4, generationCell(QString::number(g.runs)));
  table_->setItem(row, 5, generationCell(here.toString(g.seconds, 'f', 1)));
  table_->scrollToItem(table_->item(row, 0));
  updateButtons();
}

void ExperimentCalibrate::showCharts(const PosteriorCharts& charts) {
  // The chart chosen before is kept when it still exists, otherwise the first; signals are blocked
  // so the index change does not set the chart a second time.
  const int keep = chartBox_->currentIndex();
  charts_ = charts.charts;
  const QSignalBlocker quiet(chartBox_);
  chartBox_->clear();
  for (const Chart& c : charts_) chartBox_->addItem(QString::fromStdString(c.title));
  if (charts_.empty()) {
    chart_->setChart(calibrationNote("Calibration", charts.note.empty() ? "No generation has completed yet." : charts.note));
    return;
  }
  const int at = keep >= 0 && keep < static_cast<int>(charts_.size()) ? keep : 0;
  chartBox_->setCurrentIndex(at);
  chart_->setChart(charts_[static_cast<std::size_t>(at)]);
}

void ExperimentCalibrate::ended(const abc::Outcome& outcome, const std::string& error) {
  // The worker has queued its last call, so the join returns promptly.
  if (worker_.joinable()) worker_.join();
  job_.reset();
  progress_->hide();
  bool ok = error.empty();
  if (!ok) {
    progressLabel_->setText(tr("The calibration did not run."));
    ctx_.warn(tr("Calibration not run"), QString::fromLocal8Bit(error.c_str()));
  } else {
    QString text = tr("Stopped: %1.").arg(QString::fromStdString(outcome.reason));
    if (outcome.stop == abc::Stop::Interrupted) text += tr(" Calibrate here again resumes it.");
    else if (!outcome.generations.empty())
      text += tr(" Load best into editor loads generation %1's closest particle.").arg(outcome.generations.back().number);
    progressLabel_->setText(text);
    // A warning when no proposal could be made or no generation completed; the posterior path is
    // added only to the log's message, after the label has been set.
    const bool warn = outcome.stop == abc::Stop::CannotPropose || outcome.generations.empty();
    if (!outcome.generations.empty() && outcome.stop != abc::Stop::Interrupted)
      text += tr(" Its posterior is in %1/posterior.csv.").arg(folder_);
    ctx_.post(text, warn ? StatusLog::Level::Warning : StatusLog::Level::Info);
    // Success means the run returned with neither an interruption nor a failure to propose.
    ok = outcome.stop != abc::Stop::Interrupted && outcome.stop != abc::Stop::CannotPropose;
  }
  updateButtons();
  emit workChanged();
  if (done_) {
    // done_ is emptied before the callback runs, so a new start from inside the callback gets a
    // fresh outcome.
    auto done = std::move(done_);
    (*done)(ok);
  }
  // A folder asked for while the run was stopping is opened now; std::exchange clears the request
  // first.
  if (!pendingOpen_.isEmpty()) openFolder(std::exchange(pendingOpen_, QString()));
}

void ExperimentCalibrate::cancel() {
  // Stopping is asked once; the worker notices the flag and ended reports the outcome later.
  if (!job_ || job_->stop.requested()) return;
  job_->stop.request();
  progressLabel_->setText(tr("Stopping the calibration; the folder stays resumable…"));
  ctx_.post(tr("Stopping the calibration; Calibrate here again resumes it."));
  updateButtons();
}

bool ExperimentCalibrate::stopping() const { return job_ && job_->stop.requested(); }

bool ExperimentCalibrate::mayStop(const QString& then) {
  // True at once when nothing runs or a stop is already asked. Otherwise the user is asked, with
  // No as the default; Yes cancels and returns true even though the run is still ending.
  if (!running() || stopping()) return true;
  if (!ctx_.dialogs.askYesNo(&ctx_.window,
                             tr("A calibration is running here into %1. Stop it and %2? (Calibrate here again, or "
                                "pellumar-cli experiment calibrate, resumes it.)")
                                 .arg(folder_, then),
                             UserDialogs::Answer::No)) {
    ctx_.post(tr("The calibration goes on here."));
    return false;
  }
  cancel();
  return true;
}

QString ExperimentCalibrate::doing() const {
  if (running() && !stopping()) return tr("a calibration is running here (closing stops it; Calibrate here again resumes it)");
  // One stopping was asked about already (mayStop).
  if (opening_) return tr("a calibration folder is being read");
  // Empty when the tab is doing nothing.
  return {};
}

void ExperimentCalibrate::giveRoomToResults() {
  // The settings are done with for now: the generations and charts take two thirds.
  const int total = split_->height();
  // Settings get a third, results two thirds: a height of 900 px gives 300 and 600. Before the
  // splitter has a height nothing changes.
  if (total > 0) split_->setSizes({total / 3, total - total / 3});
}

void ExperimentCalibrate::forgetShown() {
  folder_.clear();
  table_->setRowCount(0);
  charts_.clear();
  chartBox_->clear();
  chart_->setChart(calibrationNote("Calibration", "No generation has completed yet."));
  updateButtons();
}

QFuture<bool> ExperimentCalibrate::openFolder(const QString& folder) {
  // While running, a confirmed request is remembered and opened by ended; both paths return false
  // at once, since no folder is opened now.
  if (running()) {
    if (!mayStop(tr("open \"%1\"").arg(folder))) return Outcome::said(false);
    pendingOpen_ = folder;  // once it has stopped
    return Outcome::said(false);
  }
  // A second request while one folder is being read is ignored.
  if (opening_) return Outcome::said(false);
  opening_ = true;
  forgetShown();
  giveRoomToResults();
  progressLabel_->setText(tr("Reading %1…").arg(folder));
  struct Read {
    std::string error;
    CalibrationRecord record;
    PosteriorCharts charts;
  };
  Outcome done;
  auto* watcher = new QFutureWatcher<Read>(this);
  // The watcher is parented to the tab, so this runs on the window's thread once the read is done.
  connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, folder, done] {
    watcher->deleteLater();
    opening_ = false;
    const Read r = watcher->result();
    if (!r.error.empty()) {
      progressLabel_->setText(tr("Not a calibration folder shown."));
      ctx_.warn(tr("Calibration folder not opened"), QString::fromLocal8Bit(r.error.c_str()));
      updateButtons();
      emit workChanged();
      done(false);
      return;
    }
    folder_ = folder;
    // Generations are shown through showGeneration, which keeps the rows sorted whatever order the
    // record gives.
    for (const abc::Generation& g : r.record.completed) showGeneration(g);
    showCharts(r.charts);
    const std::size_t completed = r.record.completed.size();
    progressLabel_->setText(completed == 0
                                ? tr("%1: no generation completed yet; Calibrate here into it resumes it.").arg(folder)
                                : tr("%1: %2 of at most %3 generation(s) completed; Calibrate here into it resumes it.")
                                      .arg(folder)
                                      .arg(completed)
                                      .arg(r.record.generations));
    updateButtons();
    emit workChanged();
    done(true);
  });
  // The folder name is converted before the job leaves the window's thread; both reads happen on a
  // pool thread, and any exception becomes the error text.
  watcher->setFuture(QtConcurrent::run([root = localFileName(folder)] {
    Read r;
    try {
      r.record = readCalibrationRecord(root);
      r.charts = posteriorCharts(root);
    } catch (const std::exception& e) {
      r.error = e.what();
    }
    return r;
  }));
  updateButtons();
  emit workChanged();
  return done.future();
}

void ExperimentCalibrate::askOpenFolder() {
  const QString folder = ctx_.dialogs.folderName(&ctx_.window, tr("A calibration folder"),
                                                 folder_.isEmpty() ? QFileInfo(file_).absolutePath() : folder_);
  if (!folder.isEmpty()) openFolder(folder);
}

void ExperimentCalibrate::askCalibrateHere() {
  // The tab is checked and saved before the folder question, so an unsaved tab asks for its file
  // name first.
  if (fileToRun(tr("Calibration not started")).isEmpty()) return;
  const QString folder = ctx_.dialogs.folderName(&ctx_.window, tr("A calibration folder: new, empty, or one to resume"),
                                                 folder_.isEmpty() ? QFileInfo(file_).absolutePath() : folder_);
  if (!folder.isEmpty()) calibrateHere(folder, parallel_->value());
}

void ExperimentCalibrate::askSubmit() {
  if (fileToRun(tr("Calibration not submitted")).isEmpty()) return;
  // The user may cancel the SLURM options, which ends the request.
  auto options = askSubmitOptions(&ctx_.window, false);
  if (!options) return;
  const QString folder = ctx_.dialogs.folderName(&ctx_.window, tr("A calibration folder: new, empty, or one to resume"),
                                                 folder_.isEmpty() ? QFileInfo(file_).absolutePath() : folder_);
  if (!folder.isEmpty()) submit(folder, *options);
}

bool ExperimentCalibrate::loadBest() {
  const QString best = folder_ + QLatin1Char('/') + QString::fromLatin1(calibration_folder::kBest);
  // The file must exist, not only the folder; the button is enabled with a folder and at least one
  // generation row.
  if (folder_.isEmpty() || !QFileInfo(best).isFile()) {
    ctx_.warn(tr("Nothing loaded"), tr("No completed generation is shown: calibrate, or open a calibration folder, first."));
    return false;
  }
  // Only the path is emitted; whoever listens loads best.conf into the editor.
  emit loadBestAsked(best);
  return true;
}

bool ExperimentCalibrate::exportTo(const QString& path) {
  // The suffix is compared in lower case, so "chart.PNG" exports a PNG.
  const QString suffix = QFileInfo(path).suffix().toLower();
  QString error;
  if (suffix == QLatin1String("svg") || suffix == QLatin1String("png")) {
    // The size `pellumar plot` draws by default, whatever the window's.
    if (!plot::exportChart(chart_->chart(), path, QSize(900, 560), &error)) {
      ctx_.warn(tr("Chart not exported"), error);
      return false;
    }
  } else if (suffix == QLatin1String("csv")) {
    // generations.csv of the folder holds every figure at full precision.
    const QString from = folder_ + QLatin1Char('/') + QString::fromLatin1(calibration_folder::kGenerations);
    if (folder_.isEmpty() || !QFileInfo(from).isFile()) {
      ctx_.warn(tr("Table not exported"), tr("No completed generation is shown."));
      return false;
    }
    try {
      QString readError;
      const std::string text = smallFileText(localFileName(from), &readError);
      // A read failure is thrown so that it is reported by the same catch as a write failure.
      if (!readError.isEmpty()) throw std::runtime_error(readError.toStdString());
      writeFileAtomically(localFileName(path), text);
    } catch (const std::exception& e) {
      ctx_.warn(tr("Table not exported"), QString::fromLocal8Bit(e.what()));
      return false;
    }
  } else {
    ctx_.warn(tr("Nothing exported"),
              tr("\"%1\": Export writes the chart as .svg or .png, or the generations as .csv; give the file one of these "
                 "endings.")
                  .arg(path));
    return false;
  }
  ctx_.post(tr("Exported %1.").arg(path));
  return true;
}

void ExperimentCalibrate::askExport() {
  QString name = chartBox_->currentText();
  for (QChar& c : name)
    if (!(c.isLetterOrNumber() || c == '-' || c == '_')) c = '-';
  name = name.isEmpty() ? QStringLiteral("calibration.svg") : name + QStringLiteral(".svg");
  const QString path = ctx_.dialogs.saveFileName(&ctx_.window, folder_, folder_ + QLatin1Char('/') + name);
  if (!path.isEmpty()) exportTo(path);
}

void ExperimentCalibrate::updateButtons() {
  // Running and reading a folder both count as busy; opening another folder is blocked only while
  // one is being read.
  const bool busy = running() || opening_;
  runBT_->setEnabled(!busy);
  submitBT_->setEnabled(!busy);
  parallel_->setEnabled(!busy);
  cancelBT_->setEnabled(running() && !stopping());
  openFolderBT_->setEnabled(!opening_);
  loadBestBT_->setEnabled(!folder_.isEmpty() && table_->rowCount() > 0);
  exportBT_->setEnabled(!charts_.empty());
  // The chart choice is enabled only when there is more than one chart to choose from.
  chartBox_->setEnabled(charts_.size() > 1);
}

}  // namespace pellumar::ui

#include "ui/moc_experiment_calibrate.cpp"
