// SHA-256 (FIPS 180-4), for telling whether a file still holds what rxk wrote
// into it: the record beside an unpacked folder keeps each file's digest.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace rxk {

using Sha256Digest = std::array<std::uint8_t, 32>;

// How the blocks are hashed: with the processor's SHA instructions where it
// has them (x86 with SHA extensions), or the portable rounds; both give the
// same digest.
enum class Sha256Path { kFastest, kPortable };

// Fed in pieces of any size; digest() ends it.
class Sha256 {
 public:
  explicit Sha256(Sha256Path path = Sha256Path::kFastest);
  void update(std::span<const std::uint8_t> bytes);
  Sha256Digest digest();

 private:
  // Hashes `count` whole blocks of 64 bytes from `blocks`.
  void compress(const std::uint8_t* blocks, std::size_t count);

  std::array<std::uint32_t, 8> state_;
  bool useShaInstructions_ = false;
  std::array<std::uint8_t, 64> pending_{};
  std::size_t pendingSize_ = 0;
  std::uint64_t length_ = 0;  // bytes fed so far
};

Sha256Digest sha256(std::span<const std::uint8_t> bytes);

// Two lower-case hexadecimal digits a byte: 64 for a SHA-256 digest.
std::string formatDigest(std::span<const std::uint8_t> digest);

}  // namespace rxk
