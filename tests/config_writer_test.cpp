/*
 * Checks the configuration writer and the atomic save. It pins the exact text written for the
 * default store: line count, CRLF line ends, first and last lines, blank-line runs and comment
 * lines. It also checks how chosen values are written and that save, load and save again gives the
 * same text. The shipped default file must equal the built-in defaults, a decimal-comma locale
 * must not leak into numbers, and a failed save must leave the old file and no temporary file. The
 * helpers lines() and indexOf() turn the text into exact lines to look up, and the FailedSave
 * fixture shares one temporary folder and the after-failure check.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

#include "io/atomic_file.h"
#include "config/config_loader.h"
#include "config/config_writer.h"
#include "test_support.h"

namespace pellumar {
namespace {

// Splits only at "\r\n", so a lone "\n" stays inside a line. A trailing piece with no CRLF gets
// "<no line end>" appended, so a missing final line end makes the last line compare unequal. For
// example, "a\r\nb" gives {"a", "b<no line end>"}, while "a\r\n" gives just {"a"}.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find("\r\n", start);
    if (end == std::string::npos) {
      out.push_back(text.substr(start) + "<no line end>");
      break;
    }
    out.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return out;
}

// Returns ls.size() when the line is absent, which callers detect with a less-than check.
std::size_t indexOf(const std::vector<std::string>& ls, const std::string& line) {
  for (std::size_t i = 0; i < ls.size(); ++i)
    if (ls[i] == line) return i;
  return ls.size();
}

TEST(Writer, Layout) {
  ParameterStore s;
  const std::string text = configText(s);
  auto ls = lines(text);
  // ASSERT rather than EXPECT, because the checks below index into ls and rely on this exact
  // count.
  ASSERT_EQ(ls.size(), 848u);
  // If the text had no CRLF at all, npos + 1 wraps to 0 while find('\n') gives npos, so this also
  // fails.
  EXPECT_EQ(text.find('\n'), text.find("\r\n") + 1);  // every LF follows a CR
  EXPECT_EQ(ls.front(), "# PELLUMAR configuration file");
  EXPECT_EQ(ls.back(), "GNUPLOT_DIR = ");
  // "GNUPLOT_DIR = \r\n" is 16 characters, so the file ends with the empty value, its space after
  // "=", and one CRLF.
  EXPECT_EQ(text.substr(text.size() - 16), "GNUPLOT_DIR = \r\n");
  std::size_t blank = 0, comments = 0;
  for (const auto& l : ls) {
    blank += l.empty();
    // Counts only lines that start with "#" or " #". Key lines with a trailing "#..." comment are
    // not comment lines here.
    comments += !l.empty() && (l[0] == '#' || l.rfind(" #", 0) == 0);
  }
  EXPECT_EQ(blank, 521u);
  EXPECT_EQ(comments, 49u);

  // Blank lines after a line: (line, count).
  const std::pair<std::string, int> gaps[] = {
      {"# PELLUMAR configuration file", 3},
      {"DISPERSAL_MODE = 0 #STICKY_BORDER=0, BOUNCE=1, TORE=2", 2},
      {"NUMBER_OF_DAYS = 365", 3},
      {" # Settings for traditional control", 3},
      {"TRADITIONAL_CONTROL_METHOD = 0 # 0 - None, 1 - Larvicide, 2 - Adulticide", 2},
      {"ADULTICIDE_BEGIN_DATE = 365", 1},
      {"# Settings for Medea", 2},
      {"THALF_EMBRYONATION = 14184.5", 3},
      {"FEMALE_MAXIMUM_AGE_1 = 30", 0},
      {"FEMALE_MAXIMUM_AGE_2 = 30", 2},
      {"# weather files", 2},
      {"DESTINATION = 0 # 0 - CUSTOM_DESTINATION, 1 - DEFAULT_DESTINATION", 0},
      {"OVITRAP_FEMALE_KILLING_EFFICIENCY = 1", 3},
  };
  // For each anchor line, exactly n blank lines must follow and then a non-blank one, so n = 0
  // means the next line holds text. The ASSERT stops the indexing when the anchor is missing.
  for (const auto& [line, n] : gaps) {
    auto i = indexOf(ls, line);
    ASSERT_LT(i, ls.size()) << line;
    for (int k = 1; k <= n; ++k) EXPECT_EQ(ls[i + k], "") << line;
    EXPECT_NE(ls[i + n + 1], "") << line;
  }
}

TEST(Writer, ValuesAndExceptions) {
  ParameterStore s;
  // The expectations below show that some written values do not follow the store. SIMULATION_MODE2
  // set to 0 is written as 1, and both folder keys are written empty. The FEMALE_ rate set here
  // appears on the MALE_ line.
  s.SIMULATION_MODE2 = 0;
  s.RESULTS_DIR = "somewhere";
  s.GNUPLOT_DIR = "gp";
  s.FEMALE_LARVAE_CONVERSION_RATE_OF_CADAVERS_TO_FOOD = 0.7;
  s.ADULTICIDE_EFFICACY = 0.00001;
  s.WEATHER_YEAR_ONE = "from store.dly";
  auto ls = lines(configText(s));
  for (const char* expected :
       {"SIMULATION_MODE2 = 1 #DETERMINISTIC=0, STOCHASTIC=1", "RESULTS_DIR = ", "GNUPLOT_DIR = ",
        "MALE_LARVAE_CONVERSION_RATE_OF_CADAVERS_TO_FOOD = 0.7", "ADULTICIDE_EFFICACY = 1E-05",
        "PELLUMAR_FECUNDITY_RATIO_STANDARD_DEVIATION_MEAN = 0.37519462718322",
        "PELLUMAR_FECUNDITY_DROP_BY_AGE = -0.436674308260578", "DHH_EMBRYONATION = 100000",
        "WEATHER_YEAR_ONE = from store.dly", "WEATHER_YEAR_TWO = "})
    EXPECT_LT(indexOf(ls, expected), ls.size()) << expected;

  s.WEATHER_YEAR_ONE = "C:/data/a#b.dly";  // written as it is: a reader cuts it at "#"
  s.WEATHER_YEAR_TWO = "été.dly";
  // A non-ASCII file name must come back in the text unchanged.
  ls = lines(configText(s));
  EXPECT_LT(indexOf(ls, "WEATHER_YEAR_ONE = C:/data/a#b.dly"), ls.size());
  EXPECT_LT(indexOf(ls, "WEATHER_YEAR_TWO = \xc3\xa9t\xc3\xa9.dly"), ls.size());
}

// The chain is save, load into a fresh store, save, load, save. The awkward value 1.0 / 3 and the
// detailed-log keys must survive it, and both the first and the second pair of files are compared.
TEST(Writer, RoundTripIsStableFromTheSecondSave) {
  test::TempDir dir;
  ParameterStore s;
  s.THALF_EMBRYONATION = 14184.50;
  s.DHA_EMBRYONATION = 1.0 / 3;
  s.DETAILED_LOG = 1;
  s.DETAILED_LOG_START = 5;
  saveConfigFile(s, dir.file("1.conf"));
  ParameterStore a;
  loadConfigFile(a, dir.file("1.conf"));
  saveConfigFile(a, dir.file("2.conf"));
  ParameterStore b;
  loadConfigFile(b, dir.file("2.conf"));
  saveConfigFile(b, dir.file("3.conf"));
  EXPECT_EQ(test::readFile(dir.file("2.conf")), test::readFile(dir.file("3.conf")));
  EXPECT_EQ(test::readFile(dir.file("1.conf")), test::readFile(dir.file("2.conf")));
}

TEST(Writer, ShippedDefaultFileIsTheBuiltInDefaults) {
  const std::string shipped = test::readFile(std::string(PELLUMAR_DATA_DIR) + "/Default_Pellumar.conf");
  EXPECT_EQ(shipped, configText(ParameterStore{}))
      << "regenerate with: pellumar-cli config resave /dev/null data/Default_Pellumar.conf";
}

TEST(Writer, DecimalCommaLocaleStillWritesPoints) {
  // The returned name may be overwritten by the next setlocale call, so it is copied into a
  // std::string before switching.
  const char* old = std::setlocale(LC_ALL, nullptr);
  std::string saved = old ? old : "C";
  if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "de_DE.UTF-8 locale not installed";
  ParameterStore s;
  s.ADULTICIDE_EFFICACY = 0.25;
  const std::string text = configText(s);
  test::TempDir dir;
  // The loader must read "0.75" with a point even while the locale expects a comma.
  test::writeFile(dir.file("c.conf"), "ADULTICIDE_COMPLIANCE = 0.75\n");
  loadConfigFile(s, dir.file("c.conf"));
  // The old locale is put back before any check runs, so later tests do not run under the comma
  // locale.
  std::setlocale(LC_ALL, saved.c_str());
  EXPECT_NE(text.find("ADULTICIDE_EFFICACY = 0.25\r\n"), std::string::npos);
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  // Only a comma between two digits counts as a decimal comma. Text such as "0 - None, 1 -
  // Larvicide" has a space after its comma and passes.
  for (std::size_t i = 1; i + 1 < text.size(); ++i)
    EXPECT_FALSE(text[i] == ',' && digit(text[i - 1]) && digit(text[i + 1])) << "a decimal comma at " << i;
  EXPECT_DOUBLE_EQ(s.ADULTICIDE_COMPLIANCE, 0.75);
}

class FailedSave : public ::testing::Test {
 protected:
  // Apart from the content, a single entry in the folder proves the save left nothing else behind.
  void expectOldFileWhole(const std::string& path) {
    EXPECT_EQ(test::readFile(path), "old content");
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
      EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
    // No temporary file of any name is left.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
  }
  // The one-entry check assumes each test creates only the target file in this folder.
  test::TempDir dir;
};

TEST_F(FailedSave, DiskFullKeepsTheOldFile) {
  const std::string path = dir.file("Pellumar.conf");
  test::writeFile(path, "old content");
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  // The default action of SIGXFSZ ends the process. Ignoring it makes an over-limit write fail
  // with an error that the save turns into SaveError.
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  // Only the soft limit drops, to 1000 bytes, far below the size of the 848-line default text.
  small.rlim_cur = 1000;
  setrlimit(RLIMIT_FSIZE, &small);
  try {
    saveConfigFile(ParameterStore{}, path);
    // Reached only when no exception was thrown.
    ADD_FAILURE() << "save should fail";
  } catch (const SaveError& e) {
    // The error names the target path, not any temporary file.
    EXPECT_EQ(e.file, path);
    EXPECT_NE(std::string(e.what()).find(path), std::string::npos);
  }
  // The limit and the handler are put back before the checks read files.
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);
  expectOldFileWhole(path);
}

TEST_F(FailedSave, UnwritableOrMissingFolder) {
  // The first call has a parent folder that does not exist, and the second has a target that is
  // itself a folder.
  EXPECT_THROW(saveConfigFile(ParameterStore{}, dir.file("missing/Pellumar.conf")), SaveError);
  EXPECT_THROW(saveConfigFile(ParameterStore{}, dir.path().string()), SaveError);
  if (geteuid() == 0) return;  // root writes into read-only folders anyway
  const std::string path = dir.file("Pellumar.conf");
  test::writeFile(path, "old content");
  // Read and execute only: the old file stays readable, but nothing can be created or renamed in
  // the folder.
  std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_read |
                                               std::filesystem::perms::owner_exec);
  EXPECT_THROW(saveConfigFile(ParameterStore{}, path), SaveError);
  std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_all);
  expectOldFileWhole(path);
}

// Replacing 100000 bytes with "short" catches a write made in place without truncation, which
// would leave the old tail behind.
TEST(AtomicSave, ReplacesContentCompletely) {
  test::TempDir dir;
  const std::string path = dir.file("x.conf");
  test::writeFile(path, std::string(100000, 'x'));
  writeFileAtomically(path, "short");
  EXPECT_EQ(test::readFile(path), "short");
}

}  // namespace
}  // namespace pellumar
