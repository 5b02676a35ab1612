#pragma once
// Shared by the experiment file's reader: reads the [[output]] or [metric]
// node of a parsed document.
#include <string>
#include <string_view>

#include <toml++/toml.h>

#include "results/measures.h"

namespace pellumar::detail {

// True when key is "output" or "metric"; the node is then read into measures.
bool readMeasureNode(std::string_view key, const toml::node& node, const std::string& path, Measures& measures);

}  // namespace pellumar::detail
