// The "House Setup" page, the grid size boxes and ovitrap placement. Every
// operation converts all its boxes before it changes anything, and does
// nothing to a house, container or cohort that does not exist.
#include <QCheckBox>
#include <QEvent>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

#include "house/house_edit.h"
#include "random/uniform.h"
#include "ui/form1.h"

namespace pellumar::ui {
namespace {

// A box of the page and the field it shows: a decimal or a whole number.
template <class Record>
struct Field {
  // Exactly one member pointer is set. readFields and showFields use decimal when it is non-null,
  // and whole otherwise.
  const char* box;
  double Record::*decimal = nullptr;
  int Record::*whole = nullptr;
};

// Boxes are read in this order, so the first box in this order that does not convert is the one
// reported.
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

// A cohort's number and level are decimals, while release date, age, genotype and Wolbachia are
// whole numbers.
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
void readFields(const Form1& form, Record& r, const Field<Record> (&fields)[N]) {
  // It throws on the first box that does not convert and leaves r partly filled. Every caller
  // fills a fresh or copied record, so House is untouched until the edit call.
  for (const auto& f : fields) {
    if (f.decimal) r.*f.decimal = form.decimalIn(f.box);
    else r.*f.whole = form.wholeNumberIn(f.box);
  }
}

template <class Record, std::size_t N>
void showFields(const Form1& form, const Record* r, const Field<Record> (&fields)[N]) {
  // A null record blanks each box with a single space, which reportConversionFailure treats as
  // empty.
  for (const auto& f : fields)
    form.control<QLineEdit>(QString::fromLatin1(f.box))
        ->setText(!r ? QStringLiteral(" ")
                     : f.decimal ? Binding::fromDecimal(r->*f.decimal) : Binding::fromWholeNumber(r->*f.whole));
}

// A spin box whose maximum falls below 0 shows it (-1 for an empty list).
void setSpinMaximum(QSpinBox* spin, int maximum) { spin->setRange(std::min(0, maximum), maximum); }

}  // namespace

int Form1::wholeNumberIn(const char* box) const {
  int v = 0;
  // Parsing goes through the Binding's number format. The failure carries the registered control,
  // its text and the expected wording, so showControl can bring the box into view.
  if (!Binding::toWholeNumber(line(box)->text(), &v))
    throw ConversionFailure(registry_.control(QString::fromLatin1(box)), line(box)->text(),
                            Binding::wholeNumberExpected());
  return v;
}

double Form1::decimalIn(const char* box) const {
  double v = 0;
  // The decimal counterpart of wholeNumberIn, with the Binding's decimal wording.
  if (!Binding::toDecimal(line(box)->text(), &v))
    throw ConversionFailure(registry_.control(QString::fromLatin1(box)), line(box)->text(),
                            Binding::decimalExpected());
  return v;
}

int Form1::selectedHouse() const {
  // Clamps to 0 because a spin box over an empty list shows -1. Callers then compare the index
  // with the list's size: in an empty town, 0 is not below 0, so no house is used.
  return std::max(0, control<QSpinBox>(QStringLiteral("AddContainer_House_nUD"))->value());
}
int Form1::selectedContainer() const {
  return std::max(0, control<QSpinBox>(QStringLiteral("AddContainer_Container_nUD"))->value());
}
int Form1::selectedEggCohort() const {
  return std::max(0, control<QSpinBox>(QStringLiteral("Eggs_nUD"))->value());
}

void Form1::connectHouseSetupPage() {
  auto click = [this](const char* name, void (Form1::*slot)()) {
    // Unlike the click helper in connectHandlers, this connects without checking for the button,
    // so each named control must exist.
    connect(control<QPushButton>(QString::fromLatin1(name)), &QPushButton::clicked, this, slot);
  };
  click("HouseSetup_LoadFile_BT", &Form1::HouseSetup_LoadFile_BT_Click);
  click("HouseSetup_SaveFile_BT", &Form1::HouseSetup_SaveFile_BT_Click);
  click("AddContainer_BT", &Form1::AddContainer_BT_Click);
  click("Container_SaveChanges_TB", &Form1::Container_SaveChanges_TB_Click);
  click("Container_Remove_BT", &Form1::Container_Remove_BT_Click);
  click("AddNewEggsCohort_BT", &Form1::AddNewEggsCohort_BT_Click);
  click("Eggs_SaveChanges_BT", &Form1::Eggs_SaveChanges_BT_Click);
  click("Eggs_Remove_BT", &Form1::Eggs_Remove_BT_Click);
  click("button1", &Form1::button1_Click);
  auto spin = [this](const char* name, void (Form1::*slot)()) {
    connect(control<QSpinBox>(QString::fromLatin1(name)), &QSpinBox::valueChanged, this, slot);
  };
  spin("AddContainer_House_nUD", &Form1::AddContainer_House_nUD_ValueChanged);
  spin("AddContainer_Container_nUD", &Form1::AddContainer_Container_nUD_ValueChanged);
  spin("Eggs_nUD", &Form1::Eggs_nUD_ValueChanged);
  // Focus leaving a grid box is caught by eventFilter, which decides whether the town is resized.
  line("Rows_TB")->installEventFilter(this);
  line("Columns_TB")->installEventFilter(this);
}

bool Form1::eventFilter(QObject* watched, QEvent* event) {
  // Leaving a grid box asks about the houses, whether its text changed or
  // not; losing the focus to another window or a popup does not.
  if (event->type() == QEvent::FocusOut && !askingAboutGrid_ &&
      (watched == line("Rows_TB") || watched == line("Columns_TB"))) {
    const auto reason = static_cast<QFocusEvent*>(event)->reason();
    // Only focus moves within the window count. Window activation, popups and menu bar focus are
    // left out.
    if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
        reason == Qt::MouseFocusReason || reason == Qt::ShortcutFocusReason ||
        reason == Qt::OtherFocusReason)
      ColumnsTB_or_RowsTB_Validated();
  }
  // The event is passed on and never consumed, so the boxes still get their own focus handling.
  return QMainWindow::eventFilter(watched, event);
}

