/*
 * Builds an experiment on a scroll page and turns what it shows into an ExperimentDraft. A base is
 * either frozen from the editor (newExperiment) or read from a file (adopt). Varied rows,
 * scenarios, outputs and metrics can only be added once a base exists. Every widget change calls
 * updateSummary, which recounts points, runs and disk use and shows the first problem. draft()
 * reads the widgets back, starting from extra_, which holds the parts the page does not edit.
 * Saving checks the TOML text with parseExperiment, writes the base configuration and town beside
 * it, then writes the file atomically. fileToPlan saves again only when the page differs from
 * onDisk_.
 */
#include "ui/experiment_design.h"
#include "ui/named_button.h"

#include <QCheckBox>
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
#include "experiment/run_outputs.h"
#include "sensitivity/design.h"
#include "house/house_setup_file.h"
#include "io/atomic_file.h"
#include "ui/flow_layout.h"
#include "ui/measure_rows.h"
#include "ui/parameter_finder.h"
#include "ui/vary_row.h"

namespace pellumar::ui {
namespace {

namespace fs = std::filesystem;

// A key counts as settable exactly when whyNotSettable gives no reason. The Vary path and the
// scenario diff both use this test to skip keys a run cannot set.
bool settable(const CatalogueKey& key) { return whyNotSettable(key).empty(); }

// The ways of choosing points, in the order of the "Points:" list.
struct PointsKind {
  // The text is only marked for translation here; the constructor translates it with tr(k.label)
  // in the ExperimentDesign context when it fills the combo box.
  const char* label;
  std::optional<SampleMethod> method;  // none: the grid of every varied value
};
// An entry's index is its index in the "Points:" combo box. method() and setMethod() rely on this,
// so entries may only be reordered together with that list. The grid comes first, so index 0 means
// no sampling.
constexpr PointsKind kPointsKinds[] = {
    {QT_TRANSLATE_NOOP("ExperimentDesign", "Grid of all values"), std::nullopt},
    {QT_TRANSLATE_NOOP("ExperimentDesign", "Latin hypercube sample"), SampleMethod::LatinHypercube},
    {QT_TRANSLATE_NOOP("ExperimentDesign", "Uniform sample"), SampleMethod::Uniform},
    {QT_TRANSLATE_NOOP("ExperimentDesign", "Morris screening (which keys matter)"), SampleMethod::Morris},
    {QT_TRANSLATE_NOOP("ExperimentDesign", "Sobol indices (how much each matters)"), SampleMethod::Sobol},
};

// A metric named after a column: its letters kept, others made '_', and a
// number added when the page has the name already.
std::string metricNameFor(const QString& column, const std::vector<MetricRow*>& rows) {
  // Non-ASCII letters fail the `< 128` test and become '_', so the cast to char keeps only
  // single-byte code points. For example, "CO2 ppm" gives "CO2_ppm".
  std::string base;
  for (QChar c : column) base += (c.isLetterOrNumber() && c.unicode() < 128) || c == '_' || c == '-' ? static_cast<char>(c.unicode()) : '_';
  // A column with no characters at all still yields a usable name.
  if (base.empty()) base = "metric";
  auto taken = [&](const std::string& n) {
    return std::any_of(rows.begin(), rows.end(), [&](MetricRow* r) { return r->name()->text().trimmed().toStdString() == n; });
  };
  std::string name = base;
  // Numbering starts at 2. If "CO2_ppm" is taken, the result is "CO2_ppm_2", then "CO2_ppm_3", and
  // so on until a name no row uses.
  for (int i = 2; taken(name); ++i) name = base + "_" + std::to_string(i);
  return name;
}

// The lambda is instantiated once for each member-pointer type the key's variant can hold. Each
// instance reads that field of the store and converts it to a KeyValue, so callers need not know
// the key's type.
KeyValue storeValue(const ParameterStore& store, const CatalogueKey& key) {
  return std::visit(
      [&](auto member) -> KeyValue {
        if constexpr (std::is_same_v<decltype(member), ParamInt ParameterStore::*>) return store.*member;
        else if constexpr (std::is_same_v<decltype(member), ParamReal ParameterStore::*>) return store.*member;
        else return store.*member;
      },
      key.member);
}

// Divides by 1000 until the value is below 1000 or the unit reaches TB. Bytes are shown without
// decimals and every larger unit with one. For example, 1,500,000 gives "1.5 MB" and 4096 gives
// "4.1 KB".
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
  // box_ must be built before finder_, because finder_ is parented to it; the members are declared
  // in that order. The caller's PickerLook supplies the object names, the button text and the
  // accessible name, so each page's picker can be told apart.
  FinderPicker(QWidget* parent, const PickerLook& look) : box_(new QWidget(parent)), finder_(new ParameterFinder(box_)) {
    auto* grid = new QGridLayout(box_);
    grid->setContentsMargins(0, 0, 0, 0);
    finder_->setObjectName(QString::fromLatin1(look.name));
    finder_->field()->setPlaceholderText(QObject::tr("Find a parameter by caption, meaning or key, or type a key"));
    finder_->field()->setAccessibleName(look.accessible);
    // A few hits are enough here; the list shows only while searching.
    finder_->hits()->setMaximumHeight(finder_->hits()->fontMetrics().height() * 9);
    finder_->hits()->hide();
    finder_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);  // no room kept for hidden hits
    auto* add = new QPushButton(look.action, box_);
    add->setObjectName(QString::fromLatin1(look.button));
    auto* label = new QLabel(QObject::tr("Parameter:"), box_);
    label->setBuddy(finder_->field());
    grid->addWidget(label, 0, 0, Qt::AlignTop | Qt::AlignLeft);
    grid->addWidget(finder_, 0, 1);
    grid->addWidget(add, 0, 2, Qt::AlignTop);
    grid->setColumnStretch(1, 1);
    // The hit list appears only while the field holds something other than spaces. Clearing the
    // field hides it again.
    QObject::connect(finder_->field(), &QLineEdit::textChanged, box_,
                     [this](const QString& text) { finder_->hits()->setVisible(!text.trimmed().isEmpty()); });
    // ParameterFinder reports Enter or a click on a hit as `picked`. It goes through take() like
    // the button does, so both paths clear the field the same way.
    QObject::connect(finder_, &ParameterFinder::picked, box_, [this](const QString& key) { take(key); });
    // Dismissing the search only empties the field. The textChanged handler above then hides the
    // hits.
    QObject::connect(finder_, &ParameterFinder::dismissed, box_, [this] { finder_->field()->clear(); });
    // The selected hit carries its key in Qt::UserRole. With nothing selected, the trimmed text
    // itself is passed on as a key, and the receiver warns when it is not one.
    QObject::connect(add, &QPushButton::clicked, box_, [this] {
      QListWidgetItem* hit = finder_->hits()->currentItem();
      take(hit ? hit->data(Qt::UserRole).toString() : finder_->field()->text().trimmed());
    });
  }
  QWidget* widget() override { return box_; }

