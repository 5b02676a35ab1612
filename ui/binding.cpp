#include "ui/binding.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QRadioButton>
#include <cmath>
#include <limits>
#include <unordered_map>

#include "pages/key_places.h"

namespace pellumar::ui {
namespace {

const CatalogueKey& keyOf(std::string_view name) {
  const CatalogueKey* k = findKey(name);
  if (!k) throw std::logic_error("unknown key in a page table: " + std::string(name));
  return *k;
}

template <class T>
T& member(ParameterStore& s, const CatalogueKey& key) {
  return s.*std::get<T ParameterStore::*>(key.member);
}
template <class T>
const T& member(const ParameterStore& s, const CatalogueKey& key) {
  return s.*std::get<T ParameterStore::*>(key.member);
}

// "DHA:" stays, "Number of days" becomes "Number of days:".
QString withColon(const QString& caption) { return caption.endsWith(':') ? caption : caption + ':'; }

int choiceIndex(const CatalogueKey& key, int code) {
  for (std::size_t i = 0; i < key.choices.size(); ++i)
    if (key.choices[i].code == code) return static_cast<int>(i);
  return -1;
}

// Nothing chosen: the fallback code, or the stored code where the rule keeps it.
void takeNothingChosen(const CatalogueKey& key, int& value) {
  if (key.choiceRule.other == OtherCode::Clear && choiceIndex(key, value) < 0) return;
  if (key.choiceRule.fallback) value = *key.choiceRule.fallback;
}

// The catalogue's description of a key, for its control's tool tip.
QString schemaTip(const CatalogueKey& key, const CatalogueKey* second) {
  static const ParameterStore defaults;
  QStringList lines;
  lines << (second ? QStringLiteral("%1 and %2").arg(tableText(key.name), tableText(second->name)) : tableText(key.name));
  if (!key.meaning.empty()) lines << tableText(key.meaning);
  if (!key.unit.empty()) lines << QObject::tr("Unit: %1").arg(tableText(key.unit));
  const QString byDefault = QString::fromStdString(valueText(defaults, key));
  lines << QObject::tr("Default: %1").arg(byDefault.isEmpty() ? QObject::tr("(empty)") : byDefault);
  const std::string range = rangeText(key);
  if (!range.empty()) lines << QObject::tr("Advised range: %1").arg(QString::fromStdString(range));
  return lines.join('\n');
}

// The tip a control already has, then the key's description.
void addSchemaTip(QWidget* w, const CatalogueKey& key, const CatalogueKey* second = nullptr) {
  const QString own = w->toolTip();
  w->setToolTip((own.isEmpty() ? QString() : own + QStringLiteral("\n\n")) + schemaTip(key, second));
}

// --- Adapters ---------------------------------------------------------------

// A text box holding a whole or decimal number, written under one key or two.
class NumberBox : public BoundControl {
 public:
  NumberBox(const BuiltControl& c, const CatalogueKey& key, const CatalogueKey* second)
      : BoundControl(c, key), second_(second), box_(static_cast<QLineEdit*>(c.widget)) {
    addSchemaTip(box_, key, second);
    tip_ = box_->toolTip();
    normal_ = box_->palette();
    QObject::connect(box_, &QLineEdit::textChanged, box_, [this] { markRange(); });
  }

  const CatalogueKey* secondKey() const override { return second_; }

  void show(const ParameterStore& s) override {
    box_->setText(whole() ? wholeNumberText(member<ParamInt>(s, key_)) : decimalText(member<ParamReal>(s, key_)));
  }

  void take(ParameterStore& s, InputNotes& notes) const override {
    const QString text = box_->text();
    if (whole()) {
      int v = 0;
      if (!readWholeNumber(text, &v)) throw ConversionFailure(&control_, text, wholeNumberExpected());
      member<ParamInt>(s, key_) = v;
      if (second_) member<ParamInt>(s, *second_) = v;
      return;
    }
    double v = 0;
    if (!readDecimal(text, &v)) throw ConversionFailure(&control_, text, decimalExpected());
    member<ParamReal>(s, key_) = v;
    if (second_) member<ParamReal>(s, *second_) = v;
    // The locale's group separator is read and dropped: "1.000" can mean
    // 1000 where the user meant one. Say what was read.
    if (text.contains(QLocale().groupSeparator()))
      notes.grouped << QObject::tr("%1 \"%2\" read as %3")
                           .arg(withColon(controlPath(control_)), text.trimmed(), decimalText(v));
  }