// --- Showing --------------------------------------------------------------

void Form1::showHouseSetup() {
  // Setting these texts fires the TextChanged handlers, which refresh the total and the region
  // bounds.
  line("Rows_TB")->setText(QString::number(NUMBER_OF_ROWS));
  line("Columns_TB")->setText(QString::number(NUMBER_OF_COLUMNS));
  itHouse = 0;
  auto* houseSpin = control<QSpinBox>(QStringLiteral("AddContainer_House_nUD"));
  const int before = houseSpin->value();
  // setRange may clamp the value and emit valueChanged, which runs the house handler. When the
  // value did not change, the handler is called directly, so the page is refreshed exactly once
  // either way.
  setSpinMaximum(houseSpin, std::max(0, static_cast<int>(House.size()) - 1));
  if (houseSpin->value() == before) AddContainer_House_nUD_ValueChanged();
}

void Form1::showHouseCounts(int house) {
  // A house that does not exist counts 0 containers, so the container spin box gets the range -1
  // to -1.
  const int count = house < static_cast<int>(House.size()) ? House[house].Number_of_Containers : 0;
  line("House_NumberContainers_TB")->setText(QString::number(count));
  setSpinMaximum(control<QSpinBox>(QStringLiteral("AddContainer_Container_nUD")), count - 1);
}

void Form1::AddContainer_House_nUD_ValueChanged() {
  const int house = selectedHouse();
  // itHouse follows the house spin box's clamped index.
  itHouse = house;
  if (house >= static_cast<int>(House.size())) {
    // No such house (an empty town): the page shows nothing of one.
    showHouseCounts(house);
    Refresh_House_Container();
    return;
  }
  showHouseCounts(house);
  Refresh_House_Container();
}

void Form1::AddContainer_Container_nUD_ValueChanged() { Refresh_House_Container(); }

void Form1::Eggs_nUD_ValueChanged() { Refresh_Container_EggCohorts(); }

void Form1::Refresh_House_Container() {
  const int house = selectedHouse();
  const Building* b = house < static_cast<int>(House.size()) ? &House[house] : nullptr;
  auto* covered = control<QCheckBox>(QStringLiteral("Container_Covered_CB"));
  // With no house, or no containers, every container field is blanked, the egg spin box is limited
  // to 0, and the egg fields are refreshed, which blanks them too.
  if (!b || b->Number_of_Containers <= 0 || b->Containers.empty()) {
    showFields<Receptacle>(*this, nullptr, kContainerFields);
    covered->setChecked(false);
    line("Container_NumberEggCohorts_TB")->setText(QStringLiteral("0"));
    setSpinMaximum(control<QSpinBox>(QStringLiteral("Eggs_nUD")), 0);
    Refresh_Container_EggCohorts();
    return;
  }
  const int index = selectedContainer();
  // A container index beyond the list leaves the fields as they were.
  if (index >= static_cast<int>(b->Containers.size())) return;
  const Receptacle& c = b->Containers[index];
  showFields(*this, &c, kContainerFields);
  covered->setChecked(c.Covered);
  line("Container_NumberEggCohorts_TB")->setText(QString::number(c.Number_of_Initial_Egg_Cohorts));
  auto* eggs = control<QSpinBox>(QStringLiteral("Eggs_nUD"));
  const int before = eggs->value();
  setSpinMaximum(eggs, c.Number_of_Initial_Egg_Cohorts - 1);
  // Same pattern as showHouseSetup: an unchanged value means setRange sent no signal, so the egg
  // fields are refreshed directly.
  if (eggs->value() == before) Refresh_Container_EggCohorts();
}

