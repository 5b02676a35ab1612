#include "ui/house_setup_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <functional>
#include <span>
#include <tuple>
#include <utility>

#include "house/house_edit.h"
#include "ui/flow_layout.h"
#include "ui/release_page.h"
#include "ui/town_map.h"
#include "ui/town_undo.h"

namespace pellumar::ui {
namespace {

// A box of the page and the field it shows: a decimal, a whole number, or a
// flag in a check box.
template <class Record>
struct Field {
  const char* box;
  double Record::*decimal = nullptr;
  int Record::*whole = nullptr;
  bool Record::*flag = nullptr;
};

template <class Record>
constexpr Field<Record> flagField(const char* box, bool Record::*flag) {
  return {box, nullptr, nullptr, flag};
}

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
    flagField("Container_Covered_CB", &Receptacle::Covered),
};

const Field<Eggs_Cohort> kEggFields[] = {
    {"Eggs_Number_TB", &Eggs_Cohort::Number},
    {"Eggs_PhysDev_TB", &Eggs_Cohort::Physiological_Development},
    {"Eggs_ReleaseDate_TB", nullptr, &Eggs_Cohort::Release_Date},
    {"Eggs_Level_Laid_TB", &Eggs_Cohort::Level_Laid},
    {"Eggs_Age_TB", nullptr, &Eggs_Cohort::Age},
    {"Eggs_Genotype_TB", nullptr, &Eggs_Cohort::Genotype},
    {"Eggs_Wolbachia_TB", nullptr, &Eggs_Cohort::Wolbachia},
    flagField("Eggs_Mature_CB", &Eggs_Cohort::Mature),
};

const Field<Larvae_Cohort> kLarvalFields[] = {
    {"Larvae_Number_TB", &Larvae_Cohort::Number},
    {"Larvae_InitialLarvalWeight_TB", &Larvae_Cohort::Average_Weight},
    {"Larvae_PhysDev_TB", &Larvae_Cohort::Physiological_Development},
    {"Larvae_Age_TB", nullptr, &Larvae_Cohort::Age},
    {"Larvae_ReleaseDate_TB", nullptr, &Larvae_Cohort::Release_Date},
    {"Larvae_Genotype_TB", nullptr, &Larvae_Cohort::Genotype},
    {"Larvae_Wolbachia_TB", nullptr, &Larvae_Cohort::Wolbachia},
    flagField("Larvae_Mature_CB", &Larvae_Cohort::Mature),
};

const Field<Pupae_Cohort> kPupalFields[] = {
    {"Pupae_Number_TB", &Pupae_Cohort::Number},
    {"Pupae_InitialPupalWeight_TB", &Pupae_Cohort::Average_Weight},
    {"Pupae_PhysDev_TB", &Pupae_Cohort::Physiological_Development},
    {"Pupae_Age_TB", nullptr, &Pupae_Cohort::Age},
    {"Pupae_ReleaseDate_TB", nullptr, &Pupae_Cohort::Release_Date},
    {"Pupae_Genotype_TB", nullptr, &Pupae_Cohort::Genotype},
    {"Pupae_Wolbachia_TB", nullptr, &Pupae_Cohort::Wolbachia},
    flagField("Pupae_Mature_CB", &Pupae_Cohort::Mature),
};

const Field<Female_Adult_Cohort> kFemaleFields[] = {
    {"FemaleAdult_Number_TB", &Female_Adult_Cohort::Number},
    {"FemaleAdult_AverageWeight_TB", &Female_Adult_Cohort::Average_Weight},
    {"FemaleAdult_PhysDev_TB", &Female_Adult_Cohort::Physiological_Development},
    {"FemaleAdult_Age_TB", nullptr, &Female_Adult_Cohort::Age},
    {"FemaleAdult_ReleaseDate_TB", nullptr, &Female_Adult_Cohort::Release_Date},
    {"FemaleAdult_Genotype_TB", nullptr, &Female_Adult_Cohort::Genotype},
    {"FemaleAdult_Wolbachia_TB", nullptr, &Female_Adult_Cohort::Wolbachia},
    flagField("FemaleAdult_Mature_CB", &Female_Adult_Cohort::Mature),
    flagField("FemaleAdult_Nulliparous_CB", &Female_Adult_Cohort::Nulliparous),
};

const Field<Male_Adult_Cohort> kMaleFields[] = {
    {"MaleAdultCohort_Number_TB", &Male_Adult_Cohort::Number},
    {"MaleAdultCohort_AdultWeight_TB", &Male_Adult_Cohort::Average_Weight},
    {"MaleAdultCohort_PhysDev_TB", &Male_Adult_Cohort::Physiological_Development},
    {"MaleAdultCohort_Age_TB", nullptr, &Male_Adult_Cohort::Age},
    {"MaleAdultCohort_ReleaseDate_TB", nullptr, &Male_Adult_Cohort::Release_Date},
    {"MaleAdultCohort_Genotype_TB", nullptr, &Male_Adult_Cohort::Genotype},
    {"MaleAdult_Wolbachia_TB", nullptr, &Male_Adult_Cohort::Wolbachia},
    flagField("MaleAdult_Mature_CB", &Male_Adult_Cohort::Mature),
};

// Fills a record from its boxes; throws on the first box that does not convert.
template <class Record>
void readFields(const WindowContext& ctx, Record& r, std::span<const Field<Record>> fields) {
  for (const auto& f : fields) {
    if (f.flag) r.*f.flag = ctx.control<QCheckBox>(f.box)->isChecked();
    else if (f.decimal) r.*f.decimal = ctx.decimalIn(f.box);
    else r.*f.whole = ctx.wholeNumberIn(f.box);
  }
}

// Shows a record in its boxes; no record blanks them.
template <class Record>
void showFields(const WindowContext& ctx, const Record* r, std::span<const Field<Record>> fields) {
  for (const auto& f : fields) {
    if (f.flag) ctx.control<QCheckBox>(f.box)->setChecked(r && r->*f.flag);
    else ctx.box(f.box)->setText(!r ? QStringLiteral(" ")
                                    : f.decimal ? decimalText(r->*f.decimal) : wholeNumberText(r->*f.whole));
  }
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

// The controls of one cohort tab, by object name.
struct TabNames {
  const char* countBox;
  const char* cohortSpin;
  const char* add;
  const char* save;
  const char* remove;
  const char* houseSpin = nullptr;  // adult tabs: the house the tab shows
  const char* toHouse = nullptr;    // adult tabs: where "Add" puts a cohort
  const char* sexLabel = nullptr;   // larvae and pupae
  const char* genotypeBox = nullptr;
};

// A list of cohorts and the core operations on it. Immature lists hang
// from a container (house and container name them), adult lists from a
// house (container unused).
template <class Record, class Owner>
struct CohortList {
  std::vector<Record> Owner::*list;
  int Owner::*count;
  bool (*update)(std::vector<Building>&, std::size_t, std::size_t, std::size_t, const Record&);
  bool (*remove)(std::vector<Building>&, std::size_t, std::size_t, std::size_t);
};

// The core's adult operations, in the shape of the immature ones.
template <auto Update>
bool adultUpdate(std::vector<Building>& h, std::size_t house, std::size_t, std::size_t cohort, const auto& r) {
  return Update(h, house, cohort, r);
}
template <auto Remove>
bool adultRemove(std::vector<Building>& h, std::size_t house, std::size_t, std::size_t cohort) {
  return Remove(h, house, cohort);
}

}  // namespace

class HouseSetupPage::CohortTab {
 public:
  virtual ~CohortTab() = default;
  virtual void show() = 0;
  virtual void showRange() = 0;  // the list's count and spin box, then its cohort
  virtual QSpinBox* houseSpin() const { return nullptr; }
};

namespace {

template <class Record, class Owner>
class CohortTabOf : public HouseSetupPage::CohortTab {
 public:
  CohortTabOf(HouseSetupPage& page, WindowContext& ctx, TabNames names, std::span<const Field<Record>> fields,
              CohortList<Record, Owner> ops, std::function<Owner*()> owner, std::function<std::pair<int, int>()> where,
              std::function<void()> edited)
      : ctx_(ctx), names_(names), fields_(fields), ops_(ops), owner_(std::move(owner)), where_(std::move(where)),
        edited_(std::move(edited)), spin_(ctx.control<QSpinBox>(names.cohortSpin)) {
    QObject::connect(spin_, &QSpinBox::valueChanged, &page, [this] { show(); });
    QObject::connect(ctx.control<QPushButton>(names.save), &QPushButton::clicked, &page, [this] { save(); });
    QObject::connect(ctx.control<QPushButton>(names.remove), &QPushButton::clicked, &page, [this] { remove(); });
    if (names.sexLabel) {
      QLineEdit* genotype = ctx.box(names.genotypeBox);
      auto* label = ctx.control<QLabel>(names.sexLabel);
      auto say = [genotype, label] { label->setText(sexFlagText(genotype->text())); };
      QObject::connect(genotype, &QLineEdit::textChanged, label, say);
      say();
    }
  }

