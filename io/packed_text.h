#pragma once
// Texts of a constant table kept as offsets into one block instead of
// pointers: a pointer in a table must be relocated, page by page, every
// time a program starts, whether the table is used or not.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace pellumar::packed {

struct Text {
  std::uint32_t at = 0;
  std::uint32_t size = 0;
};

// Each text is followed by a zero byte, as a literal is: code that hands
// data() on as a C string keeps working.
template <std::size_t Texts, std::size_t Chars>
struct TextBlock {
  char chars[Chars + Texts + 1]{};  // never empty
  std::size_t used = 0;

  constexpr Text put(std::string_view s) {
    Text t{static_cast<std::uint32_t>(used), static_cast<std::uint32_t>(s.size())};
    for (char c : s) chars[used++] = c;
    chars[used++] = '\0';
    return t;
  }
  std::string_view view(Text t) const { return std::string_view(chars + t.at, t.size); }
};

}  // namespace pellumar::packed
