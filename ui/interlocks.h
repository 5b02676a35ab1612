#pragma once
// Controls that enable others: written down as data in interlocks.cpp, one
// row per rule, and run whenever a control of a rule changes its state,
// whether the user or a load changed it.
#include <QObject>

#include "ui/widget_registry.h"

namespace pellumar::ui {

// What enables w, as "choose "Medea" or "Lethal gene(s)" on General (now
// "Neutral") to enable the page "Gene Drive"."; "" when no rule disables it.
QString whyDisabled(const WidgetRegistry& registry, const QWidget* w);

class Interlocks : public QObject {
  Q_OBJECT

 public:
  // Connects every rule and sets the enabled states the controls start
  // with; page titles change only when a rule's control changes.
  Interlocks(const WidgetRegistry& registry, QObject* parent);

 private:
  const WidgetRegistry& registry_;
};

}  // namespace pellumar::ui
