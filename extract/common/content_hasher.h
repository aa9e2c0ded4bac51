// The digests the record of an unpacked folder keeps of the image and of
// each file, for telling whether a file or an image still holds what unpack
// saw.
//
// Its version 2 (what unpack writes) keeps a fast digest of 128 bits. It
// guards against change, not against forgery: whoever could forge a
// folder's files could as well edit them, so a cryptographic hash buys
// nothing here and costs many times the time of writing the files. Its
// version 1, which repack still reads, kept SHA-256.
//
// The library computes neither itself: the layer above gives it both
// (digest/xxh3_hasher.h: XXH3-128 of xxHash, and SHA-256 from the system's
// library), as png/ gives it sheets.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>

namespace rxk {

using ContentDigest = std::array<std::uint8_t, 16>;
using Sha256Digest = std::array<std::uint8_t, 32>;

class ContentHasher {
 public:
  // A digest fed in pieces of any size; the same as digest() of them all.
  class Stream {
   public:
    virtual ~Stream() = default;
    virtual void update(std::span<const std::uint8_t> bytes) = 0;
    // Ends it.
    virtual ContentDigest digest() = 0;
  };

  virtual ~ContentHasher() = default;
  // The fast digest of a record of version 2. May be called on several
  // threads at once (Unpack digests each block on its decoding thread).
  virtual ContentDigest digest(std::span<const std::uint8_t> bytes) const = 0;
  virtual std::unique_ptr<Stream> stream() const = 0;
  // SHA-256 (FIPS 180-4) of `bytes`, as a record of version 1 keeps it.
  virtual Sha256Digest sha256(std::span<const std::uint8_t> bytes) const = 0;
};

}  // namespace rxk
