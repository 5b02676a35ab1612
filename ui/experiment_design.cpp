#include "ui/experiment_design.h"
#include "ui/named_button.h"

#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>
#include <cmath>
#include <filesystem>

#include "config/config_file.h"
#include "config/config_loader.h"
#include "config/config_writer.h"
#include "experiment/plan.h"
#include "house/house_setup_file.h"
#include "io/atomic_file.h"
#include "ui/flow_layout.h"
#include "ui/parameter_finder.h"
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

ExperimentDesign::ExperimentDesign(WindowContext& context, const Binding& binding, TownCommands& town, QWidget* parent)
    : QScrollArea(parent), ctx_(context), binding_(binding), town_(town) {
  setWidgetResizable(true);
  setFrameShape(QFrame::NoFrame);
  auto* page = new QWidget;
  auto* v = new QVBoxLayout(page);

  auto* files = new QHBoxLayout;
  auto* newBT = button(tr("New from editor"), "Experiment_NewBT", page);
  newBT->setToolTip(tr("Freezes the configuration as Start would write it now, and the current town, as the base of a new experiment."));
  auto* openBT = button(tr("Open…"), "Experiment_OpenBT", page);
  auto* saveBT = button(tr("Save…"), "Experiment_SaveBT", page);
  connect(newBT, &QPushButton::clicked, this, &ExperimentDesign::askNew);
  connect(openBT, &QPushButton::clicked, this, &ExperimentDesign::askOpen);
  connect(saveBT, &QPushButton::clicked, this, &ExperimentDesign::askSave);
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
  picker_->picked = [this](const QString& key) { emit varyAsked(key); };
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
  connect(scenarios_, &QListWidget::itemChanged, this, &ExperimentDesign::renameScenario);
  sv->addWidget(scenarios_);
  auto* sb = new QHBoxLayout;
  auto* addScen = button(tr("Add the editor's changes as a scenario"), "Experiment_AddScenarioBT", scen);
  addScen->setToolTip(tr("What the editor holds now, minus the base, becomes a named scenario; every scenario is crossed with the varied values."));
  auto* removeScen = button(tr("Remove scenario"), "Experiment_RemoveScenarioBT", scen);
  connect(addScen, &QPushButton::clicked, this, &ExperimentDesign::addScenarioFromEditor);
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
  setWidget(page);
  updateSummary();
}

ExperimentDesign::~ExperimentDesign() = default;

std::optional<ParameterStore> ExperimentDesign::editorValues(const QString& outcome) {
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

bool ExperimentDesign::newExperiment() {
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

void ExperimentDesign::clearRows() {
  for (VaryRow* r : rows_) r->deleteLater();
  rows_.clear();
}

VaryRow* ExperimentDesign::varied(const QString& keyName, bool* added) {
  *added = false;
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
    if (&r->key() == key) return r;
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
  *added = true;
  return row;
}

bool ExperimentDesign::addScenarioFromEditor() {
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

std::optional<ExperimentDraft> ExperimentDesign::draft(QString* problem) const {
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

void ExperimentDesign::addScenarioItem(const ScenarioDraft& sc) {
  QStringList changes;
  for (const auto& s : sc.settings) changes << QStringLiteral("%1 = %2").arg(QString::fromStdString(s.key), valueText(s.value));
  const QSignalBlocker quiet(scenarios_);
  auto* item = new QListWidgetItem(QString::fromStdString(sc.name));
  item->setToolTip(changes.join(QLatin1Char('\n')));
  item->setFlags(item->flags() | Qt::ItemIsEditable);
  scenarios_->addItem(item);
}

void ExperimentDesign::renameScenario(QListWidgetItem* item) {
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

QString ExperimentDesign::summary() const {
  return summary_->text();
}

void ExperimentDesign::updateSummary() {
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

void ExperimentDesign::showDraft(const ExperimentDraft& d) {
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
      row->setSampleRange(r.low, r.high, r.log);
    }
  updateSummary();
}

bool ExperimentDesign::openExperiment(const QString& path) {
  const std::string file = localFileName(path);
  ExperimentDraft d;
  Experiment checkedExperiment;
  Base base;
  try {
    checkedExperiment = readExperimentFile(file, &d);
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

bool ExperimentDesign::saveExperiment(const QString& path) {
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

void ExperimentDesign::askNew() { newExperiment(); }

void ExperimentDesign::askOpen() {
  const QString name = ctx_.askOpenFile(FileKind::Experiment);
  if (!name.isEmpty()) openExperiment(name);
}

void ExperimentDesign::askSave() {
  if (!haveBase()) {
    saveExperiment(QString());
    return;
  }
  // NAME.toml from the Name field (beside the file saved last, if any);
  // without a name, the file saved last, else "experiment.toml".
  QString named = name_->text().trimmed();
  for (QChar& c : named)
    if (!(c.isLetterOrNumber() || c == '-' || c == '_' || c == '.' || c == ' ')) c = '-';
  QString proposal = file_.isEmpty() ? QStringLiteral("experiment.toml") : file_;
  if (!named.isEmpty()) {
    named += QStringLiteral(".toml");
    proposal = file_.isEmpty() ? named : QFileInfo(file_).dir().filePath(named);
  }
  const QString name = ctx_.askSaveFile(FileKind::Experiment, proposal);
  if (!name.isEmpty()) saveExperiment(name);
}

VaryRow* ExperimentDesign::addVaryRow(const CatalogueKey& key, const KeyValue& value) {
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

QString ExperimentDesign::fileToPlan() {
  if (file_.isEmpty()) {
    ctx_.warn(tr("Runs not created"), tr("Save the experiment first: the runs folder keeps a copy of its file."));
    return {};
  }
  // What the page shows is what gets planned; a file that already says it
  // is left as its author wrote it.
  QString problem;
  auto shown = draft(&problem);
  if (!shown) {
    ctx_.warn(tr("Runs not created"), tr("%1\nNothing was written.").arg(problem));
    return {};
  }
  if (onDisk_) {
    shown->configuration = onDisk_->configuration;
    shown->setups = onDisk_->setups;
  }
  if (!(onDisk_ && *shown == *onDisk_) && !saveExperiment(file_)) return {};
  return file_;
}

}  // namespace pellumar::ui
