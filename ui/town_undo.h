#pragma once
// The town's undo history: every edit of the town (a container or cohort
// added, changed or removed, a release placed or removed, ovitraps, a grid
// resize) is one step of a QUndoStack, which Edit › Undo and Redo (Ctrl+Z,
// Ctrl+Shift+Z) walk. A step keeps what its edit changed, not a copy of
// the town (house/house_edit.h). The history is bounded: the last
// kMostSteps steps, holding at most kMostBytes together; older steps are
// dropped when a new one would pass that, and a step larger than that alone
// is done without an undo. Loading another town clears it.
#include <QObject>
#include <QString>
#include <cstddef>
#include <functional>
#include <vector>
#include <optional>

#include "house/house_edit.h"
#include "ui/window_context.h"

class QUndoStack;

namespace pellumar::ui {

class TownUndo : public QObject {
  Q_OBJECT

 public:
  static constexpr int kMostSteps = 100;
  static constexpr std::size_t kMostBytes = std::size_t(256) << 20;

  explicit TownUndo(WindowContext& context);

  // Before an edit of many houses: a fresh record for it to fill. what
  // names it after "Undo" ("the release of male adults on day 10"); again,
  // when given, runs the edit once more for Redo, so that its undo keeps
  // nothing of what it took off.
  using Again = std::function<void(std::vector<Building>&, GridSize&, BulkUndo&)>;
  BulkUndo* begin(const QString& what, Again again = {});
  // Before an edit of one house: the house as it is now.
  void beginHouse(const QString& what, std::size_t house);
  // The edit ran: its record becomes the newest step. Returns "" or a
  // sentence for the edit's message when the history could not keep it
  // whole (" It cannot be undone: …", " Older steps …").
  QString done();
  // The edit changed nothing: its record is dropped.
  void cancel();
  // Another town: nothing of the old one can be undone.
  void clear();
  QUndoStack& stack() const { return *stack_; }
  bool canUndo() const;
  // What the steps hold now, about.
  std::size_t bytes() const;
  // The memory bound (kMostBytes unless a test lowers it).
  void setMostBytes(std::size_t most) { mostBytes_ = most; }

 public slots:
  // Ctrl+Z: takes the newest step back and says so; false when there is
  // none (or it no longer fits the town).
  bool undoLast();
  bool redoNext();

 signals:
  // The town changed back or forth: pages showing it refresh; gridChanged
  // after a resize, house >= 0 the one house the step changed.
  void stepped(bool gridChanged, int house);

 private:
  class Step;
  friend class Step;
  void applied(const Step& step, bool undone, bool ok);

  WindowContext& ctx_;
  QUndoStack* stack_;
  std::optional<BulkUndo> pending_;
  QString pendingWhat_;
  Again pendingAgain_;
  int pendingHouse_ = -1;
  std::size_t mostBytes_ = kMostBytes;
};

}  // namespace pellumar::ui
