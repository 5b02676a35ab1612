/*
 * Shows one Chart and lets the user pick what it draws. setChart stores the chart, refreshes the
 * accessible name, description and tooltip, and schedules a repaint. paintEvent draws through
 * plot::drawChart and keeps the frame it returns. hitAt and placeOf turn values into pixels
 * through that kept frame, so nothing can be hit or placed until the first paint has happened. A
 * left press emits picked and a left double click emits activated, each only when a point lies
 * within reach.
 */
#include "ui/chart_view.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStringList>
#include <algorithm>
#include <cmath>

namespace pellumar::ui {

ChartView::ChartView(QWidget* parent) : QWidget(parent) {
  setMouseTracking(false);
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_OpaquePaintEvent);
  // Called with an empty chart so that the accessible name ("Chart") and the axis description
  // exist before any real chart arrives.
  setChart({});
}

void ChartView::setChart(Chart chart) {
  chart_ = std::move(chart);
  const QString title = QString::fromStdString(chart_.title);
  setAccessibleName(title.isEmpty() ? tr("Chart") : title);
  QString description = tr("x axis: %1; y axis: %2.").arg(QString::fromStdString(chart_.xLabel), QString::fromStdString(chart_.yLabel));
  if (!chart_.legend.empty()) {
    QStringList names;
    for (const ChartLegendEntry& e : chart_.legend) names << QString::fromStdString(e.label);
    description += tr(" Legend: %1.").arg(names.join(QStringLiteral("; ")));
  }
  if (!chart_.note.empty()) description += QLatin1Char(' ') + QString::fromStdString(chart_.note);
  setAccessibleDescription(description);
  // Only layers that carry point ids can answer a click; when none do, the tooltip is cleared
  // rather than promising a selection.
  const bool pickable = std::any_of(chart_.layers.begin(), chart_.layers.end(), [](const ChartLayer& l) { return !l.points.empty(); });
  setToolTip(pickable ? tr("Click a line's point or a replicate to select its runs in the Runs tab.") : QString());
  update();
}

void ChartView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // The frame is the geometry of this paint; hitAt and placeOf read it until the next paint
  // replaces it.
  frame_ = plot::drawChart(painter, QRectF(rect()), chart_);
}

QPointF ChartView::placeOf(const ChartLayer& layer, std::size_t index) const {
  if (frame_.plot.isEmpty() || index >= layer.x.size() || index >= layer.y.size()) return {};
  return frame_.at(layer, layer.x[index], layer.y[index]);
}

ChartView::Hit ChartView::hitAt(QPointF pos) const {
  Hit hit;
  if (frame_.plot.isEmpty()) return hit;
  // A mean wins over a dot under it: it is the bigger mark.
  constexpr double kReach = 10;
  // Distances are compared squared. A reach of 10 px gives a limit of 100; a mark 6 px across and
  // 8 px down is 36 + 64 = 100 away and still counts, because only a strictly greater distance is
  // skipped.
  double bestMean = kReach * kReach, bestDot = bestMean;
  Hit mean, dot;
  for (const ChartLayer& l : chart_.layers) {
    const bool isDots = l.kind == ChartLayer::Kind::Dots;
    // Only dot and line layers whose point ids match their x values one to one are searched; other
    // layers cannot say what they stand for.
    if ((!isDots && l.kind != ChartLayer::Kind::Line) || l.points.size() != l.x.size()) continue;
    // Dots and means keep separate best distances, so a near dot does not shut out a slightly
    // farther mean, and the reverse.
    double& best = isDots ? bestDot : bestMean;
    for (std::size_t i = 0; i < l.x.size(); ++i) {
      const QPointF d = frame_.at(l, l.x[i], l.y[i]) - pos;
      const double dist = d.x() * d.x() + d.y() * d.y();
      if (dist > best) continue;
      best = dist;
      (isDots ? dot : mean) = {l.points[i], isDots && i < l.runs.size() ? l.runs[i] : 0};
    }
  }
  // A mean within reach is returned even when a dot lies closer; a point id of 0 means nothing was
  // found.
  hit = mean.point ? mean : dot;
  return hit;
}

void ChartView::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton)
    if (Hit h = hitAt(event->position()); h.point) emit picked(h);
  // The base class still gets the press, so focus and default handling go on as usual.
  QWidget::mousePressEvent(event);
}

void ChartView::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton)
    if (Hit h = hitAt(event->position()); h.point) emit activated(h);
  QWidget::mouseDoubleClickEvent(event);
}

}  // namespace pellumar::ui

#include "ui/moc_chart_view.cpp"
