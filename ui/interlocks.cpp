/*
 * Keeps controls enabled or disabled from switch settings and explains, in tool tips and in
 * whyDisabled, what would enable a disabled one. The constructor turns each catalogue key's
 * conditions into a KeyRule, each page in kPagesByKeys into a PageRule, and each row of
 * kToolInterlocks into a button watch; every rule is applied once at once and again whenever a
 * watched switch control shows another code. whyDisabled tries page rules, key rules, tool rows
 * and fixed reasons in that order, so a control inside a disabled page is explained by its page.
 * The event filter answers tool tip events on controls, captions and tab bars with that reason.
 */
#include "ui/interlocks.h"

#include <QAbstractButton>
#include <QHelpEvent>
#include <QLabel>
#include <QScrollArea>
#include <QTabBar>
#include <QTabWidget>
#include <QToolTip>
#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

namespace pellumar::ui {

// A control whose key the engine uses only under some switches.
struct Interlocks::KeyRule {
  const BoundControl* control;
  // Only conditions whose reach is Reach::Used; every one must hold for the control to be enabled.
  std::vector<const Condition*> conditions;
};

// A page enabled as a whole while any key it shows matters.
struct Interlocks::PageRule {
  const BuiltControl* page;
  // The page takes `title` when it becomes enabled and `otherTitle` when it becomes disabled.
  QString title, otherTitle;  // once its state has changed: enabled, disabled
  std::vector<const BoundControl*> keys;
  // Empty until the first apply, so the first apply never counts as a change of state.
  std::optional<bool> on;
};

namespace {

// clang-format off
// Pages the keys they show enable as a whole (instead of each control on
// its own), and the titles that then say so.
struct PageByKeys {
  std::string_view page, title, otherTitle;
};
constexpr PageByKeys kPagesByKeys[] = {
    {"GeneDriveParameters_TP", "Gene Drive Parameters*", "Gene Drive Parameters"},
};

// The town's tools, which have no key: the controls in `enable`, with their
// captions, are enabled exactly when one of the buttons in `when` is checked.
struct ToolInterlock {
  // Unused slots stay empty and are skipped wherever the table is read.
  std::array<std::string_view, 2> when;
  std::array<std::string_view, 4> enable;
};
constexpr ToolInterlock kToolInterlocks[] = {
    // Ovitrap patterns: each pattern's own boxes.
    {{"OvitrapsPatternRandom_RB"}, {"OvitrapsPatternRandomProba_TB", "OvitrapsPatternRandomSeed_TB"}},
    {{"OvitrapsPatternDefine_RB"}, {"OvitrapsPatternDefine_RowLo_TB", "OvitrapsPatternDefine_RowHi_TB",
                                    "OvitrapsPatternDefine_ColLo_TB", "OvitrapsPatternDefine_ColHi_TB"}},
    // Release: the pattern's own boxes, and the lipid reserve of pupae.
    {{"ReleaseRandom_RB"}, {"ReleaseProbability_TB", "ReleaseSeed_TB"}},
    {{"ReleaseRegion_RB"}, {"ReleaseRowLo_TB", "ReleaseRowsTo_LB", "ReleaseRowHi_TB", "ReleaseColLo_TB"}},
    {{"ReleaseRegion_RB"}, {"ReleaseColsTo_LB", "ReleaseColHi_TB"}},
    {{"ReleasePupae_RB"}, {"ReleaseLipid_TB"}},
};
// Controls no switch enables: always disabled, and why.
struct FixedReason {
  std::string_view control;
  std::string_view reason;
};
constexpr FixedReason kFixedReasons[] = {
    {"comboBox_SimulationMode", "only a loaded configuration changes the simulation mode (SIMULATION_MODE1)."},
    {"MoviesGB", "the engine makes no movies here."},
    {"Insecticide_Larvicide_RB", "larvicides are not implemented yet."},
};
// clang-format on

// The tab control showing page, and the page's index in it.
QTabWidget* tabsOf(QWidget* page, int* index) {
  // A tab page's parent is the widget stack inside its QTabWidget, so the tab widget is two
  // parents up; the walk climbs until some ancestor is one of its tabs, which also finds pages
  // wrapped in a scroll area.
  for (QWidget* w = page; w && w->parentWidget(); w = w->parentWidget())
    if (auto* tabs = qobject_cast<QTabWidget*>(w->parentWidget()->parentWidget()); tabs && tabs->indexOf(w) >= 0) {
      *index = tabs->indexOf(w);
      return tabs;
    }
  return nullptr;
}

void enable(const BuiltControl& c, bool on) {
  c.widget->setEnabled(on);
  // The caption follows the control so that a disabled box never sits beside a caption that looks
  // active.
  if (c.caption) c.caption->setEnabled(on);
}

void applyTool(const WidgetRegistry& registry, const ToolInterlock& rule) {
  bool on = false;
  for (std::string_view name : rule.when)
    if (auto* b = name.empty() ? nullptr : registry.get<QAbstractButton>(tableText(name))) on = on || b->isChecked();
  for (std::string_view name : rule.enable)
    if (const BuiltControl* c = name.empty() ? nullptr : registry.control(tableText(name))) enable(*c, on);
}

bool within(const QWidget* outer, const QWidget* w) { return outer == w || outer->isAncestorOf(w); }

// "\"A\"", "\"A\" or \"B\"", "\"A\", \"B\" or \"C\"".
QString anyOf(QStringList choices) {
  // For {A, B, C}: each is quoted, "\"C\"" is taken off as last, and the rest are joined with ", "
  // before " or " and the last; one choice gives only it quoted, and an empty list gives "".
  for (QString& c : choices) c = QStringLiteral("\"%1\"").arg(c);
  const QString last = choices.size() > 1 ? choices.takeLast() : QString();
  return last.isEmpty() ? choices.join(QString()) : choices.join(QStringLiteral(", ")) + QObject::tr(" or ") + last;
}

// The codes that make a condition hold, as a user would choose them.
std::vector<int> codesToChoose(const Condition& c) {
  // A negated condition holds for every other choice: with choices 0, 1, 2 and "not 1" the user
  // must choose 0 or 2. Without a list of choices the condition's own codes are returned.
  if (!c.negated || c.switchKey->choices.empty()) return {c.codes.begin(), c.codes.end()};
  std::vector<int> others;
  for (const Choice& choice : c.switchKey->choices)
    if (std::find(c.codes.begin(), c.codes.end(), choice.code) == c.codes.end()) others.push_back(choice.code);
  return others;
}

// Every code whose showing may change whether the condition holds.
std::vector<int> codesToWatch(const Condition& c) {
  // For a negated condition a change to any choice can matter, so every choice is watched, and the
  // condition's codes as well in case they are not among the choices; duplicates are possible.
  if (!c.negated) return {c.codes.begin(), c.codes.end()};
  std::vector<int> all;
  for (const Choice& choice : c.switchKey->choices) all.push_back(choice.code);
  all.insert(all.end(), c.codes.begin(), c.codes.end());
  return all;
}

}  // namespace

Interlocks::Interlocks(const WidgetRegistry& registry, const Binding& binding, QObject* parent)
    : QObject(parent), registry_(registry), binding_(binding) {
  for (const auto& adapter : binding.adapters())
    for (const Condition& c : adapter->key().conditions) switches_.emplace(c.switchKey, binding.adapterOf(c.switchKey->name));
  const auto watchSwitch = [this](const Condition& c, const std::function<void()>& changed) {
    if (const BoundControl* s = switchControl(*c.switchKey)) s->watch(codesToWatch(c), this, changed);
  };

  for (const auto& adapter : binding.adapters()) {
    KeyRule rule{adapter.get(), {}};
    for (const Condition& c : adapter->key().conditions)
      if (c.reach == Reach::Used) rule.conditions.push_back(&c);
    // A key with no Used condition gets no rule and is never disabled here.
    if (!rule.conditions.empty()) keyRules_.push_back(std::move(rule));
  }
  for (std::size_t i = 0; i < keyRules_.size(); ++i) {
    // The handler captures the index, not a reference, and runs only after keyRules_ has been
    // filled, so it reaches the rule that was built.
    for (const Condition* c : keyRules_[i].conditions) watchSwitch(*c, [this, i] { apply(keyRules_[i]); });
    apply(keyRules_[i]);
  }

  for (const PageByKeys& p : kPagesByKeys) {
    const BuiltControl* page = registry.control(tableText(p.page));
    if (!page) continue;
    PageRule rule{page, tableText(p.title), tableText(p.otherTitle), {}, std::nullopt};
    for (const auto& adapter : binding.adapters())
      if (page->widget->isAncestorOf(adapter->control().widget)) rule.keys.push_back(adapter.get());
    pageRules_.push_back(std::move(rule));
  }
  for (std::size_t i = 0; i < pageRules_.size(); ++i) {
    // Each switch once, for every code any key of the page cares about.
    std::vector<std::pair<const CatalogueKey*, std::vector<int>>> switches;
    for (const BoundControl* k : pageRules_[i].keys)
      for (const Condition& c : k->key().conditions) {
        auto it = std::find_if(switches.begin(), switches.end(), [&](const auto& s) { return s.first == c.switchKey; });
        // The switches are merged so that each switch's control is watched once per page, with the
        // union of the codes its conditions care about.
        if (it == switches.end()) it = switches.insert(switches.end(), {c.switchKey, {}});
        for (int code : codesToWatch(c))
          if (std::find(it->second.begin(), it->second.end(), code) == it->second.end()) it->second.push_back(code);
      }
    for (const auto& [key, codes] : switches)
      if (const BoundControl* s = switchControl(*key)) s->watch(codes, this, [this, i] { apply(pageRules_[i], true); });
    // The first apply passes false, so a page keeps its start title until a switch changes its
    // state.
    apply(pageRules_[i], false);
  }

  for (const ToolInterlock& rule : kToolInterlocks) {
    for (std::string_view name : rule.when)
      if (auto* b = name.empty() ? nullptr : registry.get<QAbstractButton>(tableText(name)))
        connect(b, &QAbstractButton::toggled, this, [this, &rule] { applyTool(registry_, rule); });
    applyTool(registry, rule);
  }

  for (const BuiltControl& c : registry.all()) {
    if (auto* tabs = qobject_cast<QTabWidget*>(c.widget)) tabs->tabBar()->installEventFilter(this);
    // Pages have no tip of their own here: the tab bar filters above explain a disabled page.
    if (c.row->kind == Kind::TabPage) continue;  // their tabs carry the tip
    c.widget->installEventFilter(this);
    if (c.caption) {
      c.caption->installEventFilter(this);
      // A caption's tool tip explains its control, so the filter maps the label back to the
      // control.
      captionOf_.emplace(c.caption, c.widget);
    }
  }
}

QString Interlocks::disabledTip(const QWidget* w) const {
  if (w->isEnabled()) return {};
  const QString why = whyDisabled(w);
  if (why.isEmpty()) return {};
  const QString tip = w->toolTip();
  // The control's own tip comes first, then a blank line and the reason; an enabled control, or
  // one no rule explains, gets "".
  return (tip.isEmpty() ? QString() : tip + QStringLiteral("\n\n")) + QObject::tr("Disabled: %1").arg(why);
}

bool Interlocks::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::ToolTip) return QObject::eventFilter(watched, event);
  auto* w = static_cast<QWidget*>(watched);
  if (auto* bar = qobject_cast<QTabBar*>(w)) {
    // A disabled tab says what enables its page.
    const auto* help = static_cast<QHelpEvent*>(event);
    const int index = bar->tabAt(help->pos());
    auto* tabs = qobject_cast<QTabWidget*>(bar->parentWidget());
    // Tool tips of enabled tabs and of the space between tabs are left to Qt.
    if (index < 0 || !tabs || bar->isTabEnabled(index)) return QObject::eventFilter(watched, event);
    QWidget* page = tabs->widget(index);
    // A page shown in a scroll area is registered by its inner widget, which is what the page
    // rules hold.
    if (auto* scroll = qobject_cast<QScrollArea*>(page); scroll && scroll->widget()) page = scroll->widget();
    const QString why = whyDisabled(page);
    if (why.isEmpty()) return QObject::eventFilter(watched, event);
    QToolTip::showText(help->globalPos(), QObject::tr("Disabled: %1").arg(why), bar, bar->tabRect(index));
    // Returning true consumes the event so that Qt does not replace the tip shown here.
    return true;
  }
  const auto caption = captionOf_.find(w);
  const QWidget* control = caption == captionOf_.end() ? w : caption->second;
  // The label's own enabled state decides, but the reason is looked up for its control.
  const QString tip = w->isEnabled() ? QString() : disabledTip(control);
  if (tip.isEmpty()) return QObject::eventFilter(watched, event);
  QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), tip, w);
  return true;
}