 private:
  // An empty key or an unset `picked` callback is ignored. The field is cleared only after the key
  // has been handed on, so the next search starts blank.
  void take(const QString& key) {
    if (key.isEmpty() || !picked) return;
    picked(key);
    finder_->field()->clear();
  }

  QWidget* box_;
  ParameterFinder* finder_;
};

}  // namespace

// Callers set `picked` on the result and place widget() in their layout. The widget is parented to
// the given parent, not owned by the returned object.
std::unique_ptr<ParameterPicker> makeParameterPicker(QWidget* parent, const PickerLook& look) {
  return std::make_unique<FinderPicker>(parent, look);
}

namespace {

// The disk the runs folder takes without the engine's outputs: each
// distinct configuration and the town once, and per run its folder, links
// and small files, counted in blocks.
double diskEstimate(long long points, long long runs, double configBytes, double townBytes) {
  // Every file rounds up to whole 4 KiB blocks. Each run adds three blocks for its folder, links
  // and small files. For example, 10 points, 30 runs, a 5000-byte configuration and a 2000-byte
  // town give 10·8192 + 4096 + 30·3·4096 = 454,656 bytes, which sizeText shows as "454.7 KB".
  const double block = 4096;
  auto blocks = [&](double bytes) { return std::ceil(bytes / block) * block; };
  return static_cast<double>(points) * blocks(configBytes) + blocks(townBytes) + static_cast<double>(runs) * 3 * block;
}

// Measures the length of the setup text formatted from the town's houses and grid. The value is
// stored in townBytes when a base is made, so updateSummary does not reformat the town on every
// keystroke.
double townSize(const HouseSetup& town) {
  return static_cast<double>(
      formatHouseSetup(GridSize{static_cast<int>(town.houses.size()), town.grid.rows, town.grid.columns}, town.houses).size());
}

}  // namespace

ExperimentDesign::ExperimentDesign(WindowContext& context, const Binding& binding, TownCommands& town, QWidget* parent)
    : QScrollArea(parent), ctx_(context), binding_(binding), town_(town) {
  // The page stretches to the scroll area's width, so the flow layout below can wrap its fields.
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

  // FlowLayout wraps the replicate, order and sample fields onto more lines when the page is
  // narrow.
  auto* shape = new FlowLayout;
  auto labelled = [&](const QString& label, QWidget* w) { return addLabelled(shape, page, label, w); };
  auto spin = [](const char* name, int low, int high, int value, const QString& tip) {
    auto* s = new QSpinBox;
    s->setObjectName(QString::fromLatin1(name));
    s->setRange(low, high);
    s->setValue(value);
    s->setToolTip(tip);
    return s;
  };
  // The boxes start from SampleDraft's default values, so a fresh page matches an experiment whose
  // sample omits them.
  const SampleDraft defaults;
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
  for (const PointsKind& k : kPointsKinds) design_->addItem(tr(k.label));
  design_->setToolTip(tr("Morris screening sorts many keys by how much they matter; Sobol indices then measure the few "
                         "that do. Both need two keys or more, one town and no scenarios."));
  labelled(tr("Points:"), design_);
  sampleCount_ = spin("Experiment_SampleCount", 1, 2147483647, static_cast<int>(defaults.count), tr("Points of the sample."));
  trajectories_ = spin("Experiment_Trajectories", 1, 2147483647, static_cast<int>(defaults.trajectories),
                       tr("r: each trajectory is k + 1 points, moving one key at a time."));
  // The minimum is 2 and the step is 2 because the levels must be even. 2, 4, 6 … are reached with
  // the arrows, but an odd number can still be typed.
  levels_ = spin("Experiment_Levels", 2, 1000000, defaults.levels,
                 tr("p, even: each step moves a key by p / (2 (p - 1)) of its range."));
  levels_->setSingleStep(2);
  sobolBase_ = spin("Experiment_SobolBase", 1, 2147483647, static_cast<int>(defaults.base),
                    tr("N: N x (k + 2) points, or N x (2k + 2) with second order; a power of two spreads them evenly."));
  secondOrder_ = new QCheckBox(tr("second order"));
  secondOrder_->setObjectName(QStringLiteral("Experiment_SecondOrder"));
  secondOrder_->setToolTip(tr("Also the indices of each pair of keys: k more points per base row."));
  seed_ = spin("Experiment_Seed", 0, 2147483647, static_cast<int>(defaults.seed), tr("The same seed draws the same points."));
  // These keys are the field names sampleMethodTakes understands. showSampleFields uses them to
  // hide each labelled box that the chosen method does not take.
  sampleFields_ = {{"count", labelled(tr("Count:"), sampleCount_)},
                   {"trajectories", labelled(tr("Trajectories:"), trajectories_)},
                   {"levels", labelled(tr("Levels:"), levels_)},
                   {"base", labelled(tr("Base:"), sobolBase_)},
                   {"second_order", secondOrder_},
                   {"seed", labelled(tr("Seed:"), seed_)}};
  // The checkbox has no label wrapper, so it is reparented to the page and placed in the flow
  // layout itself.
  secondOrder_->setParent(page);
  shape->addWidget(secondOrder_, false);
  v->addLayout(shape);

  picker_ = makeParameterPicker(page, {"Experiment_Picker", "Experiment_VaryBT", tr("Vary"), tr("Parameter to vary")});
  // The picker only emits varyAsked. Whoever handles that signal decides what happens to the key,
  // typically by calling varied().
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
  // renameScenario runs on every item edit. addScenarioItem and the rename rollback block this
  // signal, so filling the list does not count as a rename.
  connect(scenarios_, &QListWidget::itemChanged, this, &ExperimentDesign::renameScenario);
  sv->addWidget(scenarios_);
  auto* sb = new QHBoxLayout;
  auto* addScen = button(tr("Add the editor's changes as a scenario"), "Experiment_AddScenarioBT", scen);
  addScen->setToolTip(tr("What the editor holds now, minus the base, becomes a named scenario; every scenario is crossed with the varied values."));
  auto* removeScen = button(tr("Remove scenario"), "Experiment_RemoveScenarioBT", scen);
  connect(addScen, &QPushButton::clicked, this, &ExperimentDesign::addScenarioFromEditor);
  // The list widget and scenarioList_ are appended and erased together, so a row number indexes
  // both. r is -1 when nothing is selected.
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

  // What the runs measure: the outputs they leave and the metrics taken.
  auto* outputs = new QGroupBox(tr("Outputs (files each run leaves)"), page);
  outputsLayout_ = new QVBoxLayout(outputs);
  auto* addOutputBT = button(tr("Add output"), "Experiment_AddOutputBT", outputs);
  connect(addOutputBT, &QPushButton::clicked, this, [this] { addOutput()->name()->setFocus(); });
  auto* ob = new QHBoxLayout;
  ob->addWidget(addOutputBT);
  ob->addStretch();
  outputsLayout_->addLayout(ob);
  v->addWidget(outputs);
  auto* metrics = new QGroupBox(tr("Metrics (one value per run)"), page);
  metricsLayout_ = new QVBoxLayout(metrics);
  auto* addMetricBT = button(tr("Add metric"), "Experiment_AddMetricBT", metrics);
  connect(addMetricBT, &QPushButton::clicked, this, [this] { addMetric()->name()->setFocus(); });
  auto* mb = new QHBoxLayout;
  mb->addWidget(addMetricBT);
  mb->addStretch();
  metricsLayout_->addLayout(mb);
  v->addWidget(metrics);

  v->addStretch();

  // Any change to these boxes recounts the summary at once.
  for (QSpinBox* s : {replicates_, sampleCount_, seed_, trajectories_, levels_, sobolBase_})
    connect(s, &QSpinBox::valueChanged, this, [this] { updateSummary(); });
  connect(secondOrder_, &QCheckBox::toggled, this, [this] { updateSummary(); });
  connect(order_, &QComboBox::currentIndexChanged, this, [this] { updateSummary(); });
  // A change of method first switches each varied row between value lists and sample ranges. It
  // then shows the fields the method takes and recounts.
  connect(design_, &QComboBox::currentIndexChanged, this, [this] {
    const auto m = method();
    for (VaryRow* r : rows_) r->setSampling(m.has_value(), m.value_or(SampleMethod::LatinHypercube));
    showSampleFields();
    updateSummary();
  });
  setWidget(page);
  // With no base yet, the summary reads "No experiment yet." and the grid shows no sample fields.
  showSampleFields();
  updateSummary();
}

