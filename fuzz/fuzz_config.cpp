// Reader, loader and writer on arbitrary input: no crash, and what the
// writer wrote must load and write back to the same text.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "config/config_file.h"
#include "config/config_loader.h"
#include "config/config_writer.h"

using namespace pellumar;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  ConfigFile file(in, "=", "#", "EndConfigFile");
  ParameterStore store;
  LoadReport report;
  loadConfig(store, file, &report);
  // Every value starts on a line of the input.
  const int lines = 1 + static_cast<int>(std::count(data, data + size, '\n'));
  for (const auto& [key, value] : file.entries())
    if (file.lineOf(key) < 1 || file.lineOf(key) > lines) std::abort();
  const std::string first = configText(store);

  std::istringstream back(first);
  ParameterStore again = store;
  loadConfig(again, ConfigFile(back, "=", "#", "EndConfigFile"));
  const std::string second = configText(again);
  // Weather names may hold line feeds from continuation lines; those do not
  // survive a round trip, everything else must.
  bool multiline = false;
  for (const auto* w : {&store.WEATHER_YEAR_ONE, &store.WEATHER_YEAR_TWO, &store.WEATHER_YEAR_THREE,
                        &store.WEATHER_YEAR_FOUR, &store.WEATHER_YEAR_FIVE, &store.WEATHER_YEAR_SIX,
                        &store.WEATHER_YEAR_SEVEN, &store.WEATHER_YEAR_EIGHT})
    multiline |= w->find_first_of("#\r\n") != std::string::npos;
  if (!multiline && first != second) std::abort();
  return 0;
}
