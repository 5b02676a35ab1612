#pragma once
// Copies between the window's controls and the parameter store. One small
// adapter per kind of binding does both directions; the adapters are made
// from the bound rows of the page tables, and the codes and labels of radio
// groups and lists come from the catalogue's choices.
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <span>
#include <optional>
#include <stdexcept>
#include <vector>

#include "params/catalogue.h"
#include "ui/widget_registry.h"

namespace pellumar::ui {

// A control whose text does not convert to what its key needs.
struct ConversionFailure : std::runtime_error {
  ConversionFailure(const BuiltControl* control, QString text, QString expected);
  const BuiltControl* control;
  QString text;
  QString expected;  // "a whole number", "a decimal number"
};

// What a copy into the store noted beyond taking the controls' values,
// for the status line: boxes read with a group separator.
struct InputNotes {
  QStringList grouped;  // "Ecological Parameters › Eggs › DHA: \"1.000\" read as 1000"
};

// Number conversions in the user's number format.
bool readWholeNumber(const QString& text, int* value);
bool readDecimal(const QString& text, double* value);
QString wholeNumberText(int value);
QString decimalText(double value);
// What the conversions expect, for messages: the decimal one names the
// separator, since "0.6" fails under a decimal comma.
QString wholeNumberExpected();
QString decimalExpected();

// One bound control, or one radio group, and its key.
class BoundControl {
 public:
  BoundControl(const BuiltControl& control, const CatalogueKey& key) : control_(control), key_(key) {}
  virtual ~BoundControl() = default;

  // Store to control.
  virtual void show(const ParameterStore& store) = 0;
  // What the control starts with, before any file is read.
  virtual void showDefault(const ParameterStore& defaults) { show(defaults); }
  // Control to store; throws ConversionFailure.
  virtual void take(ParameterStore& store, InputNotes& notes) const = 0;
  // What only the written file gets from the control (show-only boxes).
  virtual void addToFile(ParameterStore&) const {}

  // The second key a box is also written under, if any.
  virtual const CatalogueKey* secondKey() const { return nullptr; }

  // For the switches of other controls: whether the control shows code now
  // (a radio group or list: that choice; a check box: what it would write).
  virtual bool shows(int) const { return false; }
  // Calls changed whenever whether it shows one of codes may have changed.
  virtual void watch(std::span<const int> codes, QObject* context, const std::function<void()>& changed) const = 0;
  // What to choose to make it show code ("Medea"; a check box's own text),
  // and what it shows now ("" where that says nothing more).
  virtual QString choiceCaption(int) const { return captionText(control_); }
  virtual QString shownCaption() const { return {}; }
  // Enables the control and its caption.
  virtual void setEnabled(bool on) const;

  // The control that messages and marks start from (a radio group's first button).
  const BuiltControl& control() const { return control_; }
  // "General › Number of days"; a radio group is named by its heading.
  virtual QString name() const { return controlPath(control_); }
  const CatalogueKey& key() const { return key_; }

 protected:
  const BuiltControl& control_;
  const CatalogueKey& key_;
};

class Binding {
 public:
  // Makes the adapters, puts the catalogue's description of each key into
  // its control's tool tip and shows the built-in defaults.
  explicit Binding(const WidgetRegistry& registry);
  ~Binding();

  // Store to controls (after every load).
  void show(const ParameterStore& store) const;
  // Controls to store (before every write; the document then applies the
  // editor's rules). Converts everything into a copy first: on failure the
  // store is untouched.
  void take(ParameterStore& store, InputNotes* notes = nullptr) const;
  // The store as the configuration file gets it: with the texts of the
  // show-only boxes, which never go back into the store itself.
  ParameterStore forFile(const ParameterStore& store) const;
  // What a save would write now, over base: each control read on its own,
  // so one that does not convert keeps base's value and is listed in
  // failed instead of stopping the rest.
  ParameterStore current(const ParameterStore& base, std::vector<const BoundControl*>* failed = nullptr) const;
  const std::vector<std::unique_ptr<BoundControl>>& adapters() const { return bound_; }
  // The adapter of key, or nullptr when no control shows it.
  const BoundControl* adapterOf(std::string_view key) const;

 private:
  std::vector<std::unique_ptr<BoundControl>> bound_;  // in table order
};

}  // namespace pellumar::ui
