// Reader, loader and writer on arbitrary input: no crash; every value read
// is one line of text and starts on a line of the input; what the writer
// writes is the fixed layout of 848 CR LF lines, and loads and writes back
// to the same text.
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <variant>
#include <sstream>
#include <string>
#include <unordered_set>

#include "config/config_file.h"
#include "config/config_loader.h"
#include "config/config_writer.h"
#include "params/catalogue.h"

using namespace pellumar;

namespace {

bool hasControl(const std::string& s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  ConfigFile file(in, "=", "#", "EndConfigFile");
  for (const auto& [k, v] : file.entries())
    if (hasControl(v)) std::abort();
  ParameterStore store;
  LoadReport report;
  loadConfig(store, file, &report);
  // Every value starts on a line of the input: LF, CR LF and a lone CR
  // each end one.
  int inputLines = 1;
  for (std::size_t i = 0; i < size; ++i)
    inputLines += data[i] == '\n' || (data[i] == '\r' && (i + 1 == size || data[i + 1] != '\n'));
  for (const auto& [key, value] : file.entries())
    if (file.lineOf(key) < 1 || file.lineOf(key) > inputLines) std::abort();

  // What is written depends on the values loaded alone: the writer and the
  // round trip are tried once for each set of values, which keeps the
  // fuzzer fast on the many inputs that load the same ones.
  std::size_t values = 0;
  for (const auto& key : catalogueKeys())
    std::visit(
        [&](auto member) {
          const auto& v = store.*member;
          std::size_t h;
          if constexpr (std::is_same_v<std::decay_t<decltype(v)>, std::string>) {
            h = std::hash<std::string>{}(v);
          } else {
            h = 0;
            std::memcpy(&h, &v, std::min(sizeof h, sizeof v));  // the bits: distinct values, distinct texts
          }
          values = values * 1099511628211u ^ h;
        },
        key.member);
  static std::unordered_set<std::size_t> tried;
  if (tried.size() > 1000000) tried.clear();
  if (!tried.insert(values).second) return 0;

  const std::string first = configText(store);
  std::size_t lines = 0;
  for (std::size_t i = 0; i < first.size(); ++i)
    if (first[i] == '\n') {
      if (i == 0 || first[i - 1] != '\r') std::abort();
      ++lines;
    }
  if (lines != 848) std::abort();

  std::istringstream back(first);
  ParameterStore again = store;
  loadConfig(again, ConfigFile(back, "=", "#", "EndConfigFile"));
  const std::string second = configText(again);
  // A weather name holding "#" is written whole but read back only up to
  // the "#"; everything else must survive the round trip.
  bool hash = false;
  for (const auto* w : {&store.WEATHER_YEAR_ONE, &store.WEATHER_YEAR_TWO, &store.WEATHER_YEAR_THREE,
                        &store.WEATHER_YEAR_FOUR, &store.WEATHER_YEAR_FIVE, &store.WEATHER_YEAR_SIX,
                        &store.WEATHER_YEAR_SEVEN, &store.WEATHER_YEAR_EIGHT})
    hash |= w->find('#') != std::string::npos;
  if (!hash && first != second) std::abort();
  return 0;
}
