/*
 * Runs the config commands of pellumar-cli (check, schema, resave, diff) as a separate program
 * through test::cli and checks the exit code, standard output and standard error. The exit codes
 * the tests expect are 0 for a clean file or no differences, 1 for warnings or differences, and 2
 * for an unreadable file or a mistake on the command line. Several tests read the written files
 * back, load them with loadConfigFile, or compare them byte for byte with the shipped default and
 * golden files. This way what check reports, what resave writes and what diff shows must all
 * agree.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <vector>
#include <sys/wait.h>

#include "config/config_loader.h"
#include "experiment/json_text.h"
#include "params/catalogue.h"
#include "test_support.h"

namespace pellumar {
namespace {

using test::cli;
using CliRun = test::ProgramRun;

// The shipped default file serves both as an input and as the exact text that an empty file
// resaves to.
const std::string kDefault = std::string(PELLUMAR_DATA_DIR) + "/Default_Pellumar.conf";

TEST(CliConfig, Check) {
  test::TempDir dir;
  EXPECT_EQ(cli("config check " + kDefault).code, 0);

  // Each line sets off one kind of finding: a misspelled key, a fraction in an integer, a word
  // where a number belongs, an old key spelling, a key whose condition is not met, and a key
  // nobody knows.
  test::writeFile(dir.file("typo.conf"),
                  "NUMBER_OF_DAY = 3\nCHROM_NUMBER = 2.5\nADULTICIDE_EFFICACY = lots\n"
                  "ADULTICIDE_RESIDUAL = 3\nGENETIC_CONTROL_METHOD = 0\nMD_TYPE = 2\nZZZ = 1\n");
  // Any warning makes check exit with 1, even though the file still loads.
  CliRun r = cli("config check " + dir.file("typo.conf"));
  EXPECT_EQ(r.code, 1) << r.out;
  // The first line is the summary the window's status line gives after loading the file.
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')),
            dir.file("typo.conf") + ": 4 keys taken, 2 unknown keys (NUMBER_OF_DAY, ZZZ), 1 value carried no "
                                    "number and the old value was kept (ADULTICIDE_EFFICACY = \"lots\"), 1 value "
                                    "read only up to the end of the number (CHROM_NUMBER = \"2.5\"), 1 old key "
                                    "spelling; saving writes the new ones");
  // Each fragment may appear anywhere in the report. The trailing newline after "ZZZ" checks that
  // no did-you-mean hint follows it, because no key is close to it.
  for (const char* part : {"unknown key \"NUMBER_OF_DAY\" (did you mean NUMBER_OF_DAYS?)",
                           "CHROM_NUMBER: value \"2.5\"", "a fraction in an integer value",
                           "ADULTICIDE_EFFICACY: value \"lots\"", "not a number",
                           "old spelling ADULTICIDE_RESIDUAL -> ADULTICIDE_RESIDUAL_LENGTH",
                           "skipped  MD_TYPE: read only when GENETIC_CONTROL_METHOD is 3",
                           "unknown key \"ZZZ\"\n"})
    EXPECT_NE(r.out.find(part), std::string::npos) << part << "\n" << r.out;

  // A file without a single key is no configuration: a warning (the window refuses it).
  test::writeFile(dir.file("noise.conf"), "\x01\x7f garbage\nno key here\n");
  // This file holds only control bytes and lines without an equals sign.
  r = cli("config check " + dir.file("noise.conf"));
  EXPECT_EQ(r.code, 1) << r.out;
  EXPECT_NE(r.out.find("warning  no configuration key"), std::string::npos) << r.out;

  // A file that cannot be opened and a missing path argument both give exit code 2, and the error
  // on standard error names the file; --help exits with 0.
  r = cli("config check " + dir.file("absent.conf"));
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find("absent.conf"), std::string::npos);
  EXPECT_EQ(cli("config check").code, 2);
  EXPECT_EQ(cli("config check --help").code, 0);
}

// What a write for the engine would change is said, and is no warning.
TEST(CliConfig, CheckSaysWhatAWriteForTheEngineRewrites) {
  test::TempDir dir;
  test::writeFile(dir.file("in.conf"), "DEVELOPMENT_MODE = 1\nFEMALE_MAXIMUM_AGE_1 = 40\nFITNESS_COST_STAGE = 3\n"
                                       "MINIMUM_DEVELOPMENTAL_TEMPERATURE = 0\nDEGREE_HOURS_TO_BE_REACHED = 0\n");
  // Rewrites on the way to the engine are reported but count as no warning, so the exit code stays
  // 0 and the report ends with "clean".
  CliRun r = cli("config check " + dir.file("in.conf"));
  EXPECT_EQ(r.code, 0) << r.out;
  // The substring starts at the first rewrite line and runs to the end, so the rewrite lines,
  // their order and the final "clean" must all match exactly.
  const std::string said = r.out.substr(r.out.find("\n  rewrite") + 1);
  EXPECT_EQ(said,
            "  rewrite  DEVELOPMENT_MODE 1 -> 0 when written for the engine (the editor always writes 0 here)\n"
            "  rewrite  FITNESS_COST_STAGE_SPECIFIC_AGE 0 -> 1 when written for the engine (the editor writes 1 here "
            "when FITNESS_COST_STAGE is 3, else 0)\n"
            "  rewrite  FEMALE_MAXIMUM_AGE_2 30 -> 40 when written for the engine (the editor writes FEMALE_MAXIMUM_AGE_1 here)\n"
            "clean\n");
}

TEST(CliConfig, CheckWarnsAboutValuesOutsideTheirRange) {
  test::TempDir dir;
  test::writeFile(dir.file("odd.conf"), "# odd values\nNOMINAL_DAILY_SURVIVAL_EGGS = 1.5\n"
                                        "NUMBER_OF_DAYS = 2920\n\nDISPERSAL_MODE = 7\n"
                                        "ADULTICIDE_RESIDUAL = -2\n");
  CliRun r = cli("config check " + dir.file("odd.conf"));
  EXPECT_EQ(r.code, 1) << r.out;
  // The total of 4 counts every warning in the report, not only the three range lines listed here.
  for (const char* part : {"line 2: NOMINAL_DAILY_SURVIVAL_EGGS = 1.5 is outside its advised range 0 to 1\n",
                           "line 5: DISPERSAL_MODE = 7 is outside its advised range 0 to 3\n",
                           "line 6: ADULTICIDE_RESIDUAL = -2 is outside its advised range at least 0\n",
                           "4 warning(s)"})
    EXPECT_NE(r.out.find(part), std::string::npos) << part << "\n" << r.out;
  // 2920 is the upper bound itself, so it must not be reported.
  EXPECT_EQ(r.out.find("NUMBER_OF_DAYS = 2920 is outside"), std::string::npos) << "bounds are inclusive";
}

TEST(CliConfig, SchemaJson) {
  CliRun r = cli("config schema --json");
  ASSERT_EQ(r.code, 0) << r.out;
  // The JSON output carries a format number, then one entry per catalogue key.
  const Json doc = parseJson(r.out);
  EXPECT_EQ(doc["format"], 1);
  const auto& keys = doc["keys"];
  ASSERT_EQ(keys.size(), catalogueKeys().size());
  std::map<std::string, Json> byKey;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    // The entries follow catalogue order, so entry i must name the same key as catalogueKeys()[i].
    EXPECT_EQ(keys[i]["key"], catalogueKeys()[i].name);  // catalogue order
    byKey[keys[i]["key"]] = keys[i];
  }
  const std::vector<std::string> fields = {"key", "type", "default", "unit", "min", "max",
                                           "choices", "meaning", "page", "caption", "relevant_when"};
  std::vector<std::string> order;
  // The field names of the first entry must come out in exactly this order.
  for (const auto& [name, value] : keys[0].items()) order.push_back(name);
  EXPECT_EQ(order, fields);

  // The whole entry is compared as parsed JSON, so spacing does not matter, but every field and
  // value does, including the nulls.
  EXPECT_EQ(byKey["SIMULATION_MODE1"],
            parseJson(R"({"key": "SIMULATION_MODE1", "type": "integer", "default": 1, "unit": null, "min": 0,
                         "max": 1, "choices": [{"code": 1, "label": "Pellumar"}, {"code": 0, "label": "Halvex"}],
                         "meaning": "Model variant the engine runs: 1 Pellumar, 0 Halvex.", "page": "General",
                         "caption": "Simulation mode:", "relevant_when": null})"));
  const Json& egg = byKey["NOMINAL_DAILY_SURVIVAL_EGGS"];
  EXPECT_EQ(egg["type"], "real");
  EXPECT_EQ(egg["default"], 0.99);
  EXPECT_EQ(egg["unit"], "probability per day");
  // The page path joins its levels with the single right-pointing angle quotation mark.
  EXPECT_EQ(egg["page"], "Ecological Parameters \u203A Eggs");
  EXPECT_TRUE(egg["choices"].is_null());
  const Json& dhh = byKey["DHH_PUPAL_DEVELOPMENT"];  // open at both ends
  EXPECT_TRUE(dhh["min"].is_null() && dhh["max"].is_null());
  EXPECT_EQ(dhh["default"], -472379.0);
  EXPECT_TRUE(byKey["CHROM_NUMBER"]["max"].is_null());
  EXPECT_EQ(byKey["CHROM_NUMBER"]["min"], 1);
  const Json& weather = byKey["WEATHER_YEAR_ONE"];
  EXPECT_EQ(weather["type"], "text");
  EXPECT_EQ(weather["default"], "");
  EXPECT_TRUE(weather["unit"].is_null() && weather["min"].is_null() && weather["choices"].is_null());
  EXPECT_EQ(weather["caption"], "Set weather file for year 1");
  // R has a null page and a null caption in the schema.
  EXPECT_TRUE(byKey["R"]["page"].is_null() && byKey["R"]["caption"].is_null());
  EXPECT_EQ(byKey["FITNESS_COST_STAGE"]["min"], -1);
  // When a key matters: the engine reads the first only then, the second always.
  EXPECT_EQ(byKey["DETAILED_LOG_START"]["relevant_when"],
            parseJson(R"([{"key": "DETAILED_LOG", "values": [0], "negated": true, "read": true}])"));
  EXPECT_EQ(byKey["RESCUE_ALLELE_FITNESS_COST_DOMINANCE"]["relevant_when"],
            parseJson(R"([{"key": "GENETIC_CONTROL_METHOD", "values": [6], "negated": false, "read": true},
                         {"key": "IS_RESCUE", "values": [0], "negated": true, "read": false}])"));

  // Without --json the schema is text: for each key, a line with type, default, unit and range,
  // then the meaning indented, then the window path and caption joined by the same separator.
  r = cli("config schema");
  EXPECT_EQ(r.code, 0);
  EXPECT_NE(r.out.find("\nNOMINAL_DAILY_SURVIVAL_EGGS (real, default 0.99, probability per day, 0 to 1)\n"
                       "    Nominal daily survival of eggs.\n"
                       "    Window: Ecological Parameters \u203A Eggs \u203A Nominal daily survival:\n"),
            std::string::npos)
      << r.out.substr(0, 2000);
}

TEST(CliConfig, ResaveAndDiff) {
  test::TempDir dir;
  test::writeFile(dir.file("empty.conf"), "");
  // An empty input takes every default, and its resave matches the shipped default file byte for
  // byte.
  ASSERT_EQ(cli("config resave " + dir.file("empty.conf") + " " + dir.file("out.conf")).code, 0);
  EXPECT_EQ(test::readFile(dir.file("out.conf")), test::readFile(kDefault));

  test::writeFile(dir.file("b.conf"), "NUMBER_OF_DAYS = 730\nR = 2\n");
  CliRun r = cli("config diff " + kDefault + " " + dir.file("b.conf"));
  EXPECT_EQ(r.code, 1);
  // Diff lists only the keys that changed, one per line as "NAME: old -> new", and exits with 1.
  // Identical values give 0, and a file that cannot be read gives 2.
  EXPECT_EQ(r.out, "NUMBER_OF_DAYS: 365 -> 730\nR: 1.987 -> 2\n");
  EXPECT_EQ(cli("config diff " + kDefault + " " + dir.file("out.conf")).code, 0);
  EXPECT_EQ(cli("config diff " + kDefault + " " + dir.file("nope.conf")).code, 2);

  // The patch takes A to B: B's differences, with the switch the Medea keys need.
  test::writeFile(dir.file("m.conf"), "GENETIC_CONTROL_METHOD = 4\nMEDEA_UNITS = 3\nNUMBER_OF_DAYS = 730\n");
  // With --patch, diff also writes a file that takes the first configuration to the second; the
  // exit code still reports the differences.
  ASSERT_EQ(cli("config diff " + kDefault + " " + dir.file("m.conf") + " --patch " + dir.file("p.conf")).code, 1);
  const std::string patch = test::readFile(dir.file("p.conf"));
  // The patch writes CR LF line ends and includes GENETIC_CONTROL_METHOD, which the Medea key
  // needs.
  EXPECT_NE(patch.find("\nGENETIC_CONTROL_METHOD = 4\r\n"), std::string::npos) << patch;
  // Loading the default file and then the patch must give the same values as loading m.conf by
  // itself. Mirror rows are left out because they are never loaded.
  ParameterStore viaPatch, direct;
  loadConfigFile(viaPatch, kDefault);
  loadConfigFile(viaPatch, dir.file("p.conf"));
  loadConfigFile(direct, dir.file("m.conf"));
  for (const auto& key : catalogueKeys()) {
    if (key.write != WriteRule::Mirror) {
      EXPECT_EQ(valueText(viaPatch, key), valueText(direct, key)) << key.name;
    }
  }
}

TEST(CliConfig, ReadErrorsAreErrorsAndNothingIsWritten) {
  test::TempDir dir;
  const std::string out = dir.file("out.conf");
  // /proc/self/mem exists but cannot be read this way, so this is a read failure rather than a
  // missing file: exit code 2, and resave creates no output.
  CliRun r = cli("config check /proc/self/mem");
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find("cannot read \"/proc/self/mem\""), std::string::npos) << r.err;
  r = cli("config resave /proc/self/mem " + out);
  EXPECT_EQ(r.code, 2);
  EXPECT_FALSE(std::filesystem::exists(out));
}

TEST(CliConfig, FilesThatReadDifferentlyNowAreSaidSo) {
  test::TempDir dir;
  struct Case {
    const char* name;
    std::string text;
    int code;
    const char* report;  // a line of the report
  };
  // Each case is an input quirk: with no key taken, check warns and exits 1, while a byte order
  // mark or CR-only line ends still read cleanly. Joined continuation lines and replaced control
  // characters are warned about.
  const Case cases[] = {
      {"empty", "", 1, "  warning  no keys found\n"},
      {"no equals sign", "# comment\nNUMBER_OF_DAYS 730\n", 1, "  warning  no keys found\n"},
      {"byte order mark", "\xEF\xBB\xBFNUMBER_OF_DAYS = 730\n", 0, "  taken    NUMBER_OF_DAYS = 730\n"},
      {"CR line ends", "NUMBER_OF_DAYS = 730\rR = 2\r", 0, "  taken    R = 2\n"},
      {"continuation", "WEATHER_YEAR_ONE = a\n b\n\nR = 2\n", 1,
       "  warning  line 1: value of \"WEATHER_YEAR_ONE\": continuation lines joined with single spaces\n"},
      {"control characters", "WEATHER_YEAR_TWO = a\x1b]0;x\x07b\n", 1,
       "  warning  line 1: value of \"WEATHER_YEAR_TWO\": control characters replaced by spaces\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::writeFile(dir.file("in.conf"), c.text);
    CliRun r = cli("config check " + dir.file("in.conf"));
    EXPECT_EQ(r.code, c.code) << r.out;
    EXPECT_NE(r.out.find(c.report), std::string::npos) << r.out;
  }

  // What is read is what is written: every key after a CR-only line end
  // survives a resave, and the file keeps its 848 CR LF lines.
  test::writeFile(dir.file("in.conf"), "NUMBER_OF_DAYS = 730\rR = 2\rWEATHER_YEAR_ONE = a\n b\n c\n\n");
  ASSERT_EQ(cli("config resave " + dir.file("in.conf") + " " + dir.file("out.conf")).code, 0);
  const std::string written = test::readFile(dir.file("out.conf"));
  // The resave writes a full file of 848 CR LF lines, whatever the input held.
  EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 848);
  EXPECT_NE(written.find("\r\nWEATHER_YEAR_ONE = a b c\r\n"), std::string::npos);
  // Diffing the input against its resave shows nothing, so what was read is exactly what was
  // written.
  EXPECT_EQ(cli("config diff " + dir.file("in.conf") + " " + dir.file("out.conf")).out, "");
  EXPECT_EQ(cli("config diff " + kDefault + " " + dir.file("out.conf")).out,
            "NUMBER_OF_DAYS: 365 -> 730\nR: 1.987 -> 2\nWEATHER_YEAR_ONE:  -> a b c\n");
}

TEST(CliConfig, ReportsShowControlCharactersEscaped) {
  test::TempDir dir;
  // Keys holding terminal commands: ESC, a lone C1 byte, C1 in UTF-8.
  test::writeFile(dir.file("in.conf"), "X\x1b[2J = 1\nclean\x9b = 1\nY\xc2\x9b" "1m = 2\n");
  CliRun r = cli("config check " + dir.file("in.conf"));
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("\xc2\x9b"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("unknown key \"X\\x1B[2J\""), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("unknown key \"clean\\x9B\""), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("unknown key \"Y\\u009B1m\""), std::string::npos) << r.out;
}

TEST(CliConfig, MistakesOnTheCommandLineAreSaidInWords) {
  const std::pair<const char*, const char*> cases[] = {
      {"frobnicate", "pellumar-cli: \"frobnicate\" is not a command of pellumar-cli; the commands are: config, setup"},
      {"config chek x", "pellumar-cli: \"chek\" is not a command of pellumar-cli config; the commands are: check, resave, diff"},
      {"config", "pellumar-cli: pellumar-cli config needs a command: check, resave, diff"},
  };
  for (const auto& [args, message] : cases) {
    CliRun r = cli(args);
    EXPECT_EQ(r.code, 2) << args;
    // rfind with position 0 checks that standard error starts with the message.
    EXPECT_EQ(r.err.rfind(message, 0), 0u) << r.err;
  }
}

TEST(CliConfig, ResaveAsEditorAppliesTheWindowsRules) {
  test::TempDir dir;
  test::writeFile(dir.file("in.conf"), "DEVELOPMENT_MODE = 1\nNUMBER_OF_DAYS = 9\nFEMALE_MAXIMUM_AGE_2 = 40\n");
  // With --as-editor, a successful resave prints nothing.
  CliRun r = cli("config resave --as-editor " + dir.file("in.conf") + " " + dir.file("out.conf"));
  ASSERT_EQ(r.code, 0) << r.out;
  EXPECT_EQ(r.out, "");
  r = cli("config diff " + dir.file("in.conf") + " " + dir.file("out.conf"));
  // Only the keys the window's rules touch differ, so NUMBER_OF_DAYS = 9 survives unchanged.
  // FEMALE_MAXIMUM_AGE_2 takes 30, the value of FEMALE_MAXIMUM_AGE_1, which is not in the file.
  EXPECT_EQ(r.out,
            "DEVELOPMENT_MODE: 1 -> 0\nFEMALE_MAXIMUM_AGE_2: 40 -> 30\n"
            "MINIMUM_DEVELOPMENTAL_TEMPERATURE: 13.4 -> 0\nDEGREE_HOURS_TO_BE_REACHED: 1509.090914578 -> 0\n");
  // Like the editor, it refuses what it cannot read and a file without keys.
  EXPECT_EQ(cli("config resave --as-editor " + dir.file("none.conf") + " " + dir.file("o.conf")).code, 2);
  test::writeFile(dir.file("comments.conf"), "# nothing\n");
  // A file of comments alone holds no key, so the editor mode refuses it with code 2 and writes no
  // output file.
  r = cli("config resave --as-editor " + dir.file("comments.conf") + " " + dir.file("o.conf"));
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find("holds no configuration key"), std::string::npos) << r.err;
  EXPECT_FALSE(std::filesystem::exists(dir.file("o.conf")));
}

// What the window writes for a configuration never changes by accident: the
// golden files hold what it wrote for the shipped file and for files at the
// edges of the binding (codes without a button, keys without a control,
// numbers at the ends of their formats, an old key spelling).
TEST(CliConfig, ResaveAsEditorWritesWhatTheWindowAlwaysWrote) {
  test::TempDir dir;
  for (const char* name : {"default", "codes", "numbers", "short"}) {
    SCOPED_TRACE(name);
    const std::string in = std::string(PELLUMAR_TEST_DATA_DIR) + "/as_editor/" + name;
    // The paths are quoted so that each stays one argument on the command line.
    CliRun r = cli("config resave --as-editor '" + in + ".conf' '" + dir.file("out.conf") + "'");
    ASSERT_EQ(r.code, 0) << r.err;
    // EXPECT_TRUE on == reports only the expression on failure, not the two files.
    EXPECT_TRUE(test::readFile(dir.file("out.conf")) == test::readFile(in + ".golden"));
  }
}

}  // namespace
}  // namespace pellumar