 private:
  bool whole() const { return key_.type == ValueType::Int; }

  // A value outside the advised range is marked, never refused.
  void markRange() {
    double v = 0;
    int n = 0;
    const bool read = whole() ? readWholeNumber(box_->text(), &n) : readDecimal(box_->text(), &v);
    const bool outside = read && !inRange(key_, whole() ? n : v);
    if (outside == marked_) return;
    marked_ = outside;
    QPalette p = normal_;
    if (outside) p.setColor(QPalette::Base, QColor(255, 224, 160));
    box_->setPalette(p);
    box_->setToolTip(outside ? tip_ + QStringLiteral("\n\n") +
                                   QObject::tr("This value lies outside the advised range (%1).")
                                       .arg(QString::fromStdString(rangeText(key_)))
                             : tip_);
  }

  const CatalogueKey* second_;
  QLineEdit* box_;
  QString tip_;
  QPalette normal_;
  bool marked_ = false;
};

// A text box holding a text key. A show-only box is filled from the store,
// but what it holds goes only into the written file.
class TextBox : public BoundControl {
 public:
  TextBox(const BuiltControl& c, const CatalogueKey& key)
      : BoundControl(c, key), box_(static_cast<QLineEdit*>(c.widget)), showOnly_(c.row->flags & ShowOnly) {
    addSchemaTip(box_, key);
  }
  void show(const ParameterStore& s) override {
    box_->setText(QString::fromLocal8Bit(member<ParamText>(s, key_)));
  }
  void take(ParameterStore& s, InputNotes&) const override {
    if (!showOnly_) addToFile(s);
  }
  void addToFile(ParameterStore& s) const override {
    member<ParamText>(s, key_) = box_->text().toLocal8Bit().toStdString();
  }

 private:
  QLineEdit* box_;
  bool showOnly_;
};

// A check box: checked when the value is 1, when it is not 0, or (inverted)
// when it is 0; written back as 1 or 0.
class CheckBox : public BoundControl {
 public:
  CheckBox(const BuiltControl& c, const CatalogueKey& key)
      : BoundControl(c, key), box_(static_cast<QCheckBox*>(c.widget)), inverted_(c.row->bind == Bind::CheckInverted) {
    addSchemaTip(box_, key);
  }
  void show(const ParameterStore& s) override {
    const int v = member<ParamInt>(s, key_);
    box_->setChecked(control_.row->bind == Bind::CheckWhenOne ? v == 1 : inverted_ ? v == 0 : v != 0);
  }
  void take(ParameterStore& s, InputNotes&) const override {
    member<ParamInt>(s, key_) = box_->isChecked() != inverted_ ? 1 : 0;
  }

 private:
  QCheckBox* box_;
  bool inverted_;
};

// The radio buttons of one key, one per choice in the catalogue's order.
class RadioGroup : public BoundControl {
 public:
  RadioGroup(const BuiltControl& first, const CatalogueKey& key) : BoundControl(first, key) {}

  void add(QAbstractButton* button) {
    addSchemaTip(button, key_);
    buttons_.push_back(button);
    QObject::connect(button, &QAbstractButton::toggled, button, [this] { settled_ = true; });
  }

  void show(const ParameterStore& s) override {
    int i = choiceIndex(key_, member<ParamInt>(s, key_));
    if (i < 0 && key_.choiceRule.other == OtherCode::Fallback) i = choiceIndex(key_, *key_.choiceRule.fallback);
    if (i >= 0) {
      buttons_[i]->setChecked(true);
      settled_ = true;
    } else if (key_.choiceRule.other == OtherCode::Clear || !settled_) {
      // A code without a button leaves what the user or an earlier load
      // chose; the built-in default shown before any load is not a choice,
      // so the group then shows none and the code is written back as read.
      clear();
    }
  }

  void showDefault(const ParameterStore& defaults) override {
    show(defaults);
    settled_ = false;
  }

