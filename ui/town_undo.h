#pragma once
// The last bulk operation on the town (a release, an ovitrap placement, a
// grid resize) and what Ctrl+Z needs to take it back. The core keeps what
// the operation changed, not a copy of the town; the record fits only the
// town it was made on, so every other edit of the town drops it.
#include <QObject>
#include <QString>

#include "house/house_edit.h"
#include "ui/window_context.h"

namespace pellumar::ui {

class TownUndo : public QObject {
  Q_OBJECT

 public:
  explicit TownUndo(WindowContext& context);

  // A fresh record for the bulk operation about to run; what names it in
  // the status line after an undo ("the release of 100 male adults").
  BulkUndo* begin(const QString& what);
  // Any other edit of the town: nothing is left to undo.
  void drop();
  bool canUndo() const { return record_.kind != BulkUndo::Kind::Nothing; }

 public slots:
  // Takes the last bulk operation back and says so; false when there is
  // nothing to take back.
  bool undoLast();

 signals:
  // The town changed back; gridChanged when a resize was undone.
  void undone(bool gridChanged);

 private:
  WindowContext& ctx_;
  BulkUndo record_;
  QString what_;
};

}  // namespace pellumar::ui
