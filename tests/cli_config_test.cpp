#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sys/wait.h>

#include "test_support.h"

namespace pellumar {
namespace {

struct CliRun {
  int code;
  std::string out;
};

CliRun cli(const std::string& args) {
  std::string cmd = std::string(PELLUMAR_CLI) + " " + args + " 2>&1";
  CliRun r{-1, {}};
  FILE* p = popen(cmd.c_str(), "r");
  char buf[4096];
  while (std::size_t n = fread(buf, 1, sizeof buf, p)) r.out.append(buf, n);
  int status = pclose(p);
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

const std::string kDefault = std::string(PELLUMAR_DATA_DIR) + "/Default_Pellumar.conf";

TEST(CliConfig, Check) {
  test::TempDir dir;
  EXPECT_EQ(cli("config check " + kDefault).code, 0);

  test::writeFile(dir.file("typo.conf"),
                  "NUMBER_OF_DAY = 3\nCHROM_NUMBER = 2.5\nADULTICIDE_EFFICACY = lots\n"
                  "ADULTICIDE_RESIDUAL = 3\nGENETIC_CONTROL_METHOD = 0\nMD_TYPE = 2\nZZZ = 1\n");
  CliRun r = cli("config check " + dir.file("typo.conf"));
  EXPECT_EQ(r.code, 1) << r.out;
  for (const char* part : {"unknown key \"NUMBER_OF_DAY\" (did you mean NUMBER_OF_DAYS?)",
                           "CHROM_NUMBER: value \"2.5\"", "a fraction in an integer value",
                           "ADULTICIDE_EFFICACY: value \"lots\"", "not a number",
                           "old spelling ADULTICIDE_RESIDUAL -> ADULTICIDE_RESIDUAL_LENGTH",
                           "skipped  MD_TYPE: read only when GENETIC_CONTROL_METHOD is 3",
                           "unknown key \"ZZZ\"\n"})
    EXPECT_NE(r.out.find(part), std::string::npos) << part << "\n" << r.out;

  r = cli("config check " + dir.file("absent.conf"));
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.out.find("absent.conf"), std::string::npos);
  EXPECT_EQ(cli("config check").code, 2);
  EXPECT_EQ(cli("config check --help").code, 0);
}

TEST(CliConfig, ResaveAndDiff) {
  test::TempDir dir;
  test::writeFile(dir.file("empty.conf"), "");
  ASSERT_EQ(cli("config resave " + dir.file("empty.conf") + " " + dir.file("out.conf")).code, 0);
  EXPECT_EQ(test::readFile(dir.file("out.conf")), test::readFile(kDefault));

  test::writeFile(dir.file("b.conf"), "NUMBER_OF_DAYS = 730\nR = 2\n");
  CliRun r = cli("config diff " + kDefault + " " + dir.file("b.conf"));
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "NUMBER_OF_DAYS: 365 -> 730\nR: 1.987 -> 2\n");
  EXPECT_EQ(cli("config diff " + kDefault + " " + dir.file("out.conf")).code, 0);
  EXPECT_EQ(cli("config diff " + kDefault + " " + dir.file("nope.conf")).code, 2);
}

TEST(CliConfig, ReadErrorsAreErrorsAndNothingIsWritten) {
  test::TempDir dir;
  const std::string out = dir.file("out.conf");
  CliRun r = cli("config check /proc/self/mem");
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.out.find("cannot read \"/proc/self/mem\""), std::string::npos) << r.out;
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
  EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 848);
  EXPECT_NE(written.find("\r\nWEATHER_YEAR_ONE = a b c\r\n"), std::string::npos);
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
    EXPECT_EQ(r.out.rfind(message, 0), 0u) << r.out;
  }
}

#ifdef PELLUMAR_HAVE_EDITOR
TEST(CliConfig, ResaveAsEditorAppliesTheWindowsRules) {
  test::TempDir dir;
  test::writeFile(dir.file("in.conf"), "DEVELOPMENT_MODE = 1\nNUMBER_OF_DAYS = 9\nFEMALE_MAXIMUM_AGE_2 = 40\n");
  CliRun r = cli("config resave --as-editor " + dir.file("in.conf") + " " + dir.file("out.conf"));
  ASSERT_EQ(r.code, 0) << r.out;
  EXPECT_EQ(r.out, "");
  r = cli("config diff " + dir.file("in.conf") + " " + dir.file("out.conf"));
  EXPECT_EQ(r.out,
            "DEVELOPMENT_MODE: 1 -> 0\nFEMALE_MAXIMUM_AGE_2: 40 -> 30\n"
            "MINIMUM_DEVELOPMENTAL_TEMPERATURE: 13.4 -> 0\nDEGREE_HOURS_TO_BE_REACHED: 1509.090914578 -> 0\n");
  EXPECT_EQ(cli("config resave --as-editor " + dir.file("none.conf") + " " + dir.file("o.conf")).code, 2);
}
#endif

}  // namespace
}  // namespace pellumar
