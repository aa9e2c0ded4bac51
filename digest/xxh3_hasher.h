// XXH3-128 of xxHash: the ContentHasher that rxk-cli, the studio and the
// benchmarks give the library for the record of an unpacked folder. Its
// digest is the hash's canonical form (big-endian, as xxHash prints it).
#pragma once

#include <memory>
#include <span>

#include "extract/common/content_hasher.h"

namespace rxk {

class Xxh3Hasher final : public ContentHasher {
 public:
  ContentDigest digest(std::span<const std::uint8_t> bytes) const override;
  std::unique_ptr<Stream> stream() const override;
};

// One for the whole program: it holds no state.
const ContentHasher& xxh3Hasher();

}  // namespace rxk
