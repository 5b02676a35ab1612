#pragma once
// The widgets made from the page tables, found by their object names.
#include <QHash>
#include <QString>
#include <vector>

#include "pages/control_row.h"

class QWidget;
class QLabel;

namespace pellumar::ui {

// The window is made from the page tables: their names are the window's own.
using namespace pellumar::pages;

struct BuiltControl {
  const ControlRow* row = nullptr;
  QWidget* widget = nullptr;
  QLabel* caption = nullptr;  // the label that captions it, if any
};

class WidgetRegistry {
 public:
  void add(const ControlRow* row, QWidget* widget, QLabel* caption);
  QWidget* widget(const QString& name) const;
  template <class W>
  W* get(const QString& name) const {
    return qobject_cast<W*>(widget(name));
  }
  const BuiltControl* control(const QString& name) const;
  const BuiltControl* control(const QWidget* w) const;
  const std::vector<BuiltControl>& all() const { return controls_; }
  void reserve(std::size_t n) { controls_.reserve(n); }

 private:
  std::vector<BuiltControl> controls_;  // in table order
  QHash<QString, std::size_t> byName_;
  QHash<const QWidget*, std::size_t> byWidget_;
};

// A text of the page tables or the catalogue as window text.
inline QString tableText(std::string_view s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// The text a user sees for the control: its caption without a trailing
// colon where there is none, else its object name.
QString captionText(const BuiltControl& c);

// A tab's title without the mark that says its page has edits.
QString withoutTabMark(const QString& title);

// "Ecological Parameters › Eggs": the tab pages leading to the control.
QString pagePath(const BuiltControl& c);

// "General › Number of days:": the tab pages leading to the control, then its caption.
QString controlPath(const BuiltControl& c);

}  // namespace pellumar::ui