  const Record* selected() {
    Owner* o = owner_();
    const int cohort = std::max(0, spin_->value());
    if (!o || o->*ops_.count <= 0 || cohort >= static_cast<int>((o->*ops_.list).size())) return nullptr;
    return &(o->*ops_.list)[cohort];
  }

  void show() override { showFields(ctx_, selected(), fields_); }

  void showRange() override {
    // No owner shows an empty list at number 0; an empty list at -1.
    Owner* o = owner_();
    const int count = o ? o->*ops_.count : 0;
    ctx_.box(names_.countBox)->setText(QString::number(count));
    setSpinMaximumAndShow(spin_, o ? std::max(0, count) - 1 : 0, [this] { show(); });
  }

  // After an add: the list's count, on its new last cohort.
  void showLast() {
    const int count = owner_()->*ops_.count;
    ctx_.box(names_.countBox)->setText(QString::number(count));
    setSpinMaximum(spin_, count - 1);
    if (spin_->value() == count - 1) show();
    else spin_->setValue(count - 1);
  }

  void save() {
    const Record* current = selected();
    if (!current) return;
    try {
      Record r = *current;
      readFields(ctx_, r, fields_);
      const auto [house, container] = where_();
      ops_.update(ctx_.document.town.houses, house, container, std::max(0, spin_->value()), r);
      edited_();
    } catch (const ConversionFailure& failure) {
      ctx_.reportConversionFailure(failure, QObject::tr("Nothing was changed."));
    }
  }

