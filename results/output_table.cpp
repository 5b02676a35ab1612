/*
 * Splits delimited text into records with DelimitedReader and builds an OutputTable from them.
 * parseOutputTable takes the first record as the header and requires every later record to have
 * exactly as many fields. Each cell is tried by cellNumber: a number goes into the row-major cells
 * vector, and any other cell puts NaN there and keeps its text in texts under its cell index.
 * cellNumber returns only finite values, so NaN in cells marks exactly the text cells, which
 * isNumber relies on. Fields taken out of quotes live in the reader and are cleared by the next
 * call to next(), so parseOutputTable copies every field it keeps.
 */
#include "results/output_table.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

namespace pellumar {

namespace {

struct SeparatorRow {
  Separator separator;
  std::string_view text;
};
// The one table both lookups walk, text to separator and back, so each separator has a single
// spelling.
constexpr SeparatorRow kSeparators[] = {
    {Separator::Auto, "auto"}, {Separator::Comma, ","}, {Separator::Tab, "\t"},
    {Separator::Semicolon, ";"}, {Separator::Blanks, " "},
};

// Called only for Comma, Tab or Semicolon; the default covers the other values.
char separatorChar(Separator s) {
  switch (s) {
    case Separator::Comma: return ',';
    case Separator::Tab: return '\t';
    case Separator::Semicolon: return ';';
    default: return ' ';
  }
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::optional<Separator> separatorFromText(std::string_view text) {
  for (const auto& row : kSeparators)
    if (row.text == text) return row.separator;
  return std::nullopt;
}

std::string_view separatorText(Separator separator) {
  for (const auto& row : kSeparators)
    if (row.separator == separator) return row.text;
  return "auto";
}

// what() gets a "line N: " prefix only when the line is positive, while message keeps the text
// without it.
TableError::TableError(int line_, std::string message_)
    : std::runtime_error(line_ > 0 ? "line " + std::to_string(line_) + ": " + message_ : message_),
      line(line_), message(std::move(message_)) {}

DelimitedReader::DelimitedReader(std::string_view text, Separator separator, bool skipComments)
    : text_(text), separator_(separator), skipComments_(skipComments) {
  // These three bytes at the very start are skipped, so they never become part of the first
  // column's name.
  if (text_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;
}

bool DelimitedReader::atLineEnd(std::size_t p) const {
  return p >= text_.size() || text_[p] == '\n' || text_[p] == '\r';
}

// A \r\n pair counts as one line end, as does a lone \r or \n, and each line end passed adds one
// to the line counter. At the end of the text nothing is counted, so a last line without a break
// still keeps its own number.
std::size_t DelimitedReader::skipLineEnd(std::size_t p) {
  if (p >= text_.size()) return p;
  if (text_[p] == '\r' && p + 1 < text_.size() && text_[p + 1] == '\n') ++p;
  ++nextLine_;
  return p + 1;
}

// The header line decides: the separator it holds most often outside
// quotes (tab before comma before semicolon on a tie); blanks when none.
void DelimitedReader::decide(std::size_t p) {
  std::size_t tabs = 0, commas = 0, semicolons = 0;
  bool inQuotes = false;
  // An open quote carries the scan past line ends, so a quoted header cell holding a line break
  // does not cut the count short. Example: a;b,c;d counts 2 semicolons to 1 comma and picks
  // Semicolon, while a,b<tab>c ties 1 to 1 and picks Tab.
  for (; p < text_.size() && (inQuotes || !atLineEnd(p)); ++p) {
    char c = text_[p];
    if (c == '"') inQuotes = !inQuotes;
    else if (!inQuotes) {
      tabs += c == '\t';
      commas += c == ',';
      semicolons += c == ';';
    }
  }
  std::size_t most = std::max({tabs, commas, semicolons});
  separator_ = most == 0            ? Separator::Blanks
               : tabs == most       ? Separator::Tab
               : commas == most     ? Separator::Comma
                                    : Separator::Semicolon;
}

// Reads a quoted field from the opening quote at p and leaves p just past the closing one. A pair
// of quotes inside stands for one quote and does not close the field. Line breaks inside advance
// nextLine_ (a \r\n pair once), so the next record's number stays right. An unclosed quote reports
// the line where it opened.
std::string_view DelimitedReader::quoted(std::size_t& p) {
  const int opened = nextLine_;
  std::size_t start = ++p;
  bool doubled = false;
  for (;; ++p) {
    if (p >= text_.size()) throw TableError(opened, "a quote opened on this line is never closed");
    char c = text_[p];
    if (c == '"') {
      if (p + 1 < text_.size() && text_[p + 1] == '"') {
        doubled = true;
        ++p;
        continue;
      }
      break;
    }
    if (c == '\n' || (c == '\r' && !(p + 1 < text_.size() && text_[p + 1] == '\n'))) ++nextLine_;
  }
  std::string_view inside = text_.substr(start, p - start);
  ++p;  // the closing quote
  // Without doubled quotes the field is a view into the text itself; otherwise it is a copy with
  // each pair reduced to one quote, so a""b becomes a"b. Adding at the end of a deque leaves
  // earlier strings in place, so views to them in fields_ stay valid for the whole record.
  if (!doubled) return inside;
  std::string& s = unquoted_.emplace_back();
  s.reserve(inside.size());
  for (std::size_t i = 0; i < inside.size(); ++i) {
    s += inside[i];
    if (inside[i] == '"') ++i;
  }
  return s;
}

bool DelimitedReader::next() {
  while (pos_ < text_.size()) {
    std::size_t p = pos_;
    // Taken before any quoted field moves nextLine_, so it is the line where the record starts.
    line_ = nextLine_;
    // Blank and '#' lines are skipped before the separator is decided, so with comments skipped
    // Auto decides from the header line itself.
    if (skipComments_) {
      std::size_t q = p;
      while (q < text_.size() && isBlank(text_[q])) ++q;
      if (atLineEnd(q) || text_[q] == '#') {
        while (!atLineEnd(q)) ++q;
        pos_ = skipLineEnd(q);
        continue;
      }
    }
    // decide replaces Auto, so only the first record decides and later records keep its choice.
    if (separator_ == Separator::Auto) decide(p);
    fields_.clear();
    unquoted_.clear();
    // Runs of spaces and tabs separate cells here, and a blank line gives no fields at all.
    if (separator_ == Separator::Blanks) {
      for (;;) {
        while (!atLineEnd(p) && isBlank(text_[p])) ++p;
        if (atLineEnd(p)) break;
        if (text_[p] == '"') {
          fields_.push_back(quoted(p));
          if (!atLineEnd(p) && !isBlank(text_[p]))
            throw TableError(nextLine_, "text after a closing quote; quote the whole cell");
        } else {
          std::size_t start = p;
          while (!atLineEnd(p) && !isBlank(text_[p])) ++p;
          fields_.push_back(text_.substr(start, p - start));
        }
      }
    } else {
      const char sep = separatorChar(separator_);
      // Spaces around a cell are trimmed, and tabs too unless the tab is the separator. A trailing
      // separator yields an empty last field: a,b, gives three fields.
      auto blankHere = [&](std::size_t q) { return text_[q] == ' ' || (text_[q] == '\t' && sep != '\t'); };
      for (;;) {
        while (!atLineEnd(p) && blankHere(p)) ++p;
        if (!atLineEnd(p) && text_[p] == '"') {
          fields_.push_back(quoted(p));
          while (!atLineEnd(p) && blankHere(p)) ++p;
          if (!atLineEnd(p) && text_[p] != sep)
            throw TableError(nextLine_, "text after a closing quote; quote the whole cell");
        } else {
          std::size_t start = p;
          while (!atLineEnd(p) && text_[p] != sep) ++p;
          std::size_t end = p;
          while (end > start && blankHere(end - 1)) --end;
          fields_.push_back(text_.substr(start, end - start));
        }
        if (atLineEnd(p)) break;
        ++p;  // the separator
      }
    }
    pos_ = skipLineEnd(p);
    return true;
  }
  return false;
}

// A leading '+' is taken off here because std::from_chars does not accept it. A second sign after
// it, as in +-5, is refused so that it cannot pass as -5.
std::optional<double> cellNumber(std::string_view cell) {
  std::size_t a = 0, b = cell.size();
  while (a < b && isBlank(cell[a])) ++a;
  while (b > a && isBlank(cell[b - 1])) --b;
  if (a < b && cell[a] == '+') {
    ++a;
    if (a == b || cell[a] == '-' || cell[a] == '+') return std::nullopt;
  }
  if (a == b) return std::nullopt;
  // Counts, the most common cells, without the general conversion; up to 15
  // digits a whole number is exact as a double.
  {
    // Example: -42 is read by the digit loop. 1e3 or 2.5 stops the loop early and falls to
    // from_chars, and so does a lone "-", which leaves no digits and which from_chars then
    // rejects.
    std::size_t i = a + (cell[a] == '-');
    if (i < b && b - i <= 15) {
      std::uint64_t n = 0;
      std::size_t j = i;
      while (j < b && cell[j] >= '0' && cell[j] <= '9') n = n * 10 + static_cast<std::uint64_t>(cell[j++] - '0');
      if (j == b) return cell[a] == '-' ? -static_cast<double>(n) : static_cast<double>(n);
    }
  }
  double v = 0;
  auto [end, ec] = std::from_chars(cell.data() + a, cell.data() + b, v, std::chars_format::general);
  // The whole span must be consumed and the value must be finite, so inf, nan and text that
  // overflows such as 1e999 are not numbers.
  if (ec != std::errc() || end != cell.data() + b || !std::isfinite(v)) return std::nullopt;
  return v;
}

bool OutputTable::isNumber(std::size_t row, std::size_t column) const { return !std::isnan(cell(row, column)); }

// texts is sorted by cell index because parseOutputTable appends in cell order, which the binary
// search needs. A numeric cell has no entry and gives an empty view.
std::string_view OutputTable::text(std::size_t row, std::size_t column) const {
  std::size_t index = row * columns.size() + column;
  auto it = std::lower_bound(texts.begin(), texts.end(), index,
                             [](const auto& entry, std::size_t i) { return entry.first < i; });
  return it != texts.end() && it->first == index ? std::string_view(it->second) : std::string_view();
}

std::optional<std::size_t> OutputTable::column(std::string_view name) const {
  for (std::size_t i = 0; i < columns.size(); ++i)
    if (columns[i] == name) return i;
  return std::nullopt;
}

std::size_t OutputTable::columnCount(std::string_view name) const {
  return static_cast<std::size_t>(std::count(columns.begin(), columns.end(), name));
}

// Comments are skipped, so blank and '#' lines anywhere in the text never become rows.
OutputTable parseOutputTable(std::string_view text, Separator separator) {
  DelimitedReader reader(text, separator, true);
  if (!reader.next()) throw TableError(0, "there is no header line (every line is empty or a '#' comment)");
  OutputTable t;
  const int headerLine = reader.line();
  for (std::string_view f : reader.fields()) t.columns.emplace_back(f);
  t.separator = reader.separator();
  const std::size_t width = t.columns.size();
  while (reader.next()) {
    const auto& fields = reader.fields();
    if (fields.size() != width)
      throw TableError(reader.line(), std::to_string(fields.size()) + " cell(s) where the header (line " +
                                          std::to_string(headerLine) + ") names " + std::to_string(width));
    t.lines.push_back(reader.line());
    for (std::string_view f : fields) {
      std::optional<double> v = cellNumber(f);
      // cells.size() before the push is this cell's index, row * width + column.
      if (!v) t.texts.emplace_back(t.cells.size(), std::string(f));
      t.cells.push_back(v ? *v : std::numeric_limits<double>::quiet_NaN());
    }
  }
  return t;
}

}  // namespace pellumar
