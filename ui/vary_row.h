#pragma once
// One varied key of the Experiment page: a list of values or a range (from,
// to, step or count, linear or log), or for a coded key its choices as
// check boxes; checked as the user types with the experiment file's own
// rules. While the page samples (or makes a sensitivity design), the row
// holds the key's low and high.
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "experiment/experiment_draft.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace pellumar::ui {

// A number typed as the experiment file writes it ("." decimals), finite.
std::optional<double> fileNumber(const QString& text);

class VaryRow : public QWidget {
 public:
  VaryRow(const CatalogueKey& key, const KeyValue& current, QWidget* parent = nullptr);

  const CatalogueKey& key() const { return key_; }
  void setDraft(const VaryDraft& d);
  void setSampleRange(double low, double high, bool log = false);
  // While the page samples with method, the row holds a range checked as
  // that method's.
  void setSampling(bool on, SampleMethod method = SampleMethod::LatinHypercube);

  // The values as the experiment file gets them; nullopt and *problem when
  // they do not check.
  std::optional<VaryDraft> draft(QString* problem = nullptr) const;
  std::optional<SampleRangeDraft> sampleRange(QString* problem = nullptr) const;
  // How many values the row gives now; 0 when it does not check.
  long long valueCount() const { return count_; }
  QString checkText() const;

  QComboBox* mode() const { return mode_; }
  QLineEdit* values() const { return values_; }
  QLineEdit* from() const { return from_; }
  QLineEdit* to() const { return to_; }
  QComboBox* by() const { return by_; }
  QLineEdit* steps() const { return n_; }
  QComboBox* scale() const { return scale_; }
  const std::vector<QCheckBox*>& choices() const { return choices_; }
  QPushButton* removeButton() const { return remove_; }

  std::function<void()> changed;

 private:
  void check();
  void showMode();
  bool coded() const { return !choices_.empty() && !typed_; }

  const CatalogueKey& key_;
  bool sampling_ = false;
  SampleMethod method_ = SampleMethod::LatinHypercube;
  bool typed_ = false;  // a coded key with a code that has no choice: typed like a number
  long long count_ = 0;
  QComboBox* mode_;
  QLineEdit* values_;
  QWidget* listBox_;
  QWidget* rangeBox_;
  QLineEdit *from_, *to_, *n_;
  QComboBox *by_, *scale_;
  QLabel* check_;
  QPushButton* remove_;
  std::vector<QCheckBox*> choices_;
};

// A value as the page shows it (file number format).
QString valueText(const KeyValue& v);

}  // namespace pellumar::ui
