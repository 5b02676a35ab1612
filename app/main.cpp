// The editor: reads its options before any display is needed, settles the
// working folder, seeds the generator from the clock and opens the window.
// `pellumar map` draws a town into a file instead, without a display, and
// `pellumar plot` a chart of an experiment's results.
#include <CLI/CLI.hpp>
#include <QApplication>
#include <QGuiApplication>
#include <cstdlib>
#include <ctime>
#include <future>
#include <iostream>
#include <system_error>
#include <unistd.h>

#include "app/plot_command.h"
#include "house/house_setup_file.h"
#include "house/town_measures.h"
#include "launch/own_files.h"
#include "launch/working_folder.h"
#include "random/uniform.h"
#include "ui/first_paint_exit.h"
#include "ui/main_window.h"
#include "ui/town_commands.h"
#include "ui/town_map.h"

namespace {

// Said once at start, after the window's own load messages: which working
// folder was made or chosen for the user.
void showStartupNotice(pellumar::ui::MainWindow& window, const std::string& notice) {
  if (!notice.empty()) window.statusLog()->post(QString::fromStdString(notice));
}

struct MapRequest {
  std::string in, out, measure = "containers";
};

// Exit 0 when written, 1 when the town does not fit its grid (the picture
// says so), 2 when IN cannot be read or OUT cannot be written.
int writeMap(int argc, char** argv, const MapRequest& request) {
  const QString out = QString::fromStdString(request.out);
  if (!out.endsWith(".png", Qt::CaseInsensitive) && !out.endsWith(".svg", Qt::CaseInsensitive)) {
    std::cerr << "pellumar: " << request.out << ": a map is written as .png or .svg\n";
    return 2;
  }
  // Drawing needs fonts but no screen: the off-screen platform works anywhere.
  // Qt's notes about the session (no runtime folder and the like) say
  // nothing about the picture, so only its errors are passed on.
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtCriticalMsg || type == QtFatalMsg) std::cerr << "pellumar: " << message.toStdString() << '\n';
  });
  QGuiApplication app(argc, argv);
  pellumar::HouseSetup town;
  try {
    town = pellumar::readHouseSetupFile(request.in);
  } catch (const pellumar::HouseSetupError& e) {
    std::cerr << "pellumar: " << e.what() << '\n';
    return 2;
  }
  const pellumar::MeasureRow* row = pellumar::measureByKey(request.measure);
  const pellumar::ui::TownPicture picture = pellumar::ui::pictureOf(town.grid, town.houses, row->measure);
  QString error;
  if (!pellumar::ui::exportTownMap(picture, out, &error)) {
    std::cerr << "pellumar: " << error.toStdString() << '\n';
    return 2;
  }
  if (!picture.problem.isEmpty()) {
    std::cerr << "pellumar: " << request.in << ": " << picture.problem.toStdString() << '\n';
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App cli{"Pellumar: the editor and launcher of the mosquito population simulation engine. "
               "Opens the window on the default configuration and house setup of the working folder: "
               "DIR when --workdir is given, else the current folder when it holds Default_Pellumar.conf, "
               "else ~/Pellumar (made on first start with copies of the default files). "
               "Start writes Pellumar.conf and Pellumar.setup there and runs the engine: "
               "PELLUMAR_ENGINE when set, else Vantrel.exe from the working folder, the program's folder "
               "or the PATH.",
               "pellumar"};
  cli.set_version_flag("--version", "pellumar " PELLUMAR_VERSION, "Print the version and exit");
  std::string requested;
  cli.add_option("--workdir", requested, "Work in DIR")->type_name("DIR");

  MapRequest map;
  std::vector<std::string> measures;
  std::string measureList;
  for (const pellumar::MeasureRow& row : pellumar::kMeasures) {
    measures.emplace_back(row.key);
    measureList += (measureList.empty() ? "" : ", ") + std::string(row.key);
  }
  auto* mapCmd = cli.add_subcommand(
      "map", "Draw the town of the house setup file IN into OUT (.png or .svg) without a display: one "
             "cell per house in its grid position, coloured by the measure, with a legend. Exit 0 when "
             "written, 1 when the town's house count differs from its grid (the picture says so instead), "
             "2 when IN cannot be read or OUT cannot be written.");
  mapCmd->add_option("IN", map.in, "House setup file")->required();
  mapCmd->add_option("OUT", map.out, "Picture to write, .png or .svg")->required();
  mapCmd->add_option("--measure", map.measure, "One of: " + measureList)
      ->check(CLI::IsMember(measures))
      ->capture_default_str();
  pellumar::app::PlotRequest plot;
  auto* plotCmd = pellumar::app::addPlotCommand(cli, plot);
  try {
    cli.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() != 0) std::cerr << "pellumar: " << e.what() << " (see --help)\n";
    return e.get_exit_code() == 0 ? cli.exit(e) : 2;
  }
  if (*mapCmd) return writeMap(argc, argv, map);
  if (*plotCmd) return pellumar::app::writePlot(argc, argv, plot);

  pellumar::WorkingFolder folder;
  try {
    const char* home = std::getenv("HOME");
    const pellumar::ShippedSearch data =
        pellumar::findShipped(pellumar::programFolder(), pellumar::kDataPlace, pellumar::kDefaultFiles[0]);
    // Not found: name the installed place, so the notice says where it looked.
    const std::string dataFolder = !data.found.empty()  ? data.found.substr(0, data.found.rfind('/'))
                                   : data.looked.empty() ? ""
                                                         : data.looked.front();
    char* here = ::getcwd(nullptr, 0);
    folder = pellumar::chooseWorkingFolder(requested, here ? here : ".", home ? home : "", dataFolder);
    std::free(here);
  } catch (const pellumar::WorkingFolderError& e) {
    std::cerr << "pellumar: " << e.what() << '\n';
    return 2;
  }
  if (::chdir(folder.path.c_str()) != 0) {
    std::cerr << "pellumar: cannot work in " << folder.path << '\n';
    return 2;
  }

  pellumar::seed(static_cast<int>(std::time(nullptr)));
  QApplication app(argc, argv);
  // Where QSettings keeps the dialogs' folders and the recent files.
  QCoreApplication::setOrganizationName(QStringLiteral("Pellumar"));
  QCoreApplication::setApplicationName(QStringLiteral("pellumar"));
  pellumar::ui::installEditorStyle();
  // Read on another core while the window is built (after the application
  // has set the process locale, which the reader does not use).
  pellumar::TownReadAhead town;
  try {
    town = pellumar::ui::TownCommands::readDefaultTownAhead();
  } catch (const std::system_error&) {
    // No thread to spare: the window reads the town itself.
  }
  pellumar::ui::MainWindow window;
  if (town.town.valid()) window.town().takeDefaultTownReadAhead(std::move(town));
  pellumar::ui::exitAfterFirstPaintWhenAsked(&window);
  window.show();
  showStartupNotice(window, folder.notice);
  return app.exec();
}
