#pragma once
// Replaces a file in one step: the content goes to a temporary file in the
// same folder, which is renamed over the target only when fully written.
// On any failure the old file stays whole and the temporary file is removed.
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace pellumar {

struct SaveError : std::runtime_error {
  SaveError(std::string file, std::string reason);
  std::string file;
  std::string reason;
};

// Writes content to path atomically; throws SaveError naming path and reason.
void writeFileAtomically(const std::string& path, std::string_view content);

// The same for content made in pieces: produce hands each piece to the sink
// it is given, so a large file never has to be held whole in memory. An
// exception from produce abandons the save like a write error.
using ChunkSink = std::function<void(std::string_view)>;
void writeFileAtomically(const std::string& path,
                         const std::function<void(const ChunkSink&)>& produce);

}  // namespace pellumar
