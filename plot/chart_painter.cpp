/*
 * Lays a Chart out and paints it with QPainter, and writes one or more charts to a picture file.
 * drawChart first measures the title, note, tick figures, legend and category names to cut the
 * plot rectangle out of the area. It then maps data to pixels through the padded x and y ranges,
 * paints grid, labels, data and legend, and returns those ranges as a ChartFrame so a window can
 * map pixels back to values. drawCharts tiles charts in a grid, and exportCharts renders that grid
 * into memory as PNG or SVG before writing the bytes in one step.
 */
#include "plot/chart_painter.h"

#include <QBuffer>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QSvgGenerator>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "io/atomic_file.h"

namespace pellumar::plot {

namespace {

// Starts empty, with lo above hi, so the first finite value sets both ends; valid() stays false
// until then, and NaN or infinite values never widen it.
struct Range {
  double lo = std::numeric_limits<double>::infinity();
  double hi = -std::numeric_limits<double>::infinity();
  void add(double v) {
    if (!std::isfinite(v)) return;
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  bool valid() const { return lo <= hi; }
  double span() const { return hi - lo; }
};

// Some room around the data, and a width where all values are equal.
void pad(Range& r, double share) {
  // No finite data at all: fall back to [0, 1] so that later divisions by the span stay defined.
  if (!r.valid()) {
    r.lo = 0;
    r.hi = 1;
    return;
  }
  // A single repeated value gets a tenth of its size on each side, or 1 at zero; 50 becomes [45,
  // 55].
  if (r.lo == r.hi) {
    double d = r.lo == 0 ? 1 : std::fabs(r.lo) * 0.1;
    r.lo -= d;
    r.hi += d;
    return;
  }
  // Otherwise each side grows by share of the span: [0, 100] with share 0.05 becomes [-5, 105].
  double d = r.span() * share;
  r.lo -= d;
  r.hi += d;
}

// Steps of 1, 2 or 5 times a power of ten, about `target` of them.
double tickStep(const Range& r, int target) {
  // Needs a span above zero, which pad guarantees. Span 110 with target 6 gives raw 18.33,
  // magnitude 10 and f 1.83, below 3, so the step is 2 × 10 = 20.
  double raw = r.span() / target;
  double magnitude = std::pow(10, std::floor(std::log10(raw)));
  double f = raw / magnitude;
  return (f < 1.5 ? 1 : f < 3 ? 2 : f < 7 ? 5 : 10) * magnitude;
}

// The next step up of the 1, 2, 5 series.
double coarserStep(double step) {
  // The tiny offset keeps a step whose log10 lands just under a whole number in its own decade;
  // rounding the quotient leaves 1, 2 or 5, so 20 becomes 50, 50 becomes 100 and 100 becomes 200.
  const double magnitude = std::pow(10, std::floor(std::log10(step) + 1e-9));
  const double f = std::round(step / magnitude);
  return (f < 2 ? 2 : f < 5 ? 5 : 10) * magnitude;
}

// Multiples of step from the first at or above lo up to hi, with a tolerance so hi itself survives
// rounding, and never more than 50; values within a billionth of a step of zero become exactly 0
// so accumulated error cannot print as a tiny negative.
std::vector<double> ticks(const Range& r, double step) {
  std::vector<double> out;
  for (double v = std::ceil(r.lo / step) * step; v <= r.hi + step * 1e-9 && out.size() < 50; v += step)
    out.push_back(std::fabs(v) < step * 1e-9 ? 0 : v);
  return out;
}

// Locale-free: "." whatever the user's format.
QString tickText(double v, double step) {
  // Very large or very small nonzero values get four significant digits; otherwise the step sets
  // the decimals, so step 0.2 gives one decimal and step 50 none, never more than eight.
  if (v != 0 && (std::fabs(v) >= 1e6 || std::fabs(v) < 1e-4)) return QString::number(v, 'g', 4);
  int decimals = std::max(0, static_cast<int>(-std::floor(std::log10(step) + 1e-9)));
  return QString::number(v, 'f', std::min(decimals, 8));
}

// Sizes are set in pixels rather than points, matching the pixel arithmetic of the whole layout.
QFont pixelFont(int pixels, bool bold = false) {
  QFont f;
  f.setPixelSize(pixels);
  f.setBold(bold);
  return f;
}

// The generator gives the picture's size in millimetres at 72 dots per
// inch, which readers turn into other pixel sizes; the size asked for is
// in pixels.
void sizeInPixels(QByteArray& svg, QSize size) {
  // Everything from "<svg " up to the viewBox attribute is replaced by a pixel width and height;
  // if either marker is missing the bytes are left as they are.
  const int start = svg.indexOf("<svg ");
  const int end = start < 0 ? -1 : svg.indexOf("viewBox", start);
  if (end < 0) return;
  const QByteArray head = QStringLiteral("<svg width=\"%1\" height=\"%2\"\n ").arg(size.width()).arg(size.height()).toLatin1();
  svg.replace(start, end - start, head);
}

constexpr QRgb kPalette[] = {0xff1f77b4, 0xffd62728, 0xff2ca02c, 0xffff7f0e, 0xff9467bd,
                             0xff8c564b, 0xffe377c2, 0xff7f7f7f, 0xffbcbd22, 0xff17becf};

}  // namespace

QColor paletteColour(int index) {
  constexpr int n = static_cast<int>(std::size(kPalette));
  // The double modulo keeps negative indices in range: with ten colours, -1 gives ((-1 % 10) + 10)
  // % 10 = 9.
  return QColor::fromRgba(kPalette[((index % n) + n) % n]);
}

// Maps data to pixels exactly as drawChart's layer mapping does, nudge included, so points found
// here sit where their marks were drawn.
QPointF ChartFrame::at(const ChartLayer& layer, double x, double y) const {
  return {plot.left() + (x - xLo) / (xHi - xLo) * plot.width() + layer.nudge,
          plot.bottom() - (y - yLo) / (yHi - yLo) * plot.height()};
}

// Order matters: the left edge needs the y tick figures, which need the y step; the x step needs
// the plot width, which needs the legend; the bottom edge needs to know whether category names
// stand on end. Painting starts only once all edges are fixed. Every return restores the painter
// state saved on entry.
ChartFrame drawChart(QPainter& painter, const QRectF& area, const Chart& chart) {
  ChartFrame frame;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.fillRect(area, Qt::white);
  const QFont titleFont = pixelFont(15, true), noteFont = pixelFont(12), tickFont = pixelFont(11), labelFont = pixelFont(13);
  constexpr double kMargin = 10;

  // Title and note on top.
  double top = area.top() + kMargin;
  painter.setPen(Qt::black);
  painter.setFont(titleFont);
  const double titleHeight = QFontMetricsF(titleFont).height();
  painter.drawText(QRectF(area.left() + kMargin, top, area.width() - 2 * kMargin, titleHeight),
                   Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetricsF(titleFont).elidedText(QString::fromStdString(chart.title), Qt::ElideRight,
                                                       area.width() - 2 * kMargin));
  top += titleHeight + 4;
  // For an empty chart the note is shown instead in the middle of the plot, further down.
  if (!chart.note.empty() && !chart.empty()) {
    painter.setFont(noteFont);
    painter.setPen(QColor(0x55, 0x55, 0x55));
    const double h = QFontMetricsF(noteFont).height();
    painter.drawText(QRectF(area.left() + kMargin, top, area.width() - 2 * kMargin, h), Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetricsF(noteFont).elidedText(QString::fromStdString(chart.note), Qt::ElideRight,
                                                        area.width() - 2 * kMargin));
    top += h + 4;
  }

  // The data's extent.
  Range xr, yr;
  // Each x is widened by half the layer's width so whole bars fit; other layers have width 0 and
  // add x itself.
  for (const ChartLayer& l : chart.layers) {
    for (double x : l.x) {
      xr.add(x - l.width / 2);
      xr.add(x + l.width / 2);
    }
    if (l.kind == ChartLayer::Kind::Bars && !l.x.empty()) yr.add(0);  // bars stand on zero
    for (double y : l.y) yr.add(y);
    for (double y : l.low) yr.add(y);
    for (double y : l.high) yr.add(y);
  }
  // Only when some x value exists, so a chart without data keeps the [0, 1] fallback on both axes.
  if (chart.fromZero && xr.valid()) {
    xr.add(0);
    yr.add(0);
  }
  if (chart.xCategories.empty()) {
    pad(xr, 0.03);
  } else {
    // Each category owns one unit of the axis, whatever its marks take.
    xr = {};
    // Names at 0, 1 and 2 give an axis from -0.5 to 2.5.
    for (const auto& c : chart.xCategories) xr.add(c.first);
    xr.lo -= 0.5;
    xr.hi += 0.5;
  }
  pad(yr, 0.05);
  // Fewer marks on a short chart, so that their figures keep apart.
  const double yStep = tickStep(yr, std::clamp(static_cast<int>(area.height() / 45), 2, 6));
  const std::vector<double> yTicks = ticks(yr, yStep);

  // Legend on the right; long labels wrap.
  const QFontMetricsF legendMetrics(noteFont);
  double legendWidth = 0;
  for (const auto& e : chart.legend)
    legendWidth = std::max(legendWidth, legendMetrics.horizontalAdvance(QString::fromStdString(e.label)) + 28);
  legendWidth = std::min(legendWidth, area.width() * 0.3);

  const QFontMetricsF tickMetrics(tickFont);
  double yTickWidth = 0;
  for (double v : yTicks) yTickWidth = std::max(yTickWidth, tickMetrics.horizontalAdvance(tickText(v, yStep)));
  const double labelHeight = QFontMetricsF(labelFont).height();
  // Left edge: margin, the rotated y label, a gap, the widest y tick figure and another gap. Right
  // and bottom are set below once the legend and the room for x labels are known.
  QRectF plot(area.left() + kMargin + labelHeight + 6 + yTickWidth + 6, top + 6, 0, 0);
  // The legend takes its width plus a 12-pixel gap; without one only 6 pixels are left.
  plot.setRight(area.right() - kMargin - (legendWidth > 0 ? legendWidth + 12 : 6));
  // As many x marks as their figures leave room for.
  double xStep = tickStep(xr, 7);
  // Crowded when more than two figures, each with 10 pixels of space, would not fit the plot
  // width: 12 figures 40 pixels wide need 600 pixels.
  auto crowded = [&](double step) {
    double widest = 0;
    const std::vector<double> at = ticks(xr, step);
    for (double v : at) widest = std::max(widest, tickMetrics.horizontalAdvance(tickText(v, step)));
    return at.size() > 2 && static_cast<double>(at.size()) * (widest + 10) > plot.width();
  };
  while (chart.xCategories.empty() && crowded(xStep)) xStep = coarserStep(xStep);
  const std::vector<double> xTicks = chart.xCategories.empty() ? ticks(xr, xStep) : std::vector<double>();
  // Category names wider than their place stand on end, below the axis.
  const double slot = chart.xCategories.empty() ? 0 : plot.width() / xr.span();
  double longest = 0;
  for (const auto& c : chart.xCategories) longest = std::max(longest, tickMetrics.horizontalAdvance(QString::fromStdString(c.second)));
  // Names are stood on end as soon as the longest one does not fit its slot less 4 pixels of
  // space.
  const bool upright = !chart.xCategories.empty() && longest > slot - 4;
  // Upright names need height up to the longest name, capped at 40% of the area height; level ones
  // need one line.
  const double nameRoom = upright ? std::min(longest, area.height() * 0.4) : tickMetrics.height();
  plot.setBottom(area.bottom() - kMargin - labelHeight - 4 - nameRoom - 6);
  // No room for data: the returned frame keeps an empty plot rectangle and only the title and note
  // have been painted.
  if (plot.width() < 20 || plot.height() < 20) {
    painter.restore();
    return frame;
  }
  frame = {plot, xr.lo, xr.hi, yr.lo, yr.hi};
  auto px = [&](double x) { return plot.left() + (x - xr.lo) / xr.span() * plot.width(); };
  auto py = [&](double y) { return plot.bottom() - (y - yr.lo) / yr.span() * plot.height(); };

  // Grid, ticks and their labels.
  painter.setFont(tickFont);
  const QPen grid(QColor(0xe3, 0xe3, 0xe3), 1);
  for (double v : yTicks) {
    painter.setPen(grid);
    painter.drawLine(QPointF(plot.left(), py(v)), QPointF(plot.right(), py(v)));
    painter.setPen(Qt::black);
    // Tick figures right-aligned in a column as wide as the widest one, ending 6 pixels left of
    // the frame and centred on their grid line.
    painter.drawText(QRectF(plot.left() - 6 - yTickWidth, py(v) - tickMetrics.height() / 2, yTickWidth, tickMetrics.height()),
                     Qt::AlignRight | Qt::AlignVCenter, tickText(v, yStep));
  }
  std::vector<std::pair<double, QString>> xLabels;
  for (double v : xTicks) xLabels.emplace_back(v, tickText(v, xStep));
  for (const auto& [x, name] : chart.xCategories)
    // Names often share their start (NOMINAL_DAILY_SURVIVAL_...): their middle goes.
    xLabels.emplace_back(x, tickMetrics.elidedText(QString::fromStdString(name), Qt::ElideMiddle, upright ? nameRoom : slot - 4));
  for (const auto& [v, text] : xLabels) {
    painter.setPen(grid);
    painter.drawLine(QPointF(px(v), plot.top()), QPointF(px(v), plot.bottom()));
    painter.setPen(Qt::black);
    const double w = tickMetrics.horizontalAdvance(text), h = tickMetrics.height();
    if (!upright) {
      painter.drawText(QRectF(px(v) - w / 2 - 2, plot.bottom() + 4, w + 4, h), Qt::AlignCenter, text);
      continue;
    }
    // Read from the bottom up, ending under the category's place.
    painter.save();
    painter.translate(px(v), plot.bottom() + 4);
    painter.rotate(-90);
    // After rotating by -90 degrees the local x axis points up, so a rectangle from -nameRoom to
    // 0, aligned right, ends the text at the axis and reads upward.
    painter.drawText(QRectF(-nameRoom, -h / 2, nameRoom, h), Qt::AlignRight | Qt::AlignVCenter, text);
    painter.restore();
  }
  painter.setPen(QPen(QColor(0x44, 0x44, 0x44), 1));
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(plot);

  // Axis labels.
  painter.setFont(labelFont);
  painter.setPen(Qt::black);
  const QFontMetricsF labelMetrics(labelFont);
  painter.drawText(QRectF(plot.left(), area.bottom() - kMargin - labelHeight, plot.width(), labelHeight), Qt::AlignCenter,
                   labelMetrics.elidedText(QString::fromStdString(chart.xLabel), Qt::ElideRight, plot.width()));
  painter.save();
  // Rotated the same way around a point on the left margin level with the plot's middle; the
  // rectangle spans the plot's height centred there, and its one label line extends rightward from
  // the margin.
  painter.translate(area.left() + kMargin, plot.center().y());
  painter.rotate(-90);
  painter.drawText(QRectF(-plot.height() / 2, 0, plot.height(), labelHeight), Qt::AlignCenter,
                   labelMetrics.elidedText(QString::fromStdString(chart.yLabel), Qt::ElideRight, plot.height()));
  painter.restore();

  // The data, inside the frame.
  painter.save();
  // Values beyond the ranges cannot spill over the axes; the 4 extra pixels keep dots and line
  // ends lying on the frame from being cut.
  painter.setClipRect(plot.adjusted(-4, -4, 4, 4));
  for (const ChartLayer& l : chart.layers) {
    const QColor colour = paletteColour(l.colour);
    // Includes the layer's nudge, as ChartFrame::at does.
    auto lx = [&](double x) { return plot.left() + (x - xr.lo) / xr.span() * plot.width() + l.nudge; };
    switch (l.kind) {
      case ChartLayer::Kind::Band: {
        QPolygonF band;
        // The outline runs along the lows left to right, then back along the highs, closing the
        // shape; low and high need an entry for every x.
        for (std::size_t i = 0; i < l.x.size(); ++i) band << QPointF(lx(l.x[i]), py(l.low[i]));
        for (std::size_t i = l.x.size(); i-- > 0;) band << QPointF(lx(l.x[i]), py(l.high[i]));
        QColor fill = colour;
        fill.setAlphaF(static_cast<float>(l.opacity));
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        // A soft fill shows no stairs at its edges; smoothing them would
        // take most of a series chart's drawing time.
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.drawPolygon(band);
        painter.setRenderHint(QPainter::Antialiasing, true);
        break;
      }
      case ChartLayer::Kind::Line: {
        QPolygonF line;
        for (std::size_t i = 0; i < l.x.size(); ++i) line << QPointF(lx(l.x[i]), py(l.y[i]));
        painter.setPen(QPen(colour, 2));
        painter.setBrush(Qt::NoBrush);
        // A single point cannot make a polyline, so it becomes a small circle.
        if (line.size() == 1) painter.drawEllipse(line.front(), 3, 3);
        else painter.drawPolyline(line);
        break;
      }
      case ChartLayer::Kind::Dots: {
        QColor fill = colour;
        // Plain dots without names or a set radius are small and see-through so dense clouds show
        // their density.
        const bool light = l.labels.empty() && l.dotRadius <= 0;
        fill.setAlphaF(light ? 0.45f : 0.9f);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        const double radius = l.dotRadius > 0 ? l.dotRadius : l.labels.empty() ? 2.5 : 4;
        for (std::size_t i = 0; i < l.x.size(); ++i) painter.drawEllipse(QPointF(lx(l.x[i]), py(l.y[i])), radius, radius);
        // Names to the right of their dots, or to the left near the right edge.
        painter.setFont(tickFont);
        painter.setPen(Qt::black);
        for (std::size_t i = 0; i < l.x.size() && i < l.labels.size(); ++i) {
          const QString text = QString::fromStdString(l.labels[i]);
          const double w = tickMetrics.horizontalAdvance(text), h = tickMetrics.height();
          // A name 60 pixels wide on a dot 40 pixels from the right edge with radius 4 needs 67,
          // so it goes to the dot's left.
          double x = lx(l.x[i]) + radius + 3 + w > plot.right() ? lx(l.x[i]) - radius - 3 - w : lx(l.x[i]) + radius + 3;
          x = std::max(x, plot.left() + 2);  // a long name near both edges: inside, over its dot
          // Above the dot, or below it at the top edge.
          const double y = py(l.y[i]) - h < plot.top() ? py(l.y[i]) : py(l.y[i]) - h;
          painter.drawText(QRectF(x, y, w + 2, h), Qt::AlignLeft | Qt::AlignBottom, text);
        }
        break;
      }
      case ChartLayer::Kind::Bars: {
        QColor fill = colour;
        fill.setAlphaF(0.75f);
        painter.setPen(QPen(colour, 1));
        painter.setBrush(fill);
        for (std::size_t i = 0; i < l.x.size(); ++i)
          painter.drawRect(QRectF(QPointF(lx(l.x[i] - l.width / 2), py(std::max(l.y[i], 0.0))),
                                  QPointF(lx(l.x[i] + l.width / 2), py(std::min(l.y[i], 0.0)))));
        break;
      }
      case ChartLayer::Kind::ErrorBars: {
        painter.setPen(QPen(colour, 1.5));
        for (std::size_t i = 0; i < l.x.size(); ++i) {
          // A vertical line from low to high with 8-pixel caps at both ends.
          const double x = lx(l.x[i]), a = py(l.low[i]), b = py(l.high[i]);
          painter.drawLine(QPointF(x, a), QPointF(x, b));
          painter.drawLine(QPointF(x - 4, a), QPointF(x + 4, a));
          painter.drawLine(QPointF(x - 4, b), QPointF(x + 4, b));
        }
        break;
      }
    }
  }
  painter.restore();

  // An empty chart says its note where the data would be, wrapped to the plot.
  if (chart.empty() && !chart.note.empty()) {
    painter.setFont(noteFont);
    painter.setPen(Qt::black);
    painter.drawText(plot.adjusted(12, 12, -12, -12), Qt::AlignCenter | Qt::TextWordWrap, QString::fromStdString(chart.note));
  }

  // Legend: a swatch and a label per entry, as many as fit.
  if (legendWidth > 0) {
    painter.setFont(noteFont);
    const double line = legendMetrics.height();
    const double textWidth = legendWidth - 24;
    double y = plot.top();
    const double x = plot.right() + 12;
    std::size_t shown = 0;
    for (const auto& e : chart.legend) {
      const QString label = QString::fromStdString(e.label);
      const double height =
          std::min(legendMetrics.boundingRect(QRectF(0, 0, textWidth, 1e6), Qt::TextWordWrap, label).height(), 3 * line);
      // Stops when this entry plus a line for the closing notice would pass the bottom, unless it
      // is the last entry, which is drawn instead of a notice about itself; the count includes the
      // entry not drawn.
      if (y + height + line > plot.bottom() && shown + 1 < chart.legend.size()) {
        painter.setPen(QColor(0x55, 0x55, 0x55));
        painter.drawText(QRectF(x, y, legendWidth, line), Qt::AlignLeft | Qt::AlignVCenter,
                         QStringLiteral("... and %1 more").arg(chart.legend.size() - shown));
        break;
      }
      painter.setPen(QPen(paletteColour(e.colour), 3));
      painter.drawLine(QPointF(x, y + line / 2), QPointF(x + 18, y + line / 2));
      painter.setPen(Qt::black);
      painter.drawText(QRectF(x + 24, y, textWidth, height), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, label);
      y += height + 6;
      ++shown;
    }
  }
  painter.restore();
  return frame;
}

void drawCharts(QPainter& painter, const QRectF& area, const std::vector<Chart>& charts) {
  if (charts.empty()) return;
  const int n = static_cast<int>(charts.size());
  // Columns are the ceiling of the square root and rows as many as needed: 5 charts give 3 columns
  // and 2 rows, the sixth cell left white.
  const int columns = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(n))));
  const int rows = (n + columns - 1) / columns;
  const double w = area.width() / columns, h = area.height() / rows;
  painter.fillRect(area, Qt::white);
  for (int i = 0; i < n; ++i)
    drawChart(painter, QRectF(area.left() + (i % columns) * w, area.top() + (i / columns) * h, w, h),
              charts[static_cast<std::size_t>(i)]);
}

