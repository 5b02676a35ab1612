#pragma once
// `pellumar plot`: a chart of an experiment's results drawn into a file
// without a display.
#include <string>

namespace CLI {
class App;
}

namespace pellumar::app {

struct PlotRequest {
  std::string runs, out;
  std::string metric, x, by;
  std::string series;  // OUTPUT:COLUMN
  std::string points;  // 1,3,5
  std::string metrics; // a file of more declarations
  std::string analysis;  // a metric whose sensitivity indices are drawn
  bool posterior = false;  // runs names a calibration folder
  int width = 900, height = 560;
};

// Adds the command to the program's options; its values land in request.
CLI::App* addPlotCommand(CLI::App& cli, PlotRequest& request);

// Exit 0 when written, 1 when there was nothing to draw (the picture says
// so), 2 on bad input or when the file cannot be written.
int writePlot(int argc, char** argv, const PlotRequest& request);

}  // namespace pellumar::app
