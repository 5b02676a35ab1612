#pragma once
// What the editor works on, and what it does with it: the parameters, the
// town and the files they came from, with the use cases of the window's
// file commands (load and save a configuration or a town, Start) and what
// each says. Plain C++: the window calls these and shows their reports, the
// tests drive them without widgets, and pellumar-cli prints the same load
// summary. The window owns one document; nothing is shared behind its back.
#include <cstddef>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "config/config_loader.h"
#include "house/house_model.h"
#include "params/parameter_store.h"

namespace pellumar {

inline constexpr const char* kDefaultConfigurationFile = "Default_Pellumar.conf";
inline constexpr const char* kDefaultTownFile = "Default_Pellumar.setup";
// What Start writes into the working folder for the engine.
inline constexpr const char* kStartConfigurationFile = "Pellumar.conf";
inline constexpr const char* kStartTownFile = "Pellumar.setup";

// One thing a use case tells the user. Texts are in the file names' own
// (narrow, local) encoding.
struct Message {
  enum class Kind {
    Status,         // the status line, as news
    StatusWarning,  // the status line, as a warning
    Notice,         // a box the user acknowledges
    Warning,        // a box with a title: something was not done
  };
  Kind kind;
  std::string text;
  std::string title;  // of a warning
};

// What a use case did and says, in the order to say it.
struct Report {
  bool done = false;
  std::vector<Message> messages;

  void status(std::string text, bool warning = false) {
    messages.push_back({warning ? Message::Kind::StatusWarning : Message::Kind::Status, std::move(text), {}});
  }
  void notice(std::string text) { messages.push_back({Message::Kind::Notice, std::move(text), {}}); }
  void warning(std::string title, std::string text) {
    messages.push_back({Message::Kind::Warning, std::move(text), std::move(title)});
  }
};

// What a configuration load took, in one sentence: "3 keys taken, 1 unknown
// key (NUMBER_OF_DAYZ), 1 value carried no number and the old value was
// kept (NUMBER_OF_DAYS = \"abc\")". The window's status line and
// `config check` both say this.
std::string loadSummary(const LoadReport& report);
// No unknown key, old spelling or value that did not convert cleanly.
bool loadWasClean(const LoadReport& report);

// Where the window shows key, as messages name it: "General › Number of
// days:"; the key itself when no control shows it.
std::string shownAs(const CatalogueKey& key);

// What a write from the window adds to the document's parameters: texts
// that go to the file but never back into the store (the weather file
// boxes), and notes on how its boxes were read (group separators).
struct FromControls {
  std::function<void(ParameterStore&)> addToFile;
  std::vector<std::string> notes;
};

// A town read on a thread of its own while the window is being built; the
// document's first load of that file takes it.
struct TownReadAhead {
  std::string path;
  std::future<HouseSetup> town;
};
// Throws std::system_error when no thread can be started.
TownReadAhead readTownAhead(const std::string& path);

// What Start did: the files written, and the engine to start in the
// working folder ("" when none was found; the report then says where it
// looked). written is the sentence for the status line once it started.
struct StartReport : Report {
  bool configurationWritten = false;  // also when the town then could not be
  std::string engine;
  std::string written;
};

class EditorDocument {
 public:
  ParameterStore parameters;
  // The grid and its houses, as a house setup file holds them. House numbers
  // are indices, numbered row by row: house = row * columns + column.
  HouseSetup town;
  // The house the "House Setup" page shows; it may lie past the last house
  // of an empty or shrunk town.
  std::size_t currentHouse = 0;
  std::string configurationFile;  // the configuration loaded or saved last
  std::string townFile;           // the house setup read or written last

  // --- Configuration
  // Loads path over the parameters aside, and takes it only when the file
  // gave at least one configuration key; otherwise nothing changes.
  Report loadConfiguration(const std::string& path);
  // Sets the keys the editor sets for the engine in the parameters and
  // writes them to path; a failed save leaves the old file whole.
  Report saveConfiguration(const std::string& path, const FromControls& controls = {});

  // --- Town
  void takeTownReadAhead(TownReadAhead ahead) { readAhead_ = std::move(ahead); }
  // Reads path; a file that does not read leaves the town as it was.
  Report loadTown(const std::string& path);
  Report saveTown(const std::string& path);

  // --- Start
  // Writes the configuration and the town for the engine into folder (""
  // for the current one) as a pair: both are written aside first, so a
  // failure leaves both files as they were; and finds the engine, looking
  // beside programFolder too.
  StartReport start(const std::string& folder, const std::string& programFolder, const FromControls& controls = {});

  // --- What changed since the files were loaded or saved
  const ParameterStore& loadedParameters() const { return loaded_; }
  // The window's controls show a value as they can (to 15 digits, as a
  // choice): what they showed of the file is what it compares with.
  void takeAsLoaded(const ParameterStore& asShown) { loaded_ = asShown; }
  bool configurationEdited(const ParameterStore& now) const;
  // Something may have changed the town since townEdited() last looked.
  void townMayHaveChanged() { townDue_ = true; }
  bool townEdited();
  // The town as it is now counts as loaded.
  void takeTownAsLoaded();

 private:
  // Applies the editor's rules to the parameters and gives the store as
  // the file gets it; notices go into report, and afterWrite gets what the
  // status line adds after the write.
  ParameterStore forEngine(const FromControls& controls, Report& report, std::string& afterWrite);

  ParameterStore loaded_;
  // A copy of the town as loaded, when it is small enough to keep twice.
  std::optional<std::pair<GridSize, std::vector<Building>>> townLoaded_;
  bool townDue_ = false;
  bool townEdited_ = false;
  TownReadAhead readAhead_;
};

}  // namespace pellumar
