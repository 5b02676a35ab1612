// Reading output tables, the reductions of metrics and the statistics of
// replicates: all on data in memory.
#include <gtest/gtest.h>

#include <cmath>

#include "results/output_table.h"
#include "results/reduction.h"
#include "results/statistics.h"

namespace pellumar {
namespace {

// Each text is parsed either with Auto, which must settle on the separator in decided, or with an
// explicit separator kept as given; every case yields the same two-row table.
TEST(OutputTable, SeparatorsCommentsAndLineEnds) {
  struct Case {
    const char* name;
    std::string text;
    Separator given;
    Separator decided;
  };
  // The blanks case mixes runs of spaces and a tab, starts lines with blanks and lacks a final
  // newline. In the comments case a comment line holding a comma must decide neither the header
  // nor the separator, and blanks around cells are trimmed.
  const Case cases[] = {
      {"comma", "day,females\n1,10\n2,20\n", Separator::Auto, Separator::Comma},
      {"tab", "day\tfemales\n1\t10\n2\t20\n", Separator::Auto, Separator::Tab},
      {"semicolon, CR LF", "day;females\r\n1;10\r\n2;20\r\n", Separator::Auto, Separator::Semicolon},
      {"blanks", "  day   females\n 1 10\n2\t 20", Separator::Auto, Separator::Blanks},
      {"comments and empty lines around", "\xEF\xBB\xBF# written by the engine\n\n# day,x\nday , females\n# a note\n\n1, 10\n2 ,20\n",
       Separator::Auto, Separator::Comma},
      {"explicit blanks with a comma in a name", "day cases,x\n1 10\n2 20\n", Separator::Blanks, Separator::Blanks},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OutputTable t = parseOutputTable(c.text, c.given);
    EXPECT_EQ(t.separator, c.decided);
    ASSERT_EQ(t.rows(), 2u);
    // With Blanks chosen explicitly a comma is ordinary text, so the last column is "cases,x".
    EXPECT_EQ(t.columns.back(), c.given == Separator::Blanks ? "cases,x" : "females");
    EXPECT_EQ(t.cell(0, 0), 1);
    EXPECT_EQ(t.cell(1, 1), 20);
  }
  // Lines are counted as the file has them: comments, blank lines and CR LF.
  OutputTable t = parseOutputTable(cases[4].text);
  EXPECT_EQ(t.lines, (std::vector<int>{7, 8}));
}

TEST(OutputTable, QuotedCellsNumbersAndWhatIsNotANumber) {
  // Doubled quotes stand for one quote inside a quoted cell, and a quoted cell may span a line
  // break.
  OutputTable t = parseOutputTable(
      "\"name, long\",\"say \"\"hi\"\"\",v\n"
      "\"a\nb\",1e3,+2\n"
      "x,\" 3 \",0x10\n"
      "y,nan,\n"
      "z,inf,-.5\n");
  EXPECT_EQ(t.columns, (std::vector<std::string>{"name, long", "say \"hi\"", "v"}));
  ASSERT_EQ(t.rows(), 4u);
  EXPECT_EQ(t.lines, (std::vector<int>{2, 4, 5, 6}));  // the quoted line break counts
  EXPECT_EQ(t.text(0, 0), "a\nb");
  // An exponent and a leading plus are accepted; inside quotes the blanks around 3 are dropped
  // before the number is read.
  EXPECT_EQ(t.cell(0, 1), 1000);
  EXPECT_EQ(t.cell(0, 2), 2);
  EXPECT_EQ(t.cell(1, 1), 3);
  // Hexadecimal is not read as a number, yet its text is kept.
  EXPECT_FALSE(t.isNumber(1, 2));
  EXPECT_EQ(t.text(1, 2), "0x10");
  EXPECT_FALSE(t.isNumber(2, 1));  // no NaN or infinity: they would poison every mean
  EXPECT_FALSE(t.isNumber(3, 1));
  // An empty cell is no number, and its text is the empty string.
  EXPECT_FALSE(t.isNumber(2, 2));
  EXPECT_EQ(t.text(2, 2), "");
  EXPECT_EQ(t.cell(3, 2), -0.5);
  // cellNumber yields no number for a decimal comma, two signs or trailing units.
  EXPECT_FALSE(cellNumber("1,5"));
  EXPECT_FALSE(cellNumber("+-1"));
  EXPECT_FALSE(cellNumber("7 cm"));
}

TEST(OutputTable, MistakesNameTheirLine) {
  struct Case {
    const char* text;
    int line;
    const char* says;
  };
  const Case cases[] = {
      {"", 0, "no header line"},
      {"# only\n\n# comments\n", 0, "no header line"},
      {"a,b\n1,2\n3\n", 3, "1 cell(s) where the header (line 1) names 2"},
      {"a,b\n1,2,3\n", 2, "3 cell(s)"},
      {"a,b\n1,\"2\n3,4\n", 2, "never closed"},
      {"a,b\n1,\"2\"x\n", 2, "text after a closing quote"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      parseOutputTable(c.text);
      ADD_FAILURE() << "no error";
    } catch (const TableError& e) {
      // TableError carries the line apart from the message, so both are checked.
      EXPECT_EQ(e.line, c.line);
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
    }
  }
}

// The reductions on a small hand-made series: days 1 to 5 on lines 3 to 7.
const char* const kSeries =
    "# toy output\n"
    "day,females,odd\n"
    "1,10,1\n"
    "2,30,x\n"
    "3,20,3\n"
    "4,5,4\n"
    "5,8,\n";

// The declaration out names day as the time column; each case sets only the fields its reduction
// uses.
TEST(Reduction, EveryReductionWithWindowsAndEdges) {
  const OutputTable table = parseOutputTable(kSeries);
  const OutputDeclaration out{"daily", "daily.csv", Separator::Auto, "day", {}};
  struct Case {
    const char* name;
    Reduction reduce;
    const char* column;
    std::optional<std::pair<double, double>> window;
    std::optional<double> at, threshold;
    std::optional<double> value;
    MissingWhy why;
    const char* reason;
  };
  using W = std::pair<double, double>;
  // The females column 10, 30, 20, 5, 8 sums to 73 and averages 14.6. The integral uses the
  // trapezoid rule over days: (10+30)/2 + (30+20)/2 + (20+5)/2 + (5+8)/2 = 64. Below 9 the first
  // day is 4, with 5. A window of one row has no span and integrates to 0. The window [3, 4] on
  // odd reads only 3 and 4, so the x on day 2 and the empty cell on day 5 do no harm. At 2.5 finds
  // no row, since At does not interpolate.
  const Case cases[] = {
      {"first", Reduction::First, "females", {}, {}, {}, 10, MissingWhy::None, ""},
      {"last", Reduction::Last, "females", {}, {}, {}, 8, MissingWhy::None, ""},
      {"mean", Reduction::Mean, "females", {}, {}, {}, 14.6, MissingWhy::None, ""},
      {"min", Reduction::Min, "females", {}, {}, {}, 5, MissingWhy::None, ""},
      {"max", Reduction::Max, "females", {}, {}, {}, 30, MissingWhy::None, ""},
      {"sum", Reduction::Sum, "females", {}, {}, {}, 73, MissingWhy::None, ""},
      {"at", Reduction::At, "females", {}, 3, {}, 20, MissingWhy::None, ""},
      {"day-of-max", Reduction::DayOfMax, "females", {}, {}, {}, 2, MissingWhy::None, ""},
      {"first-day-below", Reduction::FirstDayBelow, "females", {}, {}, 9, 4, MissingWhy::None, ""},
      {"integral", Reduction::Integral, "females", {}, {}, {}, 20 + 25 + 12.5 + 6.5, MissingWhy::None, ""},
      // Windows, both ends included.
      {"mean in [2, 4]", Reduction::Mean, "females", W{2, 4}, {}, {}, 55.0 / 3, MissingWhy::None, ""},
      {"first in [2, 4]", Reduction::First, "females", W{2, 4}, {}, {}, 30, MissingWhy::None, ""},
      {"integral in [2, 4]", Reduction::Integral, "females", W{2, 4}, {}, {}, 37.5, MissingWhy::None, ""},
      {"integral of one row", Reduction::Integral, "females", W{3, 3}, {}, {}, 0, MissingWhy::None, ""},
      {"day-of-max in [3, 5]", Reduction::DayOfMax, "females", W{3, 5}, {}, {}, 3, MissingWhy::None, ""},
      {"a window around the bad cells", Reduction::Sum, "odd", W{3, 4}, {}, {}, 7, MissingWhy::None, ""},
      // What cannot be taken.
      {"no row in the window", Reduction::Mean, "females", W{6, 9}, {}, {}, {}, MissingWhy::NoRow,
       "no row with time in [6, 9]"},
      {"at between rows", Reduction::At, "females", {}, 2.5, {}, {}, MissingWhy::NoRowAtTime, "no row at time 2.5"},
      {"never below", Reduction::FirstDayBelow, "females", {}, {}, 1, {}, MissingWhy::Never, "never below 1"},
      {"missing column", Reduction::Last, "males", {}, {}, {}, {}, MissingWhy::NoColumn,
       "no column \"males\" (the columns are: day, females, odd)"},
      {"a cell that is not a number", Reduction::Mean, "odd", {}, {}, {}, {}, MissingWhy::NotANumber,
       "line 4: \"x\" in the column \"odd\" is not a number"},
      {"an empty cell", Reduction::Last, "odd", W{5, 5}, {}, {}, {}, MissingWhy::NotANumber,
       "line 7: the column \"odd\" is empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MetricDeclaration m;
    m.name = "m";
    m.output = "daily";
    m.column = c.column;
    m.reduce = c.reduce;
    m.window = c.window;
    m.at = c.at;
    m.threshold = c.threshold;
    // reduceTable takes the time column from out; when there is no value, why and reason tell the
    // cause.
    MetricValue v = reduceTable(table, m, out);
    if (c.value) {
      ASSERT_TRUE(v.value) << v.reason;
      EXPECT_DOUBLE_EQ(*v.value, *c.value);
    } else {
      EXPECT_FALSE(v.value);
      EXPECT_EQ(v.why, c.why);
      EXPECT_EQ(v.reason, c.reason);
      // missing() is true for every reason but Never, so a series that never falls below the
      // threshold has no value without counting as missing.
      EXPECT_EQ(v.missing(), c.why != MissingWhy::Never);
    }
  }
}

TEST(Reduction, TimeThatCannotBeUsed) {
  const OutputDeclaration out{"daily", "daily.csv", Separator::Auto, "day", {}};
  MetricDeclaration m;
  m.column = "n";
  m.reduce = Reduction::Integral;
  MetricValue v = reduceTable(parseOutputTable("day,n\n1,1\n3,2\n2,3\n"), m, out);
  EXPECT_EQ(v.why, MissingWhy::TimeBackwards);
  EXPECT_EQ(v.reason, "line 4: the time runs backwards (2 after 3)");
  v = reduceTable(parseOutputTable("day,n\n1,1\nlater,2\n"), m, out);
  EXPECT_EQ(v.reason, "line 3: \"later\" in the time column \"day\" is not a number");
  v = reduceTable(parseOutputTable("n\n1\n"), m, out);
  EXPECT_EQ(v.reason, "no time column \"day\" (the columns are: n)");
  // A column named twice is refused rather than one copy being picked.
  v = reduceTable(parseOutputTable("day,n,n\n1,1,1\n"), m, out);
  EXPECT_EQ(v.reason, "the column \"n\" is named 2 times in the header");
  // The first row of several at the same time; a table without rows.
  m.reduce = Reduction::At;
  m.at = 1;
  // With two rows at time 1, At takes the first, 4.
  EXPECT_EQ(reduceTable(parseOutputTable("day,n\n1,4\n1,5\n"), m, out).value, 4);
  // A header without rows gives no value, with its own reason.
  EXPECT_EQ(reduceTable(parseOutputTable("day,n\n"), m, out).reason, "the output has no rows");
}

// Cells near a double's limit: a sum that overflows on the way to a result
// that fits is taken again wider; a result beyond the limit is no value,
// with its reason, never an infinity (which metrics.json could not hold).
TEST(Reduction, ResultsNearAndBeyondTheRangeOfNumbers) {
  // Time runs from -1e308 to 1e308, so the span between the two rows is 2e308, already past the
  // largest double.
  const OutputTable t = parseOutputTable("day,n,zero\n-1e308,1e308,0\n1e308,1e308,0\n");
  const OutputDeclaration out{"daily", "daily.csv", Separator::Auto, "day", {}};
  auto reduce = [&](Reduction r, const char* column) {
    MetricDeclaration m;
    m.column = column;
    m.reduce = r;
    return reduceTable(t, m, out);
  };
  // 1e308 + 1e308 overflows a double, but the mean 1e308 fits, so the sum is taken again wider and
  // the mean comes out exact.
  EXPECT_EQ(reduce(Reduction::Mean, "n").value, 1e308);
  EXPECT_EQ(reduce(Reduction::Integral, "zero").value, 0);  // an infinite span times zero, in doubles
  // The sum 2e308 and the integral, a span of 2e308 times values of 1e308, both exceed the largest
  // double and come back as OutOfRange, with the reduction's name from reductionInfo in the
  // reason.
  for (Reduction r : {Reduction::Sum, Reduction::Integral}) {
    MetricValue v = reduce(r, "n");
    EXPECT_EQ(v.why, MissingWhy::OutOfRange);
    EXPECT_TRUE(v.missing());
    EXPECT_EQ(v.reason, std::string("the ") + std::string(reductionInfo(r).name) +
                            " is above 1.7976931348623157e+308, beyond the range of numbers");
  }
}

TEST(Statistics, ThreeReplicatesByHand) {
  // The sample standard deviation divides by n − 1 = 2, and se is sd / √3. The 95% interval is the
  // mean ± t × se, with t the Student quantile at 0.975 for 2 degrees of freedom. Sorted 2, 4, 9
  // gives the median 4.
  Summary s = summarize({9, 2, 4});
  EXPECT_EQ(s.n, 3);
  EXPECT_DOUBLE_EQ(*s.mean, 5);
  EXPECT_DOUBLE_EQ(*s.sd, std::sqrt(13.0));  // ((9-5)² + (2-5)² + (4-5)²) / 2
  EXPECT_DOUBLE_EQ(*s.se, std::sqrt(13.0 / 3));
  const double t = 0.95 / std::sqrt(2 * 0.975 * 0.025);  // Student's t, 0.975, 2 degrees of freedom
  EXPECT_NEAR(*s.ci95Low, 5 - t * std::sqrt(13.0 / 3), 1e-12);
  EXPECT_NEAR(*s.ci95High, 5 + t * std::sqrt(13.0 / 3), 1e-12);
  EXPECT_EQ(*s.min, 2);
  EXPECT_EQ(*s.median, 4);
  EXPECT_EQ(*s.max, 9);

  // A single replicate has a mean and median but no spread, so sd, se and interval stay empty; no
  // replicates leave every optional empty.
  Summary one = summarize({7});
  EXPECT_EQ(one.mean, 7);
  EXPECT_EQ(one.median, 7);
  EXPECT_FALSE(one.sd || one.se || one.ci95Low || one.ci95High);
  Summary none = summarize({});
  EXPECT_EQ(none.n, 0);
  EXPECT_FALSE(none.mean || none.min || none.median);
  // An even count takes the mean of the two middle values: (2 + 3) / 2.
  EXPECT_EQ(*summarize({1, 2, 3, 4}).median, 2.5);
}

TEST(Statistics, QuantilesOfTAndOfData) {
  // One and two degrees of freedom have closed forms; the others as tables give them.
  EXPECT_NEAR(studentTQuantile(0.975, 1), std::tan(M_PI * (0.975 - 0.5)), 1e-12);
  EXPECT_NEAR(studentTQuantile(0.975, 2), 0.95 / std::sqrt(2 * 0.975 * 0.025), 1e-12);
  EXPECT_NEAR(studentTQuantile(0.975, 10), 2.228139, 1e-6);
  EXPECT_NEAR(studentTQuantile(0.975, 1000), 1.962339, 1e-6);
  const std::vector<double> sorted = {1, 2, 3, 4};
  // quantileOfSorted interpolates linearly at position p × (n − 1). 0.25 × 3 = 0.75 gives 1 + 0.75
  // = 1.75, and 0.05 × 3 = 0.15 gives 1.15. p = 1 gives the last value, and a single value is
  // every quantile.
  EXPECT_DOUBLE_EQ(quantileOfSorted(sorted, 0.25), 1.75);
  EXPECT_DOUBLE_EQ(quantileOfSorted(sorted, 0.05), 1.15);
  EXPECT_DOUBLE_EQ(quantileOfSorted(sorted, 1), 4);
  EXPECT_DOUBLE_EQ(quantileOfSorted({5}, 0.9), 5);
}

}  // namespace
}  // namespace pellumar
