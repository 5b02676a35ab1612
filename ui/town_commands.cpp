/*
 * Connects the House Setup buttons and the grid boxes to the document's town. Loading and saving
 * go through the document and are reported through the window context; a save first calls
 * gridBoxesMatchTown to check that the boxes show the town's grid. Typing in a grid box only
 * updates the total and the region upper bounds. Leaving the box calls applyGridBoxes, which
 * validates the grid, asks whether to erase the houses and resizes the town inside one undo
 * record. asking_ keeps the focus loss caused by its own dialogs from applying again, and
 * complained_ remembers that the last message was a problem.
 */
#include "ui/town_commands.h"

#include <QEvent>
#include <QFileInfo>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <utility>

#include "house/house_edit.h"
#include "ui/town_undo.h"

namespace pellumar::ui {
namespace {

// The largest town the grid boxes accept.
constexpr int kMostHouses = 100000000;

}  // namespace

TownCommands::TownCommands(WindowContext& context, TownUndo& undo)
    : QObject(&context.window), ctx_(context), undo_(undo) {
  ctx_.onClick("HouseSetup_LoadDefault_BT", this, &TownCommands::loadDefaultTown);
  ctx_.onClick("HouseSetup_LoadFile_BT", this, &TownCommands::loadTownFile);
  ctx_.onClick("HouseSetup_SaveFile_BT", this, &TownCommands::saveTownFile);
  // Each grid box also moves the upper bound of the ovitrap and release regions.
  for (auto [name, bound] : {std::pair{"Rows_TB", "OvitrapsPatternDefine_RowHi_TB"},
                             std::pair{"Columns_TB", "OvitrapsPatternDefine_ColHi_TB"},
                             std::pair{"Rows_TB", "ReleaseRowHi_TB"}, std::pair{"Columns_TB", "ReleaseColHi_TB"}}) {
    QLineEdit* box = ctx_.box(name);
    // On each valid edit the matching bound becomes n − 1, the last zero-based index: 20 rows sets
    // RowHi to 19. Text that does not read as a whole number changes nothing, and a negative count
    // leaves the bound alone.
    connect(box, &QLineEdit::textChanged, this, [this, box, bound] {
      int n = 0;
      if (!readWholeNumber(box->text(), &n)) return;
      showTotal();
      if (n >= 0) ctx_.box(bound)->setText(QString::number(qint64(n) - 1));
    });
    // The filter applies the grid when the box loses the focus.
    box->installEventFilter(this);
  }
  // The total is the grid's product, never typed: it reads as a label.
  QLineEdit* total = ctx_.box("HousesTB");
  total->setFocusPolicy(Qt::NoFocus);
  total->setFrame(false);
  total->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
}

bool TownCommands::eventFilter(QObject* watched, QEvent* event) {
  // Leaving a grid box applies it; losing the focus to another window or a
  // popup does not.
  if (event->type() == QEvent::FocusOut && !asking_) {
    const auto reason = static_cast<QFocusEvent*>(event)->reason();
    if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::MouseFocusReason ||
        reason == Qt::ShortcutFocusReason || reason == Qt::OtherFocusReason)
      applyGridBoxes();
  }
  return QObject::eventFilter(watched, event);
}

void TownCommands::showTotal() {
  // A negative box leaves the total blank rather than show a negative town.
  int rows = 0, columns = 0;
  const bool both = readWholeNumber(ctx_.box("Rows_TB")->text(), &rows) &&
                    readWholeNumber(ctx_.box("Columns_TB")->text(), &columns);
  // The product is taken in 64 bits, so 100000 x 100000 shows 10000000000 instead of an overflowed
  // int.
  ctx_.box("HousesTB")->setText(both && rows >= 0 && columns >= 0 ? QString::number(qint64(rows) * columns)
                                                                  : QString());
}

void TownCommands::showGrid() {
  const GridSize& grid = ctx_.document.town.grid;
  ctx_.box("Rows_TB")->setText(QString::number(grid.rows));
  ctx_.box("Columns_TB")->setText(QString::number(grid.columns));
}

TownReadAhead TownCommands::readDefaultTownAhead() {
  return readTownAhead(localFileName(QString::fromLatin1(kDefaultTownFile)));
}

