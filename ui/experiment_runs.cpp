/*
 * Builds the runs tab: a row of commands, a caption naming the open runs folder, a progress line,
 * a sortable and filterable table of the controller's runs model, and a row of commands for the
 * chosen run. Every command is handed to RunController; the tab only reads the controller's state
 * and reflects it. A half-second timer, started once a folder opens, polls the runs model and
 * refreshes the progress text, while the controller's changed signal refreshes both buttons and
 * progress. The table shows the model through a QSortFilterProxyModel, so each row taken from the
 * view is mapped back to its source row before asking which run it holds.
 */
#include "ui/experiment_runs.h"
#include "ui/named_button.h"

#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTableView>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>
#include <fstream>

#include "ui/flow_layout.h"
#include "ui/run_controller.h"
#include "ui/runs_model.h"

namespace pellumar::ui {
namespace {

// Rounds to the nearest second or minute below an hour, but truncates hours and minutes above it:
// 59.6 gives "60 s", 90 gives "2 min", 3599 gives "60 min" and 3725 gives "1 h 2 min".
QString timeText(double s) {
  if (s < 60) return QObject::tr("%1 s").arg(static_cast<int>(s + 0.5));
  if (s < 3600) return QObject::tr("%1 min").arg(static_cast<int>(s / 60 + 0.5));
  return QObject::tr("%1 h %2 min").arg(static_cast<int>(s) / 3600).arg(static_cast<int>(s) / 60 % 60);
}

}  // namespace

ExperimentRuns::ExperimentRuns(WindowContext& context, RunController& controller, QWidget* parent)
    : QWidget(parent), ctx_(context), controller_(controller) {
  auto* page = this;
  auto* v = new QVBoxLayout(page);
  auto* commands = new FlowLayout;
  createBT_ = button(tr("Create runs…"), "Experiment_CreateRunsBT", page);
  auto* openBT = button(tr("Open runs folder…"), "Experiment_OpenRunsBT", page);
  runBT_ = button(tr("Run here"), "Experiment_RunHereBT", page);
  parallel_ = new QSpinBox(page);
  parallel_->setObjectName(QStringLiteral("Experiment_Parallel"));
  // The spin box keeps the count between 1 and 256; idealThreadCount can report less than 1 when
  // the core count is unknown, so the default is raised to at least 1.
  parallel_->setRange(1, 256);
  parallel_->setValue(std::max(1, QThread::idealThreadCount()));
  parallel_->setAccessibleName(tr("Runs at once"));
  parallel_->setSuffix(tr(" at once"));
  submitBT_ = button(tr("Submit to cluster…"), "Experiment_SubmitBT", page);
  // findExecutable looks up sbatch on the search path once, here; a cluster command installed
  // later does not show the button until the tab is built again.
  submitBT_->setVisible(!QStandardPaths::findExecutable(QStringLiteral("sbatch")).isEmpty());
  cancelBT_ = button(tr("Cancel"), "Experiment_CancelBT", page);
  connect(createBT_, &QPushButton::clicked, this, &ExperimentRuns::createRunsAsked);
  connect(openBT, &QPushButton::clicked, this, &ExperimentRuns::askOpenRunsFolder);
  connect(runBT_, &QPushButton::clicked, this, &ExperimentRuns::askRunHere);
  connect(submitBT_, &QPushButton::clicked, this, &ExperimentRuns::askSubmit);
  connect(cancelBT_, &QPushButton::clicked, this, [this] { controller_.cancel(); });
  // The flow places these in this order, left to right, none on a line of its own.
  for (QWidget* w : std::initializer_list<QWidget*>{createBT_, openBT, runBT_, parallel_, submitBT_, cancelBT_})
    commands->addWidget(w, false);
  v->addLayout(commands);
  folderLabel_ = new QLabel(tr("No runs folder open."), page);
  folderLabel_->setWordWrap(true);
  v->addWidget(folderLabel_);
  // Named "Experiment", so the bar and text are Experiment_Progress and Experiment_ProgressText;
  // the bar stays hidden until updateProgress finds an open folder.
  const ProgressLine line = addProgressLine(v, page, QStringLiteral("Experiment"), tr("Runs ended"), QString());
  progress_ = line.bar;
  progressLabel_ = line.text;

  // The State column names each state in its colour: no legend of its own,
  // so that the table keeps the page's height.
  filter_ = new QLineEdit(page);
  filter_->setObjectName(QStringLiteral("Experiment_Filter"));
  filter_->setPlaceholderText(tr("Filter runs (any column)"));
  filter_->setAccessibleName(tr("Filter runs"));
  filter_->setMinimumWidth(160);

  proxy_ = new QSortFilterProxyModel(this);
  proxy_->setSourceModel(&controller_.runs());
  // Sorting compares the model's Qt::UserRole data, not the shown text, while the filter below
  // matches the displayed text of every column (key column -1), case-insensitively, as a plain
  // substring.
  proxy_->setSortRole(Qt::UserRole);
  proxy_->setFilterKeyColumn(-1);
  proxy_->setFilterCaseSensitivity(Qt::CaseInsensitive);
  connect(filter_, &QLineEdit::textChanged, proxy_, &QSortFilterProxyModel::setFilterFixedString);
  table_ = new QTableView(page);
  table_->setObjectName(QStringLiteral("Experiment_Runs"));
  table_->setModel(proxy_);
  table_->setSortingEnabled(true);
  table_->sortByColumn(0, Qt::AscendingOrder);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->verticalHeader()->hide();
  // Rows only as tall as one line of text plus 6 pixels, keeping more runs on screen.
  table_->verticalHeader()->setDefaultSectionSize(table_->fontMetrics().height() + 6);
  table_->horizontalHeader()->setStretchLastSection(true);
  // The State column as wide as its longest name, whatever the rows.
  int stateWidth = table_->horizontalHeader()->fontMetrics().horizontalAdvance(tr("State")) + 24;
  // The width is the larger of the header caption plus 24 and the longest state name plus 16; the
  // names are UTF-8 views, hence the explicit size.
  for (const RunStateInfo& st : kRunStates)
    stateWidth = std::max(stateWidth, table_->fontMetrics().horizontalAdvance(QString::fromUtf8(
                                          st.name.data(), static_cast<qsizetype>(st.name.size()))) + 16);
  // Qt can reset section sizes on a model reset, inserted columns or a layout change, so the width
  // is applied again on each; the column-count check skips the call while no folder has given the
  // model its columns.
  auto sizeState = [this, stateWidth] {
    if (table_->model()->columnCount() > RunsModel::StateColumn)
      table_->horizontalHeader()->resizeSection(RunsModel::StateColumn, stateWidth);
  };
  connect(proxy_, &QAbstractItemModel::modelReset, this, sizeState);
  connect(proxy_, &QAbstractItemModel::columnsInserted, this, sizeState);
  connect(proxy_, &QAbstractItemModel::layoutChanged, this, sizeState);
  sizeState();
  table_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(table_, &QTableView::customContextMenuRequested, this, &ExperimentRuns::rowMenu);
  // Opens one engine.err window for every selected run, not only for the row double-clicked.
  connect(table_, &QTableView::doubleClicked, this, [this](const QModelIndex&) {
    for (long long run : selectedRuns()) showEngineErr(run);
  });
  v->addWidget(table_, 1);

  // Below the table: the filter, and what acts on the chosen run.
  auto* rowCommands = new FlowLayout;
  rowCommands->addWidget(filter_, false);
  struct RowCommand {
    const char* text;
    const char* name;
    std::function<void(long long)> act;
  };
  const RowCommand rowCommandList[] = {
      {"Open folder", "Experiment_OpenFolderBT",
       [this](long long run) {
         QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(controller_.runs().folder().runDir(run))));
       }},
      {"Show engine.err", "Experiment_ShowErrBT", [this](long long run) { showEngineErr(run); }},
      {"Load into editor", "Experiment_LoadRunBT", [this](long long run) { emit loadRunAsked(run); }},
  };
  for (const RowCommand& c : rowCommandList) {
    auto* b = button(tr(c.text), c.name, page);
    // act is copied into the lambda so it outlives rowCommandList; each button acts on the
    // lowest-numbered chosen run, since selectedRuns sorts ascending, and warns in the status log
    // when none is chosen.
    connect(b, &QPushButton::clicked, this, [this, act = c.act] {
      const auto runs = selectedRuns();
      if (runs.empty()) ctx_.post(tr("Choose a run in the table first."), StatusLog::Level::Warning);
      else act(runs.front());
    });
    rowCommands->addWidget(b, false);
  }
  auto* rerun = button(tr("Re-run"), "Experiment_RerunBT", page);
  connect(rerun, &QPushButton::clicked, this, [this] {
    const auto runs = selectedRuns();
    // Unlike the single-run buttons, Re-run passes every chosen run, with the current runs-at-once
    // count, and stays silent when none is chosen.
    if (!runs.empty()) controller_.runHere(parallel_->value(), runs);
  });
  rowCommands->addWidget(rerun, false);
  v->addLayout(rowCommands);

  poll_ = new QTimer(this);
  poll_->setInterval(500);
  // Polls only while a folder is open. ticks advances only on ticks where the controller is not
  // running, because of the short-circuit, so the full refresh comes about every 20 idle ticks (10
  // s) and only while some run still shows Running or Queued.
  connect(poll_, &QTimer::timeout, this, [this, ticks = 0]() mutable {
    RunsModel& runs = controller_.runs();
    if (!runs.isOpen()) return;
    runs.poll(2000);
    // Runs that another runner or the cluster left behind show as lost only
    // when every status is read with the locks and squeue: now and then.
    if (!controller_.running() && ++ticks % 20 == 0 && runs.count(RunState::Running) + runs.count(RunState::Queued) > 0)
      controller_.refresh(controller_.submitted());
    updateProgress();
  });
  connect(&controller_, &RunController::changed, this, [this] {
    updateButtons();
    updateProgress();
  });
  connect(&controller_, &RunController::folderOpened, this, &ExperimentRuns::folderOpened);
  updateButtons();
}

