// The ROM image as the commands read it: exact-length reads at absolute
// offsets, each failing exactly where a positioned read of that length would.
// Offsets are the image's: an image behind a copier header (ImageFile's
// base) is read from the header's end, offset 0 its first byte after it.
//
// Reads are served from a read cache, a copy of up to 256 KiB of the file
// that is refilled on demand, so that reading item by item costs no system
// call per item, while memory stays the same whatever the size of the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "extract/rom/copier_header.h"
#include "extract/rom/file_services.h"

namespace rxk {

class RomImage {
 public:
  // The size of the read cache: the most bytes one view() can return.
  static constexpr std::size_t kReadCacheSize = 256 * 1024;

  // Opens the image in `image`'s file (its path, read from its base on);
  // throws IoError (see FileServices::openRom).
  RomImage(FileServices& files, const ImageFile& image);
  // An image held in memory (for tests and tools); `bytes` must outlive it.
  explicit RomImage(std::span<const std::uint8_t> bytes, std::string name = "<memory>");

  RomImage(const RomImage&) = delete;
  RomImage& operator=(const RomImage&) = delete;

  // Reads exactly `count` bytes at `offset`. A negative offset fails with 131
  // before anything is read; fewer bytes than asked for fail with 100 and the
  // bytes that did arrive are not used.
  void readAt(std::int64_t offset, std::uint8_t* dst, std::size_t count) {
    const std::span<const std::uint8_t> got = view(offset, count);
    if (got.size() < count) throwReadBeyondEnd();
    for (std::size_t i = 0; i < count; ++i) dst[i] = got[i];
  }

  // The bytes of the file from `offset` on, at most `max` (<= kReadCacheSize) of
  // them: fewer only where the file ends. Valid until the next call. A
  // negative offset fails with 131.
  std::span<const std::uint8_t> view(std::int64_t offset, std::size_t max) {
    if (offset >= start_ && offset - start_ <= static_cast<std::int64_t>(size_)) {
      const auto at = static_cast<std::size_t>(offset - start_);
      if (size_ - at >= max) return {data_ + at, max};
      if (atEnd_) return {data_ + at, size_ - at};
    }
    return refill(offset, max);
  }

  // Every byte of the file from `offset` on that is at hand without a new
  // read, after refilling the read cache if fewer than `min` (<= kReadCacheSize) are:
  // fewer than `min` only where the file ends. Valid until the next call. A
  // negative offset fails with 131. For readers that take large runs of bytes
  // at once without paying for a refill at every call.
  std::span<const std::uint8_t> viewAvailable(std::int64_t offset, std::size_t min) {
    if (offset >= start_ && offset - start_ <= static_cast<std::int64_t>(size_)) {
      const auto at = static_cast<std::size_t>(offset - start_);
      if (size_ - at >= min || atEnd_) return {data_ + at, size_ - at};
    }
    return refill(offset, kReadCacheSize);
  }

  const std::string& path() const { return path_; }

 private:
  std::span<const std::uint8_t> refill(std::int64_t offset, std::size_t max);
  [[noreturn]] void throwReadBeyondEnd() const;

  std::string path_;
  std::unique_ptr<RomFile> file_;  // null for an image in memory
  std::int64_t base_ = 0;          // where the image starts in the file
  std::vector<std::uint8_t> cache_;
  const std::uint8_t* data_ = nullptr;  // bytes of the file from start_ on
  std::int64_t start_ = 0;
  std::size_t size_ = 0;
  bool atEnd_ = false;  // data_ reaches the end of the file
};

}  // namespace rxk
