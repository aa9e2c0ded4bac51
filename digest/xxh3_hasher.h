// The ContentHasher that rxk-cli, the studio and the benchmarks give the
// library for the record of an unpacked folder: XXH3-128 of xxHash, in the
// hash's canonical form (big-endian, as xxHash prints it), for version 2,
// and SHA-256 for version 1 from the system's library (sha256_digest.h).
#pragma once

#include <memory>
#include <span>

#include "extract/common/content_hasher.h"

namespace rxk {

class Xxh3Hasher final : public ContentHasher {
 public:
  ContentDigest digest(std::span<const std::uint8_t> bytes) const override;
  std::unique_ptr<Stream> stream() const override;
  Sha256Digest sha256(std::span<const std::uint8_t> bytes) const override;
};

// One for the whole program: it holds no state.
const ContentHasher& xxh3Hasher();

}  // namespace rxk
