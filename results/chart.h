#pragma once
// A chart as data: layers of lines, dots, bands and error bars over two
// numeric axes, a legend and labels. Made from results without any
// toolkit; one painter draws it into a file or a window.
#include <string>
#include <utility>
#include <vector>

namespace pellumar {

struct ChartLayer {
  enum class Kind { Line, Dots, Band, ErrorBars, Bars };
  Kind kind = Kind::Line;
  int colour = 0;  // index into the painter's palette
  // Line, Dots: the points (x, y). Band, ErrorBars: at each x, low to high.
  // Bars: from zero to y at each x.
  std::vector<double> x, y;
  std::vector<double> low, high;
  double opacity = 1;  // of a band's fill
  double nudge = 0;    // pixels sideways, so that lines sharing their x stay apart
  double width = 0;    // of a bar, in units of x
  std::vector<std::string> labels{};  // Dots: a name beside each point
  // What each value stands for, when a window lets the user pick it: the
  // point of an experiment (Line, ErrorBars, Dots) and the run (Dots).
  std::vector<long long> points{}, runs{};
  // Dots: drawn larger and solid (observations among simulated values);
  // 0 for the usual small, light dots.
  double dotRadius = 0;
};

struct ChartLegendEntry {
  std::string label;
  int colour = 0;
};

struct Chart {
  std::string title, xLabel, yLabel;
  std::vector<ChartLayer> layers;
  std::vector<ChartLegendEntry> legend;
  // Named places on the x axis instead of numbers (a text key); empty for a
  // numeric axis.
  std::vector<std::pair<double, std::string>> xCategories;
  std::string note;  // said below the title (what was left out), or instead of an empty chart
  bool fromZero = false;  // both axes reach zero

  bool empty() const { return layers.empty(); }
};

}  // namespace pellumar
