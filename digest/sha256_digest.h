// SHA-256, for naming an image exactly: a project file beside an image
// names the image it was made for by its size and SHA-256, so that one
// shared between machines is known to fit the image there. Computed by the
// system's library: Nettle on Linux, the Cryptography API (CNG, bcrypt) on
// Windows.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace rxk {

// The SHA-256 digest of `bytes`. Throws std::runtime_error only when the
// system's library fails (on Windows: the algorithm cannot be opened).
std::array<std::uint8_t, 32> sha256Digest(std::span<const std::uint8_t> bytes);

}  // namespace rxk
