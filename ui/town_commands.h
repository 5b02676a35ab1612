#pragma once
// The town's files and grid: "Load default", "Load file" and "Save file" of
// the "House Setup" group, and the grid size boxes of the "General" page,
// which resize the town when left (after asking about its houses).
#include <QObject>
#include <QString>

#include "document/editor_document.h"

#include "ui/window_context.h"

namespace pellumar::ui {

class TownUndo;

class TownCommands : public QObject {
  Q_OBJECT

 public:
  TownCommands(WindowContext& context, TownUndo& undo);

  // Reads a house setup file into the document; reports and returns false
  // when it cannot, the town then staying as it was.
  // chosen: the user picked path, so that Save may go back to it.
  bool loadTown(const QString& path, bool chosen = false);
  // Saves to the file the user last loaded or saved, or asks where; true
  // when saved.
  bool saveTown();
  // Starts reading the default town on a thread of its own, so that a large
  // one is read while the window is being built; the first load of the
  // default town then takes what it read (or the error it met).
  static TownReadAhead readDefaultTownAhead();
  void takeDefaultTownReadAhead(TownReadAhead town) { ctx_.document.takeTownReadAhead(std::move(town)); }
  // Before anything is written: the grid boxes must show the town's own
  // grid, or the file's header would contradict its houses. Reports and
  // returns false otherwise; outcome says what did not happen.
  bool gridBoxesMatchTown(const QString& outcome);
  // The town's grid in the grid boxes.
  void showGrid();

 public slots:
  bool loadDefaultTown();
  void loadTownFile();
  bool saveTownFile();
  // Resizes the town to the grid boxes when they ask for another grid.
  void applyGridBoxes();

 signals:
  // The town has other houses or another grid: pages showing it refresh,
  // after a resize from its first house on.
  void townReplaced(bool fromFirstHouse);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The grid the boxes ask for; throws ConversionFailure naming the box
  // when it is not a whole number from 1 up or the town would be too big.
  GridSize gridInBoxes() const;
  bool saveTownTo(const QString& name);
  // The total follows the grid boxes.
  void showTotal();

  WindowContext& ctx_;
  TownUndo& undo_;
  bool asking_ = false;  // the grid question or message is open
  bool complained_ = false;  // the last word on the grid boxes was a problem
};

}  // namespace pellumar::ui
