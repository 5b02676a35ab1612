#pragma once
// SHA-256 of files and texts, for the provenance of experiment runs: what
// the engine read is what was planned.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace pellumar {

class Sha256 {
 public:
  Sha256();
  void update(const void* data, std::size_t size);
  void update(std::string_view text) { update(text.data(), text.size()); }
  // Lower-case hex of the digest; the object is spent afterwards.
  std::string hex();

 private:
  void block(const unsigned char* p);
  std::uint32_t h_[8];
  unsigned char buffer_[64];
  std::size_t buffered_ = 0;
  std::uint64_t length_ = 0;
};

std::string sha256Hex(std::string_view text);
// Throws std::runtime_error naming the file when it cannot be read.
std::string sha256File(const std::string& path);

}  // namespace pellumar
