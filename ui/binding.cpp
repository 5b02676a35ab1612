#include "ui/binding.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <cmath>
#include <limits>

#include "params/catalogue.h"

namespace pellumar::ui {
namespace {

QString qs(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

const CatalogueKey& keyOf(std::string_view name) {
  const CatalogueKey* k = findKey(name);
  if (!k) throw std::logic_error("unknown key in a page table: " + std::string(name));
  return *k;
}

int& intMember(ParameterStore& s, std::string_view name) {
  return s.*std::get<ParamInt ParameterStore::*>(keyOf(name).member);
}
int intMember(const ParameterStore& s, std::string_view name) {
  return s.*std::get<ParamInt ParameterStore::*>(keyOf(name).member);
}

// Combo boxes: item index <-> code.
struct ComboCodes {
  std::string_view name;
  int (*toIndex)(int value, int current);  // -2: leave the selection as it is
  int (*toValue)(int index, int stored);
};

const ComboCodes kComboCodes[] = {
    {"comboBox_SimulationMode", [](int v, int) { return v == 0 ? 1 : 0; },
     [](int i, int) { return i == 1 ? 0 : 1; }},
    {"comboBox_ReproductionMode", [](int v, int) { return v == 0 ? 0 : 1; },
     [](int i, int) { return i == 0 ? 0 : 1; }},
    {"comboBox_FoodInput",
     [](int v, int) { return v == 1 ? 0 : v == 3 ? 1 : v == 0 ? 2 : -2; },
     [](int i, int) { return i == 0 ? 1 : i == 1 ? 3 : 0; }},
    // The stage list shows the code as its index; a stored stage it cannot
    // show is kept as it is rather than lost.
    {"comboBox_FCStage", [](int v, int) { return v >= 0 && v <= 3 ? v : -1; },
     [](int i, int stored) { return i == -1 && (stored < -1 || stored > 3) ? stored : i; }},
};

const ComboCodes& comboCodes(std::string_view name) {
  for (const auto& c : kComboCodes)
    if (c.name == name) return c;
  throw std::logic_error("combo box without a code table: " + std::string(name));
}

// "DHA:" stays, "Number of days" becomes "Number of days:".
QString withColon(const QString& caption) {
  return caption.endsWith(':') ? caption : caption + ':';
}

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

constexpr std::string_view kWeatherBoxes[8] = {
    "YearOneWeatherFile_TB",  "YearTwoWeatherFile_TB", "YearThreeWeatherFile_TB",
    "YearFourWeatherFile_TB", "YearFiveWeatherFile_TB", "YearSixWeatherFile_TB",
    "YearSevenWeatherFile_TB", "YearEightWeatherFile_TB"};

}  // namespace

ConversionFailure::ConversionFailure(const BuiltControl* c, QString t, QString e)
    : std::runtime_error("conversion failure"), control(c), text(std::move(t)), expected(std::move(e)) {}

Binding::Binding(const WidgetRegistry& registry) : registry_(registry) {
  for (const auto& c : registry.all())
    if (c.row->bind != Bind::None) {
      keyOf(c.row->key);  // every bound key must exist
      bound_.push_back(&c);
    }
}

bool Binding::toWholeNumber(const QString& text, int* value) {
  QLocale locale;
  locale.setNumberOptions(QLocale::RejectGroupSeparator);
  bool ok = false;
  const QString t = text.trimmed();
  qlonglong v = locale.toLongLong(t, &ok);
  if (!ok || v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) return false;
  *value = static_cast<int>(v);
  return true;
}

bool Binding::toDecimal(const QString& text, double* value) {
  bool ok = false;
  double v = QLocale().toDouble(text.trimmed(), &ok);
  if (!ok || !std::isfinite(v)) return false;
  *value = v;
  return true;
}

QString Binding::fromDecimal(double value) {
  QLocale locale;
  locale.setNumberOptions(QLocale::OmitGroupSeparator);
  return locale.toString(value, 'G', 15);
}

QString Binding::fromWholeNumber(int value) { return QString::number(value); }

QString Binding::wholeNumberExpected() { return QObject::tr("a whole number"); }

QString Binding::decimalExpected() {
  return QObject::tr("a decimal number, written with \"%1\" as the decimal separator")
      .arg(QLocale().decimalPoint());
}

namespace {

// The item an editable list's text names (letter case aside); -1 for an
// empty text with no selection; throws when the text names no item.
int comboIndex(const BuiltControl* c) {
  auto* box = static_cast<QComboBox*>(c->widget);
  const QString text = box->currentText().trimmed();
  if (text.isEmpty() && box->currentIndex() == -1) return -1;
  for (int i = 0; i < box->count(); ++i)
    if (box->itemText(i).compare(text, Qt::CaseInsensitive) == 0) return i;
  QStringList items;
  for (int i = 0; i < box->count(); ++i) items << QStringLiteral("\"%1\"").arg(box->itemText(i));
  throw ConversionFailure(c, box->currentText(), QObject::tr("one of %1").arg(items.join(QStringLiteral(", "))));
}

}  // namespace

void Binding::updateControls(const ParameterStore& store) const {
  for (const BuiltControl* c : bound_) {
    const ControlRow& row = *c->row;
    const CatalogueKey& key = keyOf(row.key);
    switch (row.bind) {
      case Bind::Value:
      case Bind::TwoKeys: {
        auto* e = static_cast<QLineEdit*>(c->widget);
        if (key.type == ValueType::Int)
          e->setText(fromWholeNumber(store.*std::get<ParamInt ParameterStore::*>(key.member)));
        else
          e->setText(fromDecimal(store.*std::get<ParamReal ParameterStore::*>(key.member)));
        break;
      }
      case Bind::ShowOnly:
        static_cast<QLineEdit*>(c->widget)
            ->setText(QString::fromLocal8Bit(store.*std::get<ParamText ParameterStore::*>(key.member)));
        break;
      case Bind::CheckWhenOne:
        static_cast<QCheckBox*>(c->widget)->setChecked(intMember(store, row.key) == 1);
        break;
      case Bind::CheckNonZero:
        static_cast<QCheckBox*>(c->widget)->setChecked(intMember(store, row.key) != 0);
        break;
      case Bind::CheckInverted:
        static_cast<QCheckBox*>(c->widget)->setChecked(intMember(store, row.key) == 0);
        break;
      case Bind::RadioCode:
        if (intMember(store, row.key) == row.code) static_cast<QRadioButton*>(c->widget)->setChecked(true);
        break;
      case Bind::AgeChoice: {
        int v = intMember(store, row.key);
        if (v != 1 && v != 2) v = 0;
        static_cast<QRadioButton*>(c->widget)->setChecked(v == row.code);
        break;
      }
      case Bind::Combo: {
        auto* box = static_cast<QComboBox*>(c->widget);
        int index = comboCodes(row.name).toIndex(intMember(store, row.key), box->currentIndex());
        if (index != -2) box->setCurrentIndex(index);
        break;
      }
      case Bind::None: break;
    }
  }
}

void Binding::processInputs(ParameterStore& target, InputNotes* notes) const {
  ParameterStore s = target;
  InputNotes found;
  // Radio groups with no checked button keep the key's value.
  for (const BuiltControl* c : bound_) {
    const ControlRow& row = *c->row;
    const CatalogueKey& key = keyOf(row.key);
    switch (row.bind) {
      case Bind::Value:
      case Bind::TwoKeys: {
        const QString text = static_cast<QLineEdit*>(c->widget)->text();
        if (key.type == ValueType::Int) {
          int v = 0;
          if (!toWholeNumber(text, &v)) throw ConversionFailure(c, text, wholeNumberExpected());
          s.*std::get<ParamInt ParameterStore::*>(key.member) = v;
          if (row.bind == Bind::TwoKeys) intMember(s, row.key2) = v;
        } else {
          double v = 0;
          if (!toDecimal(text, &v)) throw ConversionFailure(c, text, decimalExpected());
          s.*std::get<ParamReal ParameterStore::*>(key.member) = v;
          // The locale's group separator is read and dropped: "1.000" can
          // mean 1000 where the user meant one. Say what was read.
          if (text.contains(QLocale().groupSeparator()))
            found.grouped << QObject::tr("%1 \"%2\" read as %3")
                                 .arg(withColon(controlPath(*c)), text.trimmed(), fromDecimal(v));
        }
        break;
      }
      case Bind::ShowOnly: break;  // the writer takes the box's text
      case Bind::CheckWhenOne:
      case Bind::CheckNonZero:
        intMember(s, row.key) = static_cast<QCheckBox*>(c->widget)->isChecked() ? 1 : 0;
        break;
      case Bind::CheckInverted:
        intMember(s, row.key) = static_cast<QCheckBox*>(c->widget)->isChecked() ? 0 : 1;
        break;
      case Bind::RadioCode:
        if (static_cast<QRadioButton*>(c->widget)->isChecked()) intMember(s, row.key) = row.code;
        break;
      case Bind::AgeChoice:
        // The "(None)" button comes first in its group: start from 0, then
        // let a checked choice overwrite it.
        if (row.code == 0) intMember(s, row.key) = 0;
        if (static_cast<QRadioButton*>(c->widget)->isChecked()) intMember(s, row.key) = row.code;
        break;
      case Bind::Combo: {
        int& v = intMember(s, row.key);
        v = comboCodes(row.name).toValue(comboIndex(c), v);
        break;
      }
      case Bind::None: break;
    }
  }
  forceKeys(s);
  for (std::string_view name : kKeysWithoutControl) {
    const CatalogueKey& key = keyOf(name);
    if (!sameValue(target, s, key))
      found.rewritten << QStringLiteral("%1 %2 \u2192 %3").arg(qs(name), qs(valueText(target, key)),
                                                             qs(valueText(s, key)));
  }
  target = s;
  if (notes) *notes = std::move(found);
}

WeatherTexts Binding::weatherTexts() const {
  WeatherTexts t;
  for (int i = 0; i < 8; ++i)
    if (auto* e = registry_.get<QLineEdit>(qs(kWeatherBoxes[i]))) t[i] = e->text().toLocal8Bit().toStdString();
  return t;
}

}  // namespace pellumar::ui
