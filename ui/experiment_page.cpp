#include "ui/experiment_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSortFilterProxyModel>
#include <QSpinBox>
#include <QStandardPaths>
#include <QStringListModel>
#include <QTabWidget>
#include <QTableView>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <filesystem>
#include <fstream>

#include "config/config_file.h"
#include "config/config_loader.h"
#include "config/config_writer.h"
#include "experiment/engine_record.h"
#include "experiment/plan.h"
#include "house/house_setup_file.h"
#include "io/atomic_file.h"
#include "pages/key_places.h"
#include "ui/flow_layout.h"
#include "ui/general_page.h"
#include "ui/parameter_finder.h"
#include "ui/runs_model.h"
#include "ui/vary_row.h"

namespace pellumar::ui {
namespace {

namespace fs = std::filesystem;

bool settable(const CatalogueKey& key) { return whyNotSettable(key).empty(); }

KeyValue storeValue(const ParameterStore& store, const CatalogueKey& key) {
  return std::visit(
      [&](auto member) -> KeyValue {
        if constexpr (std::is_same_v<decltype(member), ParamInt ParameterStore::*>) return store.*member;
        else if constexpr (std::is_same_v<decltype(member), ParamReal ParameterStore::*>) return store.*member;
        else return store.*member;
      },
      key.member);
}

QString sizeText(double bytes) {
  const char* units[] = {"B", "KB", "MB", "GB", "TB"};
  int u = 0;
  while (bytes >= 1000 && u < 4) bytes /= 1000, ++u;
  return QStringLiteral("%1 %2").arg(bytes, 0, 'f', u == 0 ? 0 : 1).arg(QLatin1String(units[u]));
}

QString timeText(double s) {
  if (s < 60) return QObject::tr("%1 s").arg(static_cast<int>(s + 0.5));
  if (s < 3600) return QObject::tr("%1 min").arg(static_cast<int>(s / 60 + 0.5));
  return QObject::tr("%1 h %2 min").arg(static_cast<int>(s) / 3600).arg(static_cast<int>(s) / 60 % 60);
}

// The window's parameter search, embedded: every word matches key, caption,
// page or meaning. Enter or a click takes a hit; "Vary" takes the selected
// hit, or the text as a key when nothing matches (the page then says what
// is wrong with it).
class FinderPicker : public ParameterPicker {
 public:
  explicit FinderPicker(QWidget* parent) : box_(new QWidget(parent)), finder_(new ParameterFinder(box_)) {
    auto* grid = new QGridLayout(box_);
    grid->setContentsMargins(0, 0, 0, 0);
    finder_->setObjectName(QStringLiteral("Experiment_Picker"));
    finder_->field()->setPlaceholderText(QObject::tr("Find a parameter by caption, meaning or key, or type a key"));
    finder_->field()->setAccessibleName(QObject::tr("Parameter to vary"));
    // A few hits are enough here; the list shows only while searching.
    finder_->hits()->setMaximumHeight(finder_->hits()->fontMetrics().height() * 9);
    finder_->hits()->hide();
    finder_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);  // no room kept for hidden hits
    auto* add = new QPushButton(QObject::tr("Vary"), box_);
    add->setObjectName(QStringLiteral("Experiment_VaryBT"));
    auto* label = new QLabel(QObject::tr("Parameter:"), box_);
    label->setBuddy(finder_->field());
    grid->addWidget(label, 0, 0, Qt::AlignTop | Qt::AlignLeft);
    grid->addWidget(finder_, 0, 1);
    grid->addWidget(add, 0, 2, Qt::AlignTop);
    grid->setColumnStretch(1, 1);
    QObject::connect(finder_->field(), &QLineEdit::textChanged, box_,
                     [this](const QString& text) { finder_->hits()->setVisible(!text.trimmed().isEmpty()); });
    QObject::connect(finder_, &ParameterFinder::picked, box_, [this](const QString& key) { take(key); });
    QObject::connect(finder_, &ParameterFinder::dismissed, box_, [this] { finder_->field()->clear(); });
    QObject::connect(add, &QPushButton::clicked, box_, [this] {
      QListWidgetItem* hit = finder_->hits()->currentItem();
      take(hit ? hit->data(Qt::UserRole).toString() : finder_->field()->text().trimmed());
    });
  }
  QWidget* widget() override { return box_; }

 private:
  void take(const QString& key) {
    if (key.isEmpty() || !picked) return;
    picked(key);
    finder_->field()->clear();
  }

  QWidget* box_;
  ParameterFinder* finder_;
};

QPushButton* button(const QString& text, const char* name, QWidget* parent) {
  auto* b = new QPushButton(text, parent);
  b->setObjectName(QString::fromLatin1(name));
  return b;
}

// The disk the runs folder takes without the engine's outputs: each
// distinct configuration and the town once, and per run its folder, links
// and small files, counted in blocks.
double diskEstimate(long long points, long long runs, double configBytes, double townBytes) {
  const double block = 4096;
  auto blocks = [&](double bytes) { return std::ceil(bytes / block) * block; };
  return static_cast<double>(points) * blocks(configBytes) + blocks(townBytes) + static_cast<double>(runs) * 3 * block;
}

double townSize(const HouseSetup& town) {
  return static_cast<double>(
      formatHouseSetup(GridSize{static_cast<int>(town.houses.size()), town.grid.rows, town.grid.columns}, town.houses).size());
}

}  // namespace

ExperimentPage::ExperimentPage(WindowContext& context, const Binding& binding, GeneralPage& general,
                               TownCommands& town, QWidget* parent)
    : QWidget(parent), ctx_(context), binding_(binding), general_(general), town_(town) {
  setObjectName(QStringLiteral("Experiment_TP"));
  poll_ = new QTimer(this);
  poll_->setInterval(500);
  connect(poll_, &QTimer::timeout, this, [this, ticks = 0]() mutable {
    if (!runs_->isOpen()) return;
    runs_->poll(2000);
    // Runs that another runner or the cluster left behind show as lost only
    // when every status is read with the locks and squeue: now and then.
    if (!running() && ++ticks % 20 == 0 && runs_->count(RunState::Running) + runs_->count(RunState::Queued) > 0)
      runs_->refreshAll(submitted_);
    updateProgress();
  });
  stepper_ = new QTimer(this);
  stepper_->setInterval(20);
  connect(stepper_, &QTimer::timeout, this, &ExperimentPage::step);
}

