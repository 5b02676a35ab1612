// The stdio implementation as a whole program, for bench_commands to time
// against `pellumar-cli setup check` and `setup resave`:
//
//   stdio_setup check FILE       # reads the town, prints its counts
//   stdio_setup resave IN OUT    # reads IN, writes OUT
#include <cstdio>
#include <cstring>
#include <exception>

#include "bench/stdio_house_setup.h"

int main(int argc, char** argv) {
  try {
    if (argc == 3 && std::strcmp(argv[1], "check") == 0) {
      pellumar::HouseSetup s = stdio_setup::stdioRead(argv[2]);
      long long containers = 0, eggs = 0;
      for (const pellumar::Building& b : s.houses) {
        containers += static_cast<long long>(b.Containers.size());
        for (const pellumar::Receptacle& r : b.Containers) eggs += static_cast<long long>(r.Initial_Egg_Cohorts.size());
      }
      std::printf("%s: %d houses, %lld containers, %lld egg cohorts\n", argv[2], s.grid.houses, containers, eggs);
      return 0;
    }
    if (argc == 4 && std::strcmp(argv[1], "resave") == 0) {
      stdio_setup::stdioWrite(argv[3], stdio_setup::stdioRead(argv[2]));
      return 0;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "stdio_setup: %s\n", e.what());
    return 2;
  }
  std::fprintf(stderr, "usage: stdio_setup check FILE | resave IN OUT\n");
  return 2;
}