void Form1::Refresh_Container_EggCohorts() {
  const int house = selectedHouse(), container = selectedContainer(), cohort = selectedEggCohort();
  itHouse = house;
  const Eggs_Cohort* e = nullptr;
  // The cohort is shown only when house, container and cohort all exist and the container counts
  // at least one cohort. Otherwise e stays null and the fields are blanked.
  if (house < static_cast<int>(House.size()) &&
      container < static_cast<int>(House[house].Containers.size())) {
    const Receptacle& c = House[house].Containers[container];
    if (c.Number_of_Initial_Egg_Cohorts > 0 && cohort < static_cast<int>(c.Initial_Egg_Cohorts.size()))
      e = &c.Initial_Egg_Cohorts[cohort];
  }
  auto* mature = control<QCheckBox>(QStringLiteral("Eggs_Mature_CB"));
  showFields(*this, e, kEggFields);
  // The check box is cleared when there is no cohort.
  mature->setChecked(e && e->Mature);
}

// --- Grid size ------------------------------------------------------------

namespace {
// The largest town the grid boxes accept.
constexpr int kMostHouses = 100000000;
}  // namespace

GridSize Form1::gridInBoxes() const {
  const int rows = wholeNumberIn("Rows_TB");
  const int columns = wholeNumberIn("Columns_TB");
  auto refuse = [this](const char* box, int other) {
    // The largest value this box may take, given the other box. With rows 20000 and columns 10000
    // the product 200000000 is too big, so rows are refused with a largest value of 100000000 /
    // 10000 = 10000.
    const int most = kMostHouses / std::max(1, other);
    return ConversionFailure(registry_.control(QString::fromLatin1(box)), line(box)->text(),
                             tr("a whole number from 1 to %1 (a town holds 1 to %2 houses)")
                                 .arg(QLocale().toString(most), QLocale().toString(kMostHouses)));
  };
  // Rows are blamed for a product that is too big only when columns are valid. With rows 5 and
  // columns 0, rows pass, and columns are refused with the largest value 100000000 / 5 = 20000000.
  if (rows < 1 || (columns >= 1 && qint64(rows) * columns > kMostHouses)) throw refuse("Rows_TB", columns);
  if (columns < 1 || qint64(rows) * columns > kMostHouses) throw refuse("Columns_TB", rows);
  // The product fits in an int because it is at most 100000000.
  return GridSize{rows * columns, rows, columns};
}

bool Form1::gridBoxesMatchTown(const QString& outcome) {
  int rows = 0, columns = 0;
  // Fast path: both boxes parse and equal the town's grid.
  if (Binding::toWholeNumber(line("Rows_TB")->text(), &rows) &&
      Binding::toWholeNumber(line("Columns_TB")->text(), &columns) && rows == NUMBER_OF_ROWS &&
      columns == NUMBER_OF_COLUMNS)
    return true;
  try {
    // A box that is not a valid grid is reported as a conversion failure. The code below runs only
    // for a valid grid that differs from the town, so rows and columns there hold the parsed
    // values.
    gridInBoxes();
  } catch (const ConversionFailure& failure) {
    reportConversionFailure(failure, outcome);
    return false;
  }
  // A grid typed but never applied to the town (the box kept the focus, or
  // was set without it): writing it would give a header over other houses.
  const BuiltControl& rowsBox = *registry_.control(QStringLiteral("Rows_TB"));
  // The rows box is shown, and its page path and caption name it in the warning.
  showControl(rowsBox.widget);
  warnUser(tr("Grid not applied"),
           tr("%1 shows %2 x %3, but the town has %4 rows and %5 columns (%6 houses).\n"
              "Leave the box to resize the town (you will be asked first), or put %4 and %5 back.\n\n%7")
               .arg(pagePath(rowsBox) + QStringLiteral(" \u203A ") + rowsBox.caption->text())
               .arg(rows)
               .arg(columns)
               .arg(NUMBER_OF_ROWS)
               .arg(NUMBER_OF_COLUMNS)
               .arg(House.size())
               .arg(outcome));
  return false;
}

