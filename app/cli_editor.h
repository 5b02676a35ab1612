#pragma once
#include <string>

namespace pellumar::cli {

inline constexpr const char* kEditorHelper = "pellumar-resave-as-editor";

// What the editor writes for in: runs the helper program that builds the
// window off-screen (so pellumar-cli itself needs no Qt). The helper prints
// its own messages; returns its exit code.
int resaveAsEditor(const std::string& in, const std::string& out);

}  // namespace pellumar::cli
