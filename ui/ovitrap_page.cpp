/*
 * Reads the Ovitraps page's boxes into a pattern, a per-house count and one ovitrap container,
 * then places that container into the houses the pattern selects. The whole placement goes under
 * one undo record, and the user is told how many ovitraps went into how many houses. OvitrapPage
 * only connects button1 to placeOvitraps and emits housesChanged after a placement is attempted.
 * The undo record is begun inside the core placement call and is then either kept with done or
 * dropped with cancel.
 */
#include "ui/ovitrap_page.h"

#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <memory>

#include "house/house_edit.h"
#include "house/release.h"
#include "random/uniform.h"
#include "ui/town_undo.h"

namespace pellumar::ui {

OvitrapPage::OvitrapPage(WindowContext& context, TownUndo& undo)
    : QObject(&context.window), ctx_(context), undo_(undo) {
  ctx_.onClick("button1", this, &OvitrapPage::placeOvitraps);
}

void OvitrapPage::placeOvitraps() {
  HouseSetup& town = ctx_.document.town;
  // Reads a radio button by its object name.
  auto chosen = [this](const char* name) { return ctx_.control<QRadioButton>(name)->isChecked(); };
  OvitrapPattern pattern;
  OvitrapPlacement placed;
  try {
    const double height = ctx_.decimalIn("OvitrapHeight_TB");
    const double surface = ctx_.decimalIn("OvitrapSurface_TB");
    const int release = ctx_.wholeNumberIn("OvitrapsReleaseDate_TB");
    // A fresh generator seeded from the seed box: the same seed draws the
    // same houses here and in pellumar-cli setup ovitraps.
    auto rng = std::make_unique<UniformGenerator>();
    // The seed stays 0 for the region and everywhere patterns, so neither the first generator nor
    // the one in the redo step is seeded for them.
    int seed = 0;
    if (chosen("OvitrapsPatternRandom_RB")) {
      pattern.kind = OvitrapPattern::Kind::Random;
      pattern.probability = ctx_.decimalIn("OvitrapsPatternRandomProba_TB");
      // A probability that reads as a number but lies outside its range is reported like an
      // unreadable box, naming the box, its text and the expected range. The same holds for the
      // seed below, and both land in the catch.
      if (!probabilityProblem(pattern.probability).empty())
        throw ConversionFailure(ctx_.registry.control(QStringLiteral("OvitrapsPatternRandomProba_TB")),
                                ctx_.box("OvitrapsPatternRandomProba_TB")->text(), tr("a probability from 0 to 1"));
      seed = ctx_.wholeNumberIn("OvitrapsPatternRandomSeed_TB");
      if (!seedProblem(seed).empty())
        throw ConversionFailure(ctx_.registry.control(QStringLiteral("OvitrapsPatternRandomSeed_TB")),
                                ctx_.box("OvitrapsPatternRandomSeed_TB")->text(),
                                tr("a whole number from %1 to %2").arg(kSeedMin).arg(kSeedMax));
      rng->seed(seed);
    } else if (chosen("OvitrapsPatternDefine_RB")) {
      pattern.kind = OvitrapPattern::Kind::Region;
      pattern.rowLo = ctx_.wholeNumberIn("OvitrapsPatternDefine_RowLo_TB");
      pattern.rowHi = ctx_.wholeNumberIn("OvitrapsPatternDefine_RowHi_TB");
      pattern.colLo = ctx_.wholeNumberIn("OvitrapsPatternDefine_ColLo_TB");
      pattern.colHi = ctx_.wholeNumberIn("OvitrapsPatternDefine_ColHi_TB");
    } else if (!chosen("OvitrapsPatternEverywhere_RB")) {
      // With no pattern button checked the click does nothing: no message, no undo record.
      return;  // no pattern chosen
    }
    // The container's day, height and surface are checked before the per-house count is read. A
    // problem here is a warning with the checker's text, not a box failure.
    if (const std::string problem = ovitrapProblem(release, height, surface); !problem.empty()) {
      ctx_.warn(tr("No ovitrap placed"),
                tr("The ovitraps cannot be placed: %1.\n\nNo ovitrap was placed.").arg(QString::fromStdString(problem)));
      return;
    }
    const int perHouse = ctx_.wholeNumberIn("OvitrapsNumberPerHouse_TB");
    // Zero per house is accepted; then no ovitrap is added and the undo record is dropped below.
    if (perHouse < 0)
      throw ConversionFailure(ctx_.registry.control(QStringLiteral("OvitrapsNumberPerHouse_TB")),
                              ctx_.box("OvitrapsNumberPerHouse_TB")->text(), tr("a whole number from 0 up"));
    const Receptacle trap = ovitrapContainer(release, height, surface);
    // Redo places them again: the same seed draws the same houses.
    auto again = [pattern, perHouse, trap, seed](std::vector<Building>& houses, GridSize& grid, BulkUndo& record) {
      // Each redo builds a fresh generator instead of reusing rng, so a seeded redo draws from the
      // start of the same sequence and picks the same houses.
      auto generator = std::make_unique<UniformGenerator>();
      if (seed > 0) generator->seed(seed);
      pellumar::placeOvitraps(houses, grid, pattern, perHouse, trap, *generator, &record);
    };
    // The undo record is begun in the argument list, so it exists only once every box has read and
    // passed its checks; the core call records its changes into it.
    placed = pellumar::placeOvitraps(town.houses, town.grid, pattern, perHouse, trap, *rng,
                                     undo_.begin(tr("the placement of ovitraps of day %1").arg(release), again));
  } catch (const ConversionFailure& failure) {
    // Cancel also runs when the failure came before any record was begun.
    undo_.cancel();
    ctx_.reportConversionFailure(failure, tr("No ovitrap was placed."));
    return;
  }
  QString kept;
  // kept is the text done returns, appended to the final message. A placement that added nothing
  // leaves no undo step.
  if (placed.ovitrapsAdded > 0) kept = undo_.done();
  else undo_.cancel();
  emit housesChanged();
  QString text = placed.housesSelected == 0
                     ? tr("You have successfully added the ovitraps: none, since the pattern selected no house.")
                     : tr("You have successfully added the ovitraps: %1 in %2 houses.")
                           .arg(placed.ovitrapsAdded)
                           .arg(placed.housesSelected);
  // A region reaching past the grid is no error, but rarely what was meant.
  const int rows = town.grid.rows, columns = town.grid.columns;
  // Example: on a grid of 10 rows and 8 columns, rows -2 to 3 with columns 0 to 7 lies partly
  // outside. Rows 12 to 15, or an inverted range such as rows 5 to 2, counts as outside.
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
  ctx_.inform(text + kept);
}

}  // namespace pellumar::ui

#include "ui/moc_ovitrap_page.cpp"
