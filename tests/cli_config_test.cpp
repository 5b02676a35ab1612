#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sys/wait.h>

#include "test_support.h"

namespace pellumar {
namespace {

struct CliRun {
  int code;
  std::string out;
};

CliRun run(const std::string& program, const std::string& args) {
  std::string cmd = program + " " + args + " 2>&1";
  CliRun r{-1, {}};
  FILE* p = popen(cmd.c_str(), "r");
  char buf[4096];
  while (std::size_t n = fread(buf, 1, sizeof buf, p)) r.out.append(buf, n);
  int status = pclose(p);
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

CliRun cli(const std::string& args) { return run(PELLUMAR_CLI, args); }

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

  // The helper gets the names as they are: no shell in between.
  const std::string odd = dir.file("a b;$(x).conf");
  test::writeFile(odd, "NUMBER_OF_DAYS = 9\n");
  r = cli("config resave --as-editor '" + odd + "' '" + odd + ".out'");
  ASSERT_EQ(r.code, 0) << r.out;
  r = cli("config diff " + kDefault + " '" + odd + ".out'");
  EXPECT_NE(r.out.find("NUMBER_OF_DAYS: 365 -> 9\n"), std::string::npos) << r.out;
}
#endif

TEST(CliConfig, ResaveAsEditorWithoutItsHelperSaysWhereItLooked) {
  test::TempDir dir;
  std::filesystem::copy_file(PELLUMAR_CLI, dir.file("pellumar-cli"));
  std::filesystem::permissions(dir.file("pellumar-cli"), std::filesystem::perms::owner_all);
  CliRun r = run(dir.file("pellumar-cli"), "config resave --as-editor " + kDefault + " " + dir.file("out.conf"));
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.out.find("pellumar-resave-as-editor (which --as-editor needs) was not found; looked in " +
                     (dir.path().parent_path() / "libexec/pellumar").string() + " and " + dir.path().string()),
            std::string::npos)
      << r.out;
}

}  // namespace
}  // namespace pellumar
