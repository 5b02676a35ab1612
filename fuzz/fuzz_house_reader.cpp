// Feeds arbitrary bytes to the house setup reader, from memory and through
// a file read with a tiny window, and checks that:
// - both ways give the same town or the same error;
// - a town that reads writes a text that reads back to the same text.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

#include "house/house_setup_file.h"

namespace {

struct Outcome {
  bool ok = false;
  std::string text;  // the written town, or the error
};

template <class Read>
Outcome attempt(Read read) {
  Outcome o;
  try {
    pellumar::HouseSetup s = read();
    o.ok = true;
    o.text = pellumar::formatHouseSetup(s.grid, s.houses);
  } catch (const pellumar::HouseSetupError& e) {
    o.text = e.what();
  }
  return o;
}

int memoryFile() {
  static int fd = ::memfd_create("house", 0);
  return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte picks the window; the rest is the file.
  std::size_t window = 1 + data[0] % 48;
  std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

  int fd = memoryFile();
  if (fd < 0 || ::ftruncate(fd, 0) != 0 ||
      ::pwrite(fd, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size()))
    std::abort();
  const std::string path = "/proc/self/fd/" + std::to_string(fd);

  Outcome fromMemory = attempt([&] { return pellumar::parseHouseSetup(text, path); });
  Outcome fromFile = attempt([&] { return pellumar::detail::readHouseSetupFile(path, window); });
  if (fromMemory.ok != fromFile.ok || fromMemory.text != fromFile.text) {
    std::fprintf(stderr, "memory and file reads differ:\n%s\n---\n%s\n", fromMemory.text.c_str(),
                 fromFile.text.c_str());
    std::abort();
  }
  if (fromMemory.ok) {
    Outcome again = attempt([&] { return pellumar::parseHouseSetup(fromMemory.text, path); });
    if (!again.ok || again.text != fromMemory.text) {
      std::fprintf(stderr, "written town does not read back:\n%s\n", again.text.c_str());
      std::abort();
    }
  }
  return 0;
}