  // A group is named by its heading, not by its first button.
  QString name() const override {
    const KeyPlace* place = placeOf(key_.name);
    return place ? pagePath(control_) + QStringLiteral(" \u203A ") + tableText(place->caption) : controlPath(control_);
  }

  void take(ParameterStore& s, InputNotes&) const override {
    int& v = member<ParamInt>(s, key_);
    for (std::size_t i = 0; i < buttons_.size(); ++i)
      if (buttons_[i]->isChecked()) {
        v = key_.choices[i].code;
        return;
      }
    takeNothingChosen(key_, v);
  }

 private:
  void clear() {
    for (auto* b : buttons_)
      if (b->isChecked()) {
        b->setAutoExclusive(false);
        b->setChecked(false);
        b->setAutoExclusive(true);
      }
  }

  std::vector<QAbstractButton*> buttons_;
  bool settled_ = false;  // a button was chosen by the user or by a load
};

// A list of the key's choices. Typing is allowed, but only an item's text
// (letter case aside) is a choice.
class ChoiceList : public BoundControl {
 public:
  ChoiceList(const BuiltControl& c, const CatalogueKey& key)
      : BoundControl(c, key), list_(static_cast<QComboBox*>(c.widget)) {
    addSchemaTip(list_, key);
  }

  void show(const ParameterStore& s) override {
    int i = choiceIndex(key_, member<ParamInt>(s, key_));
    if (i < 0) {
      if (key_.choiceRule.other == OtherCode::Leave) return;
      if (key_.choiceRule.other == OtherCode::Fallback) i = choiceIndex(key_, *key_.choiceRule.fallback);
    }
    list_->setCurrentIndex(i);
  }

  void take(ParameterStore& s, InputNotes&) const override {
    int& v = member<ParamInt>(s, key_);
    const int i = chosen();
    if (i >= 0) v = key_.choices[i].code;
    else takeNothingChosen(key_, v);
  }

 private:
  // The item the text names; -1 for an empty text with no selection.
  int chosen() const {
    const QString text = list_->currentText().trimmed();
    if (text.isEmpty() && list_->currentIndex() == -1) return -1;
    for (int i = 0; i < list_->count(); ++i)
      if (list_->itemText(i).compare(text, Qt::CaseInsensitive) == 0) return i;
    QStringList items;
    for (int i = 0; i < list_->count(); ++i) items << QStringLiteral("\"%1\"").arg(list_->itemText(i));
    throw ConversionFailure(&control_, list_->currentText(),
                            QObject::tr("one of %1").arg(items.join(QStringLiteral(", "))));
  }