void ExperimentRuns::folderOpened(const QString& folder) {
  const RunsModel& runs = controller_.runs();
  // For example "/data/sweep: 12 run(s) of "beam""; the count and name come from the folder's
  // description, not from the rows shown.
  folderLabel_->setText(tr("%1: %2 run(s) of \"%3\".")
                            .arg(folder)
                            .arg(runs.folder().runs)
                            .arg(QString::fromStdString(runs.folder().name)));
  table_->resizeColumnsToContents();
  // Starting an already running timer restarts it, so opening another folder keeps a single 500 ms
  // poll.
  poll_->start();
  updateProgress();
  updateButtons();
}

int ExperimentRuns::parallel() const { return parallel_->value(); }

void ExperimentRuns::askOpenRunsFolder() {
  // An empty name means the folder dialog was cancelled, and nothing is opened.
  const QString folder = ctx_.dialogs.folderName(&ctx_.window, tr("A runs folder"), QString());
  if (!folder.isEmpty()) controller_.openRunsFolder(folder);
}

void ExperimentRuns::askRunHere() {
  controller_.runHere(parallel_->value());
}

// The dialog lives on the stack and owns every field, so their values are read after exec returns
// and before the dialog is destroyed.
std::optional<SubmitOptions> askSubmitOptions(QWidget* parent, bool runsPerTask) {
  QDialog dialog(parent);
  dialog.setWindowTitle(QObject::tr("Submit to cluster"));
  auto* form = new QFormLayout(&dialog);
  auto* partition = new QLineEdit(&dialog);
  // The time limit is only trimmed, not checked against HH:MM:SS here.
  auto* time = new QLineEdit(QStringLiteral("01:00:00"), &dialog);
  auto* throttle = new QSpinBox(&dialog);
  throttle->setRange(0, 100000);
  // At 0 the box shows "no limit", and 0 is what maxParallel receives.
  throttle->setSpecialValueText(QObject::tr("no limit"));
  form->addRow(QObject::tr("Partition (empty for the default):"), partition);
  form->addRow(QObject::tr("Time limit per run (HH:MM:SS):"), time);
  form->addRow(QObject::tr("At most this many at once:"), throttle);
  // Short runs spend most of their time waiting for the scheduler: a task
  // that runs several in turn waits once.
  QSpinBox* perTask = nullptr;
  if (runsPerTask) {
    perTask = new QSpinBox(&dialog);
    perTask->setObjectName(QStringLiteral("Experiment_RunsPerTask"));
    perTask->setRange(1, 100000);
    form->addRow(QObject::tr("Runs per task:"), perTask);
  }
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  form->addRow(buttons);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  // Cancel, Escape or closing the window all end in reject and give nullopt.
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  SubmitOptions o;
  o.partition = partition->text().trimmed().toStdString();
  o.time = time->text().trimmed().toStdString();
  o.maxParallel = throttle->value();
  // Without the runs-per-task field, runsPerTask keeps SubmitOptions' own default.
  if (perTask) o.runsPerTask = perTask->value();
  return o;
}

