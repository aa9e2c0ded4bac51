// The open image.
#include "studio/studio_image.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "extract/codec/block_decoder.h"
#include "extract/common/number_text.h"
#include "extract/common/utf8_path.h"

namespace rxk::studio {
namespace {

// The file's size, found by reading: the file services know no sizes, and
// this works for any file they open. Doubling, then halving, a read of one
// byte each step.
std::uint64_t measureSize(RomImage& rom) {
  // An empty view of one byte means the offset lies past the end.
  auto hasByte = [&](std::uint64_t at) {
    return !rom.view(static_cast<std::int64_t>(at), 1).empty();
  };
  if (!hasByte(0)) return 0;
  // From here on `low` has a byte. For a file of 5 bytes the doubling ends with low 4 and high 8;
  // the halving tries 6 and 5, finds neither, and the size is 4 + 1.
  std::uint64_t low = 0;  // has a byte
  std::uint64_t high = 1;
  while (hasByte(high)) {
    low = high;
    // Doubling 2^62 would give 2^63, which does not fit the signed offset that view() is given.
    if (high >= (std::uint64_t{1} << 62)) return high + 1;
    high *= 2;
  }
  while (high - low > 1) {  // low has a byte, high has none
    const std::uint64_t mid = low + (high - low) / 2;
    (hasByte(mid) ? low : high) = mid;
  }
  return low + 1;
}

}  // namespace

StudioImage::StudioImage(FileServices& files, const std::string& path) : path_(path) {
  // With an error code, a path that cannot be examined does not throw here. It goes on to
  // RomImage, whose error is the one reported.
  std::error_code ec;
  if (!path.empty() && std::filesystem::is_directory(utf8Path(path), ec))
    throw IoError::output(kFileAccessDenied, path, "is a folder");
  try {
    rom_ = std::make_unique<RomImage>(files, path);
    size_ = measureSize(*rom_);
    // A copier header in front: the image is read from its end on.
    copierHeader_ = copierHeaderSize(size_, CopierHeaderMode::kAuto, path);
    // The first RomImage starts at the file's first byte and serves to measure it. With a header
    // the file is opened again from the header's end: 33280 bytes become an image of 32768.
    if (copierHeader_ != 0) {
      rom_ = std::make_unique<RomImage>(files, ImageFile(path, copierHeader_));
      size_ -= static_cast<std::uint64_t>(copierHeader_);
    }
  } catch (const IoError& error) {
    throw error.file().empty() ? error.withFile(path) : error;
  }
  // Built last, once rom_ is final, because the entries are read through it.
  entries_ = std::make_unique<ImageEntries>(*rom_);
}

StudioImage::StudioImage(const std::string& path, std::vector<std::uint8_t> bytes,
                         std::int64_t copierHeader)
    : path_(path), bytes_(std::move(bytes)), copierHeader_(copierHeader) {
  // Reads from the member bytes_, since the parameter has been moved from. bytes_ must stay
  // unchanged while rom_ views it.
  rom_ = std::make_unique<RomImage>(std::span<const std::uint8_t>(bytes_), path);
  size_ = bytes_.size();
  entries_ = std::make_unique<ImageEntries>(*rom_);
}

std::string StudioImage::copierHeaderText() const {
  if (copierHeader_ == 0) return {};
  return "read through its " + std::to_string(copierHeader_) + "-byte copier header";
}

// Empty when the entry decoded without failure.
std::string StudioImage::entryFailureMessage(std::size_t index) const {
  const EntryView view = entries_->view(index);
  if (!view.failure) return {};
  return path_ + ": entry " + std::to_string(view.entry->number) + " (pointer " +
         formatDollarHex(view.entry->pointer) + "): " + view.failure->text();
}

std::vector<std::uint8_t> StudioImage::readBytes(std::uint64_t offset, std::size_t count) {
  std::vector<std::uint8_t> out;
  if (offset >= size_) return out;
  // The test above makes size_ - offset positive, so nothing wraps. At offset 90 of 100 bytes, a
  // count of 20 becomes 10.
  count = static_cast<std::size_t>(std::min<std::uint64_t>(count, size_ - offset));
  out.reserve(count);
  while (out.size() < count) {
    // One view asks for at most kReadCacheSize bytes and may give fewer, so each round goes on
    // from what `out` already holds.
    const std::span<const std::uint8_t> got =
        rom_->view(static_cast<std::int64_t>(offset + out.size()),
                   std::min(count - out.size(), RomImage::kReadCacheSize));
    if (got.empty()) break;  // the file shrank
    out.insert(out.end(), got.begin(), got.end());
  }
  return out;
}

LooseBlock StudioImage::decodeAt(std::uint64_t offset) {
  const auto buffer = std::make_unique<DecodeBuffer>();
  LooseBlock block;
  block.offset = offset;
  try {
    // A larger offset would turn negative in the cast below. Thrown inside the try, it gets the
    // same wording as the decoder's own errors.
    if (offset > static_cast<std::uint64_t>(INT64_MAX)) throw IoError::fromCode(kReadBeyondEnd);
    const DecodedBlock decoded = decodeBlock(*rom_, static_cast<std::int64_t>(offset), *buffer);
    // Only the first decoded.size bytes of the buffer belong to the block.
    block.bytes.assign(buffer->begin(), buffer->begin() + decoded.size);
    block.packedLength = decoded.packedLength;
  } catch (const IoError& error) {
    // Keeps the error's code and adds the image's path and the block's offset.
    throw IoError::output(error.code(), path_,
                          "block at " + formatDollarHex(offset) + ": " + error.text());
  }
  return block;
}

}  // namespace rxk::studio
