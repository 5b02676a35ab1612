/*
 * Runs the house setup page: a container editor on the house and container its spin boxes pick,
 * five cohort tabs, and a town map that can also open as its own window. RecordBoxes ties each
 * record member to its box through the layout table; CohortTabOf uses it to show, add, save and
 * remove one cohort kind, the immature tabs on the selected container and the adult tabs on the
 * house their own spin box names. Each edit opens a TownUndo step before changing the town, closes
 * it with done or cancel, then calls edited to repaint the maps.
 */
#include "ui/house_setup_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTabWidget>
#include <algorithm>
#include <functional>
#include <optional>
#include <type_traits>
#include <tuple>
#include <utility>

#include "house/house_edit.h"
#include "house/house_setup_layout.h"
#include "ui/flow_layout.h"
#include "ui/release_page.h"
#include "ui/town_map.h"
#include "ui/town_undo.h"

namespace pellumar::ui {
namespace {

namespace L = setup_layout;

// The boxes of a record's entries, as the house layout names them, each
// converting as its member's type says. They are read in the page's order:
// the first box that does not convert is the one reported.
template <class Record>
class RecordBoxes {
 public:
  explicit RecordBoxes(const WindowContext& ctx) {
    // Entries without a box name have no control on the page and are skipped; order is the
    // control's index in the registry's list, which the sort below turns into page order.
    L::forEachEntry<Record>([&](const auto& e) {
      if (e.box.empty()) return;
      const QString name = QString::fromLatin1(e.box.data(), static_cast<qsizetype>(e.box.size()));
      const BuiltControl* control = ctx.registry.control(name);
      Box box{control - ctx.registry.all().data(), {}, {}};
      const auto member = e.member;
      using Value = typename std::decay_t<decltype(e)>::Type;
      if constexpr (std::is_same_v<Value, bool>) {
        auto* check = static_cast<QCheckBox*>(control->widget);
        box.read = [check, member](Record& r) { r.*member = check->isChecked(); };
        box.show = [check, member](const Record* r) { check->setChecked(r && r->*member); };
      } else {
        const QByteArray boxName = name.toLatin1();
        auto* text = static_cast<QLineEdit*>(control->widget);
        // The box name is kept as a QByteArray copy, so the pointer handed to the converters stays
        // valid whenever the box is read later; ctx is held by reference and must outlive the
        // boxes.
        box.read = [&ctx, boxName, member](Record& r) {
          if constexpr (std::is_same_v<Value, int>) r.*member = ctx.wholeNumberIn(boxName.constData());
          else r.*member = ctx.decimalIn(boxName.constData());
        };
        box.show = [text, member](const Record* r) {
          // Without a record a text box shows a single space, and a check box is unchecked.
          if (!r) text->setText(QStringLiteral(" "));
          else if constexpr (std::is_same_v<Value, int>) text->setText(wholeNumberText(r->*member));
          else text->setText(decimalText(r->*member));
        };
      }
      boxes_.push_back(std::move(box));
    });
    // Sorting makes read stop at the box nearest the top of the page: with two bad boxes, the one
    // earlier in the registry is reported.
    std::sort(boxes_.begin(), boxes_.end(), [](const Box& a, const Box& b) { return a.order < b.order; });
  }

  // Fills a record from its boxes; throws ConversionFailure on the first
  // box that does not convert.
  void read(Record& r) const {
    for (const Box& b : boxes_) b.read(r);
  }
  // Shows a record in its boxes; no record blanks them.
  void show(const Record* r) const {
    for (const Box& b : boxes_) b.show(r);
  }

