/*
 * Tests the ConfigFile reader and its number conversion and formatting helpers. It covers line
 * syntax (comments, continuations, line ends, a leading BOM and the EndConfigFile sentry), notes
 * on values reshaped while reading, the line where each key starts, and errors from files that
 * cannot be opened or read. It also covers how leading numbers are parsed and how reals are
 * written. parse reads text through a real file and returns its key-to-value map.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <sstream>

#include "config/config_file.h"
#include "test_support.h"

namespace pellumar {
namespace {

std::map<std::string, std::string> parse(const std::string& text) {
  test::TempDir dir;
  test::writeFile(dir.file("c.conf"), text);
  return ConfigFile(dir.file("c.conf"), "=", "#", "EndConfigFile").entries();
}

struct SyntaxCase {
  const char* name;
  std::string text;
  std::map<std::string, std::string> expected;
};

// gtest calls PrintTo to show each case by its name rather than its bytes.
void PrintTo(const SyntaxCase& c, std::ostream* os) { *os << c.name; }

class ReaderSyntax : public ::testing::TestWithParam<SyntaxCase> {};

TEST_P(ReaderSyntax, Parses) { EXPECT_EQ(parse(GetParam().text), GetParam().expected); }

// A "#" cuts the rest of a line, even inside a path, and a line without "=" is dropped. The sentry
// stops reading anywhere outside a comment, even inside a value. Lines that follow a value join it
// with one space until a blank line, a new key or the sentry; a comment line does not end it.
// Control characters become spaces, so "x\ty\x1b[2J\x7fz" becomes "x y [2J z". A BOM is skipped
// only at the start of the file.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReaderSyntax,
    ::testing::Values(
        SyntaxCase{"comment_and_blanks", "A = 1 # note\nB=2\n \tC\t=  x y \t\n", {{"A", "1"}, {"B", "2"}, {"C", "x y"}}},
        SyntaxCase{"comment_line_and_no_delimiter", "# A = 1\nstray words\n", {}},
        SyntaxCase{"empty_key", "= 5\n", {{"", "5"}}},
        SyntaxCase{"last_wins", "A = 1\nA = 2\n", {{"A", "2"}}},
        SyntaxCase{"second_delimiter_in_value", "A = b = c\n", {{"A", "b = c"}}},
        SyntaxCase{"sentry_stops", "A = 1\nEndConfigFile\nB = 2\n", {{"A", "1"}}},
        SyntaxCase{"sentry_in_comment_is_plain", "A = 1 # EndConfigFile\nB = 2\n", {{"A", "1"}, {"B", "2"}}},
        SyntaxCase{"sentry_in_value_stops", "A = 1\nB = xEndConfigFilex\nC = 3\n", {{"A", "1"}}},
        SyntaxCase{"continuation", "A = 1\n   2\n\nB = 3\n", {{"A", "1 2"}, {"B", "3"}}},
        SyntaxCase{"comment_line_inside_value", "A = x\n# c\ny\n\n", {{"A", "x y"}}},
        SyntaxCase{"continuations_join_with_one_space", "A = x \t\n\t y\n  z  \nB = 2\n", {{"A", "x y z"}, {"B", "2"}}},
        SyntaxCase{"control_characters_become_spaces", "A = x\ty\x1b[2J\x7fz\n", {{"A", "x y [2J z"}}},
        SyntaxCase{"leading_bom_skipped", "\xEF\xBB\xBF" "A = 1\nB = \xEF\xBB\xBF\n", {{"A", "1"}, {"B", "\xEF\xBB\xBF"}}},
        SyntaxCase{"lone_cr_ends_a_line", "A = 1\rB = 2\r\rC = x\r  y\r", {{"A", "1"}, {"B", "2"}, {"C", "x y"}}},
        SyntaxCase{"mixed_line_ends", "A = 1\r\r\nB = 2\n\rC = 3", {{"A", "1"}, {"B", "2"}, {"C", "3"}}},
        SyntaxCase{"sentry_ends_continuation", "A = x\nEndConfigFile\nB = 1\n", {{"A", "x"}}},
        SyntaxCase{"no_final_line_feed", "A = 1\nB = 2", {{"A", "1"}, {"B", "2"}}},
        SyntaxCase{"crlf", "A = 1\r\nB = x y\r\n\r\nC = 3\r\n", {{"A", "1"}, {"B", "x y"}, {"C", "3"}}},
        SyntaxCase{"empty_value", "WEATHER_YEAR_TWO = \n", {{"WEATHER_YEAR_TWO", ""}}},
        SyntaxCase{"hash_in_path_cuts", "W = C:/a#b.dly\n", {{"W", "C:/a"}}},
        SyntaxCase{"empty_file", "", {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Reader, CrLfAndLfGiveTheSameTable) {
  std::string lf = "A = 1\n  more\n\n# c\nB = 2 # x\nEndConfigFile\nC = 3\n";
  std::string crlf;
  // Builds the same text with every LF turned into CRLF, keeping its continuation, comment, inline
  // comment and sentry.
  for (char c : lf) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  EXPECT_EQ(parse(lf), parse(crlf));
}

TEST(Reader, ReshapedValuesAreNotedWithTheirLines) {
  // Only values whose text differs from their raw line are noted: A is joined from a continuation,
  // C has a tab replaced, and D is both. B is plain and not listed, and line numbers count from 1,
  // so A is on 2 and C on 6.
  std::istringstream in("# head\nA = 1\n  2\n\nB = plain\nC = a\tb\r\nD = x\n y\tz\n");
  ConfigFile cf(in, "=", "#", "EndConfigFile");
  const auto& r = cf.reshaped();
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0].key, "A");
  EXPECT_EQ(r[0].line, 2);
  EXPECT_TRUE(r[0].joined && !r[0].replaced);
  EXPECT_EQ(r[1].key, "C");
  EXPECT_EQ(r[1].line, 6);
  EXPECT_TRUE(!r[1].joined && r[1].replaced);
  EXPECT_EQ(r[2].key, "D");
  EXPECT_TRUE(r[2].joined && r[2].replaced);
  EXPECT_EQ(cf.entries().at("D"), "x y z");
}

// Hands out text until it has given limit bytes, then fails as a full
// memory would inside a long line.
class ExhaustedBuffer : public std::streambuf {
 public:
  // limit is how many bytes are handed out before reading fails.
  ExhaustedBuffer(std::string text, std::size_t limit) : text_(std::move(text)), limit_(limit) {}

 protected:
  // Reports end of file once all the text is handed out. While text remains past limit_ it throws
  // bad_alloc, and otherwise it exposes the next block of at most four bytes as the get area and
  // returns its first byte.
  int_type underflow() override {
    if (given_ >= text_.size()) return traits_type::eof();
    if (given_ >= limit_) throw std::bad_alloc();
    char* p = text_.data() + given_;
    given_ = std::min(text_.size(), given_ + 4);
    setg(p, p, text_.data() + given_);
    return traits_type::to_int_type(*p);
  }

 private:
  std::string text_;
  // given_ counts the bytes handed out so far.
  std::size_t limit_, given_ = 0;
};

TEST(Reader, ReadErrorsAreErrorsNotTheEndOfTheFile) {
  // With a limit of 40, the failure falls among the hundred x's of B's value, after "A = 1\n" and
  // "B = " take the first ten bytes.
  ExhaustedBuffer buf("A = 1\nB = " + std::string(100, 'x') + "\nC = 3\n", 40);
  std::istream in(&buf);
  try {
    // The bad_alloc must surface as a ReadError with its reason, not as a short file that ends
    // after A.
    ConfigFile cf(in, "=", "#", "EndConfigFile");
    FAIL() << "read as complete";
  } catch (const ConfigFile::ReadError& e) {
    EXPECT_EQ(e.reason, "not enough memory to read it");
  }
  // A file that fails while being read names the file; callers that handle
  // a file they cannot open handle this too.
  try {
    // On Linux this file opens, but reading it from the start fails with EIO, so the error must be
    // Unreadable with a message giving the name and strerror(EIO).
    ConfigFile("/proc/self/mem", "=", "#", "EndConfigFile");
    FAIL() << "read as complete";
  } catch (const ConfigFile::Unreadable& e) {
    EXPECT_EQ(std::string(e.what()), "cannot read \"/proc/self/mem\": " + std::string(std::strerror(EIO)));
  }
}

TEST(Reader, MissingFileNamesIt) {
  try {
    ConfigFile("/no/such/dir/x.conf", "=", "#", "EndConfigFile");
    FAIL();
  } catch (const ConfigFile::Unreadable& e) {
    EXPECT_EQ(e.filename, "/no/such/dir/x.conf");
    EXPECT_NE(std::string(e.what()).find("/no/such/dir/x.conf"), std::string::npos);
  }
  test::TempDir dir;
  // A directory path is also Unreadable.
  EXPECT_THROW(ConfigFile(dir.path().string()), ConfigFile::Unreadable);
}

TEST(Reader, RemembersTheLineWhereEachValueStarts) {
  std::istringstream in("# head\r\nA = 1\r\nD = 2\r\n\r\nB = x\r\n  y\r\n# note\r\nC = 3\r\nC = 4\r\n");
  ConfigFile cf(in, "=", "#", "EndConfigFile");
  // D and the first C are read ahead as the end of the value before them.
  for (auto [key, line] : {std::pair{"A", 2}, {"D", 3}, {"B", 5}, {"C", 9}, {"nope", 0}})
    EXPECT_EQ(cf.lineOf(key), line) << key;

  // A copy keeps them once the original is gone; a removed key has none.
  auto copy = std::make_unique<ConfigFile>(cf);
  // cf is emptied and the copy destroyed after the assignment, so again must hold its own line
  // table; removing D takes its line to 0.
  cf = ConfigFile();
  copy->remove("D");
  ConfigFile again;
  again = *copy;
  copy.reset();
  for (auto [key, line] : {std::pair{"A", 2}, {"D", 0}, {"B", 5}, {"C", 9}}) EXPECT_EQ(again.lineOf(key), line) << key;
}

TEST(Reader, ReadIntoAbsentKeyLeavesVariable) {
  ConfigFile cf;
  int i = 7;
  EXPECT_FALSE(cf.readInto(i, "NUMBER_OF_DAYS"));
  EXPECT_EQ(i, 7);
}

TEST(Reader, KeysAreCaseSensitive) { EXPECT_EQ(parse("number_of_days = 3\n").count("NUMBER_OF_DAYS"), 0u); }

TEST(Reader, StreamInsertionWritesSortedEntries) {
  ConfigFile cf;
  std::istringstream in("B = 2\nA = 1\n");
  in >> cf;
  std::ostringstream out;
  out << cf;
  // Entries come out sorted by key as "key = value" lines ending in LF alone.
  EXPECT_EQ(out.str(), "A = 1\nB = 2\n");
}

struct IntCase {
  const char* text;
  int value;
  Conversion status;
};
struct RealCase {
  const char* text;
  double value;
  Conversion status;
};

TEST(Conversion, Integers) {
  // A leading integer is read and the rest classified: "2.000000" is still Fraction, an exponent
  // is trailing text ("1E3" gives 1), values past int range are OutOfRange, and text without
  // digits is NotANumber.
  const IntCase cases[] = {
      {"12", 12, Conversion::Clean},           {"  -7 ", -7, Conversion::Clean},
      {"+3", 3, Conversion::Clean},            {"12abc", 12, Conversion::TrailingText},
      {"1.9", 1, Conversion::Fraction},        {"2.000000", 2, Conversion::Fraction},
      {"1E3", 1, Conversion::TrailingText},    {"1\n   2", 1, Conversion::TrailingText},
      {"2147483647", 2147483647, Conversion::Clean},
      {"-2147483648", -2147483647 - 1, Conversion::Clean},
      {"2147483648", 0, Conversion::OutOfRange}, {"99999999999999999999", 0, Conversion::OutOfRange},
      {"", 0, Conversion::NotANumber},         {"abc", 0, Conversion::NotANumber},
      {"-", 0, Conversion::NotANumber},
  };
  for (const auto& c : cases) {
    auto r = parseLeadingInt(c.text);
    EXPECT_EQ(r.status, c.status) << c.text;
    // The value is compared only when usable accepts the status; the table's 0 for the other
    // statuses is never checked.
    if (usable(r.status)) {
      EXPECT_EQ(r.value, c.value) << c.text;
    }
  }
}

TEST(Conversion, Reals) {
  // A comma ends the number ("1,5" gives 1 with trailing text). Underflow to 0 counts as Clean
  // while overflow is OutOfRange, and inf and nan are not numbers.
  const RealCase cases[] = {
      {"0.5", 0.5, Conversion::Clean},          {"1E-05", 0.00001, Conversion::Clean},
      {" -1.5e3 ", -1500, Conversion::Clean},   {".25", 0.25, Conversion::Clean},
      {"0.5 mm", 0.5, Conversion::TrailingText}, {"1,5", 1, Conversion::TrailingText},
      {"14184.50", 14184.5, Conversion::Clean}, {"1e", 1, Conversion::TrailingText},
      {"1e-400", 0, Conversion::Clean},         {"1e400", 0, Conversion::OutOfRange},
      {"inf", 0, Conversion::NotANumber},       {"nan", 0, Conversion::NotANumber},
      {"", 0, Conversion::NotANumber},          {"x1", 0, Conversion::NotANumber},
  };
  for (const auto& c : cases) {
    auto r = parseLeadingReal(c.text);
    EXPECT_EQ(r.status, c.status) << c.text;
    if (usable(r.status)) {
      EXPECT_DOUBLE_EQ(r.value, c.value) << c.text;
    }
  }
}

TEST(Conversion, ReadIntoKeepsVariableWhenNotANumber) {
  ConfigFile cf;
  std::istringstream in("A = abc\nB = 99999999999\nC = 4.5\n");
  in >> cf;
  int a = 3, b = 4, c = 5;
  // readInto returns true whenever the key is present. "abc" and the out-of-range value leave a
  // and b as they were, while 4.5 stores 4 into the int.
  EXPECT_TRUE(cf.readInto(a, "A"));
  EXPECT_TRUE(cf.readInto(b, "B"));
  EXPECT_TRUE(cf.readInto(c, "C"));
  EXPECT_EQ(a, 3);
  EXPECT_EQ(b, 4);
  EXPECT_EQ(c, 4);
}

TEST(Formatting, RealsInGeneralFormat) {
  // Reals keep up to 15 significant digits with trailing zeros dropped. The exponent form uses an
  // upper-case E and a two-digit signed exponent for small or large values: 0.00001 becomes
  // "1E-05" but 0.0001 stays fixed, and 1e15 becomes "1E+15" while the 15-digit 123456789012345
  // stays fixed.
  const std::pair<double, const char*> cases[] = {
      {0.00898, "0.00898"},       {100000, "100000"},   {1756481, "1756481"},
      {-472379, "-472379"},       {0.00001, "1E-05"},   {0.0001, "0.0001"},
      {1e15, "1E+15"},            {0.37519462718322044, "0.37519462718322"},
      {-0.43667430826057757, "-0.436674308260578"}, {1.0 / 3, "0.333333333333333"},
      {14184.5, "14184.5"},       {0, "0"},             {123456789012345.0, "123456789012345"},
  };
  for (const auto& [v, text] : cases) EXPECT_EQ(formatReal(v), text) << v;
  EXPECT_EQ(formatFixed6(19), "19.000000");
  EXPECT_EQ(formatFixed6(-1.5), "-1.500000");
  // formatFixed6 always gives six decimals, so 0.0000001 rounds to "0.000000".
  EXPECT_EQ(formatFixed6(0.0000001), "0.000000");
  EXPECT_EQ(formatInt(-42), "-42");
}

}  // namespace
}  // namespace pellumar
