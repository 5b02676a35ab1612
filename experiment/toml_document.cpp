/*
 * Parses TOML text with the characters of two ranges (U+00A1 to U+0499 and U+FB86 to U+FEFE) moved
 * up by kShift so the parser never sees them, then moves every string value back down. Before
 * moving anything, refuseMovedCharacters rejects text that already holds a character of the moved
 * ranges, written out or as a \U escape. Keys stay moved; parse error descriptions and, through
 * restoredError, other messages are moved back. Text that is all ASCII is parsed as given.
 */
#include "experiment/toml_document.h"

#include <algorithm>
#include <cstdio>

namespace pellumar {

namespace {

// Where the characters the parser cannot classify are moved: planes 4 to 13
// hold no character.
constexpr char32_t kShift = 0x40000;

bool unclassifiable(char32_t c) { return (c >= 0xA1 && c <= 0x499) || (c >= 0xFB86 && c <= 0xFEFE); }
bool moved(char32_t c) { return c >= kShift && unclassifiable(c - kShift); }

bool ascii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The UTF-8 character at i and its length; length 0 when the bytes there
// are not one.
struct Decoded {
  char32_t code = 0;
  std::size_t length = 0;
};
Decoded decodeAt(std::string_view t, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(t[k]); };
  const unsigned char lead = byte(i);
  // F0–F4 lead four bytes, E0–EF three and C2–DF two; continuation bytes, C0, C1 and F5 upward
  // give length 0. For lead 0xD0 the length is 2 and the code starts as 0xD0 & (0x7F >> 2) = 0x10.
  const std::size_t length = lead >= 0xF0 && lead < 0xF5 ? 4 : lead >= 0xE0 && lead < 0xF0 ? 3 : lead >= 0xC2 && lead < 0xE0 ? 2 : 0;
  if (length == 0 || i + length > t.size()) return {};
  char32_t code = lead & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return {};
    code = code << 6 | (byte(i + k) & 0x3F);
  }
  return {code, length};
}

void encode(std::string& out, char32_t c) {
  // Callers pass only codes of at least 0xA1, so there is no one-byte branch. For example, 0x400A1
  // is written as F1 80 82 A1.
  if (c < 0x800) {
    out += static_cast<char>(0xC0 | c >> 6);
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | c >> 12);
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | c >> 18);
    out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
  }
  out += static_cast<char>(0x80 | (c & 0x3F));
}

// The text with every character that `which` picks replaced by `to` of it.
template <class Which, class To>
std::string mapCharacters(std::string_view t, Which which, To to) {
  std::string out;
  out.reserve(t.size() + t.size() / 2);
  for (std::size_t i = 0; i < t.size();) {
    // Bytes that do not decode are copied one at a time, so invalid UTF-8 reaches the parser
    // unchanged.
    Decoded d = static_cast<unsigned char>(t[i]) < 0x80 ? Decoded{} : decodeAt(t, i);
    if (d.length && which(d.code)) {
      encode(out, to(d.code));
      i += d.length;
    } else {
      out += t[i++];
    }
  }
  return out;
}

std::string restore(std::string_view t) {
  if (ascii(t)) return std::string(t);
  return mapCharacters(t, moved, [](char32_t c) { return c - kShift; });
}

// Every text value of the document, as written.
void restoreTexts(toml::node& n) {
  if (auto* s = n.as_string()) {
    // Only string values are restored; table keys are left moved.
    if (!ascii(s->get())) s->get() = restore(s->get());
  } else if (auto* table = n.as_table()) {
    for (auto&& [k, v] : *table) restoreTexts(v);
  } else if (auto* array = n.as_array()) {
    for (auto& v : *array) restoreTexts(v);
  }
}

// A character where the others are moved to, written or escaped
// ("\U000400A1"): it would come back as another.
void refuseMovedCharacters(const std::string& text, const std::string& path) {
  int line = 1, column = 1;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t code = 0;
    if (static_cast<unsigned char>(text[i]) >= 0x80) {
      code = decodeAt(text, i).code;
    } else if (text[i] == '\\' && i + 10 <= text.size() && text[i + 1] == 'U') {
      const std::string digits = text.substr(i + 2, 8);
      if (digits.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos)
        code = static_cast<char32_t>(std::stoul(digits, nullptr, 16));
    }
    if (moved(code)) {
      char shown[16];
      std::snprintf(shown, sizeof shown, "U+%05X", static_cast<unsigned>(code));
      throw ExperimentError(path, line, column,
                            std::string("the character ") + shown + " is not assigned in Unicode; the file cannot hold it");
    }
    if (text[i] == '\n') {
      ++line;
      // Column is reset to 0 here because the newline byte itself adds 1 just below.
      column = 0;
    }
    // Continuation bytes are not counted, so a column counts characters rather than bytes.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++column;
  }
}

}  // namespace

toml::table parseTomlDocument(const std::string& text, const std::string& path) {
  const bool plain = ascii(text);
  std::string given;
  // Without non-ASCII bytes or a \U escape, the text cannot hold a moved character, so the scan is
  // skipped.
  if (!plain || text.find("\\U") != std::string::npos) refuseMovedCharacters(text, path);
  if (!plain) given = mapCharacters(text, unclassifiable, [](char32_t c) { return c + kShift; });
  try {
    toml::table doc = toml::parse(plain ? text : given, path);
    if (!plain) restoreTexts(doc);
    return doc;
  } catch (const toml::parse_error& e) {
    // The parser's description may quote moved characters, so it is restored before it is
    // rethrown.
    throw ExperimentError(path, static_cast<int>(e.source().begin.line), static_cast<int>(e.source().begin.column),
                          restore(e.description()));
  }
}

ExperimentError restoredError(const ExperimentError& e) {
  return ExperimentError(e.file, e.line, e.column, restore(e.message));
}

}  // namespace pellumar
