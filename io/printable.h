#pragma once
// Text from a file or the command line as it may be shown on a terminal or
// in a message: control characters, C1 controls and bytes that are not
// UTF-8 are escaped (\n, \x1B, \u009B), so that a value can neither forge a
// line of a report, nor cut a message short (NUL), nor send the terminal
// commands.
#include <string>
#include <string_view>
#include <vector>

namespace pellumar {

std::string printable(std::string_view text);

// Names for a message: "a, b, c", or "none" for no name.
std::string listOf(const std::vector<std::string>& names);

}  // namespace pellumar
