// `pellumar plot`: charts of an experiment's results drawn without a
// display, as files an image reader opens.
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QSet>
#include <QSvgRenderer>
#include <QXmlStreamReader>

#include <filesystem>

#include "plot/chart_painter.h"
#include "test_support.h"

namespace pellumar::test {
namespace {

// Fixture shared by the whole suite: the set-up makes one temporary folder holding a copy of the
// default setup, a grid experiment and two sensitivity designs, each planned and run through
// PELLUMAR_CLI, and every test then plots those folders through PELLUMAR_EDITOR.
class PellumarPlot : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir = new TempDir;
    std::filesystem::copy_file(std::string(PELLUMAR_DATA_DIR) + "/Default_Pellumar.setup", dir->file("town.setup"));
    // The grid varies one key over three values and the other over two; the weekly metric reads a
    // column named weekly, and BadRequestsAndNothingToDraw expects no finished run to have a value
    // for it.
    writeFile(dir->file("toy.toml"),
              "setup = \"town.setup\"\nreplicates = 3\n[set]\nNUMBER_OF_DAYS = 90\n"
              "[vary]\nNOMINAL_DAILY_SURVIVAL_EGGS = [0.8, 0.9, 0.99]\nWOLBACHIA_LEVEL_OF_INCOMPATIBILITY = [0.5, 1]\n"
              "[[output]]\nname = \"daily\"\nfile = \"standin-daily.csv\"\ntime = \"day\"\n"
              "[metric.females_end]\noutput = \"daily\"\ncolumn = \"females\"\nreduce = \"last\"\n"
              "[metric.weekly]\noutput = \"daily\"\ncolumn = \"weekly\"\nreduce = \"last\"\n");
    // ASSERT_EQ returns from SetUpTestSuite on failure, so a failed plan skips the run and the
    // designs that follow.
    ASSERT_EQ(runProgram(PELLUMAR_CLI, "experiment plan '" + dir->file("toy.toml") + "' '" + dir->file("runs") + "'").code, 0);
    ASSERT_EQ(runProgram(PELLUMAR_CLI, "experiment run '" + dir->file("runs") + "' --jobs 2 --engine '" PELLUMAR_STANDIN "'").code, 0);
    // Two small sensitivity designs of the same toy.
    for (const char* design : {"method = \"morris\"\ntrajectories = 3", "method = \"sobol\"\nbase = 4"}) {
      // Character 10 of each design text is the first letter of the method's name: in method =
      // "morris" the characters 0 to 8 are method = and 9 is the quote, so index 10 is m, and for
      // sobol it is s.
      const std::string name = design[10] == 'm' ? "morris" : "sobol";
      writeFile(dir->file(name + ".toml"),
                "setup = \"town.setup\"\n[set]\nNUMBER_OF_DAYS = 90\n[sample]\n" + std::string(design) +
                    "\nranges = { NOMINAL_DAILY_SURVIVAL_EGGS = [0.8, 0.99], WOLBACHIA_LEVEL_OF_INCOMPATIBILITY = [0.5, 1] }\n"
                    "[[output]]\nname = \"daily\"\nfile = \"standin-daily.csv\"\ntime = \"day\"\n"
                    "[metric.females_end]\noutput = \"daily\"\ncolumn = \"females\"\nreduce = \"last\"\n");
      ASSERT_EQ(runProgram(PELLUMAR_CLI, "experiment plan '" + dir->file(name + ".toml") + "' '" + dir->file(name) + "'").code, 0);
      ASSERT_EQ(runProgram(PELLUMAR_CLI, "experiment run '" + dir->file(name) + "' --engine '" PELLUMAR_STANDIN "'").code, 0);
    }
  }
  // Frees the folder object made in SetUpTestSuite, once after the last test of the suite.
  static void TearDownTestSuite() { delete dir; }
  // Runs the editor's plot command with DISPLAY emptied, so the chart must be drawn without a
  // display; runs names the folder to plot and defaults to the grid experiment's folder.
  static ProgramRun plot(const std::string& out, const std::string& args, const std::string& runs = "runs") {
    ScopedEnv noDisplay("DISPLAY", "");
    return runProgram(PELLUMAR_EDITOR, "plot '" + dir->file(runs) + "' '" + dir->file(out) + "' " + args);
  }
  // Shared by every test of the suite; null until SetUpTestSuite has run.
  static inline TempDir* dir = nullptr;
};

// Colours in the picture, to tell a chart from an empty frame.
QSet<QRgb> colours(const QImage& image) {
  // Samples every second pixel on every second row, a quarter of the image.
  QSet<QRgb> seen;
  for (int y = 0; y < image.height(); y += 2)
    for (int x = 0; x < image.width(); x += 2) seen.insert(image.pixel(x, y) | 0xff000000u);
  return seen;
}

