/*
 * Places its items left to right and wraps them into lines to fit the width, so its height follows
 * its width. An item added as ownLine takes a line alone and may stretch across it. A widget whose
 * own layout is a QFormLayout is measured with captions beside boxes and switched to WrapAllRows
 * when its line is narrower than that. sizeHint and heightForWidth are cached in mutable fields
 * that forget clears on every add, take or invalidate. addLabelled and addProgressLine build
 * common pieces of pages on top of it.
 */
#include "ui/flow_layout.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QWidget>
#include <QWidgetItem>
#include <algorithm>

namespace pellumar::ui {
namespace {

// A panel of captioned boxes lays each caption beside its box when there is
// room, and every box below its caption when there is not: never some of
// each, which puts a box beside a caption column sized for the longest
// caption and past the panel's edge.
QFormLayout* formOf(const QLayoutItem* item) {
  // Only a widget whose own top layout is a form counts; a form nested deeper is measured like any
  // other item.
  QWidget* w = item->widget();
  return w ? qobject_cast<QFormLayout*>(w->layout()) : nullptr;
}

struct FormRow {
  QLayoutItem* label;
  QLayoutItem* field;
  QLayoutItem* span;
};

template <class F>
void forEachRow(const QFormLayout* f, F each) {
  for (int r = 0; r < f->rowCount(); ++r) {
    // Any of the three may be null; a row without a caption is held in the spanning role.
    FormRow row{f->itemAt(r, QFormLayout::LabelRole), f->itemAt(r, QFormLayout::FieldRole),
                f->itemAt(r, QFormLayout::SpanningRole)};
    if (row.label || row.field || row.span) each(row);
  }
}

int horizontalOf(const QFormLayout* f) {
  const QMargins m = f->contentsMargins();
  return m.left() + m.right();
}

// The width a form needs to lay every caption beside its box.
int besideWidth(const QFormLayout* f) {
  int label = 0, field = 0, span = 0;
  forEachRow(f, [&](const FormRow& r) {
    if (r.label) label = std::max(label, r.label->sizeHint().width());
    if (r.field) field = std::max(field, r.field->sizeHint().width());
    if (r.span) span = std::max(span, r.span->sizeHint().width());
  });
  // The caption-to-box gap counts only when some row has a caption, and an unset spacing of -1
  // counts as 0. Example: captions 120, boxes 200, gap 6 and a spanning row 250 give max(250, 326)
  // = 326 plus margins.
  const int gap = label > 0 ? std::max(0, f->horizontalSpacing()) : 0;
  return horizontalOf(f) + std::max(span, label + gap + field);
}

// The narrowest a form can be with every box below its caption.
int stackedMinimumWidth(const QFormLayout* f) {
  int widest = 0;
  forEachRow(f, [&](const FormRow& r) {
    for (QLayoutItem* i : {r.label, r.field, r.span})
      if (i) widest = std::max(widest, i->minimumSize().width());
  });
  return horizontalOf(f) + widest;
}

// Height-for-width items never go below their minimum height; other items use their hint.
int heightAt(QLayoutItem* item, int width) {
  return item->hasHeightForWidth() ? std::max(item->heightForWidth(width), item->minimumSize().height())
                                   : item->sizeHint().height();
}

// The height a form would take at width laid out the other way than it is
// now; the layout itself says so once it is laid out that way.
int estimatedHeight(const QFormLayout* f, int width, bool stacked) {
  // Rows are separated by the vertical gap, none before the first: three side-by-side rows 20 high
  // with gap 6 give 72 plus the top and bottom margins.
  const QMargins m = f->contentsMargins();
  const int inner = std::max(0, width - m.left() - m.right());
  const int gap = std::max(0, f->verticalSpacing());
  int height = m.top() + m.bottom(), rows = 0;
  forEachRow(f, [&](const FormRow& r) {
    int h = 0;
    if (r.span) h = heightAt(r.span, inner);
    else if (stacked) h = (r.label ? heightAt(r.label, inner) + gap : 0) + (r.field ? heightAt(r.field, inner) : 0);
    else h = std::max(r.label ? r.label->sizeHint().height() : 0, r.field ? r.field->sizeHint().height() : 0);
    height += h + (rows++ > 0 ? gap : 0);
  });
  return height;
}

}  // namespace

FlowLayout::FlowLayout(QWidget* parent) : QLayout(parent) {}

FlowLayout::~FlowLayout() {
  while (QLayoutItem* item = takeAt(0)) delete item;
}

// addChildWidget gives the widget to the layout's parent widget. items_ and ownLine_ stay parallel
// by index: each add appends to both and takeAt removes from both.
void FlowLayout::addWidget(QWidget* w, bool ownLine) {
  addChildWidget(w);
  items_.append(new QWidgetItem(w));
  ownLine_.append(ownLine);
  invalidate();
}

void FlowLayout::addItem(QLayoutItem* item) {
  items_.append(item);
  ownLine_.append(false);
  forget();
}

int FlowLayout::count() const { return static_cast<int>(items_.size()); }

// QList::value gives nullptr past the end, which is how QLayout learns there are no more items.
QLayoutItem* FlowLayout::itemAt(int index) const { return items_.value(index); }

// The nullptr for a bad index is what ends the destructor's loop once the list is empty.
QLayoutItem* FlowLayout::takeAt(int index) {
  if (index < 0 || index >= items_.size()) return nullptr;
  ownLine_.removeAt(index);
  forget();
  return items_.takeAt(index);
}

// The flow never claims extra space for itself; its height comes from heightForWidth.
Qt::Orientations FlowLayout::expandingDirections() const { return {}; }

bool FlowLayout::hasHeightForWidth() const { return true; }

int FlowLayout::heightForWidth(int width) const {
  // Only the last width is cached; -1 in heightWidth_ matches no real width, so a forgotten cache
  // is always measured again.
  if (width != heightWidth_) {
    height_ = arrange(QRect(0, 0, width, 0), false);
    heightWidth_ = width;
  }
  return height_;
}

void FlowLayout::invalidate() {
  forget();
  QLayout::invalidate();
}

void FlowLayout::forget() {
  hint_ = QSize();
  heightWidth_ = -1;
}

QSize FlowLayout::minimumSize() const {
  // As narrow as the widest item: narrower than that nothing can help.
  QSize size;
  for (const QLayoutItem* item : items_) {
    QSize least = item->minimumSize();
    // A form can stack its rows, so its floor is the stacked minimum width rather than what the
    // form reports.
    if (const QFormLayout* f = formOf(item)) least.setWidth(stackedMinimumWidth(f));
    size = size.expandedTo(least);
  }
  const QMargins m = contentsMargins();
  return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize FlowLayout::sizeHint() const {
  if (hint_.isValid()) return hint_;
  // Room for every item on one line; the height for that width.
  int width = 0;
  for (const QLayoutItem* item : items_) {
    const QFormLayout* f = formOf(item);
    // Each item adds one spacing, the last included; the height is then measured, and cached, for
    // that single-line width.
    width += (f ? besideWidth(f) : item->sizeHint().width()) + spacing();
  }
  const QMargins m = contentsMargins();
  width += m.left() + m.right();
  hint_ = QSize(width, heightForWidth(width));
  return hint_;
}

void FlowLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  arrange(rect, true);
}

// Skips empty items, such as hidden widgets. newLine does nothing at the start of a line, so an
// ownLine item never leaves a blank line. The width is cut to the area but never below the item's
// least width, so a too-wide item overflows rather than shrinking: a form wanting 400 in an area
// of 300 with a stacked minimum of 180 gets 300 and WrapAllRows. Only the applying pass changes a
// form's policy; the measuring pass estimates the other layout's height instead. The result is
// measured from rect's top and includes the bottom margin.
int FlowLayout::arrange(const QRect& rect, bool apply) const {
  const QRect area = rect.marginsRemoved(contentsMargins());
  const int gap = std::max(0, spacing());
  int x = area.x(), y = area.y(), lineHeight = 0, bottom = area.y();
  auto newLine = [&] {
    if (x == area.x()) return;
    x = area.x();
    y += lineHeight + gap;
    lineHeight = 0;
  };
  for (int i = 0; i < items_.size(); ++i) {
    QLayoutItem* item = items_[i];
    if (item->isEmpty()) continue;
    QFormLayout* form = formOf(item);
    QSize size = item->sizeHint().expandedTo(item->minimumSize());
    int least = item->minimumSize().width();
    if (form) {
      size.setWidth(besideWidth(form));
      least = stackedMinimumWidth(form);
    }
    if (ownLine_[i]) {
      newLine();
      if (item->expandingDirections() & Qt::Horizontal) size.setWidth(std::max(size.width(), area.width()));
    } else if (x > area.x() && x + size.width() > area.right() + 1) {
      newLine();
    }
    const int wanted = size.width();
    size.setWidth(std::min(size.width(), std::max(area.width(), least)));
    if (form) {
      const auto policy = size.width() < wanted ? QFormLayout::WrapAllRows : QFormLayout::DontWrapRows;
      if (apply && form->rowWrapPolicy() != policy) form->setRowWrapPolicy(policy);
      if (form->rowWrapPolicy() == policy) size.setHeight(heightAt(item, size.width()));
      else size.setHeight(estimatedHeight(form, size.width(), policy == QFormLayout::WrapAllRows));
    } else if (item->hasHeightForWidth()) {
      size.setHeight(std::max(item->heightForWidth(size.width()), item->minimumSize().height()));
    }
    if (apply) item->setGeometry(QRect(QPoint(x, y), size));
    x += size.width() + gap;
    lineHeight = std::max(lineHeight, size.height());
    bottom = std::max(bottom, y + size.height());
    if (ownLine_[i]) newLine();
  }
  const QMargins m = contentsMargins();
  return bottom - rect.y() + m.bottom();
}

// The box is moved into the pair and the label made its buddy, so the caption's mnemonic focuses
// the box; the pair is one flow item, never on a line of its own.
QWidget* addLabelled(FlowLayout* flow, QWidget* parent, const QString& caption, QWidget* box) {
  auto* pair = new QWidget(parent);
  auto* h = new QHBoxLayout(pair);
  h->setContentsMargins(0, 0, 0, 0);
  auto* label = new QLabel(caption, pair);
  label->setBuddy(box);
  box->setParent(pair);
  h->addWidget(label);
  h->addWidget(box);
  flow->addWidget(pair, false);
  return pair;
}

ProgressLine addProgressLine(QBoxLayout* into, QWidget* parent, const QString& name, const QString& barMeaning,
                             const QString& message) {
  auto* line = new QHBoxLayout;
  ProgressLine made{new QProgressBar(parent), new QLabel(message, parent)};
  made.bar->setObjectName(name + QStringLiteral("_Progress"));
  made.bar->setAccessibleName(barMeaning);
  made.bar->hide();
  made.text->setObjectName(name + QStringLiteral("_ProgressText"));
  made.text->setWordWrap(true);
  // The text gets twice the bar's share of any extra width.
  line->addWidget(made.bar, 1);
  line->addWidget(made.text, 2);
  into->addLayout(line);
  return made;
}

}  // namespace pellumar::ui
