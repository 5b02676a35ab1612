#pragma once
// A chart (results/chart.h) in the window, drawn by the same painter as
// `pellumar plot`. A click on a value that stands for points or runs
// (ChartLayer::points, ::runs) says which; screen readers hear the
// chart's title and axis names.
#include <QWidget>
#include <vector>

#include "plot/chart_painter.h"
#include "results/chart.h"

namespace pellumar::ui {

class ChartView : public QWidget {
  Q_OBJECT

 public:
  explicit ChartView(QWidget* parent = nullptr);

  void setChart(Chart chart);
  const Chart& chart() const { return chart_; }

  // What lies within a few pixels of pos: the runs of the nearest dot, or
  // the point of the nearest mean; empty when nothing does.
  struct Hit {
    long long point = 0;  // 0: none
    long long run = 0;    // 0: the whole point
  };
  Hit hitAt(QPointF pos) const;
  // Where a value is drawn now (for tests and tools); null when not drawn.
  QPointF placeOf(const ChartLayer& layer, std::size_t index) const;

  QSize sizeHint() const override { return {480, 300}; }
  QSize minimumSizeHint() const override { return {240, 160}; }

 signals:
  void picked(ChartView::Hit hit);
  void activated(ChartView::Hit hit);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  Chart chart_;
  plot::ChartFrame frame_;
};

}  // namespace pellumar::ui
