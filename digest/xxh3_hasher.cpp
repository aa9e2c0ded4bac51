/*
 * Computes XXH3-128 digests of bytes, either in one call or piece by piece through a stream that
 * owns an xxHash state. Both ways end in canonical(), so the same bytes give the same digest
 * however they were split. SHA-256 is passed on to sha256Digest.
 */
#include "digest/xxh3_hasher.h"

#include <cstring>
#include <new>

#include "digest/sha256_digest.h"

// Header-only: the hash is inlined here, and no program links a library of it.
#define XXH_INLINE_ALL
#include <xxhash.h>

namespace rxk {
namespace {

ContentDigest canonical(XXH128_hash_t hash) {
  XXH128_canonical_t bytes;
  // The canonical form is big-endian on every machine; copying the hash itself would store the
  // host's byte order.
  XXH128_canonicalFromHash(&bytes, hash);
  ContentDigest digest;
  static_assert(sizeof bytes.digest == sizeof digest);
  std::memcpy(digest.data(), bytes.digest, digest.size());
  return digest;
}

class Xxh3Stream final : public ContentHasher::Stream {
 public:
  Xxh3Stream() : state_(XXH3_createState()) {
    if (!state_) throw std::bad_alloc();
    XXH3_128bits_reset(state_);
  }
  ~Xxh3Stream() override { XXH3_freeState(state_); }
  Xxh3Stream(const Xxh3Stream&) = delete;
  Xxh3Stream& operator=(const Xxh3Stream&) = delete;

  void update(std::span<const std::uint8_t> bytes) override {
    XXH3_128bits_update(state_, bytes.data(), bytes.size());
  }
  // Leaves the state unchanged, so more bytes may be added afterwards.
  ContentDigest digest() override { return canonical(XXH3_128bits_digest(state_)); }

 private:
  XXH3_state_t* state_;
};

}  // namespace

ContentDigest Xxh3Hasher::digest(std::span<const std::uint8_t> bytes) const {
  return canonical(XXH3_128bits(bytes.data(), bytes.size()));
}

std::unique_ptr<ContentHasher::Stream> Xxh3Hasher::stream() const {
  return std::make_unique<Xxh3Stream>();
}

Sha256Digest Xxh3Hasher::sha256(std::span<const std::uint8_t> bytes) const {
  return sha256Digest(bytes);
}

const ContentHasher& xxh3Hasher() {
  static const Xxh3Hasher hasher;
  return hasher;
}

}  // namespace rxk
