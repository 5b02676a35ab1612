/*
 * Writes and reads CSV records: csvField quotes one field, csvRecord joins fields with commas, and
 * readCsvRecord reads one record back from a stream, undoing the quoting.
 */
#include "experiment/csv.h"

namespace pellumar {

std::string csvField(std::string_view s) {
  if (s.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(s);
  std::string out = "\"";
  for (char c : s) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

std::string csvRecord(const std::vector<std::string>& fields) {
  std::string out;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i) out += ',';
    out += csvField(fields[i]);
  }
  return out;
}

bool readCsvRecord(std::istream& in, std::vector<std::string>& fields) {
  fields.clear();
  std::string field;
  bool quoted = false, any = false;
  // Reads one character at a time; inside quotes a doubled quote gives one quote, and commas and
  // line breaks are kept as text.
  for (int ch; (ch = in.get()) != std::char_traits<char>::eof();) {
    any = true;
    char c = static_cast<char>(ch);
    if (quoted) {
      if (c != '"') field += c;
      else if (in.peek() == '"') field += static_cast<char>(in.get());
      else quoted = false;
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      fields.push_back(std::move(field));
      field.clear();
    } else if (c == '\n') {
      break;
    } else if (c == '\r' && in.peek() == '\n') {
      in.get();
      break;
    } else {
      // A CR not followed by LF stays in the field.
      field += c;
    }
  }
  // An empty line yields one empty field; only end of input before any character returns false.
  if (!any) return false;
  fields.push_back(std::move(field));
  return true;
}

}  // namespace pellumar