bool TownCommands::loadTown(const QString& path, bool chosen) {
  const Report report = ctx_.document.loadTown(localFileName(path));
  if (report.done) {
    // The undo steps belong to the town just replaced, so they are dropped.
    undo_.clear();
    // Only a file the user picked is remembered for Save; the default town leaves chosenTownFile
    // empty, so a later Save asks where to write.
    ctx_.chosenTownFile = chosen ? path : QString();
    if (chosen) WindowContext::addRecentFile(FileKind::Town, path);
    showGrid();
    emit townReplaced(false);
    ctx_.filesChanged(false, true);
  }
  // The report reaches the user either way; the undo history, the file name and the grid boxes
  // change only on success.
  return ctx_.say(report);
}

bool TownCommands::loadDefaultTown() {
  // The window context decides first whether edits may be dropped; a refusal stops before any file
  // is read.
  if (!ctx_.mayDropEdits(false, true)) return false;
  return loadTown(QString::fromLatin1(kDefaultTownFile));
}

void TownCommands::loadTownFile() {
  if (!ctx_.mayDropEdits(false, true)) return;
  const QString name = ctx_.askOpenFile(FileKind::Town);
  if (!name.isEmpty()) loadTown(name, true);
}

bool TownCommands::saveTownFile() {
  if (!gridBoxesMatchTown(tr("Nothing was saved."))) return false;
  const QString name = ctx_.askSaveFile(FileKind::Town);
  return !name.isEmpty() && saveTownTo(name);
}

bool TownCommands::saveTown() {
  if (ctx_.chosenTownFile.isEmpty()) return saveTownFile();
  return gridBoxesMatchTown(tr("Nothing was saved.")) && saveTownTo(ctx_.chosenTownFile);
}

bool TownCommands::saveTownTo(const QString& name) {
  const Report report = ctx_.document.saveTown(localFileName(name));
  if (report.done) {
    // The absolute path is kept, so Save still finds the file if the working folder changes.
    ctx_.chosenTownFile = QFileInfo(name).absoluteFilePath();
    WindowContext::addRecentFile(FileKind::Town, name);
    ctx_.filesChanged(false, true);
  }
  return ctx_.say(report);
}

GridSize TownCommands::gridInBoxes() const {
  const int rows = ctx_.wholeNumberIn("Rows_TB");
  const int columns = ctx_.wholeNumberIn("Columns_TB");
  // The message gives the most the named box may hold given the other box: with 500 columns, rows
  // may go up to 100000000 / 500 = 200000. A non-positive other value divides by 1.
  auto refuse = [this](const char* box, int other) {
    const int most = kMostHouses / std::max(1, other);
    return ConversionFailure(ctx_.registry.control(QString::fromLatin1(box)), ctx_.box(box)->text(),
                             tr("a whole number from 1 to %1 (a town holds 1 to %2 houses)")
                                 .arg(QLocale().toString(most), QLocale().toString(kMostHouses)));
  };
  // Rows is blamed when it is below 1, or when both boxes are valid but their product is too
  // large. Otherwise Columns is checked, so a bad Columns value with a good Rows value names
  // Columns.
  if (rows < 1 || (columns >= 1 && qint64(rows) * columns > kMostHouses)) throw refuse("Rows_TB", columns);
  if (columns < 1 || qint64(rows) * columns > kMostHouses) throw refuse("Columns_TB", rows);
  // Both checks bound the 64-bit product by kMostHouses, so this int product cannot overflow.
  return GridSize{rows * columns, rows, columns};
}

