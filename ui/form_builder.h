#pragma once
// Makes widgets from page tables. Rows sharing a cell of their container
// stack as a form (caption label, then the control), in table order. Tab
// pages and group boxes let their cells flow into as many columns as their
// width allows; a tab control in the first column starts a line of its own.
#include <QFont>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>

#include "ui/widget_registry.h"

class QWidget;
class QGridLayout;
class QFormLayout;
class QHBoxLayout;
class QLabel;

namespace pellumar::ui {

class FlowLayout;

class FormBuilder {
 public:
  explicit FormBuilder(WidgetRegistry& registry) : registry_(registry) {}

  // The widget that parent names of top-level rows refer to.
  void addRoot(const QString& name, QWidget* widget);
  void build(PageTable rows);
  // After the last table: lays out the pages and names repeated captions.
  void finish();

 private:
  struct Container {
    QWidget* widget = nullptr;
    QGridLayout* grid = nullptr;  // the window's client area
    FlowLayout* flow = nullptr;   // tab pages and group boxes
    QHash<quint64, QFormLayout*> forms;
    QList<QPair<Cell, QWidget*>> flowing;  // the cells of a flow, laid out by finish()
  };
  Container& container(const QString& name);
  QFormLayout* form(Container& c, const Cell& cell);
  QWidget* make(const ControlRow& row, QWidget* parent);
  // Room for the longest value a number box can hold, in font.
  int numberBoxWidth(const QFont& font, bool whole);
  // The text a control shows: its row's caption, or its choice's label.
  QString captionOf(const ControlRow& row);
  // A caption that repeats on one tab page is told apart for screen readers
  // and messages by its group box's title.
  void nameRepeatedCaptions();

  WidgetRegistry& registry_;
  QHash<QString, Container> containers_;
  QHash<QString, QWidget*> roots_;
  QHBoxLayout* lastRowBox_ = nullptr;  // the row that SameRow controls continue
  QWidget* lastRowField_ = nullptr;
  QLabel* rowLabel_ = nullptr;  // a label within a row: it captions the box after it
  QHash<QString, int> choicesUsed_;  // per key, the radio buttons made so far
  struct BoxWidth {
    QFont font;
    bool whole;
    int width;
  };
  QList<BoxWidth> boxWidths_;
};

}  // namespace pellumar::ui