void Form1::ColumnsTB_or_RowsTB_Validated() {
  GridSize wanted;
  try {
    wanted = gridInBoxes();
  } catch (const ConversionFailure& failure) {
    askingAboutGrid_ = true;
    // The flag keeps the focus moves caused by this dialog from starting another check.
    reportConversionFailure(failure, tr("The town was not changed."));
    askingAboutGrid_ = false;
    return;
  }
  // Only a real change is worth the question: asking on every visit made
  // erasing the town one key press away.
  if (wanted.rows == NUMBER_OF_ROWS && wanted.columns == NUMBER_OF_COLUMNS) return;
  askingAboutGrid_ = true;
  // The default answer is No, which keeps houses by index instead of erasing them.
  const bool eraseAll =
      dialogs_->askYesNo(this, tr("Do you want all houses erased?"), UserDialogs::Answer::No);
  askingAboutGrid_ = false;
  GridSize grid{NUMBER_OF_HOUSES, NUMBER_OF_ROWS, NUMBER_OF_COLUMNS};
  // resizeGrid updates grid in place, and the town's globals are copied back from it.
  resizeGrid(House, grid, wanted.rows, wanted.columns, eraseAll ? ResizeMode::EraseAll : ResizeMode::KeepByIndex);
  NUMBER_OF_HOUSES = grid.houses;
  NUMBER_OF_ROWS = grid.rows;
  NUMBER_OF_COLUMNS = grid.columns;
  statusLog_->post(eraseAll ? tr("The town is now %1 x %2: %3 empty houses.").arg(grid.rows).arg(grid.columns).arg(grid.houses)
                            : tr("The town is now %1 x %2: %3 houses, kept by number.").arg(grid.rows).arg(grid.columns).arg(grid.houses));
  auto* houseSpin = control<QSpinBox>(QStringLiteral("AddContainer_House_nUD"));
  // The house spin box goes back to 0. setValue emits valueChanged and refreshes the page; when
  // the value is already 0, the handler is called directly.
  setSpinMaximum(houseSpin, NUMBER_OF_HOUSES - 1);
  if (houseSpin->value() != 0) houseSpin->setValue(0);
  else AddContainer_House_nUD_ValueChanged();
}

// --- Containers -----------------------------------------------------------

void Form1::AddContainer_BT_Click() {
  try {
    Receptacle c;
    // Every field is read before House changes. A new container always starts with release date 0.
    readFields(*this, c, kContainerFields);
    c.Release_Date = 0;
    c.Covered = control<QCheckBox>(QStringLiteral("Container_Covered_CB"))->isChecked();
    // Only the exact text "all" adds the container to every house. Any other text must be a house
    // number.
    if (line("AddContainer_toHouse_TB")->text() == QLatin1String("all")) {
      addContainerToAll(House, c);
      AddContainer_House_nUD_ValueChanged();
      return;
    }
    const int target = wholeNumberIn("AddContainer_toHouse_TB");
    // A negative result means there is no such house. Otherwise it is the index of the house that
    // received the container.
    const std::ptrdiff_t added = addContainer(House, target, c);
    if (added < 0) {
      informUser(House.empty()
                                 ? tr("The town has no houses. No container was added.")
                                 : tr("There is no house %1: the houses are numbered 0 to %2. "
                                      "No container was added.")
                                       .arg(target)
                                       .arg(qint64(House.size()) - 1));
      return;
    }
    // Show the house that received the container, at its new container.
    auto* houseSpin = control<QSpinBox>(QStringLiteral("AddContainer_House_nUD"));
    // Signals are blocked so that the house handler does not refresh the page at the old container
    // before the container spin box moves to the new last container.
    houseSpin->blockSignals(true);
    houseSpin->setValue(static_cast<int>(added));
    houseSpin->blockSignals(false);
    itHouse = added;
    showHouseCounts(static_cast<int>(added));
    control<QSpinBox>(QStringLiteral("AddContainer_Container_nUD"))
        ->setValue(House[added].Number_of_Containers - 1);
    Refresh_House_Container();
  } catch (const ConversionFailure& failure) {
    reportConversionFailure(failure, tr("Nothing was changed."));
  }
}