  QComboBox* list_;
};

// Keys without a control that every write sets: forced to fixed values or
// derived from a control. The engine relies on them; the README lists them.
constexpr std::string_view kKeysWithoutControl[] = {
    "DEVELOPMENT_MODE", "NOPUPATION", "MARK_RELEASE_RECAPTURE", "ADULTICIDE_TYPE",
    "MINIMUM_DEVELOPMENTAL_TEMPERATURE", "DEGREE_HOURS_TO_BE_REACHED",
    "FITNESS_COST_STAGE_SPECIFIC_AGE", "FEMALE_MAXIMUM_AGE_2", "MALE_MAXIMUM_AGE_2"};

void forceKeys(ParameterStore& s) {
  s.DEVELOPMENT_MODE = 0;
  s.NOPUPATION = 0;
  s.MARK_RELEASE_RECAPTURE = 0;
  s.ADULTICIDE_TYPE = 0;
  s.MINIMUM_DEVELOPMENTAL_TEMPERATURE = 0.0;
  s.DEGREE_HOURS_TO_BE_REACHED = 0.0;
  s.FITNESS_COST_STAGE_SPECIFIC_AGE = s.FITNESS_COST_STAGE == 3 ? 1 : 0;
}

std::unique_ptr<BoundControl> adapterFor(const BuiltControl& c, const CatalogueKey& key) {
  switch (c.row->bind) {
    case Bind::Number:
      return std::make_unique<NumberBox>(c, key, c.row->key2.empty() ? nullptr : &keyOf(c.row->key2));
    case Bind::Text: return std::make_unique<TextBox>(c, key);
    case Bind::CheckWhenOne:
    case Bind::CheckNonZero:
    case Bind::CheckInverted: return std::make_unique<CheckBox>(c, key);
    case Bind::Choice:
      if (c.row->kind == Kind::ComboBox) return std::make_unique<ChoiceList>(c, key);
      return std::make_unique<RadioGroup>(c, key);
    case Bind::None: break;
  }
  return nullptr;
}

}  // namespace

ConversionFailure::ConversionFailure(const BuiltControl* c, QString t, QString e)
    : std::runtime_error("conversion failure"), control(c), text(std::move(t)), expected(std::move(e)) {}

bool readWholeNumber(const QString& text, int* value) {
  QLocale locale;
  locale.setNumberOptions(QLocale::RejectGroupSeparator);
  bool ok = false;
  const qlonglong v = locale.toLongLong(text.trimmed(), &ok);
  if (!ok || v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) return false;
  *value = static_cast<int>(v);
  return true;
}

bool readDecimal(const QString& text, double* value) {
  bool ok = false;
  const double v = QLocale().toDouble(text.trimmed(), &ok);
  if (!ok || !std::isfinite(v)) return false;
  *value = v;
  return true;
}

QString decimalText(double value) {
  QLocale locale;
  locale.setNumberOptions(QLocale::OmitGroupSeparator);
  return locale.toString(value, 'G', 15);
}

QString wholeNumberText(int value) { return QString::number(value); }

QString wholeNumberExpected() { return QObject::tr("a whole number"); }

QString decimalExpected() {
  return QObject::tr("a decimal number, written with \"%1\" as the decimal separator").arg(QLocale().decimalPoint());
}

Binding::Binding(const WidgetRegistry& registry) {
  std::unordered_map<std::string_view, RadioGroup*> groups;
  for (const auto& c : registry.all()) {
    if (c.row->bind == Bind::None) continue;
    const CatalogueKey& key = keyOf(c.row->key);
    if (c.row->bind == Bind::Choice && c.row->kind == Kind::RadioButton) {
      auto [it, fresh] = groups.emplace(key.name, nullptr);
      if (fresh) {
        bound_.push_back(adapterFor(c, key));
        it->second = static_cast<RadioGroup*>(bound_.back().get());
      }
      it->second->add(static_cast<QAbstractButton*>(c.widget));
      continue;
    }
    bound_.push_back(adapterFor(c, key));
  }
  const ParameterStore defaults;
  for (const auto& b : bound_) b->showDefault(defaults);
}

Binding::~Binding() = default;

void Binding::show(const ParameterStore& store) const {
  for (const auto& b : bound_) b->show(store);
}

void Binding::take(ParameterStore& target, InputNotes* notes) const {
  ParameterStore s = target;
  InputNotes found;
  for (const auto& b : bound_) b->take(s, found);
  forceKeys(s);
  for (std::string_view name : kKeysWithoutControl) {
    const CatalogueKey& key = keyOf(name);
    if (!sameValue(target, s, key))
      found.rewritten << QStringLiteral("%1 %2 \u2192 %3").arg(tableText(name), tableText(valueText(target, key)), tableText(valueText(s, key)));
  }
  target = s;
  if (notes) *notes = std::move(found);
}

ParameterStore Binding::forFile(const ParameterStore& store) const {
  ParameterStore s = store;
  for (const auto& b : bound_) b->addToFile(s);
  return s;
}

ParameterStore Binding::current(const ParameterStore& base, std::vector<const BoundControl*>* failed) const {
  ParameterStore s = base;
  InputNotes notes;
  for (const auto& b : bound_) try {
      b->take(s, notes);
    } catch (const ConversionFailure&) {
      if (failed) failed->push_back(b.get());
    }
  forceKeys(s);
  for (const auto& b : bound_) b->addToFile(s);
  return s;
}

QStringList Binding::outOfRange(const ParameterStore& store) const {
  QStringList found;
  for (const auto& b : bound_) {
    const auto v = numericValue(store, b->key());
    if (v && !inRange(b->key(), *v))
      found << QObject::tr("%1 %2 (advised %3)")
                   .arg(withColon(b->name()), tableText(valueText(store, b->key())),
                        QString::fromStdString(rangeText(b->key())));
  }
  return found;
}

}  // namespace pellumar::ui
