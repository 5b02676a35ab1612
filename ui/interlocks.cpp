#include "ui/interlocks.h"

#include <QAbstractButton>
#include <QLabel>
#include <QTabWidget>
#include <array>
#include <string_view>

namespace pellumar::ui {
namespace {

// The controls in `enable`, with their captions, are enabled exactly when one
// of the controls in `when` is checked. A tab page is enabled with its tab,
// and then shows `title` (else `otherTitle`) once a control of the rule has
// changed.
struct Interlock {
  std::array<std::string_view, 4> when;
  std::array<std::string_view, 4> enable;
  std::string_view title = {};
  std::string_view otherTitle = {};
};

// clang-format off
constexpr Interlock kInterlocks[] = {
    // Any genetic approach but "Neutral" has parameters of its own.
    {{"EURB", "MDRB", "Medea_RB", "FKR_RB"}, {"GeneDriveParameters_TP"}, "Gene Drive Parameters*", "Gene Drive Parameters"},
    {{"IsRescue_CB"}, {"RescueFitnessCost_TB", "RescueFitnessCostDominance_TB"}},
    // Age-dependent survival: a maximum age for both linear kinds, the age
    // aging starts at only for "Linear from age".
    {{"FemaleAgeDependenceLinear_RB", "FemaleAgeDependenceLinearFromAge_RB"}, {"FemaleAdultMaximumAge_TB"}},
    {{"FemaleAgeDependenceLinearFromAge_RB"}, {"FemaleAdultSenescenceAge_TB"}},
    {{"MaleAgeDependenceLinear_RB", "MaleAgeDependenceLinearFromAge_RB"}, {"MaleAdultMaximumAge_TB"}},
    {{"MaleAgeDependenceLinearFromAge_RB"}, {"MaleAdultSenescenceAge_TB"}},
    // Ovitrap patterns: each pattern's own boxes.
    {{"OvitrapsPatternRandom_RB"}, {"OvitrapsPatternRandomProba_TB"}},
    {{"OvitrapsPatternDefine_RB"}, {"OvitrapsPatternDefine_RowLo_TB", "OvitrapsPatternDefine_RowHi_TB",
                                    "OvitrapsPatternDefine_ColLo_TB", "OvitrapsPatternDefine_ColHi_TB"}},
    // Release: the pattern's own boxes, and the lipid reserve of pupae.
    {{"ReleaseRandom_RB"}, {"ReleaseProbability_TB", "ReleaseSeed_TB"}},
    {{"ReleaseRegion_RB"}, {"ReleaseRowLo_TB", "ReleaseRowsTo_LB", "ReleaseRowHi_TB", "ReleaseColLo_TB"}},
    {{"ReleaseRegion_RB"}, {"ReleaseColsTo_LB", "ReleaseColHi_TB"}},
    {{"ReleasePupae_RB"}, {"ReleaseLipid_TB"}},
};
// clang-format on

// The tab control showing page, and the page's index in it.
QTabWidget* tabsOf(QWidget* page, int* index) {
  for (QWidget* w = page; w && w->parentWidget(); w = w->parentWidget())
    if (auto* tabs = qobject_cast<QTabWidget*>(w->parentWidget()->parentWidget()); tabs && tabs->indexOf(w) >= 0) {
      *index = tabs->indexOf(w);
      return tabs;
    }
  return nullptr;
}

void apply(const WidgetRegistry& registry, const Interlock& rule, bool retitle) {
  bool on = false;
  for (std::string_view name : rule.when)
    if (auto* b = registry.get<QAbstractButton>(tableText(name))) on = on || b->isChecked();
  for (std::string_view name : rule.enable) {
    const BuiltControl* c = name.empty() ? nullptr : registry.control(tableText(name));
    if (!c) continue;
    c->widget->setEnabled(on);
    if (c->caption) c->caption->setEnabled(on);
    if (c->row->kind != Kind::TabPage) continue;
    int index = -1;
    if (QTabWidget* tabs = tabsOf(c->widget, &index)) {
      tabs->setTabEnabled(index, on);
      if (retitle && !rule.title.empty()) tabs->setTabText(index, tableText(on ? rule.title : rule.otherTitle));
    }
  }
}

}  // namespace

QString whyDisabled(const WidgetRegistry& registry, const QWidget* w) {
  for (const Interlock& rule : kInterlocks)
    for (std::string_view name : rule.enable) {
      const BuiltControl* c = name.empty() ? nullptr : registry.control(tableText(name));
      if (!c || c->widget->isEnabled() || (c->widget != w && !c->widget->isAncestorOf(w))) continue;
      QStringList choices;
      QString now;
      for (std::string_view when : rule.when) {
        const BuiltControl* b = when.empty() ? nullptr : registry.control(tableText(when));
        if (!b) continue;
        choices << QStringLiteral("\"%1\"").arg(captionText(*b));
        // The button of the same group that is chosen instead.
        for (const auto& other : registry.all())
          if (other.row->kind == Kind::RadioButton && other.row->key == b->row->key && !other.row->key.empty())
            if (auto* r = qobject_cast<QAbstractButton*>(other.widget); r && r->isChecked()) now = captionText(other);
      }
      const QString what = c->row->kind == Kind::TabPage
                               ? QObject::tr("the page \"%1\"").arg(tableText(c->row->caption).trimmed())
                               : QStringLiteral("\"%1\"").arg(captionText(*c));
      const QString where = pagePath(*registry.control(tableText(rule.when[0])));
      const QString last = choices.size() > 1 ? choices.takeLast() : QString();
      const QString any = last.isEmpty() ? choices.join(QString()) : choices.join(QStringLiteral(", ")) + QObject::tr(" or ") + last;
      return QObject::tr("choose %1 on %2%3 to enable %4.")
          .arg(any, where, now.isEmpty() ? QString() : QObject::tr(" (now \"%1\")").arg(now), what);
    }
  return {};
}

Interlocks::Interlocks(const WidgetRegistry& registry, QObject* parent) : QObject(parent), registry_(registry) {
  for (const Interlock& rule : kInterlocks) {
    for (std::string_view name : rule.when)
      if (auto* b = name.empty() ? nullptr : registry.get<QAbstractButton>(tableText(name)))
        connect(b, &QAbstractButton::toggled, this, [this, &rule] { apply(registry_, rule, true); });
    apply(registry, rule, false);
  }
}

}  // namespace pellumar::ui