 private:
  struct Box {
    std::ptrdiff_t order;  // in the page's table
    std::function<void(Record&)> read;
    std::function<void(const Record*)> show;
  };
  std::vector<Box> boxes_;
};

// A spin box whose maximum falls below 0 shows it (-1 for an empty list).
void setSpinMaximum(QSpinBox* spin, int maximum) { spin->setRange(std::min(0, maximum), maximum); }

// Sets a spin box's range; when its value stays, refresh shows it anyway.
template <class F>
void setSpinMaximumAndShow(QSpinBox* spin, int maximum, F refresh) {
  // Qt emits valueChanged only when setRange moves the value, so refresh covers the case where it
  // stays. With value 2 and a new maximum of 5 nothing is emitted and refresh runs; with a new
  // maximum of 1 the value is clamped to 1 and the spin box's own handler shows it.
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
  const char* noun = nullptr;       // "egg cohort", as messages name one
};

}  // namespace

// The kind-free face of a cohort tab, so the page keeps tabs of different record types in one list
// and refreshes them alike.
class HouseSetupPage::CohortTab {
 public:
  virtual ~CohortTab() = default;
  virtual void show() = 0;
  virtual void showRange() = 0;  // the list's count and spin box, then its cohort
  virtual QSpinBox* houseSpin() const { return nullptr; }
};

namespace {

// The tab of one kind of cohort: the list at the place it shows (the
// selected container's, or the house its own spin box names), the cohort
// its spin box names, and its commands.
template <class Record>
class CohortTabOf : public HouseSetupPage::CohortTab {
 public:
  CohortTabOf(HouseSetupPage& page, WindowContext& ctx, TownUndo& undo, TabNames names, std::function<ListPlace()> place,
              std::function<void()> edited)
      : ctx_(ctx), undo_(undo), names_(names), boxes_(ctx), place_(std::move(place)), edited_(std::move(edited)),
        spin_(ctx.control<QSpinBox>(names.cohortSpin)) {
    // The page is the context of every connection, so the handlers go when the page does.
    QObject::connect(spin_, &QSpinBox::valueChanged, &page, [this] { show(); });
    QObject::connect(ctx.control<QPushButton>(names.save), &QPushButton::clicked, &page, [this] { save(); });
    QObject::connect(ctx.control<QPushButton>(names.remove), &QPushButton::clicked, &page, [this] { remove(); });
    if (names.sexLabel) {
      QLineEdit* genotype = ctx.box(names.genotypeBox);
      auto* label = ctx.control<QLabel>(names.sexLabel);
      // The label follows every genotype edit; calling say once here makes it match the text the
      // box starts with.
      auto say = [genotype, label] { label->setText(sexFlagText(genotype->text())); };
      QObject::connect(genotype, &QLineEdit::textChanged, label, say);
      say();
    }
  }

  // The house or container that holds the list, or nullptr.
  L::HolderOf<Record>* holder() const { return holderAt<Record>(ctx_.document.town.houses, place_()); }
  // A spin value of -1, shown for an empty list, is read as cohort 0.
  std::size_t cohort() const { return static_cast<std::size_t>(std::max(0, spin_->value())); }

  const Record* selected() const {
    auto* h = holder();
    // Both the stored count and the list's size are checked, so a count that disagrees with the
    // list still cannot index past its end.
    if (!h || h->*L::Records<Record>::count <= 0 || cohort() >= (h->*L::Records<Record>::list).size()) return nullptr;
    return &(h->*L::Records<Record>::list)[cohort()];
  }

  void show() override { boxes_.show(selected()); }

  void showRange() override {
    // No holder shows an empty list at number 0; an empty list at -1.
    auto* h = holder();
    const int count = h ? h->*L::Records<Record>::count : 0;
    ctx_.box(names_.countBox)->setText(QString::number(count));
    // A count of 3 gives the range 0 to 2, a count of 0 gives -1 to -1, and no holder gives 0 to
    // 0; when the value stays, show runs directly.
    setSpinMaximumAndShow(spin_, h ? std::max(0, count) - 1 : 0, [this] { show(); });
  }

  // "container 0 of house 3", "house 5": where a cohort of place lies.
  static QString where(ListPlace place) {
    if constexpr (std::is_same_v<L::HolderOf<Record>, Building>) return QObject::tr("house %1").arg(place.house);
    else return QObject::tr("container %1 of house %2").arg(place.container).arg(place.house);
  }
  QString named(std::size_t index) const { return QStringLiteral("%1 %2").arg(QLatin1String(names_.noun)).arg(index); }