bool exportChart(const Chart& chart, const QString& path, QSize size, QString* error) {
  // A single chart names its picture by its own title.
  return exportCharts({chart}, chart.title, path, size, error);
}

bool exportCharts(const std::vector<Chart>& charts, const std::string& title, const QString& path, QSize size,
                  QString* error) {
  const QString suffix = QFileInfo(path).suffix().toLower();
  // The suffix is compared in lower case, so ".PNG" is accepted.
  if (suffix != "png" && suffix != "svg") {
    if (error) *error = QStringLiteral("%1: a chart is written as .png or .svg").arg(path);
    return false;
  }
  // The picture is made in memory first, so the file is replaced only once all of it exists.
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  const QRectF area(QPointF(0, 0), QSizeF(size));
  if (suffix == "png") {
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    drawCharts(painter, area, charts);
    painter.end();
    if (!image.save(&buffer, "PNG")) {
      if (error) *error = QStringLiteral("%1: the picture could not be encoded").arg(path);
      return false;
    }
  } else {
    QSvgGenerator svg;
    svg.setOutputDevice(&buffer);
    svg.setSize(size);
    svg.setViewBox(QRect(QPoint(0, 0), size));
    // The generator writes the title as it is given: a name holding "<" or
    // "&" would break the file or add markup to it.
    svg.setTitle(QString::fromStdString(title).toHtmlEscaped());
    QPainter painter(&svg);
    drawCharts(painter, area, charts);
    painter.end();
    // Only after painter.end() is the SVG text complete, so its header can be rewritten.
    sizeInPixels(bytes, size);
  }
  // A SaveError from the write becomes the error text and false.
  try {
    writeFileAtomically(path.toStdString(), std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
  } catch (const SaveError& e) {
    if (error) *error = QString::fromStdString(e.what());
    return false;
  }
  return true;
}

}  // namespace pellumar::plot
