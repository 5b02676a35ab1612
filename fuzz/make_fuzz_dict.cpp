// Prints a libFuzzer dictionary made from the catalogue: every key, and the
// words the reader of that kind of file looks for, so that the fuzzer
// builds files of real keys instead of guessing them a byte at a time.
//   make_fuzz_dict config       configuration files
//   make_fuzz_dict experiment   experiment files (TOML)
#include <cstdio>
#include <cstring>

#include "config/config_loader.h"
#include "params/catalogue.h"
#include "results/measures.h"

namespace {

void word(const char* w) { std::printf("\"%s\"\n", w); }

}  // namespace

int main(int argc, char** argv) {
  using namespace pellumar;
  const bool experiment = argc > 1 && std::strcmp(argv[1], "experiment") == 0;
  for (const auto& k : catalogueKeys()) std::printf("\"%.*s\"\n", static_cast<int>(k.name.size()), k.name.data());
  if (!experiment) {
    for (const auto& o : oldSpellings()) word(o.oldKey);
    for (const char* w : {"=", " = ", "#", "EndConfigFile", "\\x0D\\x0A", "\\x0D", "\\x0A\\x0A", "\\x09", "\\xEF\\xBB\\xBF",
                          "1E-05", "-0.5", "2147483648"})
      word(w);
    return 0;
  }
  // The experiment's settings and tables, the files beside the fuzzer's
  // experiment, and TOML's own marks.
  for (const char* w : {"name", "configuration", "setup", "replicates", "order", "allow_shared_results", "[set]", "[vary]",
                        "[[scenario]]", "[sample]", "method", "count", "seed", "ranges", "from", "to", "step", "scale",
                        "\\\"log\\\"", "\\\"linear\\\"", "\\\"latin-hypercube\\\"", "\\\"uniform\\\"", "\\\"interleaved\\\"",
                        "\\\"grouped\\\"", "\\\"morris\\\"", "\\\"sobol\\\"", "trajectories", "levels", "base", "second_order",
                        "[calibrate]", "[calibrate.priors]", "observed", "observed_time",
                        "observed_column", "distance", "population", "generations", "epsilon_quantile", "min_epsilon",
                        "max_runs", "low", "high", "\\\"observed.csv\\\"", "\\\"rmse\\\"", "\\\"rmse-log1p\\\"",
                        "\\\"mae\\\"", "\\\"day\\\"", "\\\"eggs\\\"", "[[output]]", "[metric.", "file", "separator", "time", "output", "column", "reduce",
                        "window", "at", "threshold", "\\\"town.setup\\\"", "\\\"town2.setup\\\"", "\\\"broken.setup\\\"",
                        "\\\"base.conf\\\"", "\\\"shared.conf\\\"", "\\\"odd.conf\\\"", "\\\"weather/y1.txt\\\"", "true", "false",
                        " = ", "{ ", " }", ", ", "[", "]", "\\\"\\\"\\\"", "'''", "\\\\u00E9", "\\\\U000400A1", "\\xC3\\xA9",
                        "\\xD2\\x8C", "\\xEF\\xBB\\xBC", "\\x0D\\x0A", "1e308", "2147483648", "0.1", "-0.0", "nan", "inf"})
    word(w);
  for (const auto& r : kReductions) std::printf("\"\\\"%.*s\\\"\"\n", static_cast<int>(r.name.size()), r.name.data());
  return 0;
}
