#pragma once
// The house setup file: a positional text of header, house, container and
// cohort blocks, one "KEY = value" line per entry, with comment lines and
// empty lines free in between. Entries are taken in the layout's order, so
// they can be neither left out nor reordered. The three header keys must be
// exactly the layout's; another key that differs from the layout's is a
// warning. A value line holds one number of the entry's kind and nothing
// else; counts and grid sizes are not negative; nothing but comments may
// follow the last house the header counts.
//
// Reading builds the whole town aside and hands it over only when the file
// was read to the end of its last expected value; a bad file raises
// HouseSetupError and leaves whatever the caller had untouched.
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "house/house_model.h"
#include "io/atomic_file.h"

namespace pellumar {

// A house setup file that cannot be read or does not hold what its counts
// promise. line is 0 when the fault is not tied to a line (file not found).
struct HouseSetupError : std::runtime_error {
  HouseSetupError(std::string file, long line, std::string message);
  std::string file;
  long line;
  std::string message;
};

// Reads the file at path. Throws HouseSetupError, also when memory runs out
// (line 0). Keys that differ from the layout's come back as warnings.
HouseSetup readHouseSetupFile(const std::string& path);
// Reads a house setup from text already in memory; name is used in errors.
HouseSetup parseHouseSetup(std::string_view text, const std::string& name = "house setup");

// The file text for a town. Counts come from the count fields and blocks
// from the sequences, so the two must agree for the file to read back.
std::string formatHouseSetup(const GridSize& grid, const std::vector<Building>& houses);
// Writes the file atomically: on failure the old file stays whole and
// SaveError (io/atomic_file.h) names the file and the reason.
void saveHouseSetupFile(const std::string& path, const GridSize& grid,
                        const std::vector<Building>& houses);
// The same, put in place only by the result's commit(), for a town saved
// together with another file.
StagedSave stageHouseSetupFile(const std::string& path, const GridSize& grid,
                               const std::vector<Building>& houses);

// Reads the file at path house by house: onGrid gets the header's grid, then
// onHouse each house in order as soon as it is read, and the houses are not
// kept (those of the second reader wait until their turn). The result holds
// the grid and the warnings. The errors are readHouseSetupFile's, but a
// house given to onHouse may still be followed by one.
//
// A large file's later houses are read by a second reader on a thread of
// its own. Given later, that reader hands each of its houses, as it reads
// them, to an object made for it, and when its houses are taken that
// object's handOver stands in for onHouse on each of them; when they are not
// taken (a fault or warning on either side) the object is dropped and
// onHouse sees every house. A maker that gives no object keeps the file to
// one reader, for callers whose own work keeps the other core busy. Without
// later, the second reader keeps its houses until their turn.
class LaterHouses {
 public:
  virtual ~LaterHouses() = default;
  // On the second reader's thread, for each of its houses in order.
  virtual void read(const Building& b) = 0;
  // On the caller's thread, at their turn; first is the index of the first.
  virtual void handOver(std::size_t first) = 0;
};
using LaterHousesMaker = std::function<std::unique_ptr<LaterHouses>()>;

HouseSetup readHouseSetupFileInTurn(const std::string& path, const std::function<void(const GridSize&)>& onGrid,
                                    const std::function<void(const Building&)>& onHouse,
                                    const LaterHousesMaker& later = {});

// Reads in and saves the town to out as saveHouseSetupFile does, writing
// each house as soon as it is read; on any fault the old out stays whole.
// The error is the one reading in full and then saving would give: a fault
// of in comes before a fault of saving.
void resaveHouseSetupFile(const std::string& in, const std::string& out);

}  // namespace pellumar
