// SHA-256 through Windows' Cryptography API: Next Generation (bcrypt.dll).
// clang-format off
#include <windows.h>
#include <bcrypt.h>
// clang-format on

#include <algorithm>
#include <cstddef>
#include <stdexcept>
#include <string>

#include "digest/sha256_digest.h"

namespace rxk {
namespace {

// NTSTATUS is signed and has its top bit set for warnings and errors, so those are negative;
// success and informational codes are 0 or more.
bool succeeded(NTSTATUS status) {
  return status >= 0;
}

// The cast prints the code as an unsigned decimal: 0xC0000008 shows as 3221225480, not as a
// negative number.
void check(NTSTATUS status, const char* what) {
  if (!succeeded(status))
    throw std::runtime_error(std::string("SHA-256: ") + what + " failed (status " +
                             std::to_string(static_cast<unsigned long>(status)) + ")");
}

// The algorithm and one hash of it, released on every way out.
class Sha256Handles {
 public:
  Sha256Handles() {
    check(BCryptOpenAlgorithmProvider(&algorithm_, BCRYPT_SHA256_ALGORITHM, nullptr, 0),
          "BCryptOpenAlgorithmProvider");
    // With a null buffer of size 0, CNG allocates the hash object itself.
    check(BCryptCreateHash(algorithm_, &hash_, nullptr, 0, nullptr, 0, 0), "BCryptCreateHash");
  }
  // The hash goes first, as it belongs to the provider closed after it.
  ~Sha256Handles() {
    if (hash_ != nullptr) BCryptDestroyHash(hash_);
    if (algorithm_ != nullptr) BCryptCloseAlgorithmProvider(algorithm_, 0);
  }
  // A copy would release the same handles twice.
  Sha256Handles(const Sha256Handles&) = delete;
  Sha256Handles& operator=(const Sha256Handles&) = delete;
  BCRYPT_HASH_HANDLE hash() const { return hash_; }

 private:
  BCRYPT_ALG_HANDLE algorithm_ = nullptr;
  BCRYPT_HASH_HANDLE hash_ = nullptr;
};

}  // namespace

std::array<std::uint8_t, 32> sha256Digest(std::span<const std::uint8_t> bytes) {
  Sha256Handles handles;
  // BCryptHashData takes a 32-bit length.
  constexpr std::size_t kPiece = std::size_t{1} << 24;
  // 40 MiB go in as pieces of 16, 16 and 8 MiB. Empty input skips the loop and gives the digest of
  // no bytes.
  for (std::size_t at = 0; at < bytes.size(); at += kPiece) {
    const std::size_t count = std::min(kPiece, bytes.size() - at);
    check(BCryptHashData(handles.hash(), const_cast<PUCHAR>(bytes.data() + at),
                         static_cast<ULONG>(count), 0),
          "BCryptHashData");
  }
  std::array<std::uint8_t, 32> digest{};
  check(BCryptFinishHash(handles.hash(), digest.data(), static_cast<ULONG>(digest.size()), 0),
        "BCryptFinishHash");
  return digest;
}

}  // namespace rxk
