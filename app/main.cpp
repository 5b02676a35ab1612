// The editor: reads its options before any display is needed, settles the
// working folder, seeds the generator from the clock and opens the window.
#include <CLI/CLI.hpp>
#include <QApplication>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <unistd.h>

#include "launch/own_files.h"
#include "launch/working_folder.h"
#include "random/uniform.h"
#include "ui/form1.h"

namespace {

// Said once at start, after the window's own load messages: which working
// folder was made or chosen for the user.
void showStartupNotice(pellumar::ui::Form1& window, const std::string& notice) {
  if (!notice.empty()) window.statusLog()->post(QString::fromStdString(notice));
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
  try {
    cli.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() != 0) std::cerr << "pellumar: " << e.what() << " (see --help)\n";
    return e.get_exit_code() == 0 ? cli.exit(e) : 2;
  }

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
  pellumar::ui::installToolTipTiming();
  pellumar::ui::Form1 window;
  window.show();
  showStartupNotice(window, folder.notice);
  return app.exec();
}
