/*
 * Keeps every widget built from a page-table row in insertion order, with hash indexes by object
 * name and by widget; lookups give null when absent. The free functions build the names users see:
 * caption, then the tab pages above it found by walking parent widgets.
 */
#include "ui/widget_registry.h"

#include <QTabWidget>

namespace pellumar::ui {
void WidgetRegistry::add(const ControlRow* row, QWidget* widget, QLabel* caption) {
  // The indexes are positions in controls_, taken before push_back; a repeated name or widget
  // makes the hash point at the newer entry.
  byName_.insert(tableText(row->name), controls_.size());
  byWidget_.insert(widget, controls_.size());
  controls_.push_back({row, widget, caption});
}

QWidget* WidgetRegistry::widget(const QString& name) const {
  auto it = byName_.find(name);
  return it == byName_.end() ? nullptr : controls_[*it].widget;
}

const BuiltControl* WidgetRegistry::control(const QString& name) const {
  auto it = byName_.find(name);
  return it == byName_.end() ? nullptr : &controls_[*it];
}

const BuiltControl* WidgetRegistry::control(const QWidget* w) const {
  auto it = byWidget_.find(w);
  return it == byWidget_.end() ? nullptr : &controls_[*it];
}

QString captionText(const BuiltControl& c) {
  QString text = c.widget->accessibleName();
  // Falls back from accessible name to trimmed caption to object name, so the text is never empty
  // while the name is not.
  if (text.isEmpty()) text = tableText(c.row->caption).trimmed();
  if (text.isEmpty()) text = tableText(c.row->name);
  return text;
}

QString withoutTabMark(const QString& title) {
  const QString mark = QStringLiteral(" \u270E");
  return title.endsWith(mark) ? title.chopped(mark.size()) : title;
}

QString pagePath(const BuiltControl& c) {
  QStringList parts;
  for (QWidget* w = c.widget; w; w = w->parentWidget()) {
    QWidget* parent = w->parentWidget();
    // A tab page's parent is the tab widget's internal stack.
    if (parent && parent->parentWidget())
      if (auto* tabs = qobject_cast<QTabWidget*>(parent->parentWidget())) {
        int i = tabs->indexOf(w);
        // Each tab on the way up is prepended, so the outermost page comes first, with the edit
        // mark stripped.
        if (i >= 0) parts.prepend(withoutTabMark(tabs->tabText(i)).trimmed());
      }
  }
  return parts.join(QStringLiteral(" \u203A "));
}

QString controlPath(const BuiltControl& c) {
  const QString page = pagePath(c);
  return page.isEmpty() ? captionText(c) : page + QStringLiteral(" \u203A ") + captionText(c);
}

}  // namespace pellumar::ui