// Index -1, from an empty combo box, and the grid entry both give nullopt. Callers therefore treat
// "no sampling" and "no selection" alike.
std::optional<SampleMethod> ExperimentDesign::method() const {
  const int i = design_->currentIndex();
  return i < 0 ? std::nullopt : kPointsKinds[i].method;
}

// Selects the entry whose method equals m; nullopt selects the grid. currentIndexChanged fires
// only when the index actually changes.
void ExperimentDesign::setMethod(std::optional<SampleMethod> m) {
  for (std::size_t i = 0; i < std::size(kPointsKinds); ++i)
    if (kPointsKinds[i].method == m) design_->setCurrentIndex(static_cast<int>(i));
}

void ExperimentDesign::showSampleFields() {
  const auto m = method();
  // A box is shown only when a sampling method is chosen and that method takes its field. Under
  // the grid, every box is hidden.
  for (const auto& [field, box] : sampleFields_) box->setVisible(m && sampleMethodTakes(*m, field));
}

SampleDraft ExperimentDesign::sampleSettings() const {
  SampleDraft s;
  // When the grid is chosen this falls back to Latin hypercube. The callers on this page call it
  // only while a method is chosen.
  s.method = method().value_or(SampleMethod::LatinHypercube);
  // Only the fields the method takes, as the reader leaves a file's draft.
  auto takes = [&](std::string_view field) { return sampleMethodTakes(s.method, field); };
  if (takes("count")) s.count = sampleCount_->value();
  if (takes("seed")) s.seed = static_cast<std::uint64_t>(seed_->value());
  // A file's seed beyond the box stays as the file has it until changed.
  if (takes("seed") && largeSeed_ && seed_->value() == seed_->maximum()) s.seed = *largeSeed_;
  if (takes("trajectories")) s.trajectories = trajectories_->value();
  if (takes("levels")) s.levels = levels_->value();
  if (takes("base")) s.base = sobolBase_->value();
  if (takes("second_order")) s.secondOrder = secondOrder_->isChecked();
  return s;
}

ExperimentDesign::~ExperimentDesign() = default;

// Fails, after telling the user with `outcome` as the consequence, when the grid boxes disagree
// with the town or a box does not convert. Otherwise it returns the document's parameters with the
// editor's boxes applied, in the form a file would hold.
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