ExperimentPage::~ExperimentPage() {
  // What runs here stops as Ctrl-C stops it: interrupted runs resume later.
  runner_.reset();
}

void ExperimentPage::ensureBuilt() const {
  if (!tabs_) const_cast<ExperimentPage*>(this)->build();
}

void ExperimentPage::showEvent(QShowEvent* event) {
  if (!tabs_) {
    build();
    // Made while the page itself is being shown: shown and placed now,
    // before the page is painted, not at the next pass of the event loop.
    tabs_->show();
    layout()->activate();
  }
  QWidget::showEvent(event);
}

void ExperimentPage::build() {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  tabs_ = new QTabWidget(this);
  tabs_->setObjectName(QStringLiteral("Experiment_Tabs"));
  tabs_->addTab(buildDesign(), tr("Design"));
  tabs_->addTab(buildRuns(), tr("Runs"));
  outer->addWidget(tabs_);
  updateSummary();
  updateButtons();
}

QWidget* ExperimentPage::buildDesign() {
  auto* scroll = new QScrollArea;
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* page = new QWidget;
  auto* v = new QVBoxLayout(page);

  auto* files = new QHBoxLayout;
  auto* newBT = button(tr("New from editor"), "Experiment_NewBT", page);
  newBT->setToolTip(tr("Freezes the configuration as Start would write it now, and the current town, as the base of a new experiment."));
  auto* openBT = button(tr("Open…"), "Experiment_OpenBT", page);
  auto* saveBT = button(tr("Save…"), "Experiment_SaveBT", page);
  connect(newBT, &QPushButton::clicked, this, &ExperimentPage::askNew);
  connect(openBT, &QPushButton::clicked, this, &ExperimentPage::askOpen);
  connect(saveBT, &QPushButton::clicked, this, &ExperimentPage::askSave);
  files->addWidget(newBT);
  files->addWidget(openBT);
  files->addWidget(saveBT);
  files->addWidget(new QLabel(tr("Name:"), page));
  name_ = new QLineEdit(page);
  name_->setObjectName(QStringLiteral("Experiment_Name"));
  name_->setAccessibleName(tr("Experiment name"));
  name_->setPlaceholderText(tr("the file's name"));
  files->addWidget(name_, 1);
  v->addLayout(files);
  baseLabel_ = new QLabel(tr("No experiment yet: \"New from editor\" freezes the editor's values as its base."), page);
  baseLabel_->setWordWrap(true);
  v->addWidget(baseLabel_);
  // The counts stay in sight while the rows below are edited.
  summary_ = new QLabel(page);
  summary_->setObjectName(QStringLiteral("Experiment_Summary"));
  summary_->setWordWrap(true);
  QFont bold = summary_->font();
  bold.setBold(true);
  summary_->setFont(bold);
  v->addWidget(summary_);

  auto* shape = new FlowLayout;
  auto labelled = [&](const QString& label, QWidget* w) {
    auto* box = new QWidget(page);
    auto* h = new QHBoxLayout(box);
    h->setContentsMargins(0, 0, 0, 0);
    auto* l = new QLabel(label, box);
    l->setBuddy(w);
    h->addWidget(l);
    h->addWidget(w);
    w->setParent(box);
    shape->addWidget(box, false);
  };
  replicates_ = new QSpinBox;
  replicates_->setObjectName(QStringLiteral("Experiment_Replicates"));
  replicates_->setRange(1, 1000000);
  labelled(tr("Replicates:"), replicates_);
  order_ = new QComboBox;
  order_->setObjectName(QStringLiteral("Experiment_Order"));
  order_->addItems({tr("interleaved"), tr("grouped")});
  order_->setToolTip(tr("Interleaved: every point once, then again, so a stopped experiment has an even sample."));
  labelled(tr("Order:"), order_);
  design_ = new QComboBox;
  design_->setObjectName(QStringLiteral("Experiment_Design"));
  design_->addItems({tr("Grid of all values"), tr("Latin hypercube sample"), tr("Uniform sample")});
  labelled(tr("Points:"), design_);
  sampleCount_ = new QSpinBox;
  sampleCount_->setObjectName(QStringLiteral("Experiment_SampleCount"));
  sampleCount_->setRange(1, 1000000);
  sampleCount_->setValue(10);
  labelled(tr("Count:"), sampleCount_);
  seed_ = new QSpinBox;
  seed_->setObjectName(QStringLiteral("Experiment_Seed"));
  seed_->setRange(0, 2147483647);
  seed_->setValue(1);
  labelled(tr("Seed:"), seed_);
  v->addLayout(shape);

  picker_ = std::make_unique<FinderPicker>(page);
  picker_->picked = [this](const QString& key) { vary(key); };
  v->addWidget(picker_->widget());

  auto* varied = new QGroupBox(tr("Varied parameters"), page);
  rowsLayout_ = new QVBoxLayout(varied);
  v->addWidget(varied);

  auto* scen = new QGroupBox(tr("Scenarios"), page);
  auto* sv = new QVBoxLayout(scen);
  scenarios_ = new QListWidget(scen);
  scenarios_->setObjectName(QStringLiteral("Experiment_Scenarios"));
  scenarios_->setMaximumHeight(80);
  scenarios_->setToolTip(tr("Double-click a scenario to rename it."));
  connect(scenarios_, &QListWidget::itemChanged, this, &ExperimentPage::renameScenario);
  sv->addWidget(scenarios_);
  auto* sb = new QHBoxLayout;
  auto* addScen = button(tr("Add the editor's changes as a scenario"), "Experiment_AddScenarioBT", scen);
  addScen->setToolTip(tr("What the editor holds now, minus the base, becomes a named scenario; every scenario is crossed with the varied values."));
  auto* removeScen = button(tr("Remove scenario"), "Experiment_RemoveScenarioBT", scen);
  connect(addScen, &QPushButton::clicked, this, &ExperimentPage::addScenarioFromEditor);
  connect(removeScen, &QPushButton::clicked, this, [this] {
    const int r = scenarios_->currentRow();
    if (r < 0) return;
    scenarioList_.erase(scenarioList_.begin() + r);
    delete scenarios_->takeItem(r);
    updateSummary();
  });
  sb->addWidget(addScen);
  sb->addWidget(removeScen);
  sb->addStretch();
  sv->addLayout(sb);
  v->addWidget(scen);

  v->addStretch();

  for (QSpinBox* s : {replicates_, sampleCount_, seed_}) connect(s, &QSpinBox::valueChanged, this, [this] { updateSummary(); });
  for (QComboBox* c : {order_, design_})
    connect(c, &QComboBox::currentIndexChanged, this, [this] {
      for (VaryRow* r : rows_) r->setSampling(design_->currentIndex() != 0);
      updateSummary();
    });
  scroll->setWidget(page);
  return scroll;
}

