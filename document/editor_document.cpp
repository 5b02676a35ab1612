/*
 * Implements the editor's file commands: loading and saving a configuration or a town, and Start,
 * which writes both for the engine and then looks for it. A configuration is loaded into a copy of
 * the parameters, and the copy replaces them only when the file gave at least one key. Every write
 * goes through forEngine, which applies the editor's rules and builds the text the status line
 * adds. After each successful load or save, loaded_ and townLoaded_ record what was read or
 * written, so configurationEdited and townEdited compare against them; townEdited compares again
 * only after townMayHaveChanged has marked the town as due.
 */
#include "document/editor_document.h"

#include <cstring>
#include <unistd.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "config/config_file.h"
#include "config/config_writer.h"
#include "house/house_setup_file.h"
#include "io/atomic_file.h"
#include "launch/engine_lookup.h"
#include "pages/key_places.h"
#include "params/key_rules.h"

namespace pellumar {
namespace {

// Up to this many houses the document keeps a copy of the town as loaded
// and compares it whenever the town may have changed; a larger town is not
// held twice, and any change to it counts as an edit.
constexpr std::size_t kTownKept = 100000;

// Placed between the old and new value of each key the editor's rules rewrote in describeWrite.
const char* const kArrow = "\u2192";

// "1 key taken", "3 keys taken".
std::string counted(std::size_t n, const char* one, const char* many) {
  // Only n == 1 takes the singular, so counted(0, "key taken", "keys taken") gives "0 keys taken".
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Up to a few names, then how many more.
std::string someOf(const std::vector<std::string>& names) {
  // With six names the text is "a, b, c, d and 2 more"; with no names it is empty.
  const std::size_t shown = 4;
  std::string text;
  for (std::size_t i = 0; i < names.size() && i < shown; ++i) text += (i ? ", " : "") + names[i];
  if (names.size() > shown) text += " and " + std::to_string(names.size() - shown) + " more";
  return text;
}

std::string joined(const std::vector<std::string>& parts, const char* separator) {
  std::string text;
  // The separator goes only between parts, so an empty vector gives "" and one part comes back
  // unchanged.
  for (std::size_t i = 0; i < parts.size(); ++i) text += (i ? separator : "") + parts[i];
  return text;
}

std::string trimmed(std::string_view s) {
  const char* blanks = " \t\n\v\f\r";
  const auto first = s.find_first_not_of(blanks);
  // A value of blanks only gives ""; otherwise find_last_not_of cannot fail, because at least one
  // non-blank exists. For example, "  12 \t" gives "12".
  if (first == std::string_view::npos) return {};
  return std::string(s.substr(first, s.find_last_not_of(blanks) - first + 1));
}

std::string fileNameOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  // A path without a slash is already a file name; a path ending in "/" gives "".
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string inFolder(const std::string& folder, const char* name) {
  // An empty folder leaves the bare name, which is resolved against the current working folder; a
  // trailing slash is not doubled.
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

std::string quoted(const std::string& s) { return "\"" + s + "\""; }

// Bound values outside their advised range, in the window's order:
// "General › Number of days: 5000 (advised 1 to 2920)".
std::vector<std::string> outsideRange(const ParameterStore& store) {
  std::vector<std::string> found;
  for (const pages::KeyPlace& place : pages::keyPlaces()) {
    // The result of findKey is dereferenced unchecked, so every key placed in the window must be
    // in the catalogue.
    const CatalogueKey& key = *findKey(place.key);
    const auto v = numericValue(store, key);
    // Keys without a numeric value, text keys among them, are never reported here.
    if (v && !inRange(key, *v))
      found.push_back(shownAs(key) + " " + valueText(store, key) + " (advised " + rangeText(key) + ")");
  }
  return found;
}

// What a write did beyond the visible values, for the status line: keys
// without a control it changed, boxes read with a group separator, and
// values outside their advised range (written all the same).
std::string describeWrite(const std::vector<RuleChange>& rewritten, const std::vector<std::string>& notes,
                          const std::vector<std::string>& outOfRange) {
  std::vector<std::string> parts;
  if (!rewritten.empty()) {
    std::vector<std::string> changes;
    for (const RuleChange& c : rewritten)
      changes.push_back(std::string(c.key->name) + " " + c.before + " " + kArrow + " " + c.after);
    // Expected, and said once: the store keeps what was written, so the
    // next write changes nothing until another file is loaded.
    parts.push_back("Keys the window does not show were written as the editor always writes them: " +
                    joined(changes, ", "));
  }
  if (!notes.empty()) parts.push_back("Read with a group separator: " + joined(notes, "; "));
  if (!outOfRange.empty())
    parts.push_back(counted(outOfRange.size(), "value lies outside its advised range",
                            "values lie outside their advised range") +
                    ": " + someOf(outOfRange));
  // The leading space joins this text to a status sentence that already ends in ".", for example
  // "Saved the configuration \"a.conf\". 1 value lies outside its advised range: …".
  return parts.empty() ? std::string() : " " + joined(parts, ". ") + ".";
}

// A file name holding "#" is written as typed, but the engine reads a
// value only up to a "#".
void noticeHashes(const ParameterStore& written, Report& report) {
  for (const pages::KeyPlace& place : pages::keyPlaces()) {
    const CatalogueKey& key = *findKey(place.key);
    // This checks the store as written, after addToFile, so the weather file boxes that never
    // reach the parameters are checked too.
    if (key.type == ValueType::Text && valueText(written, key).find('#') != std::string::npos)
      report.notice("The file name of " + quoted(place.page + " \u203A " + place.caption) +
                    " contains \"#\". It was saved as typed, but the engine will read it only up to the \"#\".");
  }
}

std::string currentFolder() {
  // getcwd fails when the path does not fit in 4096 bytes or the folder cannot be named; "." then
  // stands for the working folder.
  std::string buf(4096, '\0');
  if (!::getcwd(buf.data(), buf.size())) return ".";
  // Cuts the buffer back to the terminator that getcwd wrote.
  buf.resize(std::strlen(buf.c_str()));
  return buf;
}

}  // namespace

std::string loadSummary(const LoadReport& report) {
  std::vector<std::string> noNumber, partly;
  for (const auto& t : report.taken) {
    const std::string item = t.fileKey + " = " + quoted(trimmed(t.text));
    // An unusable conversion means the old value was kept; a usable one that is not Clean means
    // the number was read only partly.
    if (!usable(t.status)) noNumber.push_back(item);
    else if (t.status != Conversion::Clean) partly.push_back(item);
  }
  // The taken count always comes first, even when it is 0, and the other parts follow only when
  // they are non-empty.
  std::vector<std::string> parts{counted(report.taken.size(), "key taken", "keys taken")};
  if (!report.unknown.empty())
    parts.push_back(counted(report.unknown.size(), "unknown key", "unknown keys") + " (" + someOf(report.unknown) + ")");
  if (!noNumber.empty())
    parts.push_back(counted(noNumber.size(), "value carried no number and the old value was kept",
                            "values carried no number and the old values were kept") +
                    " (" + someOf(noNumber) + ")");
  if (!partly.empty())
    parts.push_back(counted(partly.size(), "value read only up to the end of the number",
                            "values read only up to the end of their numbers") +
                    " (" + someOf(partly) + ")");
  if (!report.oldSpellings.empty())
    parts.push_back(counted(report.oldSpellings.size(), "old key spelling", "old key spellings") +
                    "; saving writes the new ones");
  return joined(parts, ", ");
}

bool loadWasClean(const LoadReport& report) {
  bool clean = report.unknown.empty() && report.oldSpellings.empty();
  // Any taken value that did not convert cleanly makes the load unclean; a report with nothing
  // taken and nothing unknown counts as clean.
  for (const auto& t : report.taken) clean = clean && t.status == Conversion::Clean;
  return clean;
}

std::string shownAs(const CatalogueKey& key) {
  const pages::KeyPlace* place = pages::placeOf(key.name);
  if (!place) return std::string(key.name);
  std::string caption = place->caption;
  // A colon is added unless the caption already ends in one; a control without a page gives the
  // caption alone.
  if (caption.empty() || caption.back() != ':') caption += ':';
  return place->page.empty() ? caption : place->page + " \u203A " + caption;
}

TownReadAhead readTownAhead(const std::string& path) {
  // path is captured by value, so the thread holds its own copy; loadTown later takes the result
  // through the future.
  return {path, std::async(std::launch::async, [path] { return readHouseSetupFile(path); })};
}

// --- Configuration ----------------------------------------------------------

Report EditorDocument::loadConfiguration(const std::string& path) {
  Report report;
  // Loaded aside: a file that yields nothing must not cost the user's edits.
  ParameterStore loaded = parameters;
  LoadReport found;
  try {
    // Only the copy is written, so a file that fails or yields no key leaves the parameters and
    // the user's edits as they were.
    loadConfigFile(loaded, path, &found);
  } catch (const ConfigFile::Unreadable& e) {
    report.warning("Configuration not loaded", "The configuration " + quoted(path) + " could not be read: " +
                                                   e.reason + ".\nThe parameters were left as they were.");
    return report;
  }
  // The file was readable but had no configuration key, so nothing is taken, even when it
  // contained unknown keys.
  if (found.taken.empty()) {
    report.warning("Configuration not loaded",
                   quoted(path) + " holds no configuration key" +
                       (found.unknown.empty() ? std::string() : " (only unknown keys: " + someOf(found.unknown) + ")") +
                       "; it is not a configuration file.\nThe parameters and your edits were left as they were.");
    return report;
  }
  parameters = std::move(loaded);
  // Recording the new parameters as loaded means configurationEdited reports no edit right after a
  // load.
  loaded_ = parameters;
  configurationFile = path;
  report.done = true;
  // The status line shows as a warning whenever the load was not clean.
  report.status("Loaded " + quoted(fileNameOf(path)) + ": " + loadSummary(found) + ".", !loadWasClean(found));
  return report;
}

ParameterStore EditorDocument::forEngine(const FromControls& controls, Report& report, std::string& afterWrite) {
  const ParameterStore before = parameters;
  // The rules change the parameters themselves, not a copy, so what they set stays in the store;
  // before is kept so editorRuleChanges can list the differences.
  applyEditorRules(parameters);
  afterWrite = describeWrite(editorRuleChanges(before, parameters), controls.notes, outsideRange(parameters));
  ParameterStore written = parameters;
  // addToFile changes only the copy to be written, so its texts reach the file but never the
  // parameters.
  if (controls.addToFile) controls.addToFile(written);
  noticeHashes(written, report);
  return written;
}

Report EditorDocument::saveConfiguration(const std::string& path, const FromControls& controls) {
  Report report;
  // Notices are held apart and become the report only if the save succeeds; a failed save reports
  // only its warning.
  Report notices;
  std::string afterWrite;
  const ParameterStore written = forEngine(controls, notices, afterWrite);
  try {
    saveConfigFile(written, path);
  } catch (const SaveError& e) {
    report.warning("Configuration not saved", "The configuration could not be saved to " + quoted(path) + ": " +
                                                  e.reason + ".\nThe file was left as it was.");
    return report;
  }
  report = std::move(notices);
  configurationFile = path;
  // The baseline for configurationEdited now includes the texts that addToFile added.
  loaded_ = written;
  report.done = true;
  report.status("Saved the configuration " + quoted(fileNameOf(path)) + "." + afterWrite);
  return report;
}

bool EditorDocument::configurationEdited(const ParameterStore& now) const {
  for (const auto& key : catalogueKeys())
    if (key.write != WriteRule::Mirror && valueText(now, key) != valueText(loaded_, key)) return true;
  return false;
}

// --- Town -------------------------------------------------------------------

Report EditorDocument::loadTown(const std::string& path) {
  Report report;
  try {
    // The read-ahead is used only for the same path and only once, because get() leaves the future
    // invalid; get() also rethrows a HouseSetupError from the thread, which is caught below.
    const bool ahead = readAhead_.town.valid() && path == readAhead_.path;
    HouseSetup setup = ahead ? readAhead_.town.get() : readHouseSetupFile(path);
    std::size_t containers = 0;
    // Containers are counted before the setup is moved into town.
    for (const auto& b : setup.houses) containers += b.Containers.size();
    // Recorded before the move, so memory is trimmed only when a previous town with houses was
    // replaced.
    [[maybe_unused]] const bool replacedHouses = !town.houses.empty();
    town = std::move(setup);
#if defined(__GLIBC__)
    // The town replaced is freed: its memory goes back to the system rather
    // than wait in the allocator for a town that may never come.
    if (replacedHouses) ::malloc_trim(0);
#endif
    const GridSize& grid = town.grid;
    report.status("Loaded the town " + quoted(fileNameOf(path)) + ": " + std::to_string(town.houses.size()) +
                  " houses on " + std::to_string(grid.rows) + " x " + std::to_string(grid.columns) + ", " +
                  std::to_string(containers) + " containers.");
    // The product is taken in long long so that a large grid cannot overflow int; a mismatch is
    // reported but the houses are kept.
    if (static_cast<long long>(grid.rows) * grid.columns != grid.houses)
      report.notice(quoted(path) + " describes " + std::to_string(grid.houses) + " houses on a grid of " +
                    std::to_string(grid.rows) + " rows and " + std::to_string(grid.columns) +
                    " columns. The houses are kept as the file has them; saving writes all " +
                    std::to_string(grid.houses) + ".");
    if (town.warningCount > 0) {
      std::string lines;
      for (const std::string& w : town.warnings) lines += (lines.empty() ? "" : "\n") + w;
      // warnings may hold fewer lines than warningCount; the rest are reported only as a number.
      if (town.warningCount > town.warnings.size())
        lines += "\n... and " + std::to_string(town.warningCount - town.warnings.size()) + " more";
      report.notice(quoted(path) + " was loaded, but some keys differ from the house setup layout:\n" + lines);
    }
  } catch (const HouseSetupError& e) {
    report.warning("House setup not loaded", std::string(e.what()) + "\nThe house setup was left as it was.");
    return report;
  }
  // townFile and the loaded copy change only after a successful read, because the catch above
  // returns first.
  townFile = path;
  takeTownAsLoaded();
  report.done = true;
  return report;
}

Report EditorDocument::saveTown(const std::string& path) {
  Report report;
  try {
    // The header counts the house blocks that follow it: a count taken from
    // the grid would make the file misread when the two differ.
    saveHouseSetupFile(path, GridSize{static_cast<int>(town.houses.size()), town.grid.rows, town.grid.columns},
                       town.houses);
  } catch (const SaveError& e) {
    report.warning("House setup not saved", "The house setup could not be saved to " + quoted(path) + ": " +
                                                e.reason + ".\nThe file was left as it was.");
    return report;
  }
  townFile = path;
  takeTownAsLoaded();
  report.done = true;
  report.status("Saved the town " + quoted(fileNameOf(path)) + ": " + std::to_string(town.houses.size()) + " houses.");
  return report;
}

void EditorDocument::takeTownAsLoaded() {
  // The reset comes first, so a town over kTownKept keeps no copy, and townEdited then counts it
  // as edited as soon as it is marked due.
  townLoaded_.reset();
  if (town.houses.size() <= kTownKept) townLoaded_.emplace(town.grid, town.houses);
  townEdited_ = false;
  townDue_ = false;
}

bool EditorDocument::townEdited() {
  if (townDue_)
    townEdited_ = !townLoaded_ || !(townLoaded_->first == town.grid) || townLoaded_->second != town.houses;
  townDue_ = false;
  return townEdited_;
}

// --- Start ------------------------------------------------------------------

StartReport EditorDocument::start(const std::string& folder, const std::string& programFolder,
                                  const FromControls& controls) {
  StartReport report;
  // For example, folder "out" gives "out/Pellumar.conf", and "" gives "Pellumar.conf" in the
  // working folder.
  const std::string confPath = inFolder(folder, kStartConfigurationFile);
  const std::string townPath = inFolder(folder, kStartTownFile);
  const std::string nothing = "Nothing was written and the engine was not started.";
  std::string afterWrite;
  Report notices;
  // forEngine changes the parameters even when the writes below then fail.
  const ParameterStore written = forEngine(controls, notices, afterWrite);

  // Both made whole aside before either takes its place: a town that cannot
  // be written leaves the configuration as it was too.
  std::optional<StagedSave> conf, houses;
  try {
    conf.emplace(confPath, configText(written));
  } catch (const SaveError& e) {
    report.warning("Configuration not saved", "The configuration could not be saved to " + quoted(confPath) + ": " +
                                                  e.reason + ".\n" + nothing);
    return report;
  }
  try {
    houses.emplace(stageHouseSetupFile(
        townPath, GridSize{static_cast<int>(town.houses.size()), town.grid.rows, town.grid.columns}, town.houses));
    // The configuration is committed only once the town has been staged, so a town that cannot be
    // staged leaves both files untouched.
    conf->commit();
  } catch (const SaveError& e) {
    // e.file tells which of the two files failed, because the staging and the commit share one
    // catch.
    const bool town = e.file == townPath;
    report.warning(town ? "House setup not saved" : "Configuration not saved",
                   std::string(town ? "The house setup" : "The configuration") + " could not be saved to " +
                       quoted(e.file) + ": " + e.reason + ".\n" + nothing);
    return report;
  }
  // From here on the configuration file has been replaced, so the document records it before the
  // town is committed.
  configurationFile = confPath;
  loaded_ = written;
  report.messages = std::move(notices.messages);
  try {
    houses->commit();
  } catch (const SaveError& e) {
    // Rare (the folder changed in between), but then said as it is.
    report.configurationWritten = true;
    report.warning("House setup not saved",
                   std::string(kStartConfigurationFile) + " was written, but the house setup could not be saved to " +
                       quoted(townPath) + ": " + e.reason + ".\nThe old " + kStartTownFile +
                       " was left as it was and the engine was not started.");
    return report;
  }
  townFile = townPath;
  takeTownAsLoaded();
  report.done = report.configurationWritten = true;
  report.written = std::string("Wrote ") + kStartConfigurationFile + " and " + kStartTownFile + "." + afterWrite;

  // An empty folder is searched as the current working folder, under its real name.
  const EngineSearch engine = findEngine(folder.empty() ? currentFolder() : folder, programFolder);
  report.engine = engine.found;
  if (engine.found.empty()) {
    // When no engine is found, the written sentence goes to the status line here; otherwise the
    // caller shows it once the engine has started.
    report.status(report.written);
    report.warning("Engine not found", quoted(kEngineFileName) + " was not found. Looked in " + describeSearch(engine) +
                                           ".\n\n" + kStartConfigurationFile + " and " + kStartTownFile +
                                           " were written to the working folder.");
  }
  return report;
}

}  // namespace pellumar
