/*
 * Tests how configuration files load into a ParameterStore. The Loader fixture writes text to a
 * temporary file and loads it over a start store, then returns the result. The tests check that
 * only exactly named keys change, that gated keys load only when a switch or the genetic method
 * allows, that old spellings still load, and that a store written by configText reads back
 * unchanged.
 */
#include <gtest/gtest.h>

#include "config/config_file.h"
#include "config/config_loader.h"
#include "params/key_rules.h"
#include "config/config_writer.h"
#include "test_support.h"

namespace pellumar {
namespace {

class Loader : public ::testing::Test {
 protected:
  // start is taken by value, so each call loads over its own copy, and keys the file lacks keep
  // the start's values.
  ParameterStore load(const std::string& text, ParameterStore start = {}) {
    test::writeFile(dir.file("in.conf"), text);
    loadConfigFile(start, dir.file("in.conf"));
    return start;
  }
  test::TempDir dir;
};

TEST_F(Loader, OnlyNamedKeysChange) {
  // The unknown key and the lower-case spelling are both ignored, so NUMBER_OF_DAYS is the only
  // key that differs from a default store.
  auto s = load("NUMBER_OF_DAYS = 730\nUNKNOWN = 4\nnumber_of_days = 9\n");
  ParameterStore d;
  d.NUMBER_OF_DAYS = 730;
  for (const auto& k : catalogueKeys()) EXPECT_TRUE(sameValue(s, d, k)) << k.name;
}

TEST_F(Loader, SimulationModeRule) {
  // With SIMULATION_MODE1 at 0, SIMULATION_MODE2 is forced to 0 after loading. This holds whether
  // the 1 comes from the file or, as next, only from the start store.
  EXPECT_EQ(load("SIMULATION_MODE1 = 0\nSIMULATION_MODE2 = 1\n").SIMULATION_MODE2, 0);
  ParameterStore start;
  start.SIMULATION_MODE1 = 0;
  start.SIMULATION_MODE2 = 1;
  EXPECT_EQ(load("", start).SIMULATION_MODE2, 0);  // even from an empty file
  start = {};
  start.SIMULATION_MODE2 = 0;
  // Turning mode 1 on does not turn mode 2 on, so it keeps its start value of 0.
  EXPECT_EQ(load("SIMULATION_MODE1 = 1\n", start).SIMULATION_MODE2, 0);
}

TEST_F(Loader, SwitchedKeys) {
  struct Case {
    std::string text;
    ParameterStore start;
    int detailedStart, epsFreq, epsDensityFreq;
    std::string resultsDir;
  };
  ParameterStore on;
  on.DETAILED_LOG = 1;
  const std::string body =
      "DETAILED_LOG_START = 10\nEPS_OUTPUT_FREQ = 7\nEPS_DENSITY_OUTPUT_FREQ = 8\nRESULTS_DIR = out dir\n";
  // In the first case every switch is off and DESTINATION is 1, so no gated key loads and each
  // keeps the default store's 0 or empty value. In the second case an EPS_OUTPUT of 2 also opens
  // its interval.
  const Case cases[] = {
      {"DETAILED_LOG = 0\nEPS_OUTPUT = 0\nEPS_DENSITY_OUTPUT = 0\nDESTINATION = 1\n" + body, {}, 0, 0, 0, ""},
      {"DETAILED_LOG = 1\nEPS_OUTPUT = 2\nEPS_DENSITY_OUTPUT = 1\nDESTINATION = 0\n" + body, {}, 10, 7, 8, "out dir"},
      {body, on, 10, 0, 0, "out dir"},  // switch taken from the store when the file lacks it
  };
  for (const auto& c : cases) {
    auto s = load(c.text, c.start);
    EXPECT_EQ(s.DETAILED_LOG_START, c.detailedStart) << c.text;
    EXPECT_EQ(s.EPS_OUTPUT_FREQ, c.epsFreq) << c.text;
    EXPECT_EQ(s.EPS_DENSITY_OUTPUT_FREQ, c.epsDensityFreq) << c.text;
    EXPECT_EQ(s.RESULTS_DIR, c.resultsDir) << c.text;
  }
}

TEST_F(Loader, GeneticSectionsFollowTheMethod) {
  const std::string keys =
      "EU_TYPE = 3\nMD_TYPE = 2\nMEDEA_UNITS = 5\nIS_RESCUE = 0\nNUMBER_OF_INCOMPATIBLE_WOLBACHIA = 2\n";
  struct Case {
    int method, eu, md, medea, rescue;
  };
  // Each row gives a method, then the expected EU_TYPE, MD_TYPE, MEDEA_UNITS and IS_RESCUE. Method
  // 1 reads only EU_TYPE, 3 only MD_TYPE, 4 only MEDEA_UNITS, 6 only IS_RESCUE and 0 none of them,
  // so every other field stays at 1. NUMBER_OF_INCOMPATIBLE_WOLBACHIA loads under each of these
  // methods.
  const Case cases[] = {{0, 1, 1, 1, 1}, {1, 3, 1, 1, 1}, {3, 1, 2, 1, 1}, {4, 1, 1, 5, 1}, {6, 1, 1, 1, 0}};
  for (const auto& c : cases) {
    auto s = load("GENETIC_CONTROL_METHOD = " + std::to_string(c.method) + "\n" + keys);
    EXPECT_EQ(s.EU_TYPE, c.eu) << c.method;
    EXPECT_EQ(s.MD_TYPE, c.md) << c.method;
    EXPECT_EQ(s.MEDEA_UNITS, c.medea) << c.method;
    EXPECT_EQ(s.IS_RESCUE, c.rescue) << c.method;
    EXPECT_EQ(s.NUMBER_OF_INCOMPATIBLE_WOLBACHIA, 2) << c.method;
  }
}

TEST_F(Loader, AdulticideKeysUnderWrittenAndOldSpellings) {
  auto s = load("ADULTICIDE_RESIDUAL_LENGTH = 4\nADULTICIDE_EFFICACY_DECREASE = 0.3\n");
  EXPECT_EQ(s.ADULTICIDE_RESIDUAL_LENGTH, 4);
  EXPECT_DOUBLE_EQ(s.ADULTICIDE_EFFICACY_DECREASE, 0.3);
  // The older spellings load into the same fields.
  s = load("ADULTICIDE_RESIDUAL = 6\nADULTICIDE_EFFICAY_DECREASE = 0.2\n");
  EXPECT_EQ(s.ADULTICIDE_RESIDUAL_LENGTH, 6);
  EXPECT_DOUBLE_EQ(s.ADULTICIDE_EFFICACY_DECREASE, 0.2);
  s = load("ADULTICIDE_RESIDUAL = 6\nADULTICIDE_RESIDUAL_LENGTH = 4\n");
  EXPECT_EQ(s.ADULTICIDE_RESIDUAL_LENGTH, 4);  // the written key wins
}

TEST_F(Loader, ReadOnlyAndWriteOnlyKeys) {
  auto s = load(
      "EGGS_SEX_PERCENTAGE_FEMALE = 0.6\nMALE_LARVAE_CONVERSION_RATE_OF_CADAVERS_TO_FOOD = 0.7\n"
      "FEMALE_LARVAE_CONVERSION_RATE_OF_CADAVERS_TO_FOOD = 0.4\nDISPERSAL_DIRECTION_BIAS = 2.5\n"
      "WEATHER_YEAR_ONE =  my weather.dly \nDISPERSAL_MODE = 7\n");
  EXPECT_DOUBLE_EQ(s.EGGS_SEX_PERCENTAGE_FEMALE, 0.6);
  EXPECT_DOUBLE_EQ(s.FEMALE_LARVAE_CONVERSION_RATE_OF_CADAVERS_TO_FOOD, 0.4);
  // The int field takes the leading integer of 2.5, and the weather name is trimmed at both ends
  // while its inner space is kept.
  EXPECT_EQ(s.DISPERSAL_DIRECTION_BIAS, 2);
  EXPECT_EQ(s.WEATHER_YEAR_ONE, "my weather.dly");
  EXPECT_EQ(s.DISPERSAL_MODE, 7);
  // EGGS_SEX_PERCENTAGE_FEMALE is loaded but never written back by configText.
  EXPECT_EQ(configText(s).find("EGGS_SEX_PERCENTAGE_FEMALE"), std::string::npos);
  EXPECT_NE(configText(s).find("MALE_LARVAE_CONVERSION_RATE_OF_CADAVERS_TO_FOOD = 0.4\r\n"),
            std::string::npos);
}

TEST_F(Loader, MissingFileLeavesStoreUntouched) {
  ParameterStore s;
  s.NUMBER_OF_DAYS = 12;
  // Unreadable is thrown before any key changes, so the store keeps 12.
  EXPECT_THROW(loadConfigFile(s, dir.file("absent.conf")), ConfigFile::Unreadable);
  EXPECT_EQ(s.NUMBER_OF_DAYS, 12);
}

TEST_F(Loader, EverythingWrittenComesBack) {
  // Distinct values in every key, with the switches set so every key is read.
  ParameterStore s;
  // n numbers the keys so each gets a distinct value of its type: ints 1000+n, doubles n+0.25 and
  // strings "file n".
  int n = 0;
  for (const auto& k : catalogueKeys()) {
    ++n;
    std::visit(
        [&](auto m) {
          using V = std::decay_t<decltype(s.*m)>;
          if constexpr (std::is_same_v<V, int>) s.*m = 1000 + n;
          else if constexpr (std::is_same_v<V, double>) s.*m = n + 0.25;
          else s.*m = "file " + std::to_string(n);
        },
        k.member);
  }
  // The switches are set after the loop so that every gated key is read back.
  s.SIMULATION_MODE1 = 1;
  s.DETAILED_LOG = s.EPS_OUTPUT = s.EPS_DENSITY_OUTPUT = 1;
  const std::string text = configText(s);
  // Each of these methods opens a different genetic section, so every section key is checked under
  // one of them.
  for (int method : {1, 3, 4, 6}) {
    ParameterStore w = s;
    w.GENETIC_CONTROL_METHOD = method;
    test::writeFile(dir.file("w.conf"), configText(w));
    ParameterStore back;
    back.GENETIC_CONTROL_METHOD = method;
    loadConfigFile(back, dir.file("w.conf"));
    for (const auto& k : catalogueKeys()) {
      // Only keys written from the store and read under w's switches are compared; the rest are
      // not expected to round-trip.
      if (k.write != WriteRule::Store) continue;
      if (!readByEngine(k, w))
        continue;
      EXPECT_TRUE(sameValue(w, back, k)) << k.name << " method " << method;
    }
  }
}

}  // namespace
}  // namespace pellumar
