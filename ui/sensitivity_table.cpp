/*
 * Turns a shared sensitivity analysis into rows and columns for a Qt view. show() rebuilds the
 * column list inside a model reset, and each column carries functions that read one figure of a
 * row from the analysis. rowCount, headerData and data then read through those columns. Rows are
 * either keys, or Sobol second-order pairs that keyOf maps to their two keys. The display text and
 * the numeric sort value under Qt::UserRole come from the same column functions.
 */
#include "ui/sensitivity_table.h"

#include <QLocale>
#include <cmath>
#include <limits>

#include "experiment/result_charts.h"

namespace pellumar::ui {

namespace {

// Four significant digits, as the command line prints the indices.
QString shown(double v) { return std::isfinite(v) ? QLocale().toString(v, 'g', 4) : QString(); }

}  // namespace

IndicesModel::IndicesModel(Rows rows, QObject* parent) : QAbstractTableModel(parent), rows_(rows) {}

void IndicesModel::show(std::shared_ptr<const SensitivityAnalysis> analysis) {
  beginResetModel();
  analysis_ = std::move(analysis);
  columns_.clear();
  using Kind = Column::Kind;
  if (const SensitivityAnalysis* a = analysis_.get()) {
    // of() wraps a figure vector so that a row past its end reads as NaN, which data() shows blank
    // and sorts last. The lambda keeps a reference into the analysis, which analysis_ holds until
    // the next show().
    auto of = [](const std::vector<double>& v) {
      return [&v](std::size_t i) { return i < v.size() ? v[i] : std::nan(""); };
    };
    if (rows_ == Rows::Pairs) {
      // Pair columns index s2 without a bounds check; pair rows are counted from s2.size(), so
      // each row is in range.
      auto s2 = [a](std::size_t i) { return a->sobol.s2[i].s2; };
      auto conf = [a](std::size_t i) { return a->sobol.s2[i].s2Conf; };
      columns_ = {{Kind::Key, tr("key 1"), {}, {}},
                  {Kind::SecondKey, tr("key 2"), {}, {}},
                  {Kind::Value, tr("S2"), s2, {}},
                  {Kind::Interval, tr("S2 95 % interval"), s2, conf}};
    } else if (a->method == SampleMethod::Morris) {
      const auto& m = a->morris;
      columns_ = {{Kind::Key, tr("key"), {}, {}},
                  {Kind::Value, tr("μ*"), of(m.muStar), {}},
                  {Kind::Interval, tr("μ* 95 % interval"), of(m.muStar), of(m.muStarConf)},
                  {Kind::Value, tr("μ"), of(m.mu), {}},
                  {Kind::Value, tr("σ"), of(m.sigma), {}},
                  {Kind::Count, tr("effects"),
                   [&m](std::size_t i) { return i < m.effects.size() ? static_cast<double>(m.effects[i]) : std::nan(""); },
                   {}}};
    } else {
      const auto& s = a->sobol;
      columns_ = {{Kind::Key, tr("key"), {}, {}},
                  {Kind::Value, tr("S1"), of(s.s1), {}},
                  {Kind::Interval, tr("S1 95 % interval"), of(s.s1), of(s.s1Conf)},
                  {Kind::Value, tr("ST"), of(s.st), {}},
                  {Kind::Interval, tr("ST 95 % interval"), of(s.st), of(s.stConf)}};
    }
  }
  endResetModel();
}

// A key row is its own key index, and a pair row looks up the pair's first or second key. Callers
// need a non-null analysis_ and a row in range, which keyAt and data check through rowCount.
std::size_t IndicesModel::keyOf(std::size_t row, bool second) const {
  if (rows_ == Rows::Keys) return row;
  const sensitivity::SobolPair& p = analysis_->sobol.s2[row];
  return second ? p.second : p.first;
}

QString IndicesModel::keyAt(int row) const {
  if (row < 0 || row >= rowCount()) return {};
  return QString::fromStdString(analysis_->keys[keyOf(static_cast<std::size_t>(row), false)].key);
}

int IndicesModel::rowCount(const QModelIndex& parent) const {
  // No analysis, or an empty one, gives no rows, so data() and keyAt() never read analysis_ then.
  if (parent.isValid() || !analysis_ || analysis_->empty()) return 0;
  return static_cast<int>(rows_ == Rows::Keys ? analysis_->keys.size() : analysis_->sobol.s2.size());
}

int IndicesModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

QVariant IndicesModel::headerData(int section, Qt::Orientation o, int role) const {
  if (o != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= columnCount()) return {};
  return columns_[static_cast<std::size_t>(section)].title;
}

QVariant IndicesModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const std::size_t row = static_cast<std::size_t>(index.row());
  const Column& c = columns_[static_cast<std::size_t>(index.column())];
  const bool isKey = c.kind == Column::Kind::Key || c.kind == Column::Kind::SecondKey;
  const std::string& key = analysis_->keys[keyOf(row, c.kind == Column::Kind::SecondKey)].key;
  switch (role) {
    case Qt::TextAlignmentRole:
      return isKey ? QVariant() : QVariant(Qt::AlignRight | Qt::AlignVCenter);
    case Qt::ToolTipRole:
      if (!isKey) return {};
      return tr("%1\nDouble-click or press Enter to show its control in the editor.")
          .arg(QString::fromStdString(keyAxisLabel(key)));
    case Qt::DisplayRole:
    case Qt::UserRole: {
      const bool sortKey = role == Qt::UserRole;
      if (isKey) return QString::fromStdString(key);
      const double v = c.value(row);
      // An interval shows v − conf to v + conf and sorts by its lower end: S1 0.42 with conf 0.05
      // shows 0.37 – 0.47 and sorts as 0.37.
      if (c.kind == Column::Kind::Interval) {
        const double conf = c.conf(row);
        if (!std::isfinite(v) || !std::isfinite(conf))
          return sortKey ? QVariant(-std::numeric_limits<double>::infinity()) : QVariant(QString());
        if (sortKey) return v - conf;
        return QStringLiteral("%1 – %2").arg(shown(v - conf), shown(v + conf));
      }
      // A missing figure sorts as −∞, below every real value, in value and interval columns alike.
      if (sortKey) return std::isfinite(v) ? v : -std::numeric_limits<double>::infinity();
      if (!std::isfinite(v)) return QString();
      // Counts print as whole numbers; every other figure prints with four significant digits in
      // the user's locale.
      return c.kind == Column::Kind::Count ? QString::number(static_cast<long long>(v)) : shown(v);
    }
    default:
      return {};
  }
}

}  // namespace pellumar::ui
