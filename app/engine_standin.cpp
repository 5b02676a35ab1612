// Stands in for the simulation engine: reads Pellumar.conf and
// Pellumar.setup from the working folder with the editor's own readers and
// appends one line about them to engine-standin.log. It simulates nothing.
//
// For tests of whatever runs it, its environment can make it behave like a
// real engine (none of these set: the behaviour above and exit code 0):
//   PELLUMAR_STANDIN_STDERR   text printed to standard error
//   PELLUMAR_STANDIN_SECONDS  time to run before exiting
//   PELLUMAR_STANDIN_EXIT     exit code
//   PELLUMAR_STANDIN_FAIL_IF  KEY=VALUE: exit with code 3 (or
//                             PELLUMAR_STANDIN_EXIT) only when the
//                             configuration read has that value
//   PELLUMAR_STANDIN_IGNORE_TERM  set: SIGTERM does not stop it
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

#include "config/config_file.h"
#include "config/config_loader.h"
#include "house/house_setup_file.h"

namespace {

const char* env(const char* name) {
  const char* v = std::getenv(name);
  return v && *v ? v : nullptr;
}

}  // namespace

int main() {
  using namespace pellumar;
  if (env("PELLUMAR_STANDIN_IGNORE_TERM")) std::signal(SIGTERM, SIG_IGN);
  std::ofstream log("engine-standin.log", std::ios::app);
  char when[32];
  std::time_t now = std::time(nullptr);
  std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%S", std::localtime(&now));
  int code = 0;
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
        << " containers=" << containers << " days=" << store.NUMBER_OF_DAYS << std::endl;

    if (const char* text = env("PELLUMAR_STANDIN_STDERR")) std::cerr << text << std::endl;
    if (const char* seconds = env("PELLUMAR_STANDIN_SECONDS"))
      std::this_thread::sleep_for(std::chrono::duration<double>(std::atof(seconds)));
    if (const char* exitCode = env("PELLUMAR_STANDIN_EXIT")) code = std::atoi(exitCode);
    if (const char* failIf = env("PELLUMAR_STANDIN_FAIL_IF")) {
      std::string rule = failIf;
      auto eq = rule.find('=');
      const CatalogueKey* key = findKey(rule.substr(0, eq));
      bool matches = key && eq != std::string::npos && valueText(store, *key) == rule.substr(eq + 1);
      code = matches ? (code ? code : 3) : 0;
    }
    return code;
  } catch (const std::exception& e) {
    log << when << " error: " << e.what() << '\n';
    std::cerr << e.what() << '\n';
    return 1;
  }
}
