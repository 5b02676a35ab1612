#pragma once
// Behind the house setup file's interface: the pipelined writer that the
// commands reading and writing a town house by house use, and the reader's
// tuning, which tests set to reach every window boundary and both readers.
#include <cstdint>
#include <memory>
#include <string>

#include "house/house_model.h"
#include "io/atomic_file.h"

namespace pellumar::detail {

// Writes a town's text house by house, as saveHouseSetupFile writes it:
// grid, then house after house, then finish. The houses are made into text
// on a thread of their own (house() copies each and returns), and the sink
// is called on another from the second buffer on. A fault of the sink comes
// back from a later house() or from finish().
class TownWriter {
 public:
  explicit TownWriter(const ChunkSink& sink);
  ~TownWriter();
  void grid(const GridSize& grid);
  void house(const Building& b);
  void finish();

 private:
  struct Maker;
  std::unique_ptr<Maker> maker_;
};

// Files from this size on are read by two threads on a machine with two
// cores, the second from the first house after the middle of the file.
inline constexpr std::uint64_t kTwoReadersFrom = std::uint64_t{4} << 20;
// readHouseSetupFile with the read window of the given size, so that tests
// can put window boundaries anywhere in a small file, and with two readers
// from the given size on (0: always, whatever the cores).
HouseSetup readHouseSetupFile(const std::string& path, std::size_t windowBytes,
                              std::uint64_t twoReadersFrom = kTwoReadersFrom);

}  // namespace pellumar::detail
