#pragma once
// The Experiment page's outputs and metrics: one row per [[output]] and per
// [metric.NAME] of the experiment file, each with the message of the file's
// own reader beside it; and a look at the first rows of a run's output,
// where a click on a column makes it a time column or a metric's.
#include <QDialog>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>

#include "results/measures.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace pellumar::ui {

class OutputRow : public QWidget {
  Q_OBJECT

 public:
  explicit OutputRow(const OutputDeclaration& output, QWidget* parent = nullptr);

  OutputDeclaration declaration() const;
  // Its place among the outputs, for what screen readers call its boxes.
  void setNumber(int n);
  // The reader's message beside the row; "" when it reads well.
  void setProblem(const QString& problem);
  QString problem() const { return problem_; }

  QLineEdit* name() const { return name_; }
  QLineEdit* file() const { return file_; }
  QComboBox* separator() const { return separator_; }
  QLineEdit* time() const { return time_; }
  QPushButton* pickButton() const { return pick_; }
  QPushButton* removeButton() const { return remove_; }

  std::function<void()> changed;

 private:
  QLineEdit *name_, *file_, *time_;
  QComboBox* separator_;
  QPushButton *pick_, *remove_;
  QLabel* check_;
  QString problem_;
};

class MetricRow : public QWidget {
  Q_OBJECT

 public:
  explicit MetricRow(const MetricDeclaration& metric, QWidget* parent = nullptr);

  // What the boxes say; nullopt and *problem when a number does not read.
  std::optional<MetricDeclaration> declaration(QString* problem = nullptr) const;
  // The outputs it may name, offered in its list; its own text stays.
  void setOutputs(const QStringList& names);
  void setNumber(int n);
  void setProblem(const QString& problem);
  QString problem() const { return problem_; }

  QLineEdit* name() const { return name_; }
  QComboBox* output() const { return output_; }
  QLineEdit* column() const { return column_; }
  QComboBox* reduce() const { return reduce_; }
  QLineEdit* windowFrom() const { return from_; }
  QLineEdit* windowTo() const { return to_; }
  QLineEdit* at() const { return at_; }
  QLineEdit* threshold() const { return threshold_; }
  QPushButton* removeButton() const { return remove_; }

  std::function<void()> changed;

 private:
  void showFields();

  QLineEdit *name_, *column_, *from_, *to_, *at_, *threshold_;
  QComboBox *output_, *reduce_;
  QWidget *atBox_, *thresholdBox_;
  QPushButton* remove_;
  QLabel* check_;
  QString problem_;
};

// The first rows of an output: select a column (a click on its heading),
// then "Time column" or "Metric of this column".
class OutputPreview : public QDialog {
  Q_OBJECT

 public:
  OutputPreview(const OutputTable& table, const QString& file, QWidget* parent = nullptr);

  QTableWidget* table() const { return table_; }
  void selectColumn(int column);
  QPushButton* timeButton() const { return time_; }
  QPushButton* metricButton() const { return metric_; }

  std::function<void(const QString& column)> timePicked, metricPicked;

 private:
  QString selected() const;

  QTableWidget* table_;
  QLabel* said_;
  QPushButton *time_, *metric_;
  int chosen_ = -1;  // the column selected
};

// Rows shown of an output, and how much of the file is read for them.
inline constexpr int kPreviewRows = 20;

// A check's message beside its box: shown when there is one.
void showProblem(QLabel* check, const QString& problem);
inline constexpr std::size_t kPreviewBytes = 256 * 1024;

}  // namespace pellumar::ui