TEST_F(PellumarPlot, MetricAndSeriesAsPngAndSvg) {
  ProgramRun r = plot("females.png", "--metric females_end --by WOLBACHIA_LEVEL_OF_INCOMPATIBILITY");
  ASSERT_EQ(r.code, 0) << r.all();
  // No --width or --height is given, so the expected size of 900 by 560 is the plot command's
  // default.
  QImage image(QString::fromStdString(dir->file("females.png")));
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(image.size(), QSize(900, 560));
  const QSet<QRgb> seen = colours(image);
  // Grouping by a key with the two values 0.5 and 1 gives two lines, hence the first two palette
  // colours.
  EXPECT_TRUE(seen.contains(plot::paletteColour(0).rgb()));  // the first line
  EXPECT_TRUE(seen.contains(plot::paletteColour(1).rgb()));  // the second
  EXPECT_GT(seen.size(), 20);

  // Two points are chosen, so the second series should be drawn in palette colour 1.
  r = plot("daily.svg", "--series daily:females --points 1,6 --width 640 --height 400");
  ASSERT_EQ(r.code, 0) << r.all();
  QSvgRenderer svg(QString::fromStdString(dir->file("daily.svg")));
  ASSERT_TRUE(svg.isValid());
  EXPECT_EQ(svg.defaultSize(), QSize(640, 400));
  // The SVG is rendered onto a white RGB32 image so that its colours can be sampled like the
  // PNG's.
  QImage drawn(640, 400, QImage::Format_RGB32);
  drawn.fill(Qt::white);
  QPainter painter(&drawn);
  svg.render(&painter);
  painter.end();
  EXPECT_TRUE(colours(drawn).contains(plot::paletteColour(1).rgb()));
}

TEST_F(PellumarPlot, SensitivityIndicesAsBarsOrLabelledDots) {
  // Sobol: S1 and ST bars in the first two colours.
  ProgramRun r = plot("sobol.png", "--analysis females_end", "sobol");
  ASSERT_EQ(r.code, 0) << r.all();
  QSet<QRgb> seen = colours(QImage(QString::fromStdString(dir->file("sobol.png"))));
  EXPECT_TRUE(seen.contains(plot::paletteColour(0).rgb()));
  EXPECT_TRUE(seen.contains(plot::paletteColour(1).rgb()));
  // Narrow, the key names stand on end rather than shrink to nothing.
  r = plot("sobol.svg", "--analysis females_end --width 300 --height 700", "sobol");
  ASSERT_EQ(r.code, 0) << r.all();
  std::string svg = readFile(dir->file("sobol.svg"));
  EXPECT_NE(svg.find(">NOMINAL_DAILY_SURVIVAL_EGGS<"), std::string::npos);
  EXPECT_NE(svg.find(">WOLBACHIA_LEVEL_OF_INCOMPATIBILITY<"), std::string::npos);
  int upright = 0;
  // matrix(0,-1,1,0,…) is the SVG transform for a quarter turn, used here to count rotated texts;
  // at is advanced past each match so that no match is counted twice.
  for (std::size_t at = 0; (at = svg.find("matrix(0,-1,1,0,", at)) != std::string::npos; ++at) ++upright;
  EXPECT_EQ(upright, 3);  // the y axis's label and the two names
  // Morris: one dot per key.
  r = plot("morris.svg", "--analysis females_end", "morris");
  ASSERT_EQ(r.code, 0) << r.all();
  svg = readFile(dir->file("morris.svg"));
  EXPECT_NE(svg.find("NOMINAL_DAILY_SURVIVAL_EGGS"), std::string::npos);
  EXPECT_NE(svg.find("WOLBACHIA_LEVEL_OF_INCOMPATIBILITY"), std::string::npos);
}