bool TownCommands::gridBoxesMatchTown(const QString& outcome) {
  const GridSize& grid = ctx_.document.town.grid;
  int rows = 0, columns = 0;
  if (readWholeNumber(ctx_.box("Rows_TB")->text(), &rows) && readWholeNumber(ctx_.box("Columns_TB")->text(), &columns) &&
      rows == grid.rows && columns == grid.columns)
    return true;
  // From here on the boxes disagree with the town, so the next apply that finds them matching
  // posts the all-clear.
  complained_ = true;
  try {
    // Called only for its throw: an invalid grid is reported as a conversion failure that names
    // the box.
    gridInBoxes();
  } catch (const ConversionFailure& failure) {
    ctx_.reportConversionFailure(failure, outcome);
    return false;
  }
  // A grid typed but never applied to the town (the box kept the focus, or
  // was set without it): writing it would give a header over other houses.
  const BuiltControl& rowsBox = *ctx_.registry.control(QStringLiteral("Rows_TB"));
  ctx_.showControl(rowsBox.widget);
  ctx_.warn(tr("Grid not applied"),
            tr("%1 shows %2 x %3, but the town has %4 rows and %5 columns (%6 houses).\n"
               "Leave the box to resize the town (you will be asked first), or put %4 and %5 back.\n\n%7")
                .arg(pagePath(rowsBox) + QStringLiteral(" \u203A ") + rowsBox.caption->text())
                .arg(rows)
                .arg(columns)
                .arg(grid.rows)
                .arg(grid.columns)
                .arg(ctx_.document.town.houses.size())
                .arg(outcome));
  return false;
}

void TownCommands::applyGridBoxes() {
  GridSize wanted;
  try {
    wanted = gridInBoxes();
  } catch (const ConversionFailure& failure) {
    // asking_ covers the failure report, whose dialog takes the focus from the box and would
    // otherwise apply it again.
    asking_ = true;
    ctx_.reportConversionFailure(failure, tr("The town was not changed."));
    asking_ = false;
    complained_ = true;
    return;
  }
  HouseSetup& town = ctx_.document.town;
  // Only a real change is worth the question: asking on every visit made
  // erasing the town one key press away.
  if (wanted.rows == town.grid.rows && wanted.columns == town.grid.columns) {
    // A grid box mended back to the town's grid: the complaint is over.
    if (complained_ && ctx_.log.showsProblem())
      ctx_.post(tr("The grid boxes show the town's grid, %1 x %2; the town was not changed.")
                    .arg(town.grid.rows)
                    .arg(town.grid.columns));
    complained_ = false;
    return;
  }
  complained_ = false;
  asking_ = true;
  // The default is No, so Enter keeps the houses. Going from 10 x 10 to 5 x 10 with 100 houses
  // keeps the first 50 and drops the other 50.
  const bool eraseAll = ctx_.dialogs.askYesNo(
      &ctx_.window, tr("Do you want all houses erased?"), UserDialogs::Answer::No,
      tr("The town goes from %1 x %2 to %3 x %4. Yes empties every house. %5 Ctrl+Z takes either back.")
          .arg(town.grid.rows)
          .arg(town.grid.columns)
          .arg(wanted.rows)
          .arg(wanted.columns)
          .arg(static_cast<std::size_t>(wanted.houses) >= town.houses.size()
                   ? tr("No keeps every house and places it by its number (house = row x columns + column); the new "
                        "houses start empty.")
                   : tr("No keeps the first %1 houses and places each by its number (house = row x columns + column); "
                        "the %2 after them are dropped.")
                         .arg(wanted.houses)
                         .arg(qint64(town.houses.size()) - wanted.houses)));
  asking_ = false;
  const GridSize before = town.grid;
  // Every resize step goes into one undo record between begin() and done(); the text done()
  // returns ends the posted message.
  BulkUndo* record = undo_.begin(
      tr("the resize from %1 x %2 to %3 x %4").arg(before.rows).arg(before.columns).arg(wanted.rows).arg(wanted.columns));
  resizeGrid(town.houses, town.grid, wanted.rows, wanted.columns, eraseAll ? ResizeMode::EraseAll : ResizeMode::KeepByIndex,
             record);
  const QString kept = undo_.done();
  const GridSize& grid = town.grid;
  ctx_.post((eraseAll ? tr("The town is now %1 x %2: %3 empty houses.").arg(grid.rows).arg(grid.columns).arg(grid.houses)
                      : tr("The town is now %1 x %2: %3 houses, kept by number.").arg(grid.rows).arg(grid.columns).arg(grid.houses)) +
            kept);
  emit townReplaced(true);
}

}  // namespace pellumar::ui

#include "ui/moc_town_commands.cpp"