  // Adds a cohort at place; when the place does not exist nothing is added.
  bool add(ListPlace place, Record r) {
    auto* h = holderAt<Record>(ctx_.document.town.houses, place);
    if (!h) return false;
    // The new cohort is named by the list's size before the add.
    const std::size_t index = (h->*L::Records<Record>::list).size();
    // The undo step opens before the town changes and is cancelled if the add fails, so no empty
    // step is kept; done returns text added to the message.
    undo_.beginHouse(QObject::tr("adding %1 to %2").arg(named(index), where(place)), place.house);
    if (!addRecord(ctx_.document.town.houses, place, std::move(r))) {
      undo_.cancel();
      return false;
    }
    const QString kept = undo_.done();
    // On the list's new last cohort.
    const int count = holderAt<Record>(ctx_.document.town.houses, place)->*L::Records<Record>::count;
    ctx_.box(names_.countBox)->setText(QString::number(count));
    setSpinMaximum(spin_, count - 1);
    // Moves to the new last cohort: when the spin box is already there no valueChanged comes, so
    // show is called directly; otherwise setValue shows it through the connection made in the
    // constructor.
    if (spin_->value() == count - 1) show();
    else spin_->setValue(count - 1);
    edited_();
    ctx_.post(QObject::tr("Added %1 to %2.").arg(named(index), where(place)) + kept);
    return true;
  }

  void save() {
    const Record* current = selected();
    if (!current) return;
    try {
      // Starting from a copy keeps the values of members that have no box; boxes are read before
      // the undo step opens, so a conversion failure leaves none open and the town unchanged.
      Record r = *current;
      boxes_.read(r);
      const ListPlace place = place_();
      undo_.beginHouse(QObject::tr("the changes to %1 of %2").arg(named(cohort()), where(place)), place.house);
      updateRecord(ctx_.document.town.houses, place, cohort(), r);
      const QString kept = undo_.done();
      edited_();
      ctx_.post(QObject::tr("Changed %1 of %2.").arg(named(cohort()), where(place)) + kept);
    } catch (const ConversionFailure& failure) {
      ctx_.reportConversionFailure(failure, QObject::tr("Nothing was changed."));
    }
  }

  void remove() {
    if (!selected()) return;
    const ListPlace place = place_();
    // Taken before the removal, for the messages after it.
    const std::size_t index = cohort();
    undo_.beginHouse(QObject::tr("the removal of %1 from %2").arg(named(index), where(place)), place.house);
    if (!removeRecord<Record>(ctx_.document.town.houses, place, index)) {
      undo_.cancel();
      return;
    }
    const QString kept = undo_.done();
    // Show what now stands at that number, so that "Save changes" cannot
    // write the removed cohort's values over its neighbour.
    showRange();
    edited_();
    ctx_.post(QObject::tr("Removed %1 from %2.").arg(named(index), where(place)) + kept);
  }

  // The cohort the boxes describe; throws ConversionFailure.
  Record fromBoxes() const {
    // Members without a box keep the record's default value.
    Record r;
    boxes_.read(r);
    return r;
  }