void ExperimentRuns::askSubmit() {
  if (auto o = askSubmitOptions(&ctx_.window, true)) controller_.submit(*o);
}

// Maps each selected proxy row back to its source row before asking which run it holds; with no
// selection it falls back to the current row, so a keyboard-focused but unselected row still
// counts. The result is sorted ascending, so front() is the lowest run number.
std::vector<long long> ExperimentRuns::selectedRuns() const {
  const RunsModel& runs = controller_.runs();
  std::vector<long long> out;
  for (const QModelIndex& i : table_->selectionModel()->selectedRows())
    out.push_back(runs.runAt(proxy_->mapToSource(i).row()));
  if (out.empty() && table_->currentIndex().isValid()) out.push_back(runs.runAt(proxy_->mapToSource(table_->currentIndex()).row()));
  std::sort(out.begin(), out.end());
  return out;
}

void ExperimentRuns::selectRuns(const std::vector<long long>& runs) {
  RunsModel& model = controller_.runs();
  // Run n is taken to sit at source row n - 1; a run out of range gives an invalid index, as does
  // one the filter hides.
  auto rowOf = [&](long long run) { return proxy_->mapFromSource(model.index(static_cast<int>(run - 1), 0)); };
  // If any requested run is hidden or missing, the whole filter is cleared, e.g. runs {3, 7} with
  // 7 filtered out: the filter empties and both rows get selected; runs still without a row are
  // skipped.
  if (std::any_of(runs.begin(), runs.end(), [&](long long run) { return !rowOf(run).isValid(); })) filter_->clear();
  QItemSelection selection;
  for (long long run : runs)
    if (QModelIndex i = rowOf(run); i.isValid()) selection.select(i, i);
  if (selection.isEmpty()) return;
  table_->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  // NoUpdate moves the current index to the first given run without changing the selection just
  // made.
  table_->selectionModel()->setCurrentIndex(selection.indexes().front(), QItemSelectionModel::NoUpdate);
  table_->scrollTo(selection.indexes().front());
}