void Form1::Container_SaveChanges_TB_Click() {
  const int house = selectedHouse(), container = selectedContainer();
  if (house >= static_cast<int>(House.size()) ||
      container >= static_cast<int>(House[house].Containers.size()))
    return;
  try {
    // Starting from a copy keeps the members that have no box. readFields throws before
    // updateContainer, so a bad box changes nothing.
    Receptacle fields = House[house].Containers[container];
    readFields(*this, fields, kContainerFields);
    fields.Covered = control<QCheckBox>(QStringLiteral("Container_Covered_CB"))->isChecked();
    itHouse = house;
    updateContainer(House, house, container, fields);
  } catch (const ConversionFailure& failure) {
    reportConversionFailure(failure, tr("Nothing was changed."));
  }
}

void Form1::Container_Remove_BT_Click() {
  const int house = selectedHouse(), container = selectedContainer();
  itHouse = house;
  // removeContainer returns false for a house or container that does not exist, and the page is
  // then left alone.
  if (!removeContainer(House, house, container)) return;
  showHouseCounts(house);
  // Show what now stands at that number, so that "Save changes" cannot
  // write the removed container's values over its neighbour.
  Refresh_House_Container();
}

// --- Egg cohorts ----------------------------------------------------------

void Form1::AddNewEggsCohort_BT_Click() {
  const int house = selectedHouse(), container = selectedContainer();
  // No container to add to: the egg fields are blank then, and complaining
  // about them would be beside the point.
  if (house >= static_cast<int>(House.size()) ||
      container >= static_cast<int>(House[house].Containers.size()))
    return;
  try {
    Eggs_Cohort e;
    readFields(*this, e, kEggFields);
    e.Mature = control<QCheckBox>(QStringLiteral("Eggs_Mature_CB"))->isChecked();
    itHouse = house;
    // When addEggCohort returns false, the page is left alone.
    if (!addEggCohort(House, house, container, e)) return;
    const int count = House[house].Containers[container].Number_of_Initial_Egg_Cohorts;
    line("Container_NumberEggCohorts_TB")->setText(QString::number(count));
    auto* eggs = control<QSpinBox>(QStringLiteral("Eggs_nUD"));
    setSpinMaximum(eggs, count - 1);
    // Moving to the new cohort refreshes the egg fields through valueChanged.
    eggs->setValue(count - 1);  // the new cohort
  } catch (const ConversionFailure& failure) {
    reportConversionFailure(failure, tr("Nothing was changed."));
  }
}

void Form1::Eggs_SaveChanges_BT_Click() {
  const int house = selectedHouse(), container = selectedContainer(), cohort = selectedEggCohort();
  if (house >= static_cast<int>(House.size()) ||
      container >= static_cast<int>(House[house].Containers.size()) ||
      cohort >= static_cast<int>(House[house].Containers[container].Initial_Egg_Cohorts.size()))
    return;
  try {
    // Starts from the stored cohort, so the edit replaces only the fields the page shows.
    Eggs_Cohort e = House[house].Containers[container].Initial_Egg_Cohorts[cohort];
    readFields(*this, e, kEggFields);
    e.Mature = control<QCheckBox>(QStringLiteral("Eggs_Mature_CB"))->isChecked();
    itHouse = house;
    updateEggCohort(House, house, container, cohort, e);
  } catch (const ConversionFailure& failure) {
    reportConversionFailure(failure, tr("Nothing was changed."));
  }
}

void Form1::Eggs_Remove_BT_Click() {
  const int house = selectedHouse(), container = selectedContainer(), cohort = selectedEggCohort();
  itHouse = house;
  if (!removeEggCohort(House, house, container, cohort)) return;
  // The indices were valid for removeEggCohort to succeed, so the container can be read here.
  const int count = House[house].Containers[container].Number_of_Initial_Egg_Cohorts;
  line("Container_NumberEggCohorts_TB")->setText(QString::number(count));
  auto* eggs = control<QSpinBox>(QStringLiteral("Eggs_nUD"));
  const int before = eggs->value();
  setSpinMaximum(eggs, count - 1);
  // The egg spin box is clamped into the shorter list. It refreshes directly if the value stayed
  // the same, as in Refresh_House_Container.
  if (eggs->value() == before) Refresh_Container_EggCohorts();
}

// --- Ovitraps -------------------------------------------------------------

