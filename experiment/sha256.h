#pragma once
// SHA-256 of files and texts, for the provenance of experiment runs: what
// the engine read is what was planned. Nettle computes it.
#include <cstddef>
#include <cstdint>
#include <nettle/sha2.h>
#include <string>
#include <string_view>

namespace pellumar {

class Sha256 {
 public:
  Sha256();
  void update(const void* data, std::size_t size);
  void update(std::string_view text) { update(text.data(), text.size()); }
  // Lower-case hex of the digest; the object starts afresh afterwards.
  std::string hex();

 private:
  sha256_ctx context_;
};

std::string sha256Hex(std::string_view text);
// Throws std::runtime_error naming the file when it cannot be read.
std::string sha256File(const std::string& path);
// The same for a file open at fd (read from where it stands); shown names
// it in the error.
std::string sha256Fd(int fd, const std::string& shown);

}  // namespace pellumar