 private:
  WindowContext& ctx_;
  TownUndo& undo_;
  TabNames names_;
  RecordBoxes<Record> boxes_;
  std::function<ListPlace()> place_;
  std::function<void()> edited_;
  QSpinBox* spin_;
};

}  // namespace

// The container's boxes.
class HouseSetupPage::ContainerBoxes : public RecordBoxes<Receptacle> {
  using RecordBoxes::RecordBoxes;
};

HouseSetupPage::HouseSetupPage(WindowContext& context, TownUndo& undo)
    : QObject(&context.window),
      ctx_(context),
      undo_(undo),
      houseSpin_(context.control<QSpinBox>("AddContainer_House_nUD")),
      containerSpin_(context.control<QSpinBox>("AddContainer_Container_nUD")),
      containerBoxes_(std::make_unique<ContainerBoxes>(context)) {
  // Each button name pairs with the member function its click runs.
  for (auto [button, command] : {std::pair{"AddContainer_BT", &HouseSetupPage::addContainer},
                                 {"Container_SaveChanges_TB", &HouseSetupPage::saveContainer},
                                 {"Container_Remove_BT", &HouseSetupPage::removeContainer}})
    ctx_.onClick(button, this, command);
  connect(houseSpin_, &QSpinBox::valueChanged, this, &HouseSetupPage::showHouse);
  connect(containerSpin_, &QSpinBox::valueChanged, this, &HouseSetupPage::showContainer);

  auto edited = [this] { this->edited(); };
  // Reads both spin boxes when called, so the immature tabs and their Add follow the current house
  // and container.
  auto containerPlace = [this] {
    return ListPlace{static_cast<std::size_t>(selectedHouse()), static_cast<std::size_t>(selectedContainer())};
  };

  // Immature cohorts: the selected container's lists.
  auto immature = [&]<class Record>(Record*, TabNames names) {
    auto tab = std::make_unique<CohortTabOf<Record>>(*this, ctx_, undo_, names, containerPlace, edited);
    auto* t = tab.get();
    // t stays valid because the tab itself is kept in immature_ for the page's life.
    connect(ctx_.control<QPushButton>(names.add), &QPushButton::clicked, this, [this, t, containerPlace] {
      // No container to add to: the fields are blank then, and complaining
      // about them would be beside the point.
      if (!selectedContainerRecord()) return;
      try {
        t->add(containerPlace(), t->fromBoxes());
      } catch (const ConversionFailure& failure) {
        ctx_.reportConversionFailure(failure, tr("Nothing was changed."));
      }
    });
    immature_.push_back(std::move(tab));
  };
  immature(static_cast<Eggs_Cohort*>(nullptr),
           TabNames{"Container_NumberEggCohorts_TB", "Eggs_nUD", "AddNewEggsCohort_BT", "Eggs_SaveChanges_BT",
                    "Eggs_Remove_BT", nullptr, nullptr, nullptr, nullptr, "egg cohort"});
  immature(static_cast<Larvae_Cohort*>(nullptr),
           TabNames{"Container_NumberLarvalCohorts_TB", "Larvae_nUD", "AddNewLarvaeCohort_BT", "Larvae_SaveChanges_BT",
                    "Larvae_Remove_BT", nullptr, nullptr, "Larvae_Sex_LB", "Larvae_Genotype_TB", "larval cohort"});
  immature(static_cast<Pupae_Cohort*>(nullptr),
           TabNames{"Container_NumberPupalCohorts_TB", "Pupae_nUD", "AddNewPupaeCohort_BT", "Pupae_SaveChanges_BT",
                    "Pupae_Remove_BT", nullptr, nullptr, "Pupae_Sex_LB", "Pupae_Genotype_TB", "pupal cohort"});

  // Adult cohorts: the lists of the house their tab's spin box names.
  auto adult = [&]<class Record>(Record*, TabNames names) {
    // The adult tabs take their place from their own house spin box, not from the container
    // editor's.
    auto* spin = ctx_.control<QSpinBox>(names.houseSpin);
    auto place = [spin] { return ListPlace{static_cast<std::size_t>(std::max(0, spin->value()))}; };
    auto tab = std::make_unique<CohortTabOf<Record>>(*this, ctx_, undo_, names, place, edited);
    auto* t = tab.get();
    connect(spin, &QSpinBox::valueChanged, this, [this, t] {
      t->showRange();
      frameShownHouse();
    });
    connect(ctx_.control<QPushButton>(names.add), &QPushButton::clicked, this, [this, t, spin, names] {
      auto& houses = ctx_.document.town.houses;
      try {
        const Record r = t->fromBoxes();
        // The target is the number typed in the tab's to-house box; with 4 houses and 7 typed, no
        // house matches and the message names houses 0 to 3.
        const int target = ctx_.wholeNumberIn(names.toHouse);
        const std::optional<std::size_t> house = houseNamed(houses, target);
        if (!house) {
          ctx_.inform(houses.empty() ? tr("The town has no houses. No cohort was added.")
                                     : tr("There is no house %1: the houses are numbered 0 to %2. No cohort was added.")
                                           .arg(target)
                                           .arg(qint64(houses.size()) - 1));
          return;
        }
        // Show the house that received the cohort, at its new cohort.
        spin->blockSignals(true);
        spin->setValue(static_cast<int>(*house));
        spin->blockSignals(false);
        t->add(ListPlace{*house}, r);
        frameShownHouse();
      } catch (const ConversionFailure& failure) {
        ctx_.reportConversionFailure(failure, tr("Nothing was changed."));
      }
    });
    adults_.push_back(std::move(tab));
    adultSpins_.push_back(spin);
  };
  adult(static_cast<Female_Adult_Cohort*>(nullptr),
        TabNames{"House_NumberFemaleAdultCohorts_TB", "FemaleAdultCohort_nUD", "AddNewFemaleAdultCohort_BT",
                 "FemaleAdultCohort_SaveChanges_BT", "FemaleAdultCohort_Remove_BT", "AddFemaleAdultCohort_House_nUD",
                 "AddFemaleAdultCohort_toHouse_TB", nullptr, nullptr, "female adult cohort"});
  adult(static_cast<Male_Adult_Cohort*>(nullptr),
        TabNames{"House_NumberMaleAdultCohorts_TB", "MaleAdult_nUD", "AddNewMaleAdultCohort_BT",
                 "MaleAdult_SaveChanges_BT", "MaleAdultCohort_Remove_TB", "MaleAdult_House_nUD",
                 "AddNewMaleAdultCohort_toHouse_TB", nullptr, nullptr, "male adult cohort"});

  // tabs_ and map_ are set only here and below, so frameShownHouse does nothing for the value
  // changes the tab setup causes.
  tabs_ = ctx_.control<QTabWidget>("HouseAdd_TC");
  connect(tabs_, &QTabWidget::currentChanged, this, [this] { frameShownHouse(); });

  // The map below the tabs.
  auto* group = ctx_.control<QGroupBox>("HouseMap_GB");
  map_ = new TownMap(group);
  map_->setObjectName(QStringLiteral("HouseMap"));
  map_->setAccessibleName(tr("Town map"));
  static_cast<FlowLayout*>(group->layout())->addWidget(map_, true);
  auto* measures = ctx_.control<QComboBox>("HouseMap_Measure_CB");
  measures->setMaximumWidth(QWIDGETSIZE_MAX);
  // Items are added in kMeasures order, so a combo index indexes kMeasures directly; -1, for no
  // current item, is ignored. Both maps follow the choice.
  for (const MeasureRow& m : kMeasures) measures->addItem(QString::fromUtf8(m.caption.data(), m.caption.size()));
  connect(measures, &QComboBox::currentIndexChanged, this, [this](int index) {
    if (index < 0) return;
    for (TownMap* m : {map_, bigMap_.data()})
      if (m) m->setMeasure(kMeasures[index].measure);
  });
  ctx_.onClick("HouseMap_Window_BT", this, &HouseSetupPage::openMapWindow);
  connectMap(map_);
  // Tab reaches the map's group after the tabs above it, as they are read:
  // the colour list, its window button, then the map.
  QWidget* last = nullptr;
  // The last widget inside the tabs that takes Tab focus, in registry order, is where the chain to
  // the map's group starts.
  for (const BuiltControl& c : ctx_.registry.all())
    if (tabs_->isAncestorOf(c.widget) && c.widget->focusPolicy() & Qt::TabFocus) last = c.widget;
  QWidget* window = ctx_.control<QWidget>("HouseMap_Window_BT");
  if (last) QWidget::setTabOrder(last, measures);
  QWidget::setTabOrder(measures, window);
  QWidget::setTabOrder(window, map_);
}

HouseSetupPage::~HouseSetupPage() = default;

void HouseSetupPage::connectMap(TownMap* map) {
  // Both maps are wired alike, so a house click or a region drawn on either one drives the page.
  map->setTown(&ctx_.document.town);
  connect(map, &TownMap::houseSelected, this, &HouseSetupPage::selectHouse);
  connect(map, &TownMap::regionSelected, this, [this](int rowLo, int rowHi, int colLo, int colHi) {
    // Both region patterns take the rectangle; the user still picks the pattern.
    using Bounds = std::tuple<const char*, const char*, int, int>;
    // The same rectangle fills the ovitrap pattern boxes and the release boxes.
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
  // The window is built on first use only; later calls show and raise the same one. It is deleted
  // when closed.
  if (!bigMap_) {
    bigMap_ = new TownMap(&ctx_.window);
    bigMap_->setObjectName(QStringLiteral("HouseMapWindow"));
    bigMap_->setWindowFlag(Qt::Window);
    bigMap_->setAttribute(Qt::WA_DeleteOnClose);
    bigMap_->setWindowTitle(tr("Pellumar: town map"));
    // It starts with the small map's measure, marked house and selection; afterwards only its
    // selection flows back to the small map.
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

// The spin boxes show -1 for an empty list; both selections read that as 0, so callers check the
// index against the town themselves.
int HouseSetupPage::selectedHouse() const { return std::max(0, houseSpin_->value()); }
int HouseSetupPage::selectedContainer() const { return std::max(0, containerSpin_->value()); }

Receptacle* HouseSetupPage::selectedContainerRecord() {
  auto& houses = ctx_.document.town.houses;
  const int house = selectedHouse(), container = selectedContainer();
  // The bounds come from the vectors' sizes, not from Number_of_Containers, so a non-null result
  // can always be indexed.
  if (house >= static_cast<int>(houses.size()) || container >= static_cast<int>(houses[house].Containers.size()))
    return nullptr;
  return &houses[house].Containers[container];
}

void HouseSetupPage::refreshMaps() {
  for (TownMap* m : {map_, bigMap_.data()})
    if (m) m->refresh();
}

void HouseSetupPage::edited() { refreshMaps(); }

void HouseSetupPage::townEdited() {
  // After the town changes: the maps, the container editor and the adult tabs' lists are shown
  // again.
  refreshMaps();
  showHouse();
  for (auto& tab : adults_) tab->showRange();
}

void HouseSetupPage::selectHouse(int house) {
  // Every tab that puts something into a house takes it, "to House" too:
  // a cohort added after a click on the map goes where the map shows.
  houseSpin_->setValue(house);
  // Setting a spin box runs its handler only when the value changes: showHouse for the house spin
  // box, showRange for each adult tab.
  for (QSpinBox* spin : adultSpins_) spin->setValue(house);
  for (const char* box : {"AddContainer_toHouse_TB", "AddFemaleAdultCohort_toHouse_TB", "AddNewMaleAdultCohort_toHouse_TB"})
    ctx_.box(box)->setText(QString::number(house));
  frameShownHouse();
}

int HouseSetupPage::shownHouse() const {
  // The adult tabs show the house of their own spin box.
  const int tab = tabs_->currentIndex();
  // Tab 0 is the container editor; tab 1 maps to the first adult spin box and tab 2 to the second,
  // in the order the adult tabs were made.
  if (tab >= 1 && tab <= static_cast<int>(adultSpins_.size())) return std::max(0, adultSpins_[tab - 1]->value());
  return selectedHouse();
}

void HouseSetupPage::frameShownHouse() {
  if (!map_ || !tabs_) return;  // while the page is being built
  const int house = shownHouse();
  // A house past the town's end, such as 0 in an empty town, marks none.
  const int marked = house < static_cast<int>(ctx_.document.town.houses.size()) ? house : -1;
  map_->setMarkedHouse(marked);
  if (bigMap_) bigMap_->setMarkedHouse(marked);
}

void HouseSetupPage::showTown(bool fromFirstHouse) {
  refreshMaps();
  // fromFirstHouse resets every house spin box to house 0; otherwise values stay and only the
  // ranges change. With an empty town last is -1: a reset leaves the adult spin boxes at -1, while
  // the other branch keeps them at 0.
  const int last = static_cast<int>(ctx_.document.town.houses.size()) - 1;
  for (QSpinBox* spin : adultSpins_) {
    if (fromFirstHouse) {
      setSpinMaximum(spin, last);
      spin->setValue(0);
    } else {
      setSpinMaximum(spin, std::max(0, last));
    }
  }
  // Lists are shown after every adult range is set, so each tab sees its final house.
  for (auto& tab : adults_) tab->showRange();
  if (fromFirstHouse) {
    setSpinMaximum(houseSpin_, last);
    // setValue(0) shows the house through the spin box's handler; when it is already 0 no signal
    // comes, so showHouse runs directly.
    if (houseSpin_->value() != 0) houseSpin_->setValue(0);
    else showHouse();
  } else {
    setSpinMaximumAndShow(houseSpin_, std::max(0, last), [this] { showHouse(); });
  }
}

void HouseSetupPage::showHouseCounts(int house) {
  const auto& houses = ctx_.document.town.houses;
  // The count box shows the house's Number_of_Containers; with 0 containers the container spin
  // box's range becomes -1 to -1.
  const int count = house < static_cast<int>(houses.size()) ? houses[house].Number_of_Containers : 0;
  ctx_.box("House_NumberContainers_TB")->setText(QString::number(count));
  setSpinMaximum(containerSpin_, count - 1);
}

void HouseSetupPage::showHouse() {
  const int house = selectedHouse();
  // The selected house is written back to the document as its current house.
  ctx_.document.currentHouse = house;
  frameShownHouse();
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
    containerBoxes_->show(nullptr);
    // The immature tabs are refreshed in both branches, since their lists hang on the container
    // shown.
    showImmatureCohorts();
    return;
  }
  const int index = selectedContainer();
  if (index >= static_cast<int>(b->Containers.size())) return;
  containerBoxes_->show(&b->Containers[index]);
  showImmatureCohorts();
}

// --- Containers -------------------------------------------------------------

void HouseSetupPage::addContainer() {
  auto& houses = ctx_.document.town.houses;
  try {
    Receptacle c;
    containerBoxes_->read(c);
    // The word all adds a copy of the container to every house as one bulk undo step: what begin
    // returns is handed to addContainerToAll, and the lambda given to begin repeats the same add
    // with its own copy of c.
    if (ctx_.box("AddContainer_toHouse_TB")->text() == QLatin1String("all")) {
      addContainerToAll(houses, c,
                        undo_.begin(tr("adding a container to every house"),
                                    [c](std::vector<Building>& all, GridSize&, BulkUndo& record) {
                                      addContainerToAll(all, c, &record);
                                    }));
      const QString kept = undo_.done();
      edited();
      showHouse();
      ctx_.post(tr("Added a container to every house (%1 houses).").arg(houses.size()) + kept);
      return;
    }
    const int target = ctx_.wholeNumberIn("AddContainer_toHouse_TB");
    const std::optional<std::size_t> added = houseNamed(houses, target);
    // The new container's number is the house's container count before the add.
    const std::size_t index = added ? houses[*added].Containers.size() : 0;
    if (added) undo_.beginHouse(tr("adding container %1 to house %2").arg(index).arg(*added), *added);
    if (!added || !addRecord(houses, ListPlace{*added}, c)) {
      undo_.cancel();
      ctx_.inform(houses.empty() ? tr("The town has no houses. No container was added.")
                                 : tr("There is no house %1: the houses are numbered 0 to %2. No container was added.")
                                       .arg(target)
                                       .arg(qint64(houses.size()) - 1));
      return;
    }
    const QString kept = undo_.done();
    edited();
    // Show the house that received the container, at its new container.
    houseSpin_->blockSignals(true);
    houseSpin_->setValue(static_cast<int>(*added));
    houseSpin_->blockSignals(false);
    ctx_.document.currentHouse = *added;
    frameShownHouse();
    showHouseCounts(static_cast<int>(*added));
    containerSpin_->setValue(houses[*added].Number_of_Containers - 1);
    showContainer();
    ctx_.post(tr("Added container %1 to house %2.").arg(index).arg(*added) + kept);
  } catch (const ConversionFailure& failure) {
    ctx_.reportConversionFailure(failure, tr("Nothing was changed."));
  }
}

void HouseSetupPage::saveContainer() {
  Receptacle* selected = selectedContainerRecord();
  if (!selected) return;
  try {
    // A copy of the selected container keeps the members without boxes; boxes are read before the
    // undo step opens.
    Receptacle fields = *selected;
    containerBoxes_->read(fields);
    const int house = selectedHouse(), container = selectedContainer();
    undo_.beginHouse(tr("the changes to container %1 of house %2").arg(container).arg(house), house);
    updateRecord(ctx_.document.town.houses, ListPlace{static_cast<std::size_t>(house)},
                 static_cast<std::size_t>(container), fields);
    const QString kept = undo_.done();
    edited();
    ctx_.post(tr("Changed container %1 of house %2.").arg(container).arg(house) + kept);
  } catch (const ConversionFailure& failure) {
    ctx_.reportConversionFailure(failure, tr("Nothing was changed."));
  }
}

void HouseSetupPage::removeContainer() {
  const int house = selectedHouse(), container = selectedContainer();
  if (!selectedContainerRecord()) return;
  undo_.beginHouse(tr("the removal of container %1 from house %2").arg(container).arg(house), house);
  if (!removeRecord<Receptacle>(ctx_.document.town.houses, ListPlace{static_cast<std::size_t>(house)},
                                static_cast<std::size_t>(container))) {
    undo_.cancel();
    return;
  }
  const QString kept = undo_.done();
  edited();
  // Lowering the spin box's maximum can move the selection: removing container 2, the last of
  // three, leaves the range 0 to 1, the value is clamped to 1 and the spin box's handler shows it.
  showHouseCounts(house);
  // Show what now stands at that number, so that "Save changes" cannot
  // write the removed container's values over its neighbour.
  showContainer();
  ctx_.post(tr("Removed container %1 from house %2.").arg(container).arg(house) + kept);
}

}  // namespace pellumar::ui

#include "ui/moc_house_setup_page.cpp"