Interlocks::~Interlocks() = default;

const BoundControl* Interlocks::switchControl(const CatalogueKey& key) const {
  auto it = switches_.find(&key);
  return it == switches_.end() ? nullptr : it->second;
}

bool Interlocks::shownHolds(const Condition& c) const {
  // A switch no control shows cannot change here.
  const BoundControl* s = switchControl(*c.switchKey);
  // A switch with no control counts as holding, so that no control can be disabled with nothing to
  // enable it.
  if (!s) return true;
  const bool shown = std::any_of(c.codes.begin(), c.codes.end(), [&](int code) { return s->shows(code); });
  // Shown-any XOR negated: with codes {2}, negated, and 2 shown, shown is true and the condition
  // does not hold.
  return shown != c.negated;
}

void Interlocks::apply(KeyRule& rule) const {
  rule.control->setEnabled(
      std::all_of(rule.conditions.begin(), rule.conditions.end(), [&](const Condition* c) { return shownHolds(*c); }));
}

void Interlocks::apply(PageRule& rule, bool retitle) const {
  const bool on = std::any_of(rule.keys.begin(), rule.keys.end(), [&](const BoundControl* k) {
    const auto& all = k->key().conditions;
    // Unlike KeyRule, every condition of the key counts here, whatever its reach; one key whose
    // conditions all hold enables the page.
    return std::all_of(all.begin(), all.end(), [&](const Condition& c) { return shownHolds(c); });
  });
  const bool changed = rule.on && *rule.on != on;
  rule.on = on;
  enable(*rule.page, on);
  int index = -1;
  if (QTabWidget* tabs = tabsOf(rule.page->widget, &index)) {
    tabs->setTabEnabled(index, on);
    // The title changes only on a real switch from one state to the other, never on the first
    // apply.
    if (retitle && changed) tabs->setTabText(index, on ? rule.title : rule.otherTitle);
  }
}

