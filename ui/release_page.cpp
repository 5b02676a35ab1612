/*
 * Turns the Releases page's boxes into a Release, places it into the town's houses under one undo
 * record, and reports what was released. It also removes the release of one stage on one day. The
 * stage radio buttons and the genotype box both drive stageChosen, which keeps the weight box and
 * the sex line in step. The map, once set, supplies the listed houses and keeps the selection
 * count line current. placeRelease reads and checks everything before it begins an undo record, so
 * a refused release leaves no undo step.
 */
#include "ui/release_page.h"

#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QRadioButton>
#include <cmath>
#include <stdexcept>

#include "ui/town_map.h"
#include "ui/town_undo.h"

namespace pellumar::ui {
namespace {

// Ties each stage radio button's object name to its stage; stage() returns the first checked one
// in this order.
struct StageButton {
  const char* button;
  ReleaseStage stage;
};
const StageButton kStageButtons[] = {
    {"ReleaseFemales_RB", ReleaseStage::FemaleAdults},
    {"ReleaseMales_RB", ReleaseStage::MaleAdults},
    {"ReleaseLarvae_RB", ReleaseStage::Larvae},
    {"ReleasePupae_RB", ReleaseStage::Pupae},
};

// The stage's plural name from the stage table, used in messages and undo descriptions.
QString plural(ReleaseStage stage) {
  const std::string_view p = stageRow(stage).plural;
  return QString::fromUtf8(p.data(), static_cast<int>(p.size()));
}

// Up to 15 significant digits in the user's locale, so a whole count such as 40 shows without
// decimals.
QString numberText(double v) { return QLocale().toString(v, 'g', 15); }

// One date reads "day 7". Several read from the first to the last: dates 7, 14 and 21 give "3 days
// from day 7 to day 21".
QString datesText(const std::vector<int>& dates) {
  if (dates.size() == 1) return QObject::tr("day %1").arg(dates.front());
  return QObject::tr("%1 days from day %2 to day %3").arg(dates.size()).arg(dates.front()).arg(dates.back());
}

}  // namespace

QString sexFlagText(const QString& genotypeText) {
  int genotype = 0;
  // Text that is not yet a whole number, such as an empty box, gets the general rule instead of a
  // flag.
  if (!readWholeNumber(genotypeText, &genotype)) return QObject::tr("Sex flag: from the genotype's parity");
  return sexOfGenotype(genotype) ? QObject::tr("Odd genotype: sex flag 1") : QObject::tr("Even genotype: sex flag 0");
}

ReleasePage::ReleasePage(WindowContext& context, TownUndo& undo)
    : QObject(&context.window), ctx_(context), undo_(undo) {
  ctx_.onClick("ReleasePlace_BT", this, &ReleasePage::placeRelease);
  ctx_.onClick("ReleaseRemove_BT", this, &ReleasePage::removeRelease);
  for (const StageButton& b : kStageButtons)
    connect(ctx_.control<QRadioButton>(b.button), &QRadioButton::toggled, this, [this](bool on) {
      if (on) stageChosen();
    });
  connect(ctx_.box("ReleaseGenotype_TB"), &QLineEdit::textChanged, this, [this] { stageChosen(); });
  ctx_.control<QLabel>("ReleaseSex_LB")->setMinimumWidth(220);
  // The first call always fills the weight box, since shownStage_ starts empty.
  stageChosen();
  // The count line starts at none; once setMap is called, the map's selectionChanged keeps it
  // current.
  showSelectionCount(0);
}

void ReleasePage::setMap(TownMap* map) {
  map_ = map;
  connect(map, &TownMap::selectionChanged, this, &ReleasePage::showSelectionCount);
}

void ReleasePage::showSelectionCount(int count) {
  ctx_.control<QLabel>("ReleaseMapSelection_LB")
      ->setText(count == 0 ? tr("None selected: Ctrl+click or Ctrl+drag on the House Setup map.")
                           : tr("%1 selected on the House Setup map.").arg(count));
}

ReleaseStage ReleasePage::stage() const {
  for (const StageButton& b : kStageButtons)
    if (ctx_.control<QRadioButton>(b.button)->isChecked()) return b.stage;
  // With no stage button checked the stage falls back to male adults.
  return ReleaseStage::MaleAdults;
}

void ReleasePage::stageChosen() {
  // The weight box offers the stage's usual weight when the stage changes;
  // the sex line says what the genotype makes of an immature cohort.
  const ReleaseStage s = stage();
  // The default weight is written only when the stage differs from the last one shown. Typing in
  // the genotype box, which also calls here, therefore never overwrites a weight the user typed.
  if (shownStage_ != s) ctx_.box("ReleaseWeight_TB")->setText(decimalText(stageRow(s).defaultWeight));
  shownStage_ = s;
  ctx_.control<QLabel>("ReleaseSex_LB")
      ->setText(stageRow(s).immature ? sexFlagText(ctx_.box("ReleaseGenotype_TB")->text())
                                     : tr("Adults: the stage gives the sex."));
}

Release ReleasePage::releaseInBoxes() const {
  auto chosen = [this](const char* name) { return ctx_.control<QRadioButton>(name)->isChecked(); };
  // Builds the ConversionFailure for a box that reads but lies out of range, naming the box, its
  // text and what was expected.
  auto refuse = [this](const char* box, const QString& expected) {
    return ConversionFailure(ctx_.registry.control(QString::fromLatin1(box)), ctx_.box(box)->text(), expected);
  };
  auto decimalFrom0 = [&](const char* box) {
    const double v = ctx_.decimalIn(box);
    // NaN and infinities are refused as well as negatives.
    if (!std::isfinite(v) || v < 0) throw refuse(box, tr("a number from 0 up"));
    return v;
  };
  auto wholeFrom = [&](const char* box, int least) {
    const int v = ctx_.wholeNumberIn(box);
    if (v < least) throw refuse(box, tr("a whole number from %1 up").arg(least));
    return v;
  };
  Release r;
  r.stage = stage();
  // Boxes are read in this order, so the first failing box in it is the one named. Genotype and
  // Wolbachia take any whole number here.
  r.numberPerHouse = decimalFrom0("ReleaseNumber_TB");
  r.genotype = ctx_.wholeNumberIn("ReleaseGenotype_TB");
  r.wolbachia = ctx_.wholeNumberIn("ReleaseWolbachia_TB");
  r.age = wholeFrom("ReleaseAge_TB", 0);
  r.weight = decimalFrom0("ReleaseWeight_TB");
  // The lipid box is read only for pupae; other stages keep the Release default.
  if (r.stage == ReleaseStage::Pupae) r.lipidReserve = decimalFrom0("ReleaseLipid_TB");
  if (chosen("ReleaseRandom_RB")) {
    r.where.kind = HousePattern::Kind::Random;
    r.where.probability = ctx_.decimalIn("ReleaseProbability_TB");
    if (!probabilityProblem(r.where.probability).empty())
      throw refuse("ReleaseProbability_TB", tr("a probability from 0 to 1"));
    const int seed = ctx_.wholeNumberIn("ReleaseSeed_TB");
    if (!seedProblem(seed).empty())
      throw refuse("ReleaseSeed_TB", tr("a whole number from %1 to %2").arg(kSeedMin).arg(kSeedMax));
    r.seed = seed;
  } else if (chosen("ReleaseRegion_RB")) {
    r.where.kind = HousePattern::Kind::Region;
    r.where.rowLo = ctx_.wholeNumberIn("ReleaseRowLo_TB");
    r.where.rowHi = ctx_.wholeNumberIn("ReleaseRowHi_TB");
    r.where.colLo = ctx_.wholeNumberIn("ReleaseColLo_TB");
    r.where.colHi = ctx_.wholeNumberIn("ReleaseColHi_TB");
  } else if (chosen("ReleaseMapSelection_RB")) {
    // Only the kind is set here; placeRelease fills in the selected houses. With no pattern button
    // checked, where keeps its default kind.
    r.where.kind = HousePattern::Kind::Listed;
  }
  r.when.firstDate = wholeFrom("ReleaseDate_TB", 0);
  r.when.times = wholeFrom("ReleaseTimes_TB", 1);
  // The interval is read only for more than one release, so an unreadable interval box does not
  // block a single release.
  if (r.when.times > 1) r.when.interval = wholeFrom("ReleaseInterval_TB", 1);
  return r;
}

void ReleasePage::placeRelease() {
  HouseSetup& town = ctx_.document.town;
  Release r;
  try {
    r = releaseInBoxes();
  } catch (const ConversionFailure& failure) {
    ctx_.reportConversionFailure(failure, tr("Nothing was released."));
    return;
  }
  if (r.where.kind == HousePattern::Kind::Listed) {
    // map_ is a QPointer, so a map that no longer exists reads as null. That gives an empty list,
    // which is reported like no selection.
    r.where.houses = map_ ? map_->selectedHouses() : std::vector<std::size_t>{};
    if (r.where.houses.empty()) {
      ctx_.inform(tr("No house is selected on the map. Select houses on the \"House Setup\" map with Ctrl+click "
                     "or Ctrl+drag, or choose another pattern.\n\nNothing was released."));
      return;
    }
  }
  // releaseProblem judges the whole release and its text fills the warning; nothing has been
  // recorded yet.
  if (const std::string problem = releaseProblem(r); !problem.empty()) {
    ctx_.warn(tr("Release not placed"),
              tr("The release cannot be placed: %1.\n\nNothing was released.").arg(QString::fromStdString(problem)));
    return;
  }
  // The dates are worked out first so that the undo description and the message can both name
  // them.
  const std::vector<int> dates = releaseDates(r.when);
  ReleaseReport done;
  try {
    // The redo step keeps its own copy of r, listed houses included, and replays the same core
    // call into the record.
    done = release(town.houses, town.grid, r,
                   undo_.begin(tr("the release of %1 on %2").arg(plural(r.stage), datesText(dates)),
                               [r](std::vector<Building>& houses, GridSize& grid, BulkUndo& record) {
                                 pellumar::release(houses, grid, r, &record);
                               }));
  } catch (const std::invalid_argument& e) {
    // An invalid_argument from the core call drops the record just begun and shows its message.
    undo_.cancel();
    ctx_.warn(tr("Release not placed"), QString::fromLocal8Bit(e.what()));
    return;
  }
  QString kept;
  // A release that added no cohort leaves no undo step.
  if (done.cohortsAdded > 0) kept = undo_.done();
  else undo_.cancel();
  emit housesChanged();
  // The houses counted as released into are the selected ones less those without a container: 10
  // selected with 2 lacking one gives 8.
  QString text =
      done.cohortsAdded == 0
          ? tr("Nothing was released: %1.")
                .arg(done.housesSelected == 0 ? tr("the pattern selected no house")
                                              : tr("the selected houses received no cohort"))
          : tr("Released %1 %2 into %3 houses on %4: %5 cohorts.")
                .arg(numberText(done.individuals), plural(r.stage))
                .arg(done.housesSelected - done.housesWithoutContainer)
                .arg(datesText(dates))
                .arg(done.cohortsAdded);
  if (done.housesWithoutContainer > 0)
    text += QStringLiteral("\n") + tr("%1 of the %2 selected houses have no container and were skipped.")
                                       .arg(done.housesWithoutContainer)
                                       .arg(done.housesSelected);
  // Map-listed houses that lie past the last house are counted separately and reported on their
  // own line.
  if (done.listedOutside > 0)
    text += QStringLiteral("\n") + tr("%1 houses selected on the map lie past the last house and were left out.")
                                       .arg(done.listedOutside);
  if (done.cohortsAdded > 0) text += QStringLiteral("\n") + tr("Ctrl+Z takes the release back.") + kept;
  ctx_.inform(text);
}

void ReleasePage::removeRelease() {
  int date = 0;
  try {
    date = ctx_.wholeNumberIn("ReleaseRemoveDate_TB");
  } catch (const ConversionFailure& failure) {
    ctx_.reportConversionFailure(failure, tr("Nothing was removed."));
    return;
  }
  const ReleaseStage s = stage();
  // The record is begun before the removal, with no redo step given; a removal that matched
  // nothing is cancelled.
  BulkUndo* record = undo_.begin(tr("the removal of the %1 released on day %2").arg(plural(s)).arg(date));
  const RemovedRelease removed = pellumar::removeRelease(ctx_.document.town.houses, s, date, record);
  if (removed.cohorts == 0) {
    undo_.cancel();
    ctx_.inform(tr("No %1 were released on day %2; nothing was removed.").arg(plural(s)).arg(date));
    return;
  }
  const QString kept = undo_.done();
  emit housesChanged();
  ctx_.inform(tr("Removed %1 cohorts of %2 released on day %3 from %4 houses: %5 individuals. Ctrl+Z takes the "
                 "removal back.")
                  .arg(removed.cohorts)
                  .arg(plural(s))
                  .arg(date)
                  .arg(removed.houses)
                  .arg(numberText(removed.individuals)) +
              kept);
}

}  // namespace pellumar::ui

#include "ui/moc_release_page.cpp"
