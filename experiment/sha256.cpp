/*
 * Computes SHA-256 digests with Nettle's sha256 context and writes them as lower-case hex.
 * sha256Hex hashes a text in one pass. sha256File opens a path and hands the descriptor to
 * sha256Fd, which feeds 64 KiB blocks to one Sha256 until end of file. Failures to open or read
 * become std::runtime_error carrying the given name and the strerror text.
 */
#include "experiment/sha256.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>
#include <vector>

namespace pellumar {

Sha256::Sha256() { sha256_init(&context_); }

void Sha256::update(const void* data, std::size_t size) {
  sha256_update(&context_, size, static_cast<const std::uint8_t*>(data));
}

std::string Sha256::hex() {
  std::uint8_t digest[SHA256_DIGEST_SIZE];
  sha256_digest(&context_, sizeof digest, digest);
  static const char digits[] = "0123456789abcdef";
  std::string out;
  // A 32-byte digest gives 64 characters.
  out.reserve(2 * sizeof digest);
  for (std::uint8_t b : digest) {
    // High nibble first, so the byte 0x3a appends "3" then "a".
    out += digits[b >> 4];
    out += digits[b & 0xf];
  }
  return out;
}

std::string sha256Hex(std::string_view text) {
  Sha256 s;
  s.update(text);
  return s.hex();
}

std::string sha256Fd(int fd, const std::string& shown) {
  // On the heap, not thread-local: a thread-local buffer would be cleared
  // at the start of every program that links this, used or not.
  std::vector<char> buffer(std::size_t{1} << 16);
  Sha256 s;
  for (;;) {
    ssize_t n = ::read(fd, buffer.data(), buffer.size());
    // A read cut short by a signal is retried, not reported.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw std::runtime_error("cannot read \"" + shown + "\": " + std::strerror(errno));
    // Zero bytes means end of file, so the digest covers everything from the descriptor's offset
    // at the call onward.
    if (n == 0) break;
    s.update(buffer.data(), static_cast<std::size_t>(n));
  }
  return s.hex();
}

std::string sha256File(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("cannot read \"" + path + "\": " + std::strerror(errno));
  // The descriptor is closed on success and again before a read error is rethrown, so neither path
  // leaves it open.
  try {
    std::string hex = sha256Fd(fd, path);
    ::close(fd);
    return hex;
  } catch (...) {
    ::close(fd);
    throw;
  }
}

}  // namespace pellumar
