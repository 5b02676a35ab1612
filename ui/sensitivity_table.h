#pragma once
// The figures of a sensitivity analysis (experiment/sensitivity_runs.h) as
// a table that sorts by number (Qt::UserRole): one row per key (Morris: μ*
// with its 95 % interval, μ, σ and the effects used; Sobol: S1 and ST with
// their intervals), or one row per pair of keys (S2 with its interval).
#include <QAbstractTableModel>
#include <functional>
#include <memory>
#include <vector>

#include "experiment/sensitivity_runs.h"

namespace pellumar::ui {

class IndicesModel : public QAbstractTableModel {
 public:
  enum class Rows { Keys, Pairs };
  IndicesModel(Rows rows, QObject* parent);

  // Null shows nothing.
  void show(std::shared_ptr<const SensitivityAnalysis> analysis);
  const SensitivityAnalysis* analysis() const { return analysis_.get(); }
  // The key of a row (of a pair, the first).
  QString keyAt(int row) const;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  QVariant data(const QModelIndex& index, int role) const override;

 private:
  struct Column {
    enum class Kind { Key, SecondKey, Value, Interval, Count };
    Kind kind;
    QString title;
    std::function<double(std::size_t row)> value, conf;  // conf: half-width of the interval
  };
  std::size_t keyOf(std::size_t row, bool second) const;

  Rows rows_;
  std::shared_ptr<const SensitivityAnalysis> analysis_;
  std::vector<Column> columns_;
};

}  // namespace pellumar::ui