// Every action but Re-run uses the lowest chosen run; Re-run takes them all and is disabled while
// the controller runs. The position comes in viewport coordinates, hence the mapping, and exec
// blocks until the menu closes.
void ExperimentRuns::rowMenu(const QPoint& at) {
  const auto runs = selectedRuns();
  if (runs.empty()) return;
  const long long run = runs.front();
  QMenu menu(table_);
  menu.addAction(tr("Open folder"), this, [this, run] {
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(controller_.runs().folder().runDir(run))));
  });
  menu.addAction(tr("Show engine.err"), this, [this, run] { showEngineErr(run); });
  menu.addAction(tr("Load into editor"), this, [this, run] { emit loadRunAsked(run); });
  menu.addAction(tr("Re-run"), this, [this, runs] { controller_.runHere(parallel_->value(), runs); })->setEnabled(!controller_.running());
  menu.exec(table_->viewport()->mapToGlobal(at));
}

// Reads at most the last 200000 bytes: a 500000-byte log is read from offset 300000. Binary mode
// makes tellg a byte offset. The window is modeless and deletes itself on close, so several can be
// open at once.
void ExperimentRuns::showEngineErr(long long run) {
  const std::string path = controller_.runs().folder().runFile(run, runs_folder::kEngineErr);
  std::ifstream in(path, std::ios::binary);
  std::string text;
  if (in) {
    // The end of a long log is what says why a run failed.
    in.seekg(0, std::ios::end);
    const auto size = static_cast<long long>(in.tellg());
    const long long keep = 200000;
    in.seekg(size > keep ? size - keep : 0);
    text.assign(std::istreambuf_iterator<char>(in), {});
  }
  auto* dialog = new QDialog(&ctx_.window);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setObjectName(QStringLiteral("Experiment_EngineErr"));
  dialog->setWindowTitle(tr("engine.err of run %1").arg(run));
  auto* v = new QVBoxLayout(dialog);
  auto* view = new QPlainTextEdit(dialog);
  view->setReadOnly(true);
  // The text is read through the stream buffer, which leaves the stream's state as it was after
  // opening, so the placeholder shows only when the file could not be opened.
  view->setPlainText(in ? QString::fromLocal8Bit(text) : tr("Run %1 has no engine.err yet.").arg(run));
  v->addWidget(view);
  auto* close = new QDialogButtonBox(QDialogButtonBox::Close, dialog);
  connect(close, &QDialogButtonBox::rejected, dialog, &QDialog::close);
  v->addWidget(close);
  dialog->resize(640, 360);
  dialog->show();
}