// Bad requests exit with 2, while a valid request with nothing to draw exits with 1.
TEST_F(PellumarPlot, BadRequestsAndNothingToDraw) {
  struct Case {
    const char* out;
    const char* args;
    int code;
    const char* says;
  };
  // Each says text only needs to occur somewhere in the error output, not to match it whole.
  const Case cases[] = {
      {"a.png", "--metric nothing", 2, "no metric of that name (the metrics are: females_end, weekly)"},
      {"a.png", "--metric females_end --x NUMBER_OF_DAYS", 2, "not a varied key"},
      {"a.png", "--series daily", 2, "--series takes OUTPUT:COLUMN"},
      {"a.png", "--series daily:females --points 7", 2, "there is no point 7"},
      {"a.png", "--metric females_end --series daily:females", 2, "give one of --metric"},
      {"a.png", "--analysis females_end", 2, "not planned from a Morris or Sobol design"},
      {"a.gif", "--metric females_end", 2, "a chart is written as .png or .svg"},
      {"empty.png", "--metric weekly", 1, "No finished run has a value of weekly."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    ProgramRun r = plot(c.out, c.args);
    EXPECT_EQ(r.code, c.code);
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(std::filesystem::exists(dir->file(c.out)), c.code == 1);
  }
  EXPECT_FALSE(QImage(QString::fromStdString(dir->file("empty.png"))).isNull());
}

TEST_F(PellumarPlot, PosteriorOfACalibration) {
  writeFile(dir->file("observed.csv"), "day,eggs\n10,5000\n20,9000\n30,12000\n");
  // Two priors, one on a log scale, fitted to the three observed egg counts of observed.csv.
  writeFile(dir->file("fit.toml"),
            "setup = \"town.setup\"\n[set]\nNUMBER_OF_DAYS = 30\n"
            "[[output]]\nname = \"daily\"\nfile = \"standin-daily.csv\"\ntime = \"day\"\n"
            "[calibrate]\nobserved = \"observed.csv\"\nobserved_time = \"day\"\nobserved_column = \"eggs\"\n"
            "output = \"daily\"\ncolumn = \"eggs\"\npopulation = 6\ngenerations = 2\nmax_runs = 200\n"
            "[calibrate.priors]\nNOMINAL_DAILY_SURVIVAL_EGGS = { low = 0.8, high = 1.0 }\n"
            "ADULTICIDE_EFFICACY = { low = 0.01, high = 1.0, scale = \"log\" }\n");
  // The text ends with an open quote, which each use closes after the output folder's path.
  const std::string calibrate = "experiment calibrate '" + dir->file("fit.toml") + "' '";
  ASSERT_EQ(runProgram(PELLUMAR_CLI, calibrate + dir->file("cal") + "' --jobs 2 --engine '" PELLUMAR_STANDIN "'").code, 0);
  // Stays in force until the end of the test, so every later editor run here also has no display.
  ScopedEnv noDisplay("DISPLAY", "");
  ProgramRun r = runProgram(PELLUMAR_EDITOR, "plot '" + dir->file("cal") + "' '" + dir->file("posterior.png") + "' --posterior");
  ASSERT_EQ(r.code, 0) << r.all();
  QImage image(QString::fromStdString(dir->file("posterior.png")));
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(image.size(), QSize(900, 560));
  // Three panels (two keys, the observations), each with the last
  // generation's outline or median in the first colour.
  const QSet<QRgb> seen = colours(image);
  EXPECT_TRUE(seen.contains(plot::paletteColour(0).rgb()));
  EXPECT_GT(seen.size(), 20);
  // The 900 by 560 image is split into quarters of 450 by 280; the first three quarters (top left,
  // top right, bottom left) are the two keys and the observations.
  for (QRect panel : {QRect(0, 0, 450, 280), QRect(450, 0, 450, 280), QRect(0, 280, 450, 280)})
    EXPECT_TRUE(colours(image.copy(panel)).contains(plot::paletteColour(0).rgb())) << panel.x() << "," << panel.y();

  // A calibration that completed no generation has nothing to draw.
  {
    // Scoped to this block, so only this calibration sees the engine exit with 4 and the command
    // itself exits with 1.
    ScopedEnv failing("PELLUMAR_STANDIN_EXIT", "4");
    ASSERT_EQ(runProgram(PELLUMAR_CLI, calibrate + dir->file("none") + "' --engine '" PELLUMAR_STANDIN "'").code, 1);
  }
  r = runProgram(PELLUMAR_EDITOR, "plot '" + dir->file("none") + "' '" + dir->file("none.png") + "' --posterior");
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("No generation of this calibration has completed yet."), std::string::npos) << r.err;
  // Even with no generation finished, a readable image file is still written.
  EXPECT_FALSE(QImage(QString::fromStdString(dir->file("none.png"))).isNull());
  // A runs folder is not a calibration folder, and --posterior takes no other choices.
  r = runProgram(PELLUMAR_EDITOR, "plot '" + dir->file("runs") + "' '" + dir->file("x.png") + "' --posterior");
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find("is not a calibration folder"), std::string::npos) << r.err;
  r = runProgram(PELLUMAR_EDITOR, "plot '" + dir->file("cal") + "' '" + dir->file("x.png") + "' --posterior --metric m");
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find("--posterior draws a calibration folder as it is"), std::string::npos) << r.err;
}

// Texts with XML special characters, and a legend entry that would close the svg element if left
// unescaped, must come out as text in a well-formed file.
TEST(ChartPainter, TextsFromFilesStayText) {
  TempDir dir;
  Chart chart;
  chart.title = "a <b> & \"c\"";
  chart.xLabel = "<x>";
  chart.layers.push_back({ChartLayer::Kind::Line, 0, {1, 2}, {3, 4}, {}, {}, 1, 0, {}, {}});
  chart.legend.push_back({"</svg>", 0});
  QString error;
  ASSERT_TRUE(plot::exportChart(chart, QString::fromStdString(dir.file("c.svg")), QSize(400, 300), &error))
      << error.toStdString();
  QFile file(QString::fromStdString(dir.file("c.svg")));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  QXmlStreamReader xml(&file);
  QString title;
  while (!xml.atEnd())
    if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QStringLiteral("title")) title = xml.readElementText();
  EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
  EXPECT_EQ(title.toStdString(), chart.title);
}

}  // namespace
}  // namespace pellumar::test
