// Stands in for the simulation engine: reads Pellumar.conf and
// Pellumar.setup from the working folder with the editor's own readers and
// appends one line about them to engine-standin.log. It simulates nothing.
#include <ctime>
#include <fstream>
#include <iostream>

#include "config/config_file.h"
#include "config/config_loader.h"
#include "house/house_setup_file.h"

int main() {
  using namespace pellumar;
  std::ofstream log("engine-standin.log", std::ios::app);
  char when[32];
  std::time_t now = std::time(nullptr);
  std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%S", std::localtime(&now));
  try {
    ParameterStore store;
    LoadReport report;
    loadConfigFile(store, "Pellumar.conf", &report);
    HouseSetup setup = readHouseSetupFile("Pellumar.setup");
    long containers = 0;
    for (const auto& h : setup.houses) containers += static_cast<long>(h.Containers.size());
    std::ifstream conf("Pellumar.conf", std::ios::binary);
    long confLines = 0;
    for (char c; conf.get(c);) confLines += c == '\n';
    log << when << " conf_lines=" << confLines << " keys=" << report.taken.size() << " houses=" << setup.houses.size()
        << " containers=" << containers << " days=" << store.NUMBER_OF_DAYS << '\n';
    return 0;
  } catch (const std::exception& e) {
    log << when << " error: " << e.what() << '\n';
    std::cerr << e.what() << '\n';
    return 1;
  }
}