QString ExperimentRuns::progressText() const {
  return progressLabel_->text();
}

// With no folder open the bar is hidden and the text cleared. Otherwise the bar counts ended runs,
// finished plus failed plus timed out, clamped to the int range QProgressBar takes: 10 runs with 6
// finished, 1 failed, 1 timed out and 2 running give 8 of 10 and "6 of 10 finished, 2 failed, 2
// running". Each further count is added only when not zero, the time left only when not negative.
void ExperimentRuns::updateProgress() {
  const RunsModel& runs = controller_.runs();
  progress_->setVisible(runs.isOpen());
  if (!runs.isOpen()) {
    progress_->setValue(0);
    progressLabel_->clear();
    return;
  }
  const long long total = runs.folder().runs;
  const long long finished = runs.count(RunState::Finished);
  const long long failed = runs.count(RunState::Failed) + runs.count(RunState::TimedOut);
  const long long ended = finished + failed;
  progress_->setRange(0, static_cast<int>(std::min<long long>(total, INT_MAX)));
  progress_->setValue(static_cast<int>(std::min<long long>(ended, INT_MAX)));
  QString text = tr("%1 of %2 finished").arg(finished).arg(total);
  if (failed) text += tr(", %1 failed").arg(failed);
  if (long long r = runs.count(RunState::Running)) text += tr(", %1 running").arg(r);
  if (long long q = runs.count(RunState::Queued)) text += tr(", %1 queued").arg(q);
  if (long long i = runs.count(RunState::Interrupted)) text += tr(", %1 interrupted").arg(i);
  if (long long l = runs.count(RunState::Lost)) text += tr(", %1 lost").arg(l);
  if (long long o = runs.count(RunState::Orphaned)) text += tr(", %1 orphaned (engine still running)").arg(o);
  if (const double left = controller_.secondsLeft(); left >= 0) text += tr("; about %1 left").arg(timeText(left));
  if (controller_.busy()) text += tr("; %1…").arg(controller_.doing());
  progressLabel_->setText(text);
}

// Run here and Submit need an open folder and a controller neither running nor busy; Create runs
// needs no folder; Cancel serves a local run, or submitted jobs once the controller is not busy.
void ExperimentRuns::updateButtons() {
  // What waits is done one thing at a time.
  const bool free = !controller_.running() && !controller_.busy();
  runBT_->setEnabled(controller_.runs().isOpen() && free);
  submitBT_->setEnabled(controller_.runs().isOpen() && free);
  cancelBT_->setEnabled(controller_.running() || (controller_.submitted() && !controller_.busy()));
  createBT_->setEnabled(free);
}

}  // namespace pellumar::ui

#include "ui/moc_experiment_runs.cpp"
