#pragma once
// Tables a run leaves behind: delimited text with a header line naming the
// columns. Parsed from memory, so that the command line, the window and the
// fuzzers read a table the same way whatever the table came from.
//
// The first line that is not empty and does not start with '#' names the
// columns; later empty and '#' lines are skipped. Cells are separated by a
// comma, a tab, a semicolon or runs of blanks ("auto" decides from the
// header line); a cell may be quoted ("a, b", "" for a quote, line breaks
// included) as RFC 4180 has it. Numbers are read in the classic format
// whatever the locale.
#include <cstddef>
#include <deque>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pellumar {

enum class Separator { Auto, Comma, Tab, Semicolon, Blanks };

// "auto", ",", "\t", ";" or " ", as declarations write them.
std::optional<Separator> separatorFromText(std::string_view text);
std::string_view separatorText(Separator separator);

// Splits delimited text into records of fields, one record at a time.
class DelimitedReader {
 public:
  // skipComments: empty lines and lines starting with '#' are no records.
  DelimitedReader(std::string_view text, Separator separator, bool skipComments);

  // Reads the next record; false at the end. Throws TableError for a quote
  // that is never closed or text after a closing quote.
  bool next();
  const std::vector<std::string_view>& fields() const { return fields_; }
  int line() const { return line_; }  // where the record starts, from 1
  // The separator in force (Auto decided at the first record).
  Separator separator() const { return separator_; }

 private:
  bool atLineEnd(std::size_t p) const;
  std::size_t skipLineEnd(std::size_t p);
  std::string_view quoted(std::size_t& p);
  void decide(std::size_t lineStart);

  std::string_view text_;
  Separator separator_;
  bool skipComments_;
  std::size_t pos_ = 0;
  int nextLine_ = 1;
  int line_ = 0;
  std::vector<std::string_view> fields_;
  std::deque<std::string> unquoted_;  // fields whose quotes were taken off
};

struct TableError : std::runtime_error {
  TableError(int line, std::string message);
  int line;  // 0 when not tied to a line
  std::string message;
};

// A parsed output: a header and rows of cells, each a number or not.
struct OutputTable {
  std::vector<std::string> columns;
  Separator separator = Separator::Auto;
  std::vector<int> lines;     // where each row lies in the text
  std::vector<double> cells;  // row by row; NaN where the cell is not a number
  // The texts of the cells that are not numbers, by cell index, in order.
  std::vector<std::pair<std::size_t, std::string>> texts;

  std::size_t rows() const { return lines.size(); }
  std::size_t width() const { return columns.size(); }
  double cell(std::size_t row, std::size_t column) const { return cells[row * columns.size() + column]; }
  bool isNumber(std::size_t row, std::size_t column) const;
  // What a cell that is not a number holds.
  std::string_view text(std::size_t row, std::size_t column) const;
  // The first column of that name.
  std::optional<std::size_t> column(std::string_view name) const;
  // How many columns carry that name.
  std::size_t columnCount(std::string_view name) const;
};

// Parses a table from memory. Throws TableError when there is no header, a
// row holds more or fewer cells than the header names, or a quote is not
// closed.
OutputTable parseOutputTable(std::string_view text, Separator separator = Separator::Auto);

// A cell as a finite number in the classic format: optional sign, digits,
// fraction, exponent; blanks around it allowed.
std::optional<double> cellNumber(std::string_view cell);

}  // namespace pellumar
