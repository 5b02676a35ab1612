// Prints the libFuzzer dictionary of configuration files: every key of the
// catalogue and the words the reader looks for, so that the fuzzer builds
// files of real keys instead of guessing them a byte at a time.
#include <cstdio>

#include "config/config_loader.h"
#include "params/catalogue.h"

int main() {
  using namespace pellumar;
  for (const auto& k : catalogueKeys())
    std::printf("\"%.*s\"\n", static_cast<int>(k.name.size()), k.name.data());
  for (const auto& o : oldSpellings()) std::printf("\"%s\"\n", o.oldKey);
  for (const char* word : {"=", " = ", "#", "EndConfigFile", "\\x0D\\x0A", "\\x0D", "\\x0A\\x0A", "\\x09", "\\xEF\\xBB\\xBF",
                           "1E-05", "-0.5", "2147483648"})
    std::printf("\"%s\"\n", word);
}
