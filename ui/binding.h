#pragma once
// Copies between the window's controls and the parameter store, driven by the
// bound rows of the page tables. The exceptions (combo code tables, forced
// and derived keys) live in binding.cpp.
#include <QLocale>
#include <QString>
#include <QStringList>
#include <stdexcept>

#include "config/config_writer.h"
#include "params/parameter_store.h"
#include "ui/widget_registry.h"

namespace pellumar::ui {

// A control whose text does not convert to what its key needs.
struct ConversionFailure : std::runtime_error {
  ConversionFailure(const BuiltControl* control, QString text, QString expected);
  const BuiltControl* control;
  QString text;
  QString expected;  // "a whole number", "a decimal number"
};

// What a copy into the store did beyond taking the controls' values, for
// the status line: keys without a control whose value it changed (the forced
// and derived keys), and boxes read with a group separator.
struct InputNotes {
  QStringList rewritten;  // "DEVELOPMENT_MODE 1 -> 0"
  QStringList grouped;    // "Ecological Parameters › Eggs › DHA: \"1.000\" read as 1000"
};

class Binding {
 public:
  explicit Binding(const WidgetRegistry& registry);

  // Store to controls (after every load).
  void updateControls(const ParameterStore& store) const;
  // Controls to store (before every write), with the forced and derived keys.
  // Converts everything into a copy first: on failure the store is untouched.
  void processInputs(ParameterStore& store, InputNotes* notes = nullptr) const;
  // The weather file names as the boxes hold them, for the writer.
  WeatherTexts weatherTexts() const;

  // Number conversions in the user's number format.
  static bool toWholeNumber(const QString& text, int* value);
  static bool toDecimal(const QString& text, double* value);
  // What the conversions expect, for messages: the decimal one names the
  // separator, since "0.6" fails under a decimal comma.
  static QString wholeNumberExpected();
  static QString decimalExpected();
  static QString fromDecimal(double value);
  static QString fromWholeNumber(int value);

 private:
  const WidgetRegistry& registry_;
  std::vector<const BuiltControl*> bound_;  // in table order
};

}  // namespace pellumar::ui