  void remove() {
    if (!selected()) return;
    const auto [house, container] = where_();
    if (!ops_.remove(ctx_.document.town.houses, house, container, std::max(0, spin_->value()))) return;
    // Show what now stands at that number, so that "Save changes" cannot
    // write the removed cohort's values over its neighbour.
    showRange();
    edited_();
  }

  // The cohort the boxes describe; throws ConversionFailure.
  Record fromBoxes() {
    Record r;
    readFields(ctx_, r, fields_);
    return r;
  }

 protected:
  WindowContext& ctx_;
  TabNames names_;
  std::span<const Field<Record>> fields_;
  CohortList<Record, Owner> ops_;
  std::function<Owner*()> owner_;
  std::function<std::pair<int, int>()> where_;
  std::function<void()> edited_;
  QSpinBox* spin_;
};

}  // namespace

HouseSetupPage::HouseSetupPage(WindowContext& context, TownUndo& undo)
    : QObject(&context.window),
      ctx_(context),
      undo_(undo),
      houseSpin_(context.control<QSpinBox>("AddContainer_House_nUD")),
      containerSpin_(context.control<QSpinBox>("AddContainer_Container_nUD")) {
  for (auto [button, command] : {std::pair{"AddContainer_BT", &HouseSetupPage::addContainer},
                                 {"Container_SaveChanges_TB", &HouseSetupPage::saveContainer},
                                 {"Container_Remove_BT", &HouseSetupPage::removeContainer}})
    ctx_.onClick(button, this, command);
  connect(houseSpin_, &QSpinBox::valueChanged, this, &HouseSetupPage::showHouse);
  connect(containerSpin_, &QSpinBox::valueChanged, this, &HouseSetupPage::showContainer);

  auto edited = [this] { this->edited(); };
  auto container = [this] { return selectedContainerRecord(); };
  auto containerPlace = [this] { return std::pair{selectedHouse(), selectedContainer()}; };

  // Immature cohorts: the selected container's lists.
  auto immature = [&]<class Record>(TabNames names, std::span<const Field<Record>> fields,
                                    CohortList<Record, Receptacle> ops,
                                    bool (*add)(std::vector<Building>&, std::size_t, std::size_t, const Record&)) {
    auto tab = std::make_unique<CohortTabOf<Record, Receptacle>>(*this, ctx_, names, fields, ops, container,
                                                                 containerPlace, edited);
    auto* t = tab.get();
    connect(ctx_.control<QPushButton>(names.add), &QPushButton::clicked, this, [this, t, add] {
      // No container to add to: the fields are blank then, and complaining
      // about them would be beside the point.
      if (!selectedContainerRecord()) return;
      try {
        const Record r = t->fromBoxes();
        if (!add(ctx_.document.town.houses, selectedHouse(), selectedContainer(), r)) return;
        t->showLast();
        this->edited();
      } catch (const ConversionFailure& failure) {
        ctx_.reportConversionFailure(failure, tr("Nothing was changed."));
      }
    });
    immature_.push_back(std::move(tab));
  };
  immature(TabNames{"Container_NumberEggCohorts_TB", "Eggs_nUD", "AddNewEggsCohort_BT", "Eggs_SaveChanges_BT",
                    "Eggs_Remove_BT"},
           std::span<const Field<Eggs_Cohort>>(kEggFields),
           CohortList<Eggs_Cohort, Receptacle>{&Receptacle::Initial_Egg_Cohorts,
                                               &Receptacle::Number_of_Initial_Egg_Cohorts, updateEggCohort,
                                               removeEggCohort},
           addEggCohort);
  immature(TabNames{"Container_NumberLarvalCohorts_TB", "Larvae_nUD", "AddNewLarvaeCohort_BT",
                    "Larvae_SaveChanges_BT", "Larvae_Remove_BT", nullptr, nullptr, "Larvae_Sex_LB",
                    "Larvae_Genotype_TB"},
           std::span<const Field<Larvae_Cohort>>(kLarvalFields),
           CohortList<Larvae_Cohort, Receptacle>{&Receptacle::Initial_Larval_Cohorts,
                                                 &Receptacle::Number_of_Initial_Larval_Cohorts, updateLarvalCohort,
                                                 removeLarvalCohort},
           addLarvalCohort);
  immature(TabNames{"Container_NumberPupalCohorts_TB", "Pupae_nUD", "AddNewPupaeCohort_BT", "Pupae_SaveChanges_BT",
                    "Pupae_Remove_BT", nullptr, nullptr, "Pupae_Sex_LB", "Pupae_Genotype_TB"},
           std::span<const Field<Pupae_Cohort>>(kPupalFields),
           CohortList<Pupae_Cohort, Receptacle>{&Receptacle::Initial_Pupal_Cohorts,
                                                &Receptacle::Number_of_Initial_Pupal_Cohorts, updatePupalCohort,
                                                removePupalCohort},
           addPupalCohort);

  // Adult cohorts: the lists of the house their tab's spin box names.
  auto adult = [&]<class Record>(TabNames names, std::span<const Field<Record>> fields,
                                 CohortList<Record, Building> ops,
                                 std::ptrdiff_t (*add)(std::vector<Building>&, long long, const Record&)) {
    auto* spin = ctx_.control<QSpinBox>(names.houseSpin);
    auto house = [this, spin]() -> Building* {
      auto& houses = ctx_.document.town.houses;
      const int h = std::max(0, spin->value());
      return h < static_cast<int>(houses.size()) ? &houses[h] : nullptr;
    };
    auto place = [spin] { return std::pair{std::max(0, spin->value()), 0}; };
    auto tab = std::make_unique<CohortTabOf<Record, Building>>(*this, ctx_, names, fields, ops, house, place, edited);
    auto* t = tab.get();
    connect(spin, &QSpinBox::valueChanged, this, [t] { t->showRange(); });
    connect(ctx_.control<QPushButton>(names.add), &QPushButton::clicked, this, [this, t, add, spin, names] {
      auto& houses = ctx_.document.town.houses;
      try {
        const Record r = t->fromBoxes();
        const int target = ctx_.wholeNumberIn(names.toHouse);
        const std::ptrdiff_t added = add(houses, target, r);
        if (added < 0) {
          ctx_.inform(houses.empty() ? tr("The town has no houses. No cohort was added.")
                                     : tr("There is no house %1: the houses are numbered 0 to %2. No cohort was added.")
                                           .arg(target)
                                           .arg(qint64(houses.size()) - 1));
          return;
        }
        // Show the house that received the cohort, at its new cohort.
        spin->blockSignals(true);
        spin->setValue(static_cast<int>(added));
        spin->blockSignals(false);
        t->showLast();
        this->edited();
      } catch (const ConversionFailure& failure) {
        ctx_.reportConversionFailure(failure, tr("Nothing was changed."));
      }
    });
    adults_.push_back(std::move(tab));
    adultSpins_.push_back(spin);
  };
  adult(TabNames{"House_NumberFemaleAdultCohorts_TB", "FemaleAdultCohort_nUD", "AddNewFemaleAdultCohort_BT",
                 "FemaleAdultCohort_SaveChanges_BT", "FemaleAdultCohort_Remove_BT", "AddFemaleAdultCohort_House_nUD",
                 "AddFemaleAdultCohort_toHouse_TB"},
        std::span<const Field<Female_Adult_Cohort>>(kFemaleFields),
        CohortList<Female_Adult_Cohort, Building>{&Building::Female_Adult_Cohorts,
                                                  &Building::Number_of_Female_Adult_Cohorts,
                                                  adultUpdate<updateFemaleAdultCohort>,
                                                  adultRemove<removeFemaleAdultCohort>},
        addFemaleAdultCohort);
  adult(TabNames{"House_NumberMaleAdultCohorts_TB", "MaleAdult_nUD", "AddNewMaleAdultCohort_BT",
                 "MaleAdult_SaveChanges_BT", "MaleAdultCohort_Remove_TB", "MaleAdult_House_nUD",
                 "AddNewMaleAdultCohort_toHouse_TB"},
        std::span<const Field<Male_Adult_Cohort>>(kMaleFields),
        CohortList<Male_Adult_Cohort, Building>{&Building::Male_Adult_Cohorts, &Building::Number_of_Male_Adult_Cohorts,
                                                adultUpdate<updateMaleAdultCohort>,
                                                adultRemove<removeMaleAdultCohort>},
        addMaleAdultCohort);

  // The map below the tabs.
  auto* group = ctx_.control<QGroupBox>("HouseMap_GB");
  map_ = new TownMap(group);
  map_->setObjectName(QStringLiteral("HouseMap"));
  map_->setAccessibleName(tr("Town map"));
  static_cast<FlowLayout*>(group->layout())->addWidget(map_, true);
  auto* measures = ctx_.control<QComboBox>("HouseMap_Measure_CB");
  measures->setMaximumWidth(QWIDGETSIZE_MAX);
  for (const MeasureRow& m : kMeasures) measures->addItem(QString::fromUtf8(m.caption.data(), m.caption.size()));
  connect(measures, &QComboBox::currentIndexChanged, this, [this](int index) {
    if (index < 0) return;
    for (TownMap* m : {map_, bigMap_.data()})
      if (m) m->setMeasure(kMeasures[index].measure);
  });
  ctx_.onClick("HouseMap_Window_BT", this, &HouseSetupPage::openMapWindow);
  connectMap(map_);
}

HouseSetupPage::~HouseSetupPage() = default;

void HouseSetupPage::connectMap(TownMap* map) {
  map->setTown(&ctx_.document.town);
  connect(map, &TownMap::houseSelected, this, &HouseSetupPage::selectHouse);
  connect(map, &TownMap::regionSelected, this, [this](int rowLo, int rowHi, int colLo, int colHi) {
    // Both region patterns take the rectangle; the user still picks the pattern.
    using Bounds = std::tuple<const char*, const char*, int, int>;
    for (auto [lo, hi, from, to] : {Bounds{"OvitrapsPatternDefine_RowLo_TB", "OvitrapsPatternDefine_RowHi_TB", rowLo, rowHi},
                                    Bounds{"OvitrapsPatternDefine_ColLo_TB", "OvitrapsPatternDefine_ColHi_TB", colLo, colHi},
                                    Bounds{"ReleaseRowLo_TB", "ReleaseRowHi_TB", rowLo, rowHi},
                                    Bounds{"ReleaseColLo_TB", "ReleaseColHi_TB", colLo, colHi}}) {
      ctx_.box(lo)->setText(QString::number(from));
      ctx_.box(hi)->setText(QString::number(to));
    }
    ctx_.post(tr("Rows %1 to %2, columns %3 to %4 are in the region boxes of ovitraps and releases.")
                  .arg(rowLo)
                  .arg(rowHi)
                  .arg(colLo)
                  .arg(colHi));
  });
}

void HouseSetupPage::openMapWindow() {
  if (!bigMap_) {
    bigMap_ = new TownMap(&ctx_.window);
    bigMap_->setObjectName(QStringLiteral("HouseMapWindow"));
    bigMap_->setWindowFlag(Qt::Window);
    bigMap_->setAttribute(Qt::WA_DeleteOnClose);
    bigMap_->setWindowTitle(tr("Pellumar: town map"));
    bigMap_->setMeasure(map_->measure());
    bigMap_->resize(960, 760);
    connectMap(bigMap_);
    bigMap_->setMarkedHouse(map_->markedHouse());
    // Either map's selection is the one a release takes.
    connect(bigMap_, &TownMap::selectionChanged, map_, [this] {
      if (bigMap_) map_->setSelectedHouses(bigMap_->selectedHouses());
    });
    bigMap_->setSelectedHouses(map_->selectedHouses());
  }
  bigMap_->show();
  bigMap_->raise();
  bigMap_->activateWindow();
}

int HouseSetupPage::selectedHouse() const { return std::max(0, houseSpin_->value()); }
int HouseSetupPage::selectedContainer() const { return std::max(0, containerSpin_->value()); }

Receptacle* HouseSetupPage::selectedContainerRecord() {
  auto& houses = ctx_.document.town.houses;
  const int house = selectedHouse(), container = selectedContainer();
  if (house >= static_cast<int>(houses.size()) || container >= static_cast<int>(houses[house].Containers.size()))
    return nullptr;
  return &houses[house].Containers[container];
}

void HouseSetupPage::refreshMaps() {
  for (TownMap* m : {map_, bigMap_.data()})
    if (m) m->refresh();
}

void HouseSetupPage::edited() {
  undo_.drop();
  refreshMaps();
}

void HouseSetupPage::townEdited() {
  refreshMaps();
  showHouse();
  for (auto& tab : adults_) tab->showRange();
}

void HouseSetupPage::selectHouse(int house) {
  houseSpin_->setValue(house);
  for (QSpinBox* spin : adultSpins_) spin->setValue(house);
}

void HouseSetupPage::showTown(bool fromFirstHouse) {
  refreshMaps();
  const int last = static_cast<int>(ctx_.document.town.houses.size()) - 1;
  for (QSpinBox* spin : adultSpins_) {
    if (fromFirstHouse) {
      setSpinMaximum(spin, last);
      spin->setValue(0);
    } else {
      setSpinMaximum(spin, std::max(0, last));
    }
  }
  for (auto& tab : adults_) tab->showRange();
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
  map_->setMarkedHouse(house < static_cast<int>(ctx_.document.town.houses.size()) ? house : -1);
  if (bigMap_) bigMap_->setMarkedHouse(map_->markedHouse());
  showHouseCounts(house);
  showContainer();
}

void HouseSetupPage::showImmatureCohorts() {
  for (auto& tab : immature_) tab->showRange();
}

void HouseSetupPage::showContainer() {
  const auto& houses = ctx_.document.town.houses;
  const int house = selectedHouse();
  const Building* b = house < static_cast<int>(houses.size()) ? &houses[house] : nullptr;
  if (!b || b->Number_of_Containers <= 0 || b->Containers.empty()) {
    // No container to show: the page shows nothing of one.
    showFields<Receptacle>(ctx_, nullptr, kContainerFields);
    showImmatureCohorts();
    return;
  }
  const int index = selectedContainer();
  if (index >= static_cast<int>(b->Containers.size())) return;
  showFields<Receptacle>(ctx_, &b->Containers[index], kContainerFields);
  showImmatureCohorts();
}

// --- Containers -------------------------------------------------------------

void HouseSetupPage::addContainer() {
  auto& houses = ctx_.document.town.houses;
  try {
    Receptacle c;
    readFields<Receptacle>(ctx_, c, kContainerFields);
    c.Release_Date = 0;
    if (ctx_.box("AddContainer_toHouse_TB")->text() == QLatin1String("all")) {
      addContainerToAll(houses, c);
      edited();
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
    edited();
    // Show the house that received the container, at its new container.
    houseSpin_->blockSignals(true);
    houseSpin_->setValue(static_cast<int>(added));
    houseSpin_->blockSignals(false);
    ctx_.document.currentHouse = added;
    map_->setMarkedHouse(static_cast<int>(added));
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
    readFields<Receptacle>(ctx_, fields, kContainerFields);
    updateContainer(ctx_.document.town.houses, selectedHouse(), selectedContainer(), fields);
    edited();
  } catch (const ConversionFailure& failure) {
    ctx_.reportConversionFailure(failure, tr("Nothing was changed."));
  }
}

void HouseSetupPage::removeContainer() {
  const int house = selectedHouse();
  if (!pellumar::removeContainer(ctx_.document.town.houses, house, selectedContainer())) return;
  edited();
  showHouseCounts(house);
  // Show what now stands at that number, so that "Save changes" cannot
  // write the removed container's values over its neighbour.
  showContainer();
}

}  // namespace pellumar::ui