// Freezing a new base discards everything tied to the previous one. file_ is cleared, so the next
// save asks for a name instead of overwriting the old file.
bool ExperimentDesign::newExperiment() {
  auto values = editorValues(tr("No experiment was made."));
  if (!values) return false;
  // `made` is the freezing time to the minute; the base label shows it.
  base_ = Base{*values, ctx_.document.town, QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"))};
  base_->townBytes = townSize(base_->town);
  file_.clear();
  showFileName();
  onDisk_.reset();
  // The [set] entries, shared-results flag and town list of a file opened earlier are dropped
  // along with that file's base.
  extra_ = {};
  clearRows();
  clearMeasures();
  largeSeed_.reset();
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

// deleteLater, not delete, so a row can be cleared while one of its own signals is still being
// handled.
void ExperimentDesign::clearRows() {
  for (VaryRow* r : rows_) r->deleteLater();
  rows_.clear();
}

// Unlike editorValues this never fails: a box that does not convert leaves the document's value,
// so a new row is always pre-filled.
KeyValue ExperimentDesign::editorValue(const CatalogueKey& key) const {
  ParameterStore now = ctx_.document.parameters;
  try {
    binding_.take(now);
  } catch (const ConversionFailure&) {
    // A box that does not convert keeps the document's value.
  }
  return storeValue(binding_.forFile(now), key);
}

// Returns the existing row for a key already varied, with *added false. It returns a new row with
// *added true, or nullptr after a warning. Rows are matched by the address of the catalogue entry
// that findKey returns, not by name.
VaryRow* ExperimentDesign::varied(const QString& keyName, bool* added) {
  *added = false;
  const CatalogueKey* key = findKey(keyName.trimmed().toStdString());
  if (!key) {
    QString message = tr("\"%1\" is not a configuration key.").arg(keyName);
    // nearestKnownKey may find nothing. Then the warning names only the unknown key.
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
  // Varying a key with no experiment yet freezes the editor as the base first. If that fails, no
  // row is added.
  if (!haveBase() && !newExperiment()) return nullptr;
  // Pre-filled with what the editor shows now.
  VaryRow* row = addVaryRow(*key, editorValue(*key));
  const auto m = method();
  row->setSampling(m.has_value(), m.value_or(SampleMethod::LatinHypercube));
  updateSummary();
  *added = true;
  return row;
}

// A scenario holds every settable key where the editor now differs from the frozen base. Keys
// already varied are left out and named in the message, because the varied values would override
// them in every run.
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
  // The number starts after the list's size and climbs past any taken name. For example, with
  // "scenario 1" and "scenario 3" left after a removal, n starts at 3, finds it taken, and the new
  // one is "scenario 4".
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
  // Starting from extra_ carries [set], allow_shared_results and a multi-town list through
  // unchanged. The remaining fields are then overwritten from the widgets.
  ExperimentDraft d = extra_;
  d.name = name_->text().trimmed().toStdString();
  d.replicates = replicates_->value();
  d.order = order_->currentIndex() == 1 ? RunOrder::Grouped : RunOrder::Interleaved;
  d.scenarios = scenarioList_;
  d.vary.clear();
  d.sample.reset();
  // With a sampling method each row contributes a range to the sample; with the grid it
  // contributes a value list. The first row with a problem ends the draft, and the problem reads
  // "caption: why".
  const bool sampling = method().has_value();
  if (sampling) d.sample = sampleSettings();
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
  // A sampling method with no varied rows writes no sample section at all, so the draft is the
  // same as a grid with nothing varied.
  if (sampling && d.sample->ranges.empty()) d.sample.reset();
  // Outputs and metrics are checked last; their first problem becomes *problem.
  auto m = measures(problem);
  if (!m) return std::nullopt;
  d.measures = std::move(*m);
  return d;
}

// The tooltip lists the scenario's changes one per line. Signals are blocked so adding the item
// does not reach renameScenario, and the item is editable so a double-click renames it.
void ExperimentDesign::addScenarioItem(const ScenarioDraft& sc) {
  QStringList changes;
  for (const auto& s : sc.settings) changes << QStringLiteral("%1 = %2").arg(QString::fromStdString(s.key), valueText(s.value));
  const QSignalBlocker quiet(scenarios_);
  auto* item = new QListWidgetItem(QString::fromStdString(sc.name));
  item->setToolTip(changes.join(QLatin1Char('\n')));
  item->setFlags(item->flags() | Qt::ItemIsEditable);
  scenarios_->addItem(item);
}

// Rejects an empty name or one used by another scenario, comparing by address so the item's own
// entry does not count. The old name is put back with signals blocked, so the rollback does not
// call this again.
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
  // Does nothing until the summary label exists.
  if (!summary_) return;
  if (!haveBase()) {
    summary_->setText(tr("No experiment yet."));
    return;
  }
  const auto m = method();
  // The points start as scenarios × towns, each counted as at least one. For example, 2 scenarios
  // and a single town give 2.
  long long points = std::max<std::size_t>(1, scenarioList_.size()) * std::max<std::size_t>(1, extra_.setups.size());
  QStringList problems;
  QString how;  // how a design comes to its points
  if (m) {
    const SampleDraft s = sampleSettings();
    const std::size_t keys = rows_.size();
    // The design's point count is capped at 1e18 before conversion, so huge designs cannot
    // overflow long long. With no varied rows, the design counts as one point.
    points *= rows_.empty() ? 1 : static_cast<long long>(std::min<long double>(s.points(keys), 1e18L));
    // For example, Morris with 10 trajectories and 3 keys says "10 trajectories × (3 keys + 1)".
    // Sobol with base 8 and 3 keys says "base 8 × (3 keys + 2)".
    if (!rows_.empty() && *m == SampleMethod::Morris)
      how = tr("%1 trajectories × (%2 keys + 1)").arg(s.trajectories).arg(keys);
    else if (!rows_.empty() && *m == SampleMethod::Sobol)
      how = s.secondOrder ? tr("base %1 × (2 × %2 keys + 2)").arg(s.base).arg(keys) : tr("base %1 × (%2 keys + 2)").arg(s.base).arg(keys);
    for (VaryRow* r : rows_)
      if (r->valueCount() == 0) problems << tableText(r->key().name);
  } else {
    // The grid multiplies the value counts. A row with no values counts as 1 so the total stays
    // meaningful, and it is also named as a problem. For example, rows of 3 and 4 values with 2
    // scenarios give 24 points, and 5 replicates make 120 runs.
    for (VaryRow* r : rows_) {
      if (r->valueCount() == 0) problems << tableText(r->key().name);
      points *= std::max<long long>(1, r->valueCount());
    }
  }
  const long long runs = points * replicates_->value();
  // The configuration size is the text of the base parameters, used once per distinct point in
  // diskEstimate.
  const double config = static_cast<double>(configText(base_->parameters).size());
  const double townBytes = base_->townBytes;
  QString pointsText = how.isEmpty() ? tr("%1 point(s)").arg(points) : tr("%1 point(s) (%2)").arg(points).arg(how);
  QString text = tr("%1 × %2 replicate(s) = %3 run(s); the runs folder takes about %4 before the engine's outputs.")
                     .arg(pointsText)
                     .arg(replicates_->value())
                     .arg(runs)
                     .arg(sizeText(diskEstimate(points, runs, config, townBytes)));
  // Beyond kMaxRunsWithoutForce the summary warns that the command line will refuse without
  // --force.
  if (runs > kMaxRunsWithoutForce) text += tr(" More than %1 runs: the command line needs --force.").arg(kMaxRunsWithoutForce);
  if (m == SampleMethod::Sobol)
    if (const std::string advice = sensitivity::sobolBaseAdvice(sobolBase_->value()); !advice.empty())
      text += QStringLiteral(" ") + QString::fromStdString(advice) + QLatin1Char('.');
  // Named as typed, else by their place.
  for (std::size_t i = 0; i < outputRows_.size(); ++i)
    if (const OutputRow* r = outputRows_[i]; !r->problem().isEmpty())
      problems << (r->name()->text().trimmed().isEmpty() ? tr("output %1").arg(i + 1) : tr("output \"%1\"").arg(r->name()->text().trimmed()));
  for (std::size_t i = 0; i < metricRows_.size(); ++i)
    if (const MetricRow* r = metricRows_[i]; !r->problem().isEmpty())
      problems << (r->name()->text().trimmed().isEmpty() ? tr("metric %1").arg(i + 1) : tr("metric \"%1\"").arg(r->name()->text().trimmed()));
  // Problems of single rows come first. The reader's check of the whole draft runs only when every
  // row reads, since draft() would fail otherwise.
  if (!problems.isEmpty()) {
    text = tr("Check %1. ").arg(problems.join(QStringLiteral(", "))) + text;
  } else if (auto d = draft()) {
    // Every row reads well alone: what the reader says of them together
    // (a design of one key, scenarios beside a design).
    if (const std::string why = draftProblem(*d); !why.empty()) text = QString::fromStdString(why) + QStringLiteral(". ") + text;
  }
  summary_->setText(text);
}

// Without a name the experiment takes its file's: shown where the name goes.
void ExperimentDesign::showFileName() {
  // An empty Name field means the file's base name is used, so the placeholder shows it. For
  // example, "/x/heat.toml" shows "heat (the file's name)".
  name_->setPlaceholderText(file_.isEmpty() ? tr("the file's name")
                                            : tr("%1 (the file's name)").arg(QFileInfo(file_).completeBaseName()));
}

void ExperimentDesign::showDraft(const ExperimentDraft& d) {
  // Rows are cleared before setMethod. Its currentIndexChanged handler then finds no old rows to
  // switch.
  clearRows();
  name_->setText(QString::fromStdString(d.name));
  replicates_->setValue(d.replicates);
  order_->setCurrentIndex(d.order == RunOrder::Grouped ? 1 : 0);
  // Clearing largeSeed_ here ensures a seed from a previous file never leaks into this draft.
  setMethod(d.sample ? std::optional(d.sample->method) : std::nullopt);
  largeSeed_.reset();
  if (d.sample) {
    const SampleDraft& s = *d.sample;
    auto takes = [&](std::string_view field) { return sampleMethodTakes(s.method, field); };
    // The boxes hold ints; the reader lets larger counts through, which the
    // boxes show at their ends (and the summary counts).
    auto clamp = [](long long v) { return static_cast<int>(std::clamp<long long>(v, 0, 2147483647)); };
    if (takes("count")) sampleCount_->setValue(clamp(s.count));
    if (takes("seed")) {
      // Only a seed beyond the box is remembered. sampleSettings writes it back as long as the box
      // stays at its maximum.
      if (s.seed > static_cast<std::uint64_t>(seed_->maximum())) largeSeed_ = s.seed;
      seed_->setValue(clamp(static_cast<long long>(std::min<std::uint64_t>(s.seed, 2147483647))));
      seed_->setToolTip(largeSeed_ ? tr("The file's seed %1 is kept while the box shows its largest value.").arg(*largeSeed_)
                                   : tr("The same seed draws the same points."));
    }
    if (takes("trajectories")) trajectories_->setValue(clamp(s.trajectories));
    if (takes("levels")) levels_->setValue(s.levels);
    if (takes("base")) sobolBase_->setValue(clamp(s.base));
    if (takes("second_order")) secondOrder_->setChecked(s.secondOrder);
  }
  scenarioList_ = d.scenarios;
  scenarios_->clear();
  for (const auto& sc : d.scenarios) addScenarioItem(sc);
  // Each row is pre-filled with the base's value, so base_ must already hold this draft's base.
  // adopt sets it before calling here.
  auto addRow = [&](const std::string& key) -> VaryRow* {
    const CatalogueKey* k = findKey(key);
    return addVaryRow(*k, storeValue(base_->parameters, *k));
  };
  // Grid rows come first, then a row for each sample range, switched to sampling with the file's
  // method and bounds.
  for (const VaryDraft& v : d.vary) addRow(v.key)->setDraft(v);
  if (d.sample)
    for (const SampleRangeDraft& r : d.sample->ranges) {
      VaryRow* row = addRow(r.key);
      row->setSampling(true, d.sample->method);
      row->setSampleRange(r.low, r.high, r.log);
    }
  // Outputs are added before metrics, so each metric row can be offered the output names.
  clearMeasures();
  for (const OutputDeclaration& o : d.measures.outputs) addOutput(o);
  for (const MetricDeclaration& m : d.measures.metrics) addMetric(m);
  updateSummary();
}

bool ExperimentDesign::openExperiment(const QString& path) {
  const std::string file = localFileName(path);
  ExperimentDraft d;
  Experiment checkedExperiment;
  try {
    // readExperimentFile fills d with the file as written and returns the checked experiment that
    // adopt reads the base from. Any error leaves the page as it was.
    checkedExperiment = readExperimentFile(file, &d);
  } catch (const ExperimentError& e) {
    // As the command line says it: FILE:LINE:COLUMN: what.
    ctx_.warn(tr("Experiment not opened"), QString::fromStdString(e.what()) + tr("\nThe page was left as it was."));
    return false;
  } catch (const std::exception& e) {
    ctx_.warn(tr("Experiment not opened"), QString::fromLocal8Bit(e.what()) + tr("\nThe page was left as it was."));
    return false;
  }
  // adopt clears file_ and onDisk_, so they are set only after it succeeds.
  if (!adopt(checkedExperiment, d, path, tr("Experiment not opened"))) return false;
  file_ = path;
  showFileName();
  // onDisk_ is what fileToPlan compares the page against to decide whether a save is needed.
  onDisk_ = d;
  ctx_.post(tr("Opened the experiment \"%1\".").arg(QFileInfo(path).fileName()));
  return true;
}

bool ExperimentDesign::adopt(const Experiment& checkedExperiment, const ExperimentDraft& d, const QString& path,
                             const QString& title) {
  // The base is read into a local and only replaces base_ once every read has succeeded, so a
  // failure leaves the shown experiment intact. An empty configuration keeps the default
  // parameters.
  Base base;
  try {
    if (!checkedExperiment.configuration.empty()) loadConfigFile(base.parameters, checkedExperiment.configuration);
    // Only the first town becomes the page's town; it sizes the disk estimate and is written
    // beside the file on save.
    base.town = readHouseSetupFile(checkedExperiment.setups.front().path);
  } catch (const ConfigFile::Unreadable& e) {
    ctx_.warn(title, tr("The base configuration \"%1\" could not be read: %2.\nThe page was left as it was.")
                         .arg(QString::fromStdString(checkedExperiment.configuration), QString::fromLocal8Bit(e.reason.c_str())));
    return false;
  } catch (const std::exception& e) {
    ctx_.warn(title, QString::fromLocal8Bit(e.what()) + tr("\nThe page was left as it was."));
    return false;
  }
  base.made = QFileInfo(path).fileName();
  base.townBytes = townSize(base.town);
  base_ = std::move(base);
  file_.clear();
  showFileName();
  onDisk_.reset();
  // Kept as they are: [set], allow_shared_results and the towns, with
  // paths made absolute so that a save elsewhere still finds them.
  extra_ = {};
  extra_.set = d.set;
  extra_.allowSharedResults = d.allowSharedResults;
  // With more than one town, the towns are kept as absolute paths and draftBeside leaves them as
  // they are. A single town is instead rewritten beside each save.
  if (checkedExperiment.setups.size() > 1)
    for (const auto& s : checkedExperiment.setups) extra_.setups.push_back(fs::absolute(s.path).string());
  showDraft(d);
  // The label uses the configuration and town names as the file wrote them. It appends the [set]
  // entries that every run applies.
  baseLabel_->setText(tr("Base: %1 and the town %2, as %3 names them.")
                          .arg(checkedExperiment.configuration.empty() ? tr("the built-in defaults")
                                                                       : QString::fromStdString(checkedExperiment.configuration),
                               QString::fromStdString(checkedExperiment.setups.front().written), QFileInfo(path).fileName()));
  if (!d.set.empty()) {
    QStringList set;
    for (const auto& s : d.set) set << QStringLiteral("%1 = %2").arg(QString::fromStdString(s.key), valueText(s.value));
    baseLabel_->setText(baseLabel_->text() + tr(" Every run also sets %1.").arg(set.join(QStringLiteral(", "))));
  }
  return true;
}

std::optional<ExperimentDraft> ExperimentDesign::draftBeside(const QString& path, const QString& title) const {
  if (!haveBase()) {
    ctx_.warn(title, tr("There is no experiment: \"New from editor\" on the Design tab makes one."));
    return std::nullopt;
  }
  QString problem;
  auto d = draft(&problem);
  if (!d) {
    ctx_.warn(title, tr("%1\nNothing was saved.").arg(problem));
    return std::nullopt;
  }
  // The base files are named by file name alone, beside the experiment. For example,
  // "/x/heat.toml" names "heat.base.conf" and "heat.base.setup".
  d->configuration = localFileName(baseName(path, QStringLiteral(".base.conf")));
  if (extra_.setups.size() <= 1) d->setups = {localFileName(baseName(path, QStringLiteral(".base.setup")))};
  return d;
}

// Only a trailing ".toml" is removed. For example, "heat.toml" becomes "heat.base.conf", and
// "run.v2" becomes "run.v2.base.conf".
QString ExperimentDesign::baseName(const QString& path, const QString& suffix) {
  QString stem = QFileInfo(path).fileName();
  if (stem.endsWith(QStringLiteral(".toml"))) stem.chop(5);
  return stem + suffix;
}

bool ExperimentDesign::writeBaseBeside(const QString& path, const QString& title) {
  // The base files go into the experiment file's own folder, matching the bare names draftBeside
  // puts in the draft.
  const QString dir = QFileInfo(path).absolutePath() + QLatin1Char('/');
  try {
    saveConfigFile(base_->parameters, localFileName(dir + baseName(path, QStringLiteral(".base.conf"))));
    // A multi-town experiment refers to its towns by path, so no town file is written for it.
    if (extra_.setups.size() <= 1) {
      const HouseSetup& town = base_->town;
      saveHouseSetupFile(localFileName(dir + baseName(path, QStringLiteral(".base.setup"))),
                         GridSize{static_cast<int>(town.houses.size()), town.grid.rows, town.grid.columns}, town.houses);
    }
  } catch (const SaveError& e) {
    ctx_.warn(title, tr("%1: %2.").arg(QString::fromLocal8Bit(e.file.c_str()), QString::fromLocal8Bit(e.reason.c_str())));
    return false;
  }
  return true;
}

// The order is: build the draft, render TOML, parse it as the command line would, write the base
// files, then write the TOML atomically. A draft the reader refuses therefore writes nothing. The
// base files are written before the experiment file.
bool ExperimentDesign::saveExperiment(const QString& path) {
  const QString title = tr("Experiment not saved");
  auto d = draftBeside(path, title);
  if (!d) return false;
  const QFileInfo info(path);
  const std::string text = experimentToml(*d);
  // Checked as the command line will read it before anything is written.
  try {
    parseExperiment(text, localFileName(path));
  } catch (const ExperimentError& e) {
    ctx_.warn(title, QString::fromStdString(e.what()) + tr("\nNothing was saved."));
    return false;
  }
  if (!writeBaseBeside(path, title)) return false;
  try {
    writeFileAtomically(localFileName(path), text);
  } catch (const SaveError& e) {
    ctx_.warn(title, tr("%1: %2.").arg(QString::fromLocal8Bit(e.file.c_str()), QString::fromLocal8Bit(e.reason.c_str())));
    return false;
  }
  file_ = path;
  showFileName();
  // onDisk_ becomes the saved draft, so a plan right after this save finds nothing new to write.
  onDisk_ = *d;
  ctx_.post(tr("Saved the experiment \"%1\" with its base %2 and %3.")
                .arg(info.fileName(), baseName(path, QStringLiteral(".base.conf")), baseName(path, QStringLiteral(".base.setup"))));
  return true;
}

void ExperimentDesign::askNew() { newExperiment(); }

void ExperimentDesign::askOpen() {
  const QString name = ctx_.askOpenFile(FileKind::Experiment);
  if (!name.isEmpty()) openExperiment(name);
}

void ExperimentDesign::askSave() {
  // Without a base, saveExperiment(QString()) shows draftBeside's warning that there is no
  // experiment.
  if (!haveBase()) {
    saveExperiment(QString());
    return;
  }
  // NAME.toml from the Name field (beside the file saved last, if any);
  // without a name, the file saved last, else "experiment.toml".
  QString named = name_->text().trimmed();
  // Characters other than letters, digits, '-', '_', '.' and space become '-'. For example,
  // "heat/cold" proposes "heat-cold.toml".
  for (QChar& c : named)
    if (!(c.isLetterOrNumber() || c == '-' || c == '_' || c == '.' || c == ' ')) c = '-';
  QString proposal = file_.isEmpty() ? QStringLiteral("experiment.toml") : file_;
  if (!named.isEmpty()) {
    named += QStringLiteral(".toml");
    // A named file goes beside the file saved last, when there is one.
    proposal = file_.isEmpty() ? named : QFileInfo(file_).dir().filePath(named);
  }
  const QString name = ctx_.askSaveFile(FileKind::Experiment, proposal);
  if (!name.isEmpty()) saveExperiment(name);
}

VaryRow* ExperimentDesign::addVaryRow(const CatalogueKey& key, const KeyValue& value) {
  auto* row = new VaryRow(key, value, rowsLayout_->parentWidget());
  // Editing any field of the row recounts the summary through this callback.
  row->changed = [this] { updateSummary(); };
  // Removal erases the row by pointer and deletes it later, since the click is still being handled
  // inside the row.
  connect(row->removeButton(), &QPushButton::clicked, this, [this, row] {
    rows_.erase(std::find(rows_.begin(), rows_.end(), row));
    row->deleteLater();
    updateSummary();
  });
  rowsLayout_->addWidget(row);
  rows_.push_back(row);
  return row;
}

OutputRow* ExperimentDesign::addOutput(const OutputDeclaration& output) {
  auto* row = new OutputRow(output, outputsLayout_->parentWidget());
  // The number is the count at creation, so names may repeat after removals. checkMeasures
  // renumbers what is shown.
  row->setObjectName(QStringLiteral("Experiment_Output%1").arg(outputRows_.size() + 1));
  row->changed = [this] { checkMeasures(); };
  connect(row->removeButton(), &QPushButton::clicked, this, [this, row] {
    outputRows_.erase(std::find(outputRows_.begin(), outputRows_.end(), row));
    // Hidden at once so the layout closes up before the deferred delete.
    row->hide();
    row->deleteLater();
    checkMeasures();
  });
  connect(row->pickButton(), &QPushButton::clicked, this, [this, row] { pickColumns(row); });
  // Above the row of buttons, the layout's last item.
  outputsLayout_->insertWidget(outputsLayout_->count() - 1, row);
  outputRows_.push_back(row);
  checkMeasures();
  return row;
}

MetricRow* ExperimentDesign::addMetric(const MetricDeclaration& metric) {
  MetricDeclaration m = metric;
  // A new metric takes the only output there is.
  if (m.output.empty() && outputRows_.size() == 1) m.output = outputRows_.front()->declaration().name;
  auto* row = new MetricRow(m, metricsLayout_->parentWidget());
  row->setObjectName(QStringLiteral("Experiment_Metric%1").arg(metricRows_.size() + 1));
  row->changed = [this] { checkMeasures(); };
  connect(row->removeButton(), &QPushButton::clicked, this, [this, row] {
    metricRows_.erase(std::find(metricRows_.begin(), metricRows_.end(), row));
    row->hide();
    row->deleteLater();
    checkMeasures();
  });
  // Inserted before the layout's last item, the Add metric button row.
  metricsLayout_->insertWidget(metricsLayout_->count() - 1, row);
  metricRows_.push_back(row);
  checkMeasures();
  return row;
}

void ExperimentDesign::clearMeasures() {
  // Iterates over copies of the row lists before clearing the originals. Hiding makes the rows
  // vanish at once; deleteLater frees them once control returns.
  for (QWidget* r : std::vector<QWidget*>(outputRows_.begin(), outputRows_.end())) {
    r->hide();
    r->deleteLater();
  }
  for (QWidget* r : std::vector<QWidget*>(metricRows_.begin(), metricRows_.end())) {
    r->hide();
    r->deleteLater();
  }
  outputRows_.clear();
  metricRows_.clear();
  // A preview left open would add metrics to rows that are about to go.
  if (preview_) preview_->close();
}

// Each metric row is offered the current output names. A metric that does not read shows its own
// problem and is kept out of `all`, so problems.metrics[i] belongs to read[i]. Output problems and
// row numbers are then shown, and the summary is recounted.
void ExperimentDesign::checkMeasures() {
  Measures all;
  QStringList names;
  for (const OutputRow* r : outputRows_) {
    all.outputs.push_back(r->declaration());
    if (!all.outputs.back().name.empty()) names << QString::fromStdString(all.outputs.back().name);
  }
  // A metric whose numbers do not read is said as such and left out.
  std::vector<MetricRow*> read;
  for (MetricRow* r : metricRows_) {
    r->setOutputs(names);
    QString why;
    if (auto m = r->declaration(&why)) {
      all.metrics.push_back(*m);
      read.push_back(r);
    } else {
      r->setProblem(why);
    }
  }
  const MeasureProblems problems = measureProblems(all);
  for (std::size_t i = 0; i < outputRows_.size(); ++i) {
    outputRows_[i]->setProblem(QString::fromStdString(problems.outputs[i]));
    outputRows_[i]->setNumber(static_cast<int>(i + 1));
  }
  for (std::size_t i = 0; i < metricRows_.size(); ++i) metricRows_[i]->setNumber(static_cast<int>(i + 1));
  for (std::size_t i = 0; i < read.size(); ++i) read[i]->setProblem(QString::fromStdString(problems.metrics[i]));
  updateSummary();
}

std::optional<Measures> ExperimentDesign::measures(QString* problem) const {
  Measures all;
  // Builds "What: why" in *problem and returns nullopt, so every failure below reads the same way.
  auto fail = [&](const QString& what, const QString& why) -> std::optional<Measures> {
    if (problem) *problem = QStringLiteral("%1: %2").arg(what, why);
    return std::nullopt;
  };
  for (const OutputRow* r : outputRows_) {
    all.outputs.push_back(r->declaration());
    // The first output showing a problem ends the check.
    if (!r->problem().isEmpty()) return fail(tr("Output \"%1\"").arg(r->name()->text().trimmed()), r->problem());
  }
  for (const MetricRow* r : metricRows_) {
    QString why;
    auto m = r->declaration(&why);
    // A metric fails when its fields do not read (its own reason) or when checkMeasures left a
    // problem on it.
    if (!m || !r->problem().isEmpty())
      return fail(tr("Metric \"%1\"").arg(r->name()->text().trimmed()), m ? r->problem() : why);
    all.metrics.push_back(std::move(*m));
  }
  // In name order, as the reader gives them back.
  std::sort(all.metrics.begin(), all.metrics.end(),
            [](const MetricDeclaration& a, const MetricDeclaration& b) { return a.name < b.name; });
  return all;
}

OutputPreview* ExperimentDesign::preview() const { return preview_; }

// First shows the declared output's head from the last finished run, when there is one and the row
// reads. Otherwise it asks for a file and previews its head with the row's separator. Columns
// picked in the preview set the row's time column or add metrics.
void ExperimentDesign::pickColumns(OutputRow* row) {
  const OutputDeclaration declared = row->declaration();
  const QString run = finishedRun ? finishedRun() : QString();
  OutputFile head;
  // Only a file the reader takes is looked for in the run.
  const bool lookInRun = !run.isEmpty() && !declared.file.empty() && row->problem().isEmpty();
  if (lookInRun) head = readRunOutputHead(localFileName(run), declared, kPreviewBytes);
  QString shown = QString::fromStdString(head.file);
  if (!head.table) {
    if (lookInRun)
      ctx_.post(tr("The finished run %1 has no output \"%2\" to show: %3. Choose its file.")
                    .arg(QFileInfo(run).fileName(), QString::fromStdString(declared.file), QString::fromStdString(head.reason)),
                StatusLog::Level::Warning);
    // The dialog starts in the finished run, else the experiment file's folder, else the last
    // experiment folder.
    const QString start = !run.isEmpty() ? run : !file_.isEmpty() ? QFileInfo(file_).absolutePath() : WindowContext::lastFolder(FileKind::Experiment);
    const QString chosen = ctx_.dialogs.openFileName(&ctx_.window, start, QString());
    if (chosen.isEmpty()) return;
    head = readOutputFileHead(localFileName(chosen), declared.separator, kPreviewBytes);
    if (!head.table) {
      ctx_.warn(tr("Output not shown"), QString::fromLocal8Bit(head.reason.c_str()) + tr("\nThe output was left as it was."));
      return;
    }
    shown = QFileInfo(chosen).fileName();
    // The file names the output when it had no name yet: relative to the
    // run folder when it lies in it.
    if (declared.file.empty()) {
      const QString inRun = run.isEmpty() ? QString() : QDir(run).relativeFilePath(chosen);
      // A path starting with ".." lies outside the run folder, so only the file's name is used.
      // For example, choosing "<run>/out/temp.csv" sets "out/temp.csv".
      row->file()->setText(!inRun.isEmpty() && !inRun.startsWith(QStringLiteral("..")) ? inRun : shown);
    }
  }
  // An unnamed output takes the file's base name cleaned like a metric name. No rows are passed,
  // so no number is added.
  if (declared.name.empty()) row->name()->setText(QString::fromStdString(metricNameFor(QFileInfo(shown).completeBaseName(), {})));
  // Only one preview is open at a time.
  if (preview_) preview_->close();
  // Said with the run it came from.
  if (lookInRun && head.table) shown = tr("%1 of run %2").arg(shown, QFileInfo(run).fileName());
  auto* preview = new OutputPreview(*head.table, shown, this);
  preview->setAttribute(Qt::WA_DeleteOnClose);
  // The row may be removed while the preview is open. QPointer turns into null then, and both
  // callbacks do nothing.
  QPointer<OutputRow> target = row;
  preview->timePicked = [target](const QString& column) {
    if (target) target->time()->setText(column);
  };
  // Each picked column becomes a metric on this row's output, named after the column and numbered
  // to avoid names the metric rows already use.
  preview->metricPicked = [this, target](const QString& column) {
    if (!target) return;
    MetricDeclaration m;
    m.name = metricNameFor(column, metricRows_);
    m.output = target->declaration().name;
    m.column = column.toStdString();
    addMetric(m);
  };
  preview_ = preview;
  preview->open();
}

// Returns the experiment file to plan, or "" after a warning. A page that differs from the file is
// saved first, so the runs folder copies what the page shows.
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
  // draft() does not fill the configuration and setups; draftBeside does. Copying them from
  // onDisk_ makes the comparison depend only on what the page edits.
  if (onDisk_) {
    shown->configuration = onDisk_->configuration;
    shown->setups = onDisk_->setups;
  }
  // An unchanged page keeps the file exactly as written. Otherwise it is saved over file_, and a
  // failed save stops the plan.
  if (!(onDisk_ && *shown == *onDisk_) && !saveExperiment(file_)) return {};
  return file_;
}

}  // namespace pellumar::ui

#include "ui/moc_experiment_design.cpp"
