#pragma once
// Makes widgets from page tables. Each container (page, group box, panel)
// lays its rows out in a grid of cells; rows sharing a cell stack as a form
// (caption label, then the control), in table order.
#include <QHash>
#include <QString>

#include "ui/widget_registry.h"

class QWidget;
class QGridLayout;
class QFormLayout;
class QHBoxLayout;

namespace pellumar::ui {

class FormBuilder {
 public:
  explicit FormBuilder(WidgetRegistry& registry) : registry_(registry) {}

  // The widget that parent names of top-level rows refer to.
  void addRoot(const QString& name, QWidget* widget);
  void build(PageTable rows);
  // After the last table: a caption that repeats on one tab page is told
  // apart for screen readers and messages by its group box's title.
  void nameRepeatedCaptions();

 private:
  struct Container {
    QWidget* widget = nullptr;
    QGridLayout* grid = nullptr;
    QHash<quint64, QFormLayout*> forms;
  };
  Container& container(const QString& name);
  QFormLayout* form(Container& c, const Cell& cell);
  QWidget* make(const ControlRow& row, QWidget* parent);

  WidgetRegistry& registry_;
  QHash<QString, Container> containers_;
  QHash<QString, QWidget*> roots_;
  QHBoxLayout* lastRowBox_ = nullptr;  // the row that SameRow controls continue
  QWidget* lastRowField_ = nullptr;
};

}  // namespace pellumar::ui
