#pragma once
#include <string>

namespace pellumar::cli {
// What the editor writes for in: the window built off-screen on the built-in
// defaults, then its own "Load file" in and "Save file" out. Returns an exit code.
int resaveAsEditor(const std::string& in, const std::string& out);
}  // namespace pellumar::cli
