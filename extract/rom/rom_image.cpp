#include "extract/rom/rom_image.h"

#include <cassert>
#include <limits>

#include "extract/common/io_error.h"

namespace rxk {

RomImage::RomImage(FileServices& files, const ImageFile& image)
    : path_(image.path), file_(files.openRom(image.path)), base_(image.base) {}

RomImage::RomImage(std::span<const std::uint8_t> bytes, std::string name)
    : path_(std::move(name)), data_(bytes.data()), size_(bytes.size()), atEnd_(true) {}

std::span<const std::uint8_t> RomImage::refill(std::int64_t offset, std::size_t max) {
  assert(max <= kReadCacheSize);
  if (offset < 0) throw IoError::fromCode(kNegativeSeek, path_);
  if (!file_) return {};  // in memory: the offset lies past the end
  if (cache_.empty()) cache_.resize(kReadCacheSize);
  // Forget the old cached bytes first: if the read fails, nothing stale stays.
  data_ = cache_.data();
  start_ = offset;
  size_ = 0;
  atEnd_ = false;
  // No file reaches past the largest offset: asking for bytes beyond it would
  // make the system reject the read rather than report the end of the file.
  constexpr std::int64_t kLargest = std::numeric_limits<std::int64_t>::max();
  if (offset > kLargest - base_) {
    atEnd_ = true;
    return {};
  }
  const auto room = static_cast<std::uint64_t>(kLargest - base_ - offset);
  const std::size_t want = room < cache_.size() ? static_cast<std::size_t>(room) : cache_.size();
  size_ = file_->readAt(base_ + offset, cache_.data(), want);
  atEnd_ = size_ < cache_.size();
  return {data_, size_ < max ? size_ : max};
}

void RomImage::throwReadBeyondEnd() const {
  throw IoError::fromCode(kReadBeyondEnd, path_);
}

}  // namespace rxk
