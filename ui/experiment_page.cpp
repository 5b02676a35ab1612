/*
 * Shows the experiment workflow as four tabs: Design, Runs, Results (inside a scroll area) and
 * Calibrate. The RunController is made in the constructor, but the tabs are built only on the
 * first show or on the first call that needs them, through ensureBuilt. Most public methods call
 * ensureBuilt, then pass the work to the design tab, the runs tab or the controller. The
 * connections made in build send requests from the tabs back to this page: loading a run's or a
 * calibration's configuration into the editor, creating runs, and selecting runs picked on the
 * Results tab. Configurations are loaded through the GeneralPage, and the page asks first whether
 * unsaved edits may be dropped.
 */
#include "ui/experiment_page.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QRadioButton>
#include <QScrollArea>
#include <QSortFilterProxyModel>
#include <QTabWidget>
#include <QVBoxLayout>

#include "config/config_writer.h"
#include "ui/experiment_calibrate.h"
#include "ui/experiment_design.h"
#include "ui/experiment_results.h"
#include "ui/experiment_runs.h"
#include "ui/general_page.h"
#include "ui/run_controller.h"
#include "ui/runs_model.h"
#include "ui/vary_row.h"

namespace pellumar::ui {

// The controller exists from construction, so running, busy, mayStopRuns and activeWork can answer
// before any tab is built.
ExperimentPage::ExperimentPage(WindowContext& context, const Binding& binding, GeneralPage& general,
                               TownCommands& town, QWidget* parent)
    : QWidget(parent),
      ctx_(context),
      binding_(binding),
      general_(general),
      town_(town),
      controller_(new RunController(context, this)) {
  setObjectName(QStringLiteral("Experiment_TP"));
  // The end of a batch of runs is passed on to the window as runsChanged.
  connect(controller_, &RunController::runsEnded, this, &ExperimentPage::runsChanged);
}

// Qt deletes children in the order they were added, so the controller (made in the constructor)
// would otherwise go before the tabs built later.
ExperimentPage::~ExperimentPage() {
  // The tabs show the controller's table: they go first.
  delete tabs_;
}

// tabs_ being null is the only sign that the page is not built yet; the const_cast lets const
// getters such as draft, summary and table build on demand.
void ExperimentPage::ensureBuilt() const {
  if (!tabs_) const_cast<ExperimentPage*>(this)->build();
}

void ExperimentPage::showEvent(QShowEvent* event) {
  // Only the first show builds; a page already built through ensureBuilt skips this branch.
  if (!tabs_) {
    build();
    // Made while the page itself is being shown: shown and placed now,
    // before the page is painted, not at the next pass of the event loop.
    tabs_->show();
    layout()->activate();
  }
  QWidget::showEvent(event);
}

// Called once, because it installs the page's layout on this; the tab order gives Design index 0
// and Runs index 1, which vary and the folderOpened handler rely on.
void ExperimentPage::build() {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  tabs_ = new QTabWidget(this);
  tabs_->setObjectName(QStringLiteral("Experiment_Tabs"));
  // Made without a parent: addTab takes the tab into the tab widget.
  design_ = new ExperimentDesign(ctx_, binding_, town_);
  runsTab_ = new ExperimentRuns(ctx_, *controller_);
  tabs_->addTab(design_, tr("Design"));
  tabs_->addTab(runsTab_, tr("Runs"));
  resultsTab_ = new ExperimentResults(ctx_, *controller_);
  // On a low window the tab scrolls rather than squeeze its table and chart.
  auto* resultsScroll = new QScrollArea;
  resultsScroll->setObjectName(QStringLiteral("Results_Scroll"));
  resultsScroll->setWidgetResizable(true);
  resultsScroll->setFrameShape(QFrame::NoFrame);
  resultsScroll->setWidget(resultsTab_);
  tabs_->addTab(resultsScroll, tr("Results"));
  // The Calibrate tab reads the design, so the design must exist before it.
  calibrateTab_ = new ExperimentCalibrate(ctx_, *design_);
  tabs_->addTab(calibrateTab_, tr("Calibrate"));
  connect(calibrateTab_, &ExperimentCalibrate::loadBestAsked, this, [this](const QString& conf) { loadIntoEditor(conf); });
  outer->addWidget(tabs_);
  connect(design_, &ExperimentDesign::varyAsked, this, [this](const QString& key) { vary(key); });
  // "Pick from a finished run…" looks into the runs folder open here.
  design_->finishedRun = [this]() -> QString {
    const RunsModel& runs = controller_->runs();
    if (runs.count(RunState::Finished) == 0) return {};
    for (int r = 0; r < runs.rowCount(); ++r)
      if (runs.status(runs.runAt(r)).state == RunState::Finished)
        return QString::fromLocal8Bit(runs.folder().runDir(runs.runAt(r)).c_str());
    return {};
  };
  connect(runsTab_, &ExperimentRuns::createRunsAsked, this, &ExperimentPage::askCreateRuns);
  connect(runsTab_, &ExperimentRuns::loadRunAsked, this, [this](long long run) { loadRunIntoEditor(run); });
  // Opening or creating a runs folder brings the Runs tab forward.
  connect(controller_, &RunController::folderOpened, this, [this] { tabs_->setCurrentIndex(1); });
  connect(resultsTab_, &ExperimentResults::keyAsked, this, &ExperimentPage::keyAsked);
  // Run numbers are listed in the order given, e.g. runs {3, 7} post "Run(s) 3, 7 selected…"; the
  // tab changes only when show is true (activation rather than a plain pick).
  connect(resultsTab_, &ExperimentResults::runsPicked, this, [this](const std::vector<long long>& runs, bool show) {
    runsTab_->selectRuns(runs);
    QStringList names;
    for (long long r : runs) names << QString::number(r);
    ctx_.post(tr("Run(s) %1 selected on the Runs tab.").arg(names.join(QStringLiteral(", "))));
    if (show) tabs_->setCurrentWidget(runsTab_);
  });
}

bool ExperimentPage::newExperiment() {
  ensureBuilt();
  return design_->newExperiment();
}

// design_->varied reports through added whether the row is new; a null row means the key cannot be
// varied, and nothing else happens then.
VaryRow* ExperimentPage::vary(const QString& key) {
  ensureBuilt();
  bool added = false;
  VaryRow* row = design_->varied(key, &added);
  if (!row) return nullptr;
  if (added) {
    // A page of a QTabWidget sits in its internal stacked widget, so the tab widget is the
    // grandparent; when the page is not held that way, the outer tab is left alone.
    if (auto* page = qobject_cast<QTabWidget*>(parentWidget() ? parentWidget()->parentWidget() : nullptr))
      page->setCurrentWidget(this);
    tabs_->setCurrentIndex(0);
  }
  // A row already varied, or a new one without choices, gets focus on its values field; a new row
  // with choices gets focus on its first choice.
  if (!added || row->choices().empty()) row->values()->setFocus();
  else row->choices().front()->setFocus();
  if (added) ctx_.post(tr("Varying %1 in the experiment.").arg(tableText(row->key().name)));
  return row;
}

// Unlike vary, this always brings the Calibrate tab forward, because addPrior returns a row only
// when it has something to show.
PriorRow* ExperimentPage::calibrate(const QString& key) {
  ensureBuilt();
  PriorRow* row = calibrateTab_->addPrior(key);
  if (!row) return nullptr;
  if (auto* page = qobject_cast<QTabWidget*>(parentWidget() ? parentWidget()->parentWidget() : nullptr))
    page->setCurrentWidget(this);
  tabs_->setCurrentWidget(calibrateTab_);
  row->low()->setFocus();
  return row;
}

bool ExperimentPage::addScenarioFromEditor() {
  ensureBuilt();
  return design_->addScenarioFromEditor();
}

bool ExperimentPage::openExperiment(const QString& path) {
  ensureBuilt();
  return design_->openExperiment(path);
}

bool ExperimentPage::saveExperiment(const QString& path) {
  ensureBuilt();
  return design_->saveExperiment(path);
}

std::optional<ExperimentDraft> ExperimentPage::draft(QString* problem) const {
  ensureBuilt();
  return design_->draft(problem);
}

QString ExperimentPage::summary() const {
  ensureBuilt();
  return design_->summary();
}

const std::vector<VaryRow*>& ExperimentPage::variedRows() const {
  ensureBuilt();
  return design_->variedRows();
}

QSpinBox* ExperimentPage::replicates() const {
  ensureBuilt();
  return design_->replicates();
}

void ExperimentPage::askNew() {
  ensureBuilt();
  design_->askNew();
}

void ExperimentPage::askOpen() {
  ensureBuilt();
  design_->askOpen();
}

void ExperimentPage::askSave() {
  ensureBuilt();
  design_->askSave();
}

// When the design has no file to plan, this returns an already-false future without calling the
// controller.
QFuture<bool> ExperimentPage::createRuns(const QString& folder) {
  ensureBuilt();
  const QString file = design_->fileToPlan();
  if (file.isEmpty()) return Outcome::said(false);
  return controller_->createRuns(file, folder);
}

// An experiment never saved is saved first; if the user cancels that dialog, the file stays empty
// and no folder is asked for.
void ExperimentPage::askCreateRuns() {
  ensureBuilt();
  if (design_->file().isEmpty()) design_->askSave();
  if (design_->file().isEmpty()) return;
  // The folder dialog opens in the experiment file's directory; an empty answer means cancelled.
  const QString folder =
      ctx_.dialogs.folderName(&ctx_.window, tr("An empty folder for the runs"), QFileInfo(design_->file()).absolutePath());
  if (!folder.isEmpty()) createRuns(folder);
}

QFuture<bool> ExperimentPage::openRunsFolder(const QString& folder) {
  ensureBuilt();
  return controller_->openRunsFolder(folder);
}

void ExperimentPage::askOpenRunsFolder() {
  ensureBuilt();
  runsTab_->askOpenRunsFolder();
}

QFuture<bool> ExperimentPage::runHere(int parallel, const std::vector<long long>& rerun) {
  ensureBuilt();
  return controller_->runHere(parallel, rerun);
}

void ExperimentPage::askRunHere() {
  ensureBuilt();
  runsTab_->askRunHere();
}

QFuture<bool> ExperimentPage::submit(const SubmitOptions& options) {
  ensureBuilt();
  return controller_->submit(options);
}

void ExperimentPage::askSubmit() {
  ensureBuilt();
  runsTab_->askSubmit();
}

void ExperimentPage::cancel() {
  ensureBuilt();
  controller_->cancel();
}

// Does not build the page: the controller answers alone.
bool ExperimentPage::running() const { return controller_->running(); }

bool ExperimentPage::mayStopRuns(const QString& then) {
  // The calibration is asked only when its tab exists and the controller has agreed; when the
  // controller refuses, the calibration is not asked.
  return controller_->mayStopRuns(then) && (!calibrateTab_ || calibrateTab_->mayStop(then));
}

bool ExperimentPage::busy() const { return controller_->busy(); }

void ExperimentPage::showEngineErr(long long run) {
  ensureBuilt();
  runsTab_->showEngineErr(run);
}

// Loads the run's configuration file into the editor, then compares what the run read with what
// the editor's controls would write back.
bool ExperimentPage::loadRunIntoEditor(long long run) {
  ensureBuilt();
  if (!ctx_.mayDropEdits(true, false)) return false;
  const std::string conf = controller_->runs().folder().runFile(run, runs_folder::kConf);
  if (!general_.loadConfiguration(QString::fromStdString(conf))) return false;
  // What the run read, against what Start would now write from the controls.
  const ParameterStore runValues = ctx_.document.parameters;
  auto shown = design_->editorValues(QString());
  // When the design cannot give editor values, the run still counts as loaded, but without the
  // comparison.
  if (!shown) return true;
  QStringList lost;
  // Only keys with the Store write rule are compared, one line per key that differs.
  for (const CatalogueKey& k : catalogueKeys())
    if (k.write == WriteRule::Store && !sameValue(runValues, *shown, k))
      lost << QStringLiteral("%1: the run has %2, Start would write %3")
                  .arg(tableText(k.name), QString::fromStdString(valueText(runValues, k)), QString::fromStdString(valueText(*shown, k)));
  if (!lost.isEmpty())
    ctx_.warn(tr("Run %1 loaded with changes").arg(run),
              tr("The window cannot show every value of run %1 as the run had it, so Start would write something else:\n%2")
                  .arg(run)
                  .arg(lost.join(QLatin1Char('\n'))));
  return true;
}

RunsModel& ExperimentPage::runs() {
  ensureBuilt();
  return controller_->runs();
}

QSortFilterProxyModel& ExperimentPage::runsView() {
  ensureBuilt();
  return runsTab_->runsView();
}

QTableView* ExperimentPage::table() const {
  ensureBuilt();
  return runsTab_->table();
}

ExperimentResults& ExperimentPage::results() {
  ensureBuilt();
  return *resultsTab_;
}

ExperimentCalibrate& ExperimentPage::calibration() {
  ensureBuilt();
  return *calibrateTab_;
}

// Does not build the page: only the general page and the context are used.
bool ExperimentPage::loadIntoEditor(const QString& conf) {
  if (!ctx_.mayDropEdits(true, false)) return false;
  return general_.loadConfiguration(conf);
}

// Does not build the page; the Results and Calibrate tabs are checked for null because they may
// not exist yet. Runs that are being stopped are left out. The parts are joined with "; ", e.g.
// "the Experiment page is …; a time series is being read (closing cancels it)".
QString ExperimentPage::activeWork() const {
  QStringList work;
  // Runs going here are asked about first, by mayStopRuns.
  if (controller_->running() && !controller_->stopping())
    work << tr("runs are going here (closing interrupts them; Run here resumes them)");
  if (controller_->busy()) work << tr("the Experiment page is %1").arg(controller_->doing());
  if (resultsTab_ && resultsTab_->busy()) work << resultsTab_->doing();
  if (calibrateTab_ && !calibrateTab_->doing().isEmpty()) work << calibrateTab_->doing();
  return work.join(QStringLiteral("; "));
}

QString ExperimentPage::progressText() const {
  ensureBuilt();
  return runsTab_->progressText();
}

}  // namespace pellumar::ui

#include "ui/moc_experiment_page.cpp"
