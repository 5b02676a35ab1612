#include "ui/town_undo.h"

namespace pellumar::ui {

TownUndo::TownUndo(WindowContext& context) : QObject(&context.window), ctx_(context) {}

BulkUndo* TownUndo::begin(const QString& what) {
  record_ = BulkUndo{};
  what_ = what;
  return &record_;
}

void TownUndo::drop() {
  record_ = BulkUndo{};
  what_.clear();
}

bool TownUndo::undoLast() {
  if (!canUndo()) {
    ctx_.post(tr("Nothing to undo: Ctrl+Z takes back the last release, ovitrap placement or grid resize."));
    return false;
  }
  const bool resized = record_.kind == BulkUndo::Kind::Resized;
  const QString what = what_;
  if (!pellumar::undo(ctx_.document.town, record_)) {
    // The core found the town changed under the record: keep the town.
    drop();
    ctx_.post(tr("Could not undo %1: the town changed since.").arg(what), StatusLog::Level::Warning);
    return false;
  }
  drop();
  ctx_.post(tr("Undid %1.").arg(what));
  emit undone(resized);
  return true;
}

}  // namespace pellumar::ui
