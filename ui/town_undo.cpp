#include "ui/town_undo.h"

#include <QTimer>
#include <QUndoStack>

namespace pellumar::ui {

// One edit of the town. The edit has run when the step is pushed: its first
// redo() is the push itself and does nothing.
class TownUndo::Step : public QUndoCommand {
 public:
  Step(TownUndo& owner, BulkUndo record, const QString& what, int house)
      : QUndoCommand(what), owner_(owner), record_(std::move(record)), house_(house),
        bytes_(recordBytes(record_)) {}

  void undo() override { apply(true); }
  void redo() override {
    if (pushed_) apply(false);
    pushed_ = true;
  }
  int id() const override { return -1; }

  bool resize() const { return record_.kind == BulkUndo::Kind::Resized; }
  int house() const { return house_; }
  std::size_t bytes() const { return bytes_; }

 private:
  void apply(bool back) {
    HouseSetup& town = owner_.ctx_.document.town;
    const bool ok = back ? pellumar::undo(town, record_) : pellumar::redo(town, record_);
    bytes_ = recordBytes(record_);
    owner_.applied(*this, back, ok);
  }

  TownUndo& owner_;
  BulkUndo record_;
  int house_;
  std::size_t bytes_;
  bool pushed_ = false;
};

TownUndo::TownUndo(WindowContext& context) : QObject(&context.window), ctx_(context), stack_(new QUndoStack(this)) {
  stack_->setUndoLimit(kMostSteps);
}

BulkUndo* TownUndo::begin(const QString& what, Again again) {
  pending_.emplace();
  pendingAgain_ = std::move(again);
  pendingWhat_ = what;
  pendingHouse_ = -1;
  return &*pending_;
}

void TownUndo::beginHouse(const QString& what, std::size_t house) {
  pending_ = keepHouses(ctx_.document.town.houses, {house});
  pendingAgain_ = nullptr;
  pendingWhat_ = what;
  pendingHouse_ = static_cast<int>(house);
}

void TownUndo::cancel() { pending_.reset(); }

void TownUndo::clear() {
  pending_.reset();
  stack_->clear();
}

bool TownUndo::canUndo() const { return stack_->canUndo(); }

std::size_t TownUndo::bytes() const {
  std::size_t total = 0;
  for (int i = 0; i < stack_->count(); ++i) total += static_cast<const Step*>(stack_->command(i))->bytes();
  return total;
}

QString TownUndo::done() {
  if (!pending_) return {};
  // The edit filled the record, which it made anew: what runs it again is
  // added now.
  if (pendingAgain_ && pending_->kind == BulkUndo::Kind::Appended) pending_->again = std::move(pendingAgain_);
  pendingAgain_ = nullptr;
  auto step = std::make_unique<Step>(*this, std::move(*pending_), pendingWhat_, pendingHouse_);
  pending_.reset();
  const double mb = static_cast<double>(step->bytes()) / (1 << 20);
  if (step->bytes() > mostBytes_) {
    // Too large to keep: done, and the steps before it no longer fit the town.
    stack_->clear();
    return tr(" It cannot be undone: its undo would keep %1 MB, more than the %2 MB the undo history holds.")
        .arg(mb, 0, 'f', mb < 10 ? 2 : 0)
        .arg(static_cast<double>(mostBytes_) / (1 << 20), 0, 'f', mostBytes_ < (std::size_t(10) << 20) ? 2 : 0);
  }
  QString note;
  if (bytes() + step->bytes() > mostBytes_) {
    stack_->clear();
    note = tr(" Older steps were dropped from the undo history to keep it within its %1 MB.")
               .arg(static_cast<double>(mostBytes_) / (1 << 20), 0, 'f', mostBytes_ < (std::size_t(10) << 20) ? 2 : 0);
  }
  stack_->push(step.release());
  return note;
}

void TownUndo::applied(const Step& step, bool undone, bool ok) {
  if (!ok) {
    // The town changed under the history (an edit it does not know of):
    // what is left of it would not fit either.
    ctx_.post(tr("Could not %1 %2: the town changed since. The undo history was cleared.")
                  .arg(undone ? tr("undo") : tr("redo"), step.text()),
              StatusLog::Level::Warning);
    QTimer::singleShot(0, stack_, &QUndoStack::clear);
    return;
  }
  ctx_.post(undone ? tr("Undid %1.").arg(step.text()) : tr("Redid %1.").arg(step.text()));
  emit stepped(step.resize(), step.house());
}

bool TownUndo::undoLast() {
  if (!stack_->canUndo()) {
    ctx_.post(tr("Nothing to undo in the town."));
    return false;
  }
  stack_->undo();
  return true;
}

bool TownUndo::redoNext() {
  if (!stack_->canRedo()) {
    ctx_.post(tr("Nothing to redo in the town."));
    return false;
  }
  stack_->redo();
  return true;
}

}  // namespace pellumar::ui

#include "ui/moc_town_undo.cpp"
