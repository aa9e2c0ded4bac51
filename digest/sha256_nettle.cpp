// SHA-256 through Nettle (Debian's nettle-dev).
#include <nettle/sha2.h>

#include <algorithm>
#include <cstddef>

#include "digest/sha256_digest.h"

namespace rxk {

std::array<std::uint8_t, 32> sha256Digest(std::span<const std::uint8_t> bytes) {
  static_assert(SHA256_DIGEST_SIZE == 32);
  sha256_ctx context;
  sha256_init(&context);
  // Nettle takes a size_t length; pieces keep any one call modest.
  constexpr std::size_t kPiece = std::size_t{1} << 24;
  for (std::size_t at = 0; at < bytes.size(); at += kPiece) {
    const std::size_t count = std::min(kPiece, bytes.size() - at);
    sha256_update(&context, count, bytes.data() + at);
  }
  std::array<std::uint8_t, 32> digest{};
  sha256_digest(&context, digest.size(), digest.data());
  return digest;
}

}  // namespace rxk