void Form1::button1_Click() {
  OvitrapPattern pattern;
  OvitrapPlacement placed;
  try {
    // Every box the placement needs is read before placeOvitraps, so a bad box leaves the town
    // unchanged.
    const double height = decimalIn("OvitrapHeight_TB");
    const double surface = decimalIn("OvitrapSurface_TB");
    const int release = wholeNumberIn("OvitrapsReleaseDate_TB");
    // Only the chosen pattern's boxes are read. With Everywhere checked, pattern keeps its
    // default-constructed values.
    if (control<QRadioButton>(QStringLiteral("OvitrapsPatternRandom_RB"))->isChecked()) {
      pattern.kind = OvitrapPattern::Kind::Random;
      pattern.probability = decimalIn("OvitrapsPatternRandomProba_TB");
    } else if (control<QRadioButton>(QStringLiteral("OvitrapsPatternDefine_RB"))->isChecked()) {
      pattern.kind = OvitrapPattern::Kind::Region;
      pattern.rowLo = wholeNumberIn("OvitrapsPatternDefine_RowLo_TB");
      pattern.rowHi = wholeNumberIn("OvitrapsPatternDefine_RowHi_TB");
      pattern.colLo = wholeNumberIn("OvitrapsPatternDefine_ColLo_TB");
      pattern.colHi = wholeNumberIn("OvitrapsPatternDefine_ColHi_TB");
    } else if (!control<QRadioButton>(QStringLiteral("OvitrapsPatternEverywhere_RB"))->isChecked()) {
      // None of the three pattern buttons is checked: nothing is placed and nothing is reported.
      return;  // no pattern chosen
    }
    const int perHouse = wholeNumberIn("OvitrapsNumberPerHouse_TB");
    // Zero is accepted, while a negative count is refused with its own expected wording.
    if (perHouse < 0)
      throw ConversionFailure(registry_.control(QStringLiteral("OvitrapsNumberPerHouse_TB")),
                              line("OvitrapsNumberPerHouse_TB")->text(), tr("a whole number from 0 up"));
    // The process-wide generator is passed to the placement together with the town's grid.
    placed = placeOvitraps(House, GridSize{NUMBER_OF_HOUSES, NUMBER_OF_ROWS, NUMBER_OF_COLUMNS}, pattern, perHouse,
                           ovitrapContainer(release, height, surface), processGenerator());
  } catch (const ConversionFailure& failure) {
    reportConversionFailure(failure, tr("No ovitrap was placed."));
    return;
  }
  // Refreshes the selected house's counts and fields, which the placement may have changed.
  AddContainer_House_nUD_ValueChanged();  // the counts have changed
  QString text = placed.housesSelected == 0
                     ? tr("You have successfully added the ovitraps: none, since the pattern selected no house.")
                     : tr("You have successfully added the ovitraps: %1 in %2 houses.")
                           .arg(placed.ovitrapsAdded)
                           .arg(placed.housesSelected);
  // A region reaching past the grid is no error, but rarely what was meant.
  const int rows = NUMBER_OF_ROWS, columns = NUMBER_OF_COLUMNS;
  // For a 10 x 10 grid, rows 5 to 12 give "partly outside" and rows 12 to 15 give "outside". An
  // inverted range also counts as outside, but only once some bound lies off the grid.
  if (pattern.kind == OvitrapPattern::Kind::Region &&
      (pattern.rowLo < 0 || pattern.rowHi > rows - 1 || pattern.colLo < 0 || pattern.colHi > columns - 1)) {
    const bool disjoint = pattern.rowLo > rows - 1 || pattern.rowHi < 0 || pattern.colLo > columns - 1 ||
                          pattern.colHi < 0 || pattern.rowLo > pattern.rowHi || pattern.colLo > pattern.colHi;
    text += QStringLiteral("\n\n") +
            tr("The region (rows %1 to %2, columns %3 to %4) lies %5 the grid of %6 rows and %7 columns "
               "(rows 0 to %8, columns 0 to %9); it selected %10 houses.")
                .arg(pattern.rowLo)
                .arg(pattern.rowHi)
                .arg(pattern.colLo)
                .arg(pattern.colHi)
                .arg(disjoint ? tr("outside") : tr("partly outside"))
                .arg(rows)
                .arg(columns)
                .arg(rows - 1)
                .arg(columns - 1)
                .arg(placed.housesSelected);
  }
  informUser(text);
}

}  // namespace pellumar::ui
