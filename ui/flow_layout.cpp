#include "ui/flow_layout.h"

#include <QWidget>
#include <QWidgetItem>
#include <algorithm>

namespace pellumar::ui {

FlowLayout::FlowLayout(QWidget* parent) : QLayout(parent) {}

FlowLayout::~FlowLayout() {
  while (QLayoutItem* item = takeAt(0)) delete item;
}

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

QLayoutItem* FlowLayout::itemAt(int index) const { return items_.value(index); }

QLayoutItem* FlowLayout::takeAt(int index) {
  if (index < 0 || index >= items_.size()) return nullptr;
  ownLine_.removeAt(index);
  forget();
  return items_.takeAt(index);
}

Qt::Orientations FlowLayout::expandingDirections() const { return {}; }

bool FlowLayout::hasHeightForWidth() const { return true; }

int FlowLayout::heightForWidth(int width) const {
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
  for (const QLayoutItem* item : items_) size = size.expandedTo(item->minimumSize());
  const QMargins m = contentsMargins();
  return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize FlowLayout::sizeHint() const {
  if (hint_.isValid()) return hint_;
  // Room for every item on one line; the height for that width.
  int width = 0;
  for (const QLayoutItem* item : items_) width += item->sizeHint().width() + spacing();
  const QMargins m = contentsMargins();
  width += m.left() + m.right();
  hint_ = QSize(width, heightForWidth(width));
  return hint_;
}

void FlowLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  arrange(rect, true);
}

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
    QSize size = item->sizeHint().expandedTo(item->minimumSize());
    if (ownLine_[i]) {
      newLine();
      if (item->expandingDirections() & Qt::Horizontal) size.setWidth(std::max(size.width(), area.width()));
    } else if (x > area.x() && x + size.width() > area.right() + 1) {
      newLine();
    }
    size.setWidth(std::min(size.width(), std::max(area.width(), item->minimumSize().width())));
    if (item->hasHeightForWidth()) size.setHeight(std::max(item->heightForWidth(size.width()), item->minimumSize().height()));
    if (apply) item->setGeometry(QRect(QPoint(x, y), size));
    x += size.width() + gap;
    lineHeight = std::max(lineHeight, size.height());
    bottom = std::max(bottom, y + size.height());
    if (ownLine_[i]) newLine();
  }
  const QMargins m = contentsMargins();
  return bottom - rect.y() + m.bottom();
}

}  // namespace pellumar::ui