QWidget* ExperimentPage::buildRuns() {
  auto* page = new QWidget;
  auto* v = new QVBoxLayout(page);
  auto* commands = new FlowLayout;
  createBT_ = button(tr("Create runs…"), "Experiment_CreateRunsBT", page);
  auto* openBT = button(tr("Open runs folder…"), "Experiment_OpenRunsBT", page);
  runBT_ = button(tr("Run here"), "Experiment_RunHereBT", page);
  parallel_ = new QSpinBox(page);
  parallel_->setObjectName(QStringLiteral("Experiment_Parallel"));
  parallel_->setRange(1, 256);
  parallel_->setValue(std::max(1, QThread::idealThreadCount()));
  parallel_->setAccessibleName(tr("Runs at once"));
  parallel_->setSuffix(tr(" at once"));
  submitBT_ = button(tr("Submit to cluster…"), "Experiment_SubmitBT", page);
  submitBT_->setVisible(!QStandardPaths::findExecutable(QStringLiteral("sbatch")).isEmpty());
  cancelBT_ = button(tr("Cancel"), "Experiment_CancelBT", page);
  connect(createBT_, &QPushButton::clicked, this, &ExperimentPage::askCreateRuns);
  connect(openBT, &QPushButton::clicked, this, &ExperimentPage::askOpenRunsFolder);
  connect(runBT_, &QPushButton::clicked, this, &ExperimentPage::askRunHere);
  connect(submitBT_, &QPushButton::clicked, this, &ExperimentPage::askSubmit);
  connect(cancelBT_, &QPushButton::clicked, this, &ExperimentPage::cancel);
  for (QWidget* w : std::initializer_list<QWidget*>{createBT_, openBT, runBT_, parallel_, submitBT_, cancelBT_})
    commands->addWidget(w, false);
  v->addLayout(commands);
  folderLabel_ = new QLabel(tr("No runs folder open."), page);
  folderLabel_->setWordWrap(true);
  v->addWidget(folderLabel_);
  auto* bar = new QHBoxLayout;
  progress_ = new QProgressBar(page);
  progress_->setObjectName(QStringLiteral("Experiment_Progress"));
  progressLabel_ = new QLabel(page);
  progressLabel_->setObjectName(QStringLiteral("Experiment_ProgressText"));
  bar->addWidget(progress_, 1);
  bar->addWidget(progressLabel_, 2);
  v->addLayout(bar);

  auto* legend = new FlowLayout;
  filter_ = new QLineEdit(page);
  filter_->setObjectName(QStringLiteral("Experiment_Filter"));
  filter_->setPlaceholderText(tr("Filter runs (any column)"));
  filter_->setAccessibleName(tr("Filter runs"));
  filter_->setMinimumWidth(160);
  legend->addWidget(filter_, false);
  for (const RunStateInfo& s : kRunStates) {
    auto* l = new QLabel(QString::fromUtf8(s.name.data(), static_cast<qsizetype>(s.name.size())), page);
    l->setStyleSheet(QStringLiteral("background-color: %1; padding: 1px 4px;").arg(stateColour(s.state).name()));
    legend->addWidget(l, false);
  }
  v->addLayout(legend);

  runs_ = new RunsModel(this);
  proxy_ = new QSortFilterProxyModel(this);
  proxy_->setSourceModel(runs_);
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
  table_->verticalHeader()->setDefaultSectionSize(table_->fontMetrics().height() + 6);
  table_->horizontalHeader()->setStretchLastSection(true);
  table_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(table_, &QTableView::customContextMenuRequested, this, &ExperimentPage::rowMenu);
  connect(table_, &QTableView::doubleClicked, this, [this](const QModelIndex&) {
    for (long long run : selectedRuns()) showEngineErr(run);
  });
  v->addWidget(table_, 1);

  auto* rowCommands = new FlowLayout;
  struct RowCommand {
    const char* text;
    const char* name;
    std::function<void(long long)> act;
  };
  const RowCommand rowCommandList[] = {
      {"Open folder", "Experiment_OpenFolderBT",
       [this](long long run) {
         QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(runs_->folder().runDir(run))));
       }},
      {"Show engine.err", "Experiment_ShowErrBT", [this](long long run) { showEngineErr(run); }},
      {"Load into editor", "Experiment_LoadRunBT", [this](long long run) { loadRunIntoEditor(run); }},
  };
  for (const RowCommand& c : rowCommandList) {
    auto* b = button(tr(c.text), c.name, page);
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
    if (!runs.empty()) runHere(parallel_->value(), runs);
  });
  rowCommands->addWidget(rerun, false);
  v->addLayout(rowCommands);
  return page;
}

std::optional<ParameterStore> ExperimentPage::editorValues(const QString& outcome) {
  if (!town_.gridBoxesMatchTown(outcome)) return std::nullopt;
  ParameterStore values = ctx_.document.parameters;
  try {
    binding_.take(values);
  } catch (const ConversionFailure& failure) {
    ctx_.reportConversionFailure(failure, outcome);
    return std::nullopt;
  }
  return binding_.forFile(values);
}