QString Interlocks::sentence(const CatalogueKey& switchKey, const std::vector<int>& codes, const QString& what) const {
  const BoundControl* s = switchControl(switchKey);
  // No control shows the switch, so there is nothing the user could choose: the caller gets "".
  if (!s) return {};
  QStringList choices;
  for (int code : codes) choices << s->choiceCaption(code);
  const QString now = s->shownCaption();
  return QObject::tr("choose %1 on %2%3 to enable %4.")
      .arg(anyOf(choices), pagePath(s->control()), now.isEmpty() ? QString() : QObject::tr(" (now \"%1\")").arg(now), what);
}

QString Interlocks::whyDisabled(const QWidget* w) const {
  for (const PageRule& rule : pageRules_) {
    if (rule.page->widget->isEnabled() || !within(rule.page->widget, w)) continue;
    // The page's first conditional key names the switch; its codes are
    // those that make any key of the page matter.
    const CatalogueKey* switchKey = nullptr;
    std::vector<int> codes;
    for (const BoundControl* k : rule.keys)
      for (const Condition& c : k->key().conditions) {
        if (!switchKey) switchKey = c.switchKey;
        if (c.switchKey != switchKey) continue;
        for (int code : codesToChoose(c))
          if (std::find(codes.begin(), codes.end(), code) == codes.end()) codes.push_back(code);
      }
    // Only the switch of the page's first condition is named; codes for the page's other switches
    // are left out of the sentence.
    if (switchKey)
      return sentence(*switchKey, codes, QObject::tr("the page \"%1\"").arg(tableText(rule.page->row->caption).trimmed()));
  }
  for (const KeyRule& rule : keyRules_) {
    const BuiltControl& c = rule.control->control();
    if (c.widget->isEnabled() || !within(c.widget, w)) continue;
    for (const Condition* condition : rule.conditions)
      if (!shownHolds(*condition))
        return sentence(*condition->switchKey, codesToChoose(*condition), QStringLiteral("\"%1\"").arg(captionText(c)));
  }
  for (const ToolInterlock& rule : kToolInterlocks)
    for (std::string_view name : rule.enable) {
      const BuiltControl* c = name.empty() ? nullptr : registry_.control(tableText(name));
      if (!c || c->widget->isEnabled() || !within(c->widget, w)) continue;
      QStringList choices;
      for (std::string_view when : rule.when)
        if (const BuiltControl* b = when.empty() ? nullptr : registry_.control(tableText(when))) choices << captionText(*b);
      return QObject::tr("choose %1 on %2 to enable %3.")
          .arg(anyOf(choices), pagePath(*registry_.control(tableText(rule.when[0]))),
               QStringLiteral("\"%1\"").arg(captionText(*c)));
    }
  for (const FixedReason& fixed : kFixedReasons)
    if (const BuiltControl* c = registry_.control(tableText(fixed.control)); c && within(c->widget, w))
      return tableText(fixed.reason);
  return {};
}

}  // namespace pellumar::ui

#include "ui/moc_interlocks.cpp"
