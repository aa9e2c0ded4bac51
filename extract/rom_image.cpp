#include "extract/rom_image.h"

#include <cassert>

#include "extract/io_error.h"

namespace rxk {

RomImage::RomImage(FileServices& files, const std::string& path)
    : path_(path), file_(files.openRom(path)) {}

RomImage::RomImage(std::span<const std::uint8_t> bytes, std::string name)
    : path_(std::move(name)), data_(bytes.data()), size_(bytes.size()), atEnd_(true) {}

std::span<const std::uint8_t> RomImage::refill(std::int64_t offset, std::size_t max) {
  assert(max <= kWindowSize);
  if (offset < 0) throw IoError::fromCode(kNegativeSeek, path_);
  if (!file_) return {};  // in memory: the offset lies past the end
  if (window_.empty()) window_.resize(kWindowSize);
  // Forget the old window first: if the read fails, nothing stale stays.
  data_ = window_.data();
  start_ = offset;
  size_ = 0;
  atEnd_ = false;
  size_ = file_->readAt(offset, window_.data(), window_.size());
  atEnd_ = size_ < window_.size();
  return {data_, size_ < max ? size_ : max};
}

void RomImage::throwReadBeyondEnd() const {
  throw IoError::fromCode(kReadBeyondEnd, path_);
}

}  // namespace rxk
