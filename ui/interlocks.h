#pragma once
// Controls that enable others. A parameter's control is enabled from its
// key's conditions in the catalogue, read off the controls of the switches
// as they are now; the few tools without a key (ovitrap and release
// patterns) have a table of their own. Rules run whenever a switch's
// control changes, whether the user or a load changed it.
#include <QObject>
#include <unordered_map>
#include <vector>

#include "ui/binding.h"
#include "ui/widget_registry.h"

namespace pellumar::ui {

class Interlocks : public QObject {
  Q_OBJECT

 public:
  // Connects every rule and sets the enabled states the controls start
  // with; page titles change only when a page changes its state.
  Interlocks(const WidgetRegistry& registry, const Binding& binding, QObject* parent);
  ~Interlocks() override;

  // What enables w, as "choose "Medea" or "Lethal gene(s)" on General (now
  // "Neutral") to enable the page "Gene Drive"."; "" when no rule disables it.
  QString whyDisabled(const QWidget* w) const;
  // The same as a tool tip: "Disabled: choose …" after the tip w has.
  QString disabledTip(const QWidget* w) const;

 protected:
  // A disabled control, its caption or its tab shows why in its tool tip.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct KeyRule;
  struct PageRule;
  bool shownHolds(const Condition& c) const;
  void apply(KeyRule& rule) const;
  void apply(PageRule& rule, bool retitle) const;
  QString sentence(const CatalogueKey& switchKey, const std::vector<int>& codes, const QString& what) const;

  // The control that shows a switch, nullptr for one without.
  const BoundControl* switchControl(const CatalogueKey& key) const;

  const WidgetRegistry& registry_;
  std::unordered_map<const QWidget*, const QWidget*> captionOf_;  // caption label -> its control
  const Binding& binding_;
  std::unordered_map<const CatalogueKey*, const BoundControl*> switches_;
  std::vector<KeyRule> keyRules_;
  std::vector<PageRule> pageRules_;
};

}  // namespace pellumar::ui