bool ExperimentPage::newExperiment() {
  ensureBuilt();
  auto values = editorValues(tr("No experiment was made."));
  if (!values) return false;
  base_ = Base{*values, ctx_.document.town, QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"))};
  base_->townBytes = townSize(base_->town);
  file_.clear();
  onDisk_.reset();
  extra_ = {};
  clearRows();
  scenarioList_.clear();
  scenarios_->clear();
  name_->clear();
  baseLabel_->setText(tr("Base: the editor's values and its town of %n house(s), frozen %1.", nullptr,
                         static_cast<int>(base_->town.houses.size()))
                          .arg(base_->made));
  ctx_.post(tr("New experiment: the editor's values and town are its base."));
  updateSummary();
  return true;
}

void ExperimentPage::clearRows() {
  for (VaryRow* r : rows_) r->deleteLater();
  rows_.clear();
}

VaryRow* ExperimentPage::vary(const QString& keyName) {
  ensureBuilt();
  const CatalogueKey* key = findKey(keyName.trimmed().toStdString());
  if (!key) {
    QString message = tr("\"%1\" is not a configuration key.").arg(keyName);
    const std::string near = nearestKnownKey(keyName.trimmed().toStdString());
    if (!near.empty()) message += tr(" Did you mean %1?").arg(QString::fromStdString(near));
    ctx_.warn(tr("Not varied"), message);
    return nullptr;
  }
  if (!settable(*key)) {
    ctx_.warn(tr("Not varied"), QStringLiteral("%1 %2.").arg(tableText(key->name), QString::fromStdString(whyNotSettable(*key))));
    return nullptr;
  }
  for (VaryRow* r : rows_)
    if (&r->key() == key) {
      r->values()->setFocus();
      return r;
    }
  if (!haveBase() && !newExperiment()) return nullptr;
  // Pre-filled with what the editor shows now.
  ParameterStore now = ctx_.document.parameters;
  try {
    binding_.take(now);
  } catch (const ConversionFailure&) {
  }
  VaryRow* row = addVaryRow(*key, storeValue(binding_.forFile(now), *key));
  row->setSampling(design_->currentIndex() != 0);
  updateSummary();
  if (auto* page = qobject_cast<QTabWidget*>(parentWidget() ? parentWidget()->parentWidget() : nullptr))
    page->setCurrentWidget(this);
  tabs_->setCurrentIndex(0);
  if (row->choices().empty()) row->values()->setFocus();
  else row->choices().front()->setFocus();
  ctx_.post(tr("Varying %1 in the experiment.").arg(tableText(key->name)));
  return row;
}

bool ExperimentPage::addScenarioFromEditor() {
  ensureBuilt();
  if (!haveBase()) {
    ctx_.warn(tr("No scenario added"), tr("Make an experiment first: its base is what a scenario differs from."));
    return false;
  }
  auto values = editorValues(tr("No scenario was added."));
  if (!values) return false;
  ScenarioDraft sc;
  QStringList skipped;
  for (const CatalogueKey& k : catalogueKeys()) {
    if (!settable(k) || sameValue(*values, base_->parameters, k)) continue;
    const bool varied = std::any_of(rows_.begin(), rows_.end(), [&](VaryRow* r) { return &r->key() == &k; });
    if (varied) skipped << tableText(k.name);
    else sc.settings.push_back({std::string(k.name), storeValue(*values, k)});
  }
  if (sc.settings.empty()) {
    ctx_.warn(tr("No scenario added"), tr("The editor holds the same values as the base: a scenario would change nothing."));
    return false;
  }
  int n = static_cast<int>(scenarioList_.size()) + 1;
  auto taken = [&](const std::string& name) {
    return std::any_of(scenarioList_.begin(), scenarioList_.end(), [&](const ScenarioDraft& s) { return s.name == name; });
  };
  while (taken("scenario " + std::to_string(n))) ++n;
  sc.name = "scenario " + std::to_string(n);
  QStringList changes;
  for (const auto& s : sc.settings) changes << QStringLiteral("%1 = %2").arg(QString::fromStdString(s.key), valueText(s.value));
  scenarioList_.push_back(std::move(sc));
  addScenarioItem(scenarioList_.back());
  QString said = tr("Added %1 with %n change(s) from the base.", nullptr, static_cast<int>(changes.size()))
                     .arg(QString::fromStdString(scenarioList_.back().name));
  if (!skipped.isEmpty()) said += tr(" Left out, since they vary: %1.").arg(skipped.join(QStringLiteral(", ")));
  ctx_.post(said);
  updateSummary();
  return true;
}

std::optional<ExperimentDraft> ExperimentPage::draft(QString* problem) const {
  ensureBuilt();
  ExperimentDraft d = extra_;
  d.name = name_->text().trimmed().toStdString();
  d.replicates = replicates_->value();
  d.order = order_->currentIndex() == 1 ? RunOrder::Grouped : RunOrder::Interleaved;
  d.scenarios = scenarioList_;
  d.vary.clear();
  d.sample.reset();
  const bool sampling = design_->currentIndex() != 0;
  if (sampling) d.sample = SampleDraft{design_->currentIndex() == 2 ? SampleMethod::Uniform : SampleMethod::LatinHypercube,
                                       sampleCount_->value(), static_cast<std::uint64_t>(seed_->value()), {}};
  for (VaryRow* r : rows_) {
    QString why;
    if (sampling) {
      if (auto s = r->sampleRange(&why)) d.sample->ranges.push_back(*s);
    } else if (auto v = r->draft(&why)) {
      d.vary.push_back(*v);
    }
    if (!why.isEmpty()) {
      if (problem) *problem = QStringLiteral("%1: %2").arg(tableText(r->key().name), why);
      return std::nullopt;
    }
  }
  if (sampling && d.sample->ranges.empty()) d.sample.reset();
  return d;
}

void ExperimentPage::addScenarioItem(const ScenarioDraft& sc) {
  QStringList changes;
  for (const auto& s : sc.settings) changes << QStringLiteral("%1 = %2").arg(QString::fromStdString(s.key), valueText(s.value));
  const QSignalBlocker quiet(scenarios_);
  auto* item = new QListWidgetItem(QString::fromStdString(sc.name));
  item->setToolTip(changes.join(QLatin1Char('\n')));
  item->setFlags(item->flags() | Qt::ItemIsEditable);
  scenarios_->addItem(item);
}

void ExperimentPage::renameScenario(QListWidgetItem* item) {
  const int row = scenarios_->row(item);
  if (row < 0 || row >= static_cast<int>(scenarioList_.size())) return;
  const std::string name = item->text().trimmed().toStdString();
  const bool taken = std::any_of(scenarioList_.begin(), scenarioList_.end(),
                                 [&](const ScenarioDraft& s) { return &s != &scenarioList_[row] && s.name == name; });
  if (name.empty() || taken) {
    ctx_.post(tr("A scenario needs a name of its own."), StatusLog::Level::Warning);
    const QSignalBlocker quiet(scenarios_);
    item->setText(QString::fromStdString(scenarioList_[static_cast<std::size_t>(row)].name));
    return;
  }
  scenarioList_[static_cast<std::size_t>(row)].name = name;
}

QString ExperimentPage::summary() const {
  ensureBuilt();
  return summary_->text();
}

void ExperimentPage::updateSummary() {
  if (!summary_) return;
  const bool sampling = design_->currentIndex() != 0;
  sampleCount_->setEnabled(sampling);
  seed_->setEnabled(design_->currentIndex() == 1 || design_->currentIndex() == 2);
  if (!haveBase()) {
    summary_->setText(tr("No experiment yet."));
    return;
  }
  long long points = std::max<std::size_t>(1, scenarioList_.size()) * std::max<std::size_t>(1, extra_.setups.size());
  QStringList problems;
  if (sampling) {
    points *= rows_.empty() ? 1 : sampleCount_->value();
  } else {
    for (VaryRow* r : rows_) {
      if (r->valueCount() == 0) problems << tableText(r->key().name);
      points *= std::max<long long>(1, r->valueCount());
    }
  }
  const long long runs = points * replicates_->value();
  const double config = static_cast<double>(configText(base_->parameters).size());
  const double townBytes = base_->townBytes;
  QString text = tr("%1 point(s) × %2 replicate(s) = %3 run(s); the runs folder takes about %4 before the engine's outputs.")
                     .arg(points)
                     .arg(replicates_->value())
                     .arg(runs)
                     .arg(sizeText(diskEstimate(points, runs, config, townBytes)));
  if (runs > kMaxRunsWithoutForce) text += tr(" More than %1 runs: the command line needs --force.").arg(kMaxRunsWithoutForce);
  if (!problems.isEmpty()) text = tr("Check %1. ").arg(problems.join(QStringLiteral(", "))) + text;
  summary_->setText(text);
}

void ExperimentPage::showDraft(const ExperimentDraft& d) {
  clearRows();
  name_->setText(QString::fromStdString(d.name));
  replicates_->setValue(d.replicates);
  order_->setCurrentIndex(d.order == RunOrder::Grouped ? 1 : 0);
  design_->setCurrentIndex(d.sample ? (d.sample->method == SampleMethod::Uniform ? 2 : 1) : 0);
  if (d.sample) {
    sampleCount_->setValue(static_cast<int>(d.sample->count));
    seed_->setValue(static_cast<int>(d.sample->seed));
  }
  scenarioList_ = d.scenarios;
  scenarios_->clear();
  for (const auto& sc : d.scenarios) addScenarioItem(sc);
  auto addRow = [&](const std::string& key) -> VaryRow* {
    const CatalogueKey* k = findKey(key);
    return addVaryRow(*k, storeValue(base_->parameters, *k));
  };
  for (const VaryDraft& v : d.vary) addRow(v.key)->setDraft(v);
  if (d.sample)
    for (const SampleRangeDraft& r : d.sample->ranges) {
      VaryRow* row = addRow(r.key);
      row->setSampling(true);
      row->setSampleRange(r.low, r.high);
    }
  updateSummary();
}

bool ExperimentPage::openExperiment(const QString& path) {
  ensureBuilt();
  const std::string file = localFileName(path);
  ExperimentDraft d;
  Experiment checkedExperiment;
  Base base;
  try {
    d = readExperimentDraft(file);
    checkedExperiment = readExperimentFile(file);
    if (!checkedExperiment.configuration.empty()) loadConfigFile(base.parameters, checkedExperiment.configuration);
    base.town = readHouseSetupFile(checkedExperiment.setups.front().path);
  } catch (const ExperimentError& e) {
    // As the command line says it: FILE:LINE:COLUMN: what.
    ctx_.warn(tr("Experiment not opened"), QString::fromStdString(e.what()) + tr("\nThe page was left as it was."));
    return false;
  } catch (const ConfigFile::Unreadable& e) {
    ctx_.warn(tr("Experiment not opened"), tr("The base configuration \"%1\" could not be read: %2.\nThe page was left as it was.")
                                               .arg(QString::fromStdString(checkedExperiment.configuration),
                                                    QString::fromLocal8Bit(e.reason.c_str())));
    return false;
  } catch (const std::exception& e) {
    ctx_.warn(tr("Experiment not opened"), QString::fromLocal8Bit(e.what()) + tr("\nThe page was left as it was."));
    return false;
  }
  base.made = QFileInfo(path).fileName();
  base.townBytes = townSize(base.town);
  base_ = std::move(base);
  file_ = path;
  onDisk_ = d;
  // Kept as they are: [set], allow_shared_results, the outputs and metrics,
  // and the towns, with paths made absolute so that a save elsewhere still
  // finds them.
  extra_ = {};
  extra_.set = d.set;
  extra_.allowSharedResults = d.allowSharedResults;
  extra_.measures = d.measures;
  if (checkedExperiment.setups.size() > 1)
    for (const auto& s : checkedExperiment.setups) extra_.setups.push_back(fs::absolute(s.path).string());
  showDraft(d);
  baseLabel_->setText(tr("Base: %1 and the town %2, as %3 names them.")
                          .arg(checkedExperiment.configuration.empty() ? tr("the built-in defaults")
                                                                       : QString::fromStdString(checkedExperiment.configuration),
                               QString::fromStdString(checkedExperiment.setups.front().written), QFileInfo(path).fileName()));
  if (!d.set.empty()) {
    QStringList set;
    for (const auto& s : d.set) set << QStringLiteral("%1 = %2").arg(QString::fromStdString(s.key), valueText(s.value));
    baseLabel_->setText(baseLabel_->text() + tr(" Every run also sets %1.").arg(set.join(QStringLiteral(", "))));
  }
  ctx_.post(tr("Opened the experiment \"%1\".").arg(QFileInfo(path).fileName()));
  return true;
}

bool ExperimentPage::saveExperiment(const QString& path) {
  ensureBuilt();
  if (!haveBase()) {
    ctx_.warn(tr("Experiment not saved"), tr("There is no experiment to save: \"New from editor\" makes one."));
    return false;
  }
  QString problem;
  auto d = draft(&problem);
  if (!d) {
    ctx_.warn(tr("Experiment not saved"), tr("%1\nNothing was saved.").arg(problem));
    return false;
  }
  const QFileInfo info(path);
  QString stem = info.fileName();
  if (stem.endsWith(QStringLiteral(".toml"))) stem.chop(5);
  const QString conf = stem + QStringLiteral(".base.conf");
  const QString setup = stem + QStringLiteral(".base.setup");
  d->configuration = localFileName(conf);
  if (extra_.setups.size() <= 1) d->setups = {localFileName(setup)};
  const std::string text = experimentToml(*d);
  // Checked as the command line will read it before anything is written.
  try {
    parseExperiment(text, localFileName(path));
  } catch (const ExperimentError& e) {
    ctx_.warn(tr("Experiment not saved"), QString::fromStdString(e.what()) + tr("\nNothing was saved."));
    return false;
  }
  const QString dir = info.absolutePath() + QLatin1Char('/');
  try {
    saveConfigFile(base_->parameters, localFileName(dir + conf));
    if (extra_.setups.size() <= 1) {
      const HouseSetup& town = base_->town;
      saveHouseSetupFile(localFileName(dir + setup),
                         GridSize{static_cast<int>(town.houses.size()), town.grid.rows, town.grid.columns}, town.houses);
    }
    writeFileAtomically(localFileName(path), text);
  } catch (const SaveError& e) {
    ctx_.warn(tr("Experiment not saved"), tr("%1: %2.").arg(QString::fromLocal8Bit(e.file.c_str()), QString::fromLocal8Bit(e.reason.c_str())));
    return false;
  }
  file_ = path;
  onDisk_ = *d;
  ctx_.post(tr("Saved the experiment \"%1\" with its base %2 and %3.").arg(info.fileName(), conf, setup));
  return true;
}

void ExperimentPage::askNew() { newExperiment(); }

void ExperimentPage::askOpen() {
  const QString name = ctx_.askOpenFile();
  if (!name.isEmpty()) openExperiment(name);
}

void ExperimentPage::askSave() {
  if (!haveBase()) {
    saveExperiment(QString());
    return;
  }
  const QString name = ctx_.askSaveFile(FileKind::Configuration, file_.isEmpty() ? QStringLiteral("experiment.toml") : file_);
  if (name.isEmpty()) return;
  saveExperiment(name);
}

bool ExperimentPage::createRuns(const QString& folder) {
  ensureBuilt();
  if (file_.isEmpty()) {
    ctx_.warn(tr("Runs not created"), tr("Save the experiment first: the runs folder keeps a copy of its file."));
    return false;
  }
  // What the page shows is what gets planned; a file that already says it
  // is left as its author wrote it.
  QString problem;
  auto shown = draft(&problem);
  if (!shown) {
    ctx_.warn(tr("Runs not created"), tr("%1\nNothing was written.").arg(problem));
    return false;
  }
  if (onDisk_) {
    shown->configuration = onDisk_->configuration;
    shown->setups = onDisk_->setups;
  }
  if (!(onDisk_ && *shown == *onDisk_) && !saveExperiment(file_)) return false;
  const std::string out = localFileName(folder);
  std::error_code ec;
  if (fs::exists(out, ec) && !fs::is_empty(out, ec)) {
    ctx_.warn(tr("Runs not created"), tr("\"%1\" is not empty. Choose an empty folder, or make a new one in the dialog.").arg(folder));
    return false;
  }
  std::string error;
  long long runs = 0;
  std::vector<std::string> notes;
  // Writing thousands of run folders takes seconds: off the window's thread.
  std::atomic<bool> done{false};
  std::thread worker([&] {
    try {
      Plan p = makePlan(localFileName(file_));
      runs = p.runCount();
      notes = p.notes;
      notes.insert(notes.end(), p.warnings.begin(), p.warnings.end());
      writePlan(p, out);
    } catch (const std::exception& e) {
      error = e.what();
    }
    done = true;
  });
  ctx_.post(tr("Creating runs in %1…").arg(folder));
  setEnabled(false);  // the page waits; the rest of the window stays live
  while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  worker.join();
  setEnabled(true);
  if (!error.empty()) {
    ctx_.warn(tr("Runs not created"), QString::fromStdString(error) + tr("\nNothing was written."));
    return false;
  }
  QStringList said;
  for (const auto& n : notes) said << QString::fromStdString(n);
  ctx_.post(tr("Created %n run(s) in %1.", nullptr, static_cast<int>(runs)).arg(folder) +
            (said.isEmpty() ? QString() : QStringLiteral(" ") + said.join(QStringLiteral(" "))));
  return openRunsFolder(folder);
}

void ExperimentPage::askCreateRuns() {
  if (file_.isEmpty()) askSave();
  if (file_.isEmpty()) return;
  const QString folder = ctx_.dialogs.folderName(&ctx_.window, tr("An empty folder for the runs"), QFileInfo(file_).absolutePath());
  if (!folder.isEmpty()) createRuns(folder);
}

bool ExperimentPage::openRunsFolder(const QString& folder) {
  ensureBuilt();
  if (running()) {
    ctx_.warn(tr("Runs folder not opened"), tr("Runs are still going here; cancel them first."));
    return false;
  }
  try {
    ExperimentFolder f = openExperimentFolder(localFileName(folder));
    runs_->open(f, true);
  } catch (const std::exception& e) {
    ctx_.warn(tr("Runs folder not opened"), QString::fromLocal8Bit(e.what()));
    return false;
  }
  submitted_ = fs::exists(runs_->folder().file(runs_folder::kSlurm));
  folderLabel_->setText(tr("%1: %2 run(s) of \"%3\".")
                            .arg(folder)
                            .arg(runs_->folder().runs)
                            .arg(QString::fromStdString(runs_->folder().name)));
  table_->resizeColumnsToContents();
  tabs_->setCurrentIndex(1);
  poll_->start();
  updateProgress();
  updateButtons();
  return true;
}

void ExperimentPage::askOpenRunsFolder() {
  const QString folder = ctx_.dialogs.folderName(&ctx_.window, tr("A runs folder"), QString());
  if (!folder.isEmpty()) openRunsFolder(folder);
}

bool ExperimentPage::runHere(int parallel, const std::vector<long long>& rerun) {
  ensureBuilt();
  if (!runs_->isOpen()) {
    ctx_.warn(tr("Nothing run"), tr("Create runs or open a runs folder first."));
    return false;
  }
  if (running()) return false;
  const ExperimentFolder& folder = runs_->folder();
  std::string holder;
  std::optional<FolderLock> lock;
  try {
    lock = FolderLock::tryTake(folder.file(runs_folder::kLock), "the Pellumar window", &holder);
  } catch (const std::exception& e) {
    ctx_.warn(tr("Nothing run"), QString::fromLocal8Bit(e.what()));
    return false;
  }
  if (!lock) {
    ctx_.warn(tr("Nothing run"), tr("%1 is already being run or submitted by %2.")
                                     .arg(QString::fromStdString(folder.root), QString::fromStdString(holder)));
    return false;
  }
  SchedulerView view = askScheduler(folder);
  if (!liveJobs(folder, view).empty()) {
    ctx_.warn(tr("Nothing run"), tr("SLURM still has jobs of this folder queued or running; cancel them first."));
    return false;
  }
  RunnerOptions o;
  o.jobs = parallel;
  o.rerun = rerun;
  std::unique_ptr<Runner> runner;
  try {
    o.engine = settleEngine(folder, {}).path;
    runner = std::make_unique<Runner>(folder, o);
  } catch (const std::exception& e) {
    ctx_.warn(tr("Nothing run"), QString::fromLocal8Bit(e.what()));
    return false;
  }
  const long long n = static_cast<long long>(runner->selected().size());
  if (n == 0) {
    const long long failed = runs_->count(RunState::Failed) + runs_->count(RunState::TimedOut);
    ctx_.inform(tr("Nothing to run: %1 of %2 run(s) finished.").arg(runs_->count(RunState::Finished)).arg(folder.runs) +
                (failed ? tr(" %1 failed or timed out; choose them and press Re-run to run them again.").arg(failed) : QString()));
    return false;
  }
  QString question = rerun.empty()
                         ? tr("Start %n run(s) here, %1 at once?", nullptr, static_cast<int>(n)).arg(parallel)
                         : tr("Run %n run(s) again? Their earlier outputs move into attempt-N folders.", nullptr, static_cast<int>(n));
  if (rerun.empty() && runs_->count(RunState::Finished) > 0)
    question += tr(" The %1 finished run(s) are not run again.").arg(runs_->count(RunState::Finished));
  if (!ctx_.dialogs.askYesNo(&ctx_.window, question, UserDialogs::Answer::Yes)) return false;
  lock_ = std::move(lock);
  runner_ = std::move(runner);
  runner_->onChange = [this](const RunEvent& e) { runs_->refreshRun(e.run); };
  runStart_ = wallSeconds();
  runTotal_ = n;
  stepper_->start();
  ctx_.post(tr("Running %n run(s) here with %1.", nullptr, static_cast<int>(n)).arg(QString::fromStdString(o.engine)));
  updateButtons();
  updateProgress();
  return true;
}

void ExperimentPage::askRunHere() {
  ensureBuilt();
  runHere(parallel_->value());
}

void ExperimentPage::step() {
  if (!runner_) return;
  bool more = false;
  try {
    more = runner_->step(0);
  } catch (const std::exception& e) {
    ctx_.warn(tr("Runs stopped"), QString::fromLocal8Bit(e.what()));
  }
  updateProgress();
  if (!more) finishRunning();
}

void ExperimentPage::finishRunning() {
  stepper_->stop();
  const RunnerCounts c = runner_->counts();
  const bool cancelled = runner_->cancelRequested();
  runner_.reset();
  lock_.reset();
  runs_->refreshAll(false);
  QString text = tr("%1: %2 finished, %3 failed, %4 interrupted.")
                     .arg(cancelled ? tr("Cancelled") : tr("Done"))
                     .arg(c.finished)
                     .arg(c.failed)
                     .arg(c.interrupted);
  // Never a second engine in one folder: runs whose earlier engine still
  // runs wait for it (pellumar-cli experiment cancel stops it).
  if (c.leftAlone)
    text += tr(" %1 run(s) left alone: the engine an earlier runner started still runs.").arg(c.leftAlone);
  ctx_.post(text, c.failed || c.leftAlone ? StatusLog::Level::Warning : StatusLog::Level::Info);
  updateButtons();
  updateProgress();
  emit runsChanged();
}

void ExperimentPage::cancel() {
  ensureBuilt();
  if (runner_) {
    runner_->cancel();
    ctx_.post(tr("Cancelling: the running runs stop and are marked interrupted; Run here resumes them."));
    return;
  }
  if (runs_->isOpen() && submitted_) {
    try {
      auto jobs = cancelSlurmJobs(runs_->folder());
      ctx_.post(tr("Cancelled %n SLURM job(s).", nullptr, static_cast<int>(jobs.size())));
    } catch (const std::exception& e) {
      ctx_.warn(tr("Not cancelled"), QString::fromLocal8Bit(e.what()));
    }
    runs_->refreshAll(true);
    updateProgress();
  }
}

bool ExperimentPage::submit(const SubmitOptions& given) {
  ensureBuilt();
  if (!runs_->isOpen() || running()) return false;
  const ExperimentFolder& folder = runs_->folder();
  std::string holder;
  std::optional<FolderLock> lock;
  try {
    lock = FolderLock::tryTake(folder.file(runs_folder::kLock), "the Pellumar window", &holder);
  } catch (const std::exception& e) {
    ctx_.warn(tr("Not submitted"), QString::fromLocal8Bit(e.what()));
    return false;
  }
  if (!lock) {
    ctx_.warn(tr("Not submitted"), tr("%1 is being run or submitted by %2.").arg(QString::fromStdString(folder.root),
                                                                                  QString::fromStdString(holder)));
    return false;
  }
  SubmitOptions o = given;
  try {
    o.engine = settleEngine(folder, o.engine).path;
    if (o.cli.empty()) {
      QString cli = QCoreApplication::applicationDirPath() + QStringLiteral("/pellumar-cli");
      if (!QFileInfo(cli).isExecutable()) cli = QStandardPaths::findExecutable(QStringLiteral("pellumar-cli"));
      o.cli = localFileName(cli);
    }
    SubmitResult r = submitToSlurm(folder, o);
    submitted_ = true;
    QStringList jobs;
    for (const auto& j : r.jobs) jobs << QString::fromStdString(j);
    ctx_.post(tr("Submitted %n run(s) to SLURM as job(s) %1.", nullptr, static_cast<int>(r.runs)).arg(jobs.join(QStringLiteral(", "))));
  } catch (const std::exception& e) {
    ctx_.warn(tr("Not submitted"), QString::fromLocal8Bit(e.what()));
    return false;
  }
  runs_->refreshAll(false);
  updateProgress();
  updateButtons();
  return true;
}

void ExperimentPage::askSubmit() {
  QDialog dialog(&ctx_.window);
  dialog.setWindowTitle(tr("Submit to cluster"));
  auto* form = new QFormLayout(&dialog);
  auto* partition = new QLineEdit(&dialog);
  auto* time = new QLineEdit(QStringLiteral("01:00:00"), &dialog);
  auto* throttle = new QSpinBox(&dialog);
  throttle->setRange(0, 100000);
  throttle->setSpecialValueText(tr("no limit"));
  form->addRow(tr("Partition (empty for the default):"), partition);
  form->addRow(tr("Time limit per run (HH:MM:SS):"), time);
  form->addRow(tr("At most this many at once:"), throttle);
  // Short runs spend most of their time waiting for the scheduler: a task
  // that runs several in turn waits once.
  auto* perTask = new QSpinBox(&dialog);
  perTask->setObjectName(QStringLiteral("Experiment_RunsPerTask"));
  perTask->setRange(1, 100000);
  form->addRow(tr("Runs per task:"), perTask);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  form->addRow(buttons);
  connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  if (dialog.exec() != QDialog::Accepted) return;
  SubmitOptions o;
  o.partition = partition->text().trimmed().toStdString();
  o.time = time->text().trimmed().toStdString();
  o.maxParallel = throttle->value();
  o.runsPerTask = perTask->value();
  submit(o);
}

std::vector<long long> ExperimentPage::selectedRuns() const {
  std::vector<long long> out;
  for (const QModelIndex& i : table_->selectionModel()->selectedRows())
    out.push_back(runs_->runAt(proxy_->mapToSource(i).row()));
  if (out.empty() && table_->currentIndex().isValid()) out.push_back(runs_->runAt(proxy_->mapToSource(table_->currentIndex()).row()));
  std::sort(out.begin(), out.end());
  return out;
}

void ExperimentPage::rowMenu(const QPoint& at) {
  const auto runs = selectedRuns();
  if (runs.empty()) return;
  const long long run = runs.front();
  QMenu menu(table_);
  menu.addAction(tr("Open folder"), this, [this, run] {
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(runs_->folder().runDir(run))));
  });
  menu.addAction(tr("Show engine.err"), this, [this, run] { showEngineErr(run); });
  menu.addAction(tr("Load into editor"), this, [this, run] { loadRunIntoEditor(run); });
  menu.addAction(tr("Re-run"), this, [this, runs] { runHere(parallel_->value(), runs); })->setEnabled(!running());
  menu.exec(table_->viewport()->mapToGlobal(at));
}

