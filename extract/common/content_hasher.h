// The fast digest of contents that the record of an unpacked folder keeps
// (its version 2) of the image and of each file: 128 bits, for telling
// whether a file or an image still holds what unpack saw. It guards against
// change, not against forgery: whoever could forge a folder's files could as
// well edit them, so a cryptographic hash buys nothing here and costs many
// times the time of writing the files (SHA-256 still reads records of
// version 1).
//
// The library computes none itself: the layer above gives it one
// (digest/xxh3_hasher.h, XXH3-128 of xxHash), as png/ gives it sheets.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>

namespace rxk {

using ContentDigest = std::array<std::uint8_t, 16>;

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
  // May be called on several threads at once (Unpack digests each block on
  // its decoding thread).
  virtual ContentDigest digest(std::span<const std::uint8_t> bytes) const = 0;
  virtual std::unique_ptr<Stream> stream() const = 0;
};

}  // namespace rxk
