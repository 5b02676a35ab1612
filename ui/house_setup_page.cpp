#include "ui/house_setup_page.h"

#include <QCheckBox>
#include <QLineEdit>
#include <utility>
#include <QSpinBox>

#include "house/house_edit.h"

namespace pellumar::ui {
namespace {

// A box of the page and the field it shows: a decimal or a whole number.
template <class Record>
struct Field {
  const char* box;
  double Record::*decimal = nullptr;
  int Record::*whole = nullptr;
};

const Field<Receptacle> kContainerFields[] = {
    {"Container_Height_TB", &Receptacle::Height},
    {"Container_Surfacearea_TB", &Receptacle::Surface},
    {"Container_Monthly_turnover_TB", &Receptacle::Monthly_Turnover},
    {"Container_Sunexposure_TB", &Receptacle::Sun_Exposure},
    {"Container_Daily_FoodLoss_TB", &Receptacle::Daily_Food_Loss},
    {"Container_Daily_FoodGain_TB", &Receptacle::Daily_Food_Gain},
    {"Container_CoverReduction_TB", &Receptacle::Cover_Reduction},
    {"Container_Fillingmethod_TB", nullptr, &Receptacle::Filling_Method},
    {"Container_Drawdown_TB", &Receptacle::Draw_Down},
    {"Container_WatershedRatio_TB", &Receptacle::Watershed_Ratio},
    {"Container_InitialWaterLevel_TB", &Receptacle::Initial_Water_Level},
    {"Container_InitialLarvalFood_TB", &Receptacle::Initial_Larval_Food},
};

const Field<Eggs_Cohort> kEggFields[] = {
    {"Eggs_Number_TB", &Eggs_Cohort::Number},
    {"Eggs_PhysDev_TB", &Eggs_Cohort::Physiological_Development},
    {"Eggs_ReleaseDate_TB", nullptr, &Eggs_Cohort::Release_Date},
    {"Eggs_Level_Laid_TB", &Eggs_Cohort::Level_Laid},
    {"Eggs_Age_TB", nullptr, &Eggs_Cohort::Age},
    {"Eggs_Genotype_TB", nullptr, &Eggs_Cohort::Genotype},
    {"Eggs_Wolbachia_TB", nullptr, &Eggs_Cohort::Wolbachia},
};

// Fills a record from its boxes; throws on the first box that does not convert.
template <class Record, std::size_t N>
void readFields(const WindowContext& ctx, Record& r, const Field<Record> (&fields)[N]) {
  for (const auto& f : fields) {
    if (f.decimal) r.*f.decimal = ctx.decimalIn(f.box);
    else r.*f.whole = ctx.wholeNumberIn(f.box);
  }
}

// Shows a record in its boxes; no record blanks them.
template <class Record, std::size_t N>
void showFields(const WindowContext& ctx, const Record* r, const Field<Record> (&fields)[N]) {
  for (const auto& f : fields)
    ctx.box(f.box)->setText(!r ? QStringLiteral(" ")
                            : f.decimal ? decimalText(r->*f.decimal) : wholeNumberText(r->*f.whole));
}

// A spin box whose maximum falls below 0 shows it (-1 for an empty list).
void setSpinMaximum(QSpinBox* spin, int maximum) { spin->setRange(std::min(0, maximum), maximum); }

// Sets a spin box's range; when its value stays, refresh shows it anyway.
template <class F>
void setSpinMaximumAndShow(QSpinBox* spin, int maximum, F refresh) {
  const int before = spin->value();
  setSpinMaximum(spin, maximum);
  if (spin->value() == before) refresh();
}

}  // namespace

HouseSetupPage::HouseSetupPage(WindowContext& context)
    : QObject(&context.window),
      ctx_(context),
      houseSpin_(context.control<QSpinBox>("AddContainer_House_nUD")),
      containerSpin_(context.control<QSpinBox>("AddContainer_Container_nUD")),
      eggSpin_(context.control<QSpinBox>("Eggs_nUD")) {
  for (auto [button, command] : {std::pair{"AddContainer_BT", &HouseSetupPage::addContainer},
                                 {"Container_SaveChanges_TB", &HouseSetupPage::saveContainer},
                                 {"Container_Remove_BT", &HouseSetupPage::removeContainer},
                                 {"AddNewEggsCohort_BT", &HouseSetupPage::addEggCohort},
                                 {"Eggs_SaveChanges_BT", &HouseSetupPage::saveEggCohort},
                                 {"Eggs_Remove_BT", &HouseSetupPage::removeEggCohort}})
    ctx_.onClick(button, this, command);
  connect(houseSpin_, &QSpinBox::valueChanged, this, &HouseSetupPage::showHouse);
  connect(containerSpin_, &QSpinBox::valueChanged, this, &HouseSetupPage::showContainer);
  connect(eggSpin_, &QSpinBox::valueChanged, this, &HouseSetupPage::showEggCohort);
}

int HouseSetupPage::selectedHouse() const { return std::max(0, houseSpin_->value()); }
int HouseSetupPage::selectedContainer() const { return std::max(0, containerSpin_->value()); }
int HouseSetupPage::selectedEggCohort() const { return std::max(0, eggSpin_->value()); }

Receptacle* HouseSetupPage::selectedContainerRecord() {
  auto& houses = ctx_.document.town.houses;
  const int house = selectedHouse(), container = selectedContainer();
  if (house >= static_cast<int>(houses.size()) || container >= static_cast<int>(houses[house].Containers.size()))
    return nullptr;
  return &houses[house].Containers[container];
}

void HouseSetupPage::showTown(bool fromFirstHouse) {
  const int last = static_cast<int>(ctx_.document.town.houses.size()) - 1;
  if (fromFirstHouse) {
    setSpinMaximum(houseSpin_, last);
    if (houseSpin_->value() != 0) houseSpin_->setValue(0);
    else showHouse();
  } else {
    setSpinMaximumAndShow(houseSpin_, std::max(0, last), [this] { showHouse(); });
  }
}

void HouseSetupPage::showHouseCounts(int house) {
  const auto& houses = ctx_.document.town.houses;
  const int count = house < static_cast<int>(houses.size()) ? houses[house].Number_of_Containers : 0;
  ctx_.box("House_NumberContainers_TB")->setText(QString::number(count));
  setSpinMaximum(containerSpin_, count - 1);
}

void HouseSetupPage::showHouse() {
  const int house = selectedHouse();
  ctx_.document.currentHouse = house;
  showHouseCounts(house);
  showContainer();
}

void HouseSetupPage::showContainer() {
  const auto& houses = ctx_.document.town.houses;
  const int house = selectedHouse();
  const Building* b = house < static_cast<int>(houses.size()) ? &houses[house] : nullptr;
  auto* covered = ctx_.control<QCheckBox>("Container_Covered_CB");
  if (!b || b->Number_of_Containers <= 0 || b->Containers.empty()) {
    // No container to show: the page shows nothing of one.
    showFields<Receptacle>(ctx_, nullptr, kContainerFields);
    covered->setChecked(false);
    ctx_.box("Container_NumberEggCohorts_TB")->setText(QStringLiteral("0"));
    setSpinMaximum(eggSpin_, 0);
    showEggCohort();
    return;
  }
  const int index = selectedContainer();
  if (index >= static_cast<int>(b->Containers.size())) return;
  const Receptacle& c = b->Containers[index];
  showFields(ctx_, &c, kContainerFields);
  covered->setChecked(c.Covered);
  ctx_.box("Container_NumberEggCohorts_TB")->setText(QString::number(c.Number_of_Initial_Egg_Cohorts));
  setSpinMaximumAndShow(eggSpin_, c.Number_of_Initial_Egg_Cohorts - 1, [this] { showEggCohort(); });
}

void HouseSetupPage::showEggCohort() {
  ctx_.document.currentHouse = selectedHouse();
  const Receptacle* c = selectedContainerRecord();
  const int cohort = selectedEggCohort();
  const Eggs_Cohort* e = c && c->Number_of_Initial_Egg_Cohorts > 0 &&
                                 cohort < static_cast<int>(c->Initial_Egg_Cohorts.size())
                             ? &c->Initial_Egg_Cohorts[cohort]
                             : nullptr;
  showFields(ctx_, e, kEggFields);
  ctx_.control<QCheckBox>("Eggs_Mature_CB")->setChecked(e && e->Mature);
}

void HouseSetupPage::showEggCount(int count, bool selectLast) {
  ctx_.box("Container_NumberEggCohorts_TB")->setText(QString::number(count));
  if (selectLast) {
    setSpinMaximum(eggSpin_, count - 1);
    eggSpin_->setValue(count - 1);
  } else {
    setSpinMaximumAndShow(eggSpin_, count - 1, [this] { showEggCohort(); });
  }
}

// --- Containers -------------------------------------------------------------

void HouseSetupPage::addContainer() {
  auto& houses = ctx_.document.town.houses;
  try {
    Receptacle c;
    readFields(ctx_, c, kContainerFields);
    c.Release_Date = 0;
    c.Covered = ctx_.control<QCheckBox>("Container_Covered_CB")->isChecked();
    if (ctx_.box("AddContainer_toHouse_TB")->text() == QLatin1String("all")) {
      addContainerToAll(houses, c);
      showHouse();
      return;
    }
    const int target = ctx_.wholeNumberIn("AddContainer_toHouse_TB");
    const std::ptrdiff_t added = pellumar::addContainer(houses, target, c);
    if (added < 0) {
      ctx_.inform(houses.empty() ? tr("The town has no houses. No container was added.")
                                 : tr("There is no house %1: the houses are numbered 0 to %2. No container was added.")
                                       .arg(target)
                                       .arg(qint64(houses.size()) - 1));
      return;
    }
    // Show the house that received the container, at its new container.
    houseSpin_->blockSignals(true);
    houseSpin_->setValue(static_cast<int>(added));
    houseSpin_->blockSignals(false);
    ctx_.document.currentHouse = added;
    showHouseCounts(static_cast<int>(added));
    containerSpin_->setValue(houses[added].Number_of_Containers - 1);
    showContainer();
  } catch (const ConversionFailure& failure) {
    ctx_.reportConversionFailure(failure, tr("Nothing was changed."));
  }
}

void HouseSetupPage::saveContainer() {
  Receptacle* selected = selectedContainerRecord();
  if (!selected) return;
  try {
    Receptacle fields = *selected;
    readFields(ctx_, fields, kContainerFields);
    fields.Covered = ctx_.control<QCheckBox>("Container_Covered_CB")->isChecked();
    updateContainer(ctx_.document.town.houses, selectedHouse(), selectedContainer(), fields);
  } catch (const ConversionFailure& failure) {
    ctx_.reportConversionFailure(failure, tr("Nothing was changed."));
  }
}

void HouseSetupPage::removeContainer() {
  const int house = selectedHouse();
  if (!pellumar::removeContainer(ctx_.document.town.houses, house, selectedContainer())) return;
  showHouseCounts(house);
  // Show what now stands at that number, so that "Save changes" cannot
  // write the removed container's values over its neighbour.
  showContainer();
}

// --- Egg cohorts --------------------------------------------------------------

void HouseSetupPage::addEggCohort() {
  // No container to add to: the egg fields are blank then, and complaining
  // about them would be beside the point.
  Receptacle* container = selectedContainerRecord();
  if (!container) return;
  try {
    Eggs_Cohort e;
    readFields(ctx_, e, kEggFields);
    e.Mature = ctx_.control<QCheckBox>("Eggs_Mature_CB")->isChecked();
    if (!pellumar::addEggCohort(ctx_.document.town.houses, selectedHouse(), selectedContainer(), e)) return;
    showEggCount(container->Number_of_Initial_Egg_Cohorts, true);  // on the new cohort
  } catch (const ConversionFailure& failure) {
    ctx_.reportConversionFailure(failure, tr("Nothing was changed."));
  }
}

void HouseSetupPage::saveEggCohort() {
  Receptacle* container = selectedContainerRecord();
  const int cohort = selectedEggCohort();
  if (!container || cohort >= static_cast<int>(container->Initial_Egg_Cohorts.size())) return;
  try {
    Eggs_Cohort e = container->Initial_Egg_Cohorts[cohort];
    readFields(ctx_, e, kEggFields);
    e.Mature = ctx_.control<QCheckBox>("Eggs_Mature_CB")->isChecked();
    updateEggCohort(ctx_.document.town.houses, selectedHouse(), selectedContainer(), cohort, e);
  } catch (const ConversionFailure& failure) {
    ctx_.reportConversionFailure(failure, tr("Nothing was changed."));
  }
}

void HouseSetupPage::removeEggCohort() {
  if (!pellumar::removeEggCohort(ctx_.document.town.houses, selectedHouse(), selectedContainer(), selectedEggCohort()))
    return;
  showEggCount(selectedContainerRecord()->Number_of_Initial_Egg_Cohorts, false);
}

}  // namespace pellumar::ui
