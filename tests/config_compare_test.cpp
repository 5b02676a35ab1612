// Comparing stores, configuration patches read back over their base, and
// the parameter search.
#include <gtest/gtest.h>

#include <sstream>
#include <utility>

#include "config/config_compare.h"
#include "config/config_loader.h"
#include "pages/parameter_search.h"

namespace pellumar {
namespace {

// Copies the base and reads the patch over it with the same separator, comment mark and sentry a
// file uses, so keys the patch leaves out keep their base values; the result is what the patch
// restores when read back.
ParameterStore overBase(const ParameterStore& base, const std::string& patch) {
  std::istringstream in(patch);
  ParameterStore s = base;
  loadConfig(s, ConfigFile(in, "=", "#", "EndConfigFile"));
  return s;
}

// Matches only whole lines ending in CRLF: the "\n" put before the text lets the first line match,
// and the "\r\n" after the line keeps "A = 3" from matching "A = 30".
bool hasLine(const std::string& text, const std::string& line) {
  return ("\n" + text).find("\n" + line + "\r\n") != std::string::npos;
}

TEST(CompareStores, ComparesAsTheFileCarriesTheValues) {
  ParameterStore a, b;
  // A relative change of 1e-17 lies past the 15 significant digits a written value keeps, so the
  // two stores must compare equal and give an empty list.
  b.NOMINAL_DAILY_SURVIVAL_EGGS = a.NOMINAL_DAILY_SURVIVAL_EGGS * (1 + 1e-17);  // beyond 15 digits
  EXPECT_TRUE(compareStores(a, b).empty());
  b.NOMINAL_DAILY_SURVIVAL_EGGS = 0.125;
  b.RESULTS_DIR = "out dir";
  // Two edits give two changes, listed in catalogue order rather than edit order, and each change
  // holds the new value as the file would write it, 0.125 as "0.125".
  const auto changes = compareStores(a, b);
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(changes[0].key->name, "NOMINAL_DAILY_SURVIVAL_EGGS");  // catalogue order
  EXPECT_EQ(changes[0].after, "0.125");
  EXPECT_EQ(changes[1].key->name, "RESULTS_DIR");
}

// Each case edits a store away from its base; the patch read over the base
// must give every edited key, whatever switches gate them.
TEST(ConfigPatch, ReadOverItsBaseGivesTheChangedStore) {
  // base sets up the starting store, often turning a switch on, edit changes the copy, and lines
  // lists the lines the patch must contain.
  struct Case {
    const char* name;
    void (*base)(ParameterStore&);
    void (*edit)(ParameterStore&);
    std::vector<std::string> lines;  // lines the patch must carry
  };
  // Each edited key is read only when another key (the genetic method, DESTINATION, a log or
  // output switch, the first simulation mode) has a fitting value; the expected lines show the
  // patch writing that gating key too, even when the base already held it.
  const Case cases[] = {
      {"plain key", [](ParameterStore&) {}, [](ParameterStore& s) { s.NOMINAL_DAILY_SURVIVAL_EGGS = 0.5; },
       {"NOMINAL_DAILY_SURVIVAL_EGGS = 0.5"}},
      {"section key under an unchanged method",
       [](ParameterStore& s) { s.GENETIC_CONTROL_METHOD = 4; },
       [](ParameterStore& s) { s.MEDEA_UNITS = 3; },
       {"GENETIC_CONTROL_METHOD = 4", "MEDEA_UNITS = 3"}},
      {"method and section key",
       [](ParameterStore&) {},
       [](ParameterStore& s) {
         s.GENETIC_CONTROL_METHOD = 4;
         s.MEDEA_UNITS = 3;
       },
       {"GENETIC_CONTROL_METHOD = 4", "MEDEA_UNITS = 3"}},
      {"folders under a custom destination",
       [](ParameterStore& s) { s.DESTINATION = 0; },
       [](ParameterStore& s) { s.RESULTS_DIR = "runs/a b"; },
       {"DESTINATION = 0", "RESULTS_DIR = runs/a b"}},
      {"log and output intervals",
       [](ParameterStore& s) {
         s.DETAILED_LOG = 1;
         s.EPS_OUTPUT = 1;
         s.EPS_DENSITY_OUTPUT = 1;
       },
       [](ParameterStore& s) {
         s.DETAILED_LOG_START = 7;
         s.EPS_OUTPUT_FREQ = 9;
         s.EPS_DENSITY_OUTPUT_FREQ = 11;
       },
       {"DETAILED_LOG = 1", "EPS_OUTPUT = 1", "EPS_DENSITY_OUTPUT = 1", "DETAILED_LOG_START = 7"}},
      {"second mode with the first one",
       [](ParameterStore& s) {
         s.SIMULATION_MODE1 = 1;
         s.SIMULATION_MODE2 = 0;
       },
       [](ParameterStore& s) { s.SIMULATION_MODE2 = 1; },
       {"SIMULATION_MODE1 = 1", "SIMULATION_MODE2 = 1"}},
  };
  // For each case the base is built, copied and edited, the patch is written against it, its lines
  // are checked, and the patch read over the base must leave no key that differs from the edited
  // store.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ParameterStore base;
    c.base(base);
    ParameterStore changed = base;
    c.edit(changed);
    const std::string patch = configPatch(base, changed, "base.conf");
    for (const auto& line : c.lines) EXPECT_TRUE(hasLine(patch, line)) << patch;
    const auto left = compareStores(overBase(base, patch), changed);
    // On failure this prints the first key that still differs, then the whole patch.
    EXPECT_TRUE(left.empty()) << (left.empty() ? "" : std::string(left[0].key->name)) << "\n" << patch;
  }
}

TEST(ConfigPatch, KeyTheLoaderWouldNotReadStaysAComment) {
  ParameterStore base;
  base.DESTINATION = 1;
  ParameterStore changed = base;
  changed.RESULTS_DIR = "elsewhere";
  const std::string patch = configPatch(base, changed, "base.conf");
  // With DESTINATION at 1 the loader skips RESULTS_DIR, so no line may start with that key; the
  // change appears only as a comment that names the gate.
  EXPECT_EQ(patch.find("\nRESULTS_DIR"), std::string::npos) << patch;
  EXPECT_NE(patch.find("# not read by the loader (read only when DESTINATION is 0): RESULTS_DIR = elsewhere"),
            std::string::npos)
      << patch;
  // Because the change is only a comment, reading the patch over the base changes nothing.
  EXPECT_TRUE(compareStores(overBase(base, patch), base).empty());
}

// A query that finds nothing gets what it was likely meant to be: a key a
// typo away, or its words mended to the nearest words of the captions.
TEST(ParameterSearch, SuggestsWhatATypoMeant) {
  const ParameterSearch search;
  ASSERT_TRUE(search.find("temprature").empty());
  // suggest returns a mended query with its hits: the caption word "temprature" becomes
  // "temperature", and a key with one wrong letter becomes that key, which is the first hit.
  const auto meant = search.suggest("temprature");
  EXPECT_EQ(meant.query, "temperature");
  ASSERT_FALSE(meant.hits.empty());
  const auto key = search.suggest("NUMBER_OF_DAYZ");
  EXPECT_EQ(key.query, "NUMBER_OF_DAYS");
  ASSERT_FALSE(key.hits.empty());
  EXPECT_EQ(key.hits[0].key->name, "NUMBER_OF_DAYS");
  // One word mended, the other kept.
  EXPECT_EQ(search.suggest("egg survivl").query, "egg survival");
  // Nothing near: no suggestion.
  EXPECT_TRUE(search.suggest("qqqqqqqqqq").query.empty());
}

TEST(ParameterSearch, FindsByCaptionPageKeyAndMeaningInAnyOrder) {
  const ParameterSearch search;
  // query is the text searched for, first is the key expected at the top, and match is how that
  // key was found.
  struct Case {
    const char* query;
    std::string_view first;
    SearchHit::Match match;
  };
  // Caption words match in any order, in any case and with extra spaces, while a key written in
  // lower case or padded with spaces still matches as Key.
  const Case cases[] = {
      {"egg survival", "NOMINAL_DAILY_SURVIVAL_EGGS", SearchHit::Match::Caption},
      {"SURVIVAL   Egg", "NOMINAL_DAILY_SURVIVAL_EGGS", SearchHit::Match::Caption},
      {"nominal_daily_survival_eggs", "NOMINAL_DAILY_SURVIVAL_EGGS", SearchHit::Match::Key},
      {"  Medea_Units ", "MEDEA_UNITS", SearchHit::Match::Key},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    const auto hits = search.find(c.query);
    ASSERT_FALSE(hits.empty());
    EXPECT_EQ(hits[0].key->name, c.first);
    EXPECT_EQ(hits[0].match, c.match);
    ASSERT_NE(hits[0].place, nullptr);
    // Hits are ranked by kind of match, so down the list the Match values never decrease.
    for (std::size_t i = 1; i < hits.size(); ++i) EXPECT_LE(hits[i - 1].match, hits[i].match);
  }
  // Plain endings do not matter: larval finds larvae, eggs finds egg.
  for (const auto& [query, key] : {std::pair{"female larval survival", "NOMINAL_DAILY_SURVIVAL_FEMALE_LARVAE"},
                                   std::pair{"eggs survival", "NOMINAL_DAILY_SURVIVAL_EGGS"}}) {
    bool found = false;
    // The second argument caps the number of hits, so the key only needs to be among the first
    // five.
    for (const auto& h : search.find(query, 5)) found = found || h.key->name == key;
    EXPECT_TRUE(found) << query;
  }
  EXPECT_TRUE(search.find("").empty());
  EXPECT_TRUE(search.find("egg zzyzx").empty());  // every word must match
  EXPECT_EQ(search.find("survival", 3).size(), 3u);
  // The key wins over its words elsewhere, and words of the meaning alone still find.
  const auto exact = search.find("medea_units");
  // An exact key match returns that key alone, even though its words also occur in other keys'
  // text.
  EXPECT_EQ(exact.size(), 1u);
  bool meaningOnly = false;
  // "linkage" is found only in meaning text, so at least one hit must be of the Anywhere kind.
  for (const auto& h : search.find("linkage"))
    meaningOnly = meaningOnly || h.match == SearchHit::Match::Anywhere;
  EXPECT_TRUE(meaningOnly);
}

}  // namespace
}  // namespace pellumar
