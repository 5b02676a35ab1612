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

#include "pages/editor_view.h"
#include "pages/key_places.h"
#include "params/key_rules.h"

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

  // The second key is the editor's rule's to write; the box names it.
  const CatalogueKey* secondKey() const override { return second_; }
  void watch(std::span<const int>, QObject* context, const std::function<void()>& changed) const override {
    QObject::connect(box_, &QLineEdit::textChanged, context, changed);
  }

  void show(const ParameterStore& s) override {
    box_->setText(whole() ? wholeNumberText(member<ParamInt>(s, key_)) : decimalText(member<ParamReal>(s, key_)));
  }

  void take(ParameterStore& s, InputNotes& notes) const override {
    const QString text = box_->text();
    if (whole()) {
      int v = 0;
      if (!readWholeNumber(text, &v)) throw ConversionFailure(&control_, text, wholeNumberExpected());
      member<ParamInt>(s, key_) = v;
      return;
    }
    double v = 0;
    if (!readDecimal(text, &v)) throw ConversionFailure(&control_, text, decimalExpected());
    member<ParamReal>(s, key_) = v;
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
  void watch(std::span<const int>, QObject* context, const std::function<void()>& changed) const override {
    QObject::connect(box_, &QLineEdit::textChanged, context, changed);
  }
  void show(const ParameterStore& s) override {
    shownBytes_ = member<ParamText>(s, key_);
    box_->setText(QString::fromLocal8Bit(shownBytes_));
    shownText_ = box_->text();
  }
  void take(ParameterStore& s, InputNotes&) const override {
    if (!showOnly_) addToFile(s);
  }
  void addToFile(ParameterStore& s) const override {
    // A text left as shown goes back byte for byte: one the local encoding
    // cannot hold (a name in another code page), or longer than a box
    // holds, would not survive the trip through the box.
    const QString text = box_->text();
    member<ParamText>(s, key_) = text == shownText_ ? shownBytes_ : text.toLocal8Bit().toStdString();
  }

 private:
  QLineEdit* box_;
  bool showOnly_;
  std::string shownBytes_;
  QString shownText_;
};

// A check box: checked when the value is 1, when it is not 0, or (inverted)
// when it is 0; written back as 1 or 0.
class CheckBox : public BoundControl {
 public:
  CheckBox(const BuiltControl& c, const CatalogueKey& key) : BoundControl(c, key), box_(static_cast<QCheckBox*>(c.widget)) {
    addSchemaTip(box_, key);
  }
  void show(const ParameterStore& s) override { box_->setChecked(checkBoxChecked(control_.row->bind, member<ParamInt>(s, key_))); }
  void take(ParameterStore& s, InputNotes&) const override { member<ParamInt>(s, key_) = written(); }
  bool shows(int code) const override { return code == written(); }
  void watch(std::span<const int>, QObject* context, const std::function<void()>& changed) const override {
    QObject::connect(box_, &QAbstractButton::toggled, context, changed);
  }

 private:
  int written() const { return checkBoxCode(control_.row->bind, box_->isChecked()); }

  QCheckBox* box_;
};

// The radio buttons of one key, one per choice in the catalogue's order.
class RadioGroup : public BoundControl {
 public:
  RadioGroup(const BuiltControl& first, const CatalogueKey& key) : BoundControl(first, key) {}

  void add(const BuiltControl& c) {
    auto* button = static_cast<QAbstractButton*>(c.widget);
    addSchemaTip(button, key_);
    buttons_.push_back(button);
    controls_.push_back(&c);
    QObject::connect(button, &QAbstractButton::toggled, button, [this] { settled_ = true; });
  }

  bool shows(int code) const override {
    const int i = choiceIndex(key_, code);
    return i >= 0 && buttons_[static_cast<std::size_t>(i)]->isChecked();
  }
  void watch(std::span<const int> codes, QObject* context, const std::function<void()>& changed) const override {
    for (int code : codes)
      if (const int i = choiceIndex(key_, code); i >= 0)
        QObject::connect(buttons_[static_cast<std::size_t>(i)], &QAbstractButton::toggled, context, changed);
  }
  QString choiceCaption(int code) const override {
    const int i = choiceIndex(key_, code);
    return i >= 0 ? captionText(*controls_[static_cast<std::size_t>(i)]) : QString::number(code);
  }
  QString shownCaption() const override {
    for (std::size_t i = 0; i < buttons_.size(); ++i)
      if (buttons_[i]->isChecked()) return captionText(*controls_[i]);
    return {};
  }
  void setEnabled(bool on) const override {
    for (const BuiltControl* c : controls_) {
      c->widget->setEnabled(on);
      if (c->caption) c->caption->setEnabled(on);
    }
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
    v = codeWhenNothingChosen(key_, v);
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
  std::vector<const BuiltControl*> controls_;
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
    else v = codeWhenNothingChosen(key_, v);
  }

  bool shows(int code) const override {
    const int i = choiceIndex(key_, code);
    return i >= 0 && list_->currentIndex() == i;
  }
  void watch(std::span<const int>, QObject* context, const std::function<void()>& changed) const override {
    QObject::connect(list_, &QComboBox::currentIndexChanged, context, changed);
  }
  QString choiceCaption(int code) const override {
    const int i = choiceIndex(key_, code);
    return i >= 0 ? list_->itemText(i) : QString::number(code);
  }
  QString shownCaption() const override { return list_->currentText(); }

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

std::unique_ptr<BoundControl> adapterFor(const BuiltControl& c, const CatalogueKey& key) {
  switch (c.row->bind) {
    case Bind::Number:
      if (c.row->key2.empty()) return std::make_unique<NumberBox>(c, key, nullptr);
      // A box shown under two keys writes the first; the second must be the editor's copy of it.
      if (const CatalogueKey& second = keyOf(c.row->key2); second.editorRule.kind == EditorRuleKind::Same && second.editorRule.source == &key)
        return std::make_unique<NumberBox>(c, key, &second);
      throw std::logic_error("a second key the editor does not copy from the first: " + std::string(c.row->key2));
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
      it->second->add(c);
      continue;
    }
    bound_.push_back(adapterFor(c, key));
  }
  const ParameterStore defaults;
  for (const auto& b : bound_) b->showDefault(defaults);
}

Binding::~Binding() = default;

const BoundControl* Binding::adapterOf(std::string_view key) const {
  for (const auto& b : bound_)
    if (b->key().name == key) return b.get();
  return nullptr;
}

void BoundControl::setEnabled(bool on) const {
  control_.widget->setEnabled(on);
  if (control_.caption) control_.caption->setEnabled(on);
}

void Binding::show(const ParameterStore& store) const {
  for (const auto& b : bound_) b->show(store);
}

void Binding::take(ParameterStore& target, InputNotes* notes) const {
  ParameterStore s = target;
  InputNotes found;
  for (const auto& b : bound_) b->take(s, found);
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
  applyEditorRules(s);
  for (const auto& b : bound_) b->addToFile(s);
  return s;
}

}  // namespace pellumar::ui