void ExperimentPage::showEngineErr(long long run) {
  ensureBuilt();
  const std::string path = runs_->folder().runFile(run, runs_folder::kEngineErr);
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
  view->setPlainText(in ? QString::fromLocal8Bit(text) : tr("Run %1 has no engine.err yet.").arg(run));
  v->addWidget(view);
  auto* close = new QDialogButtonBox(QDialogButtonBox::Close, dialog);
  connect(close, &QDialogButtonBox::rejected, dialog, &QDialog::close);
  v->addWidget(close);
  dialog->resize(640, 360);
  dialog->show();
}

bool ExperimentPage::loadRunIntoEditor(long long run) {
  ensureBuilt();
  if (!ctx_.mayDropEdits(true, false)) return false;
  const std::string conf = runs_->folder().runFile(run, runs_folder::kConf);
  if (!general_.loadConfiguration(QString::fromStdString(conf))) return false;
  // What the run read, against what Start would now write from the controls.
  const ParameterStore runValues = ctx_.document.parameters;
  auto shown = editorValues(QString());
  if (!shown) return true;
  QStringList lost;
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

VaryRow* ExperimentPage::addVaryRow(const CatalogueKey& key, const KeyValue& value) {
  auto* row = new VaryRow(key, value, rowsLayout_->parentWidget());
  row->changed = [this] { updateSummary(); };
  connect(row->removeButton(), &QPushButton::clicked, this, [this, row] {
    rows_.erase(std::find(rows_.begin(), rows_.end(), row));
    row->deleteLater();
    updateSummary();
  });
  rowsLayout_->addWidget(row);
  rows_.push_back(row);
  return row;
}

QString ExperimentPage::progressText() const {
  ensureBuilt();
  return progressLabel_->text();
}

void ExperimentPage::updateProgress() {
  progress_->setVisible(runs_->isOpen());
  if (!runs_->isOpen()) {
    progress_->setValue(0);
    progressLabel_->clear();
    return;
  }
  const long long total = runs_->folder().runs;
  const long long finished = runs_->count(RunState::Finished);
  const long long failed = runs_->count(RunState::Failed) + runs_->count(RunState::TimedOut);
  const long long ended = finished + failed;
  progress_->setRange(0, static_cast<int>(std::min<long long>(total, INT_MAX)));
  progress_->setValue(static_cast<int>(std::min<long long>(ended, INT_MAX)));
  QString text = tr("%1 of %2 finished").arg(finished).arg(total);
  if (failed) text += tr(", %1 failed").arg(failed);
  if (long long r = runs_->count(RunState::Running)) text += tr(", %1 running").arg(r);
  if (long long q = runs_->count(RunState::Queued)) text += tr(", %1 queued").arg(q);
  if (long long i = runs_->count(RunState::Interrupted)) text += tr(", %1 interrupted").arg(i);
  if (long long l = runs_->count(RunState::Lost)) text += tr(", %1 lost").arg(l);
  if (long long o = runs_->count(RunState::Orphaned)) text += tr(", %1 orphaned (engine still running)").arg(o);
  if (runner_) {
    const RunnerCounts& c = runner_->counts();
    const long long done = c.finished + c.failed;
    if (done > 0 && runTotal_ > done) {
      const double perRun = (wallSeconds() - runStart_) / static_cast<double>(done);
      text += tr("; about %1 left").arg(timeText(perRun * static_cast<double>(runTotal_ - done)));
    }
  }
  progressLabel_->setText(text);
}

void ExperimentPage::updateButtons() {
  runBT_->setEnabled(runs_->isOpen() && !running());
  submitBT_->setEnabled(runs_->isOpen() && !running());
  cancelBT_->setEnabled(running() || submitted_);
  createBT_->setEnabled(!running());
}

}  // namespace pellumar::ui
