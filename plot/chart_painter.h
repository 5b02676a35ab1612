#pragma once
// Draws a chart (results/chart.h) with QPainter: axes with rounded ticks,
// grid, bands, lines, dots, error bars, a legend and the labels. Only Qt's
// painting is used, so the same drawing serves files written without a
// display and the window.
#include <QColor>
#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QString>

#include <string>
#include <vector>

#include "results/chart.h"

class QPainter;

namespace pellumar::plot {

// The colour of a layer's palette index: ten colours told apart also in
// grey, then again from the first.
QColor paletteColour(int index);

// Where a chart's data landed: its frame and the values at its edges, so
// that a window can tell which value lies under the mouse.
struct ChartFrame {
  QRectF plot;  // empty when there was no room for the data
  double xLo = 0, xHi = 1, yLo = 0, yHi = 1;
  QPointF at(const ChartLayer& layer, double x, double y) const;
};

// Draws the chart filling area (white background included).
ChartFrame drawChart(QPainter& painter, const QRectF& area, const Chart& chart);

// Draws several charts in a grid of cells as near square as their number
// allows, in order, row by row.
void drawCharts(QPainter& painter, const QRectF& area, const std::vector<Chart>& charts);

// Writes the chart as PNG or SVG, by the suffix of path, of the given size
// in pixels, replacing the file in one step. False with *error set when it
// cannot.
bool exportChart(const Chart& chart, const QString& path, QSize size, QString* error);
// The same for several charts drawn as drawCharts draws them; title names
// the picture (the SVG's title).
bool exportCharts(const std::vector<Chart>& charts, const std::string& title, const QString& path, QSize size,
                  QString* error);

}  // namespace pellumar::plot
