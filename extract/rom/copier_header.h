// Copier headers: the 512 bytes that the cartridge copiers of old put before
// an image, so that the file is 512 bytes over a multiple of 32 KiB. Every
// offset of the image (the pointer table, the blocks, the pointers, the free
// ranges, the cartridge header) is counted from the end of such a header.
//
// This is the one place that knows how far an image lies into its file:
// RomImage reads an ImageFile from its base on, withoutCopierHeader() gives
// the image of a file held in memory, and the write-back keeps the header's
// bytes in front of every image it writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "extract/rom/file_services.h"

namespace rxk {

inline constexpr std::int64_t kCopierHeaderSize = 512;
// A file with a copier header is this much over a multiple of this unit.
inline constexpr std::int64_t kCopierHeaderUnit = 32 * 1024;

// How a program reads a file that may carry a copier header: kAuto reads
// through one when the file is 512 bytes over a multiple of 32 KiB, kYes
// always, kNo never (the file read as it is, as the window rxk reads it).
enum class CopierHeaderMode { kAuto, kYes, kNo };

// Whether a file of `size` bytes is 512 bytes over a multiple of 32 KiB.
constexpr bool hasCopierHeaderSize(std::uint64_t size) {
  return size % kCopierHeaderUnit == static_cast<std::uint64_t>(kCopierHeaderSize);
}

// How many bytes of a file of `size` bytes lie before its image, as `mode`
// decides: kCopierHeaderSize or 0. Throws IoError kNoCopierHeader naming
// `path` for kYes on a file shorter than a copier header.
std::int64_t copierHeaderSize(std::uint64_t size, CopierHeaderMode mode, const std::string& path);

// The image inside a file's bytes: all of them, or those after the copier
// header `mode` finds (throws as copierHeaderSize).
std::span<const std::uint8_t> withoutCopierHeader(std::span<const std::uint8_t> file,
                                                  CopierHeaderMode mode, const std::string& path);

// An image in a file: the file's path and where the image starts in it (0,
// or kCopierHeaderSize after a copier header). A path alone is a file read
// as it is.
struct ImageFile {
  ImageFile(std::string file, std::int64_t start = 0) : path(std::move(file)), base(start) {}
  ImageFile(const char* file) : path(file) {}

  std::string path;
  std::int64_t base = 0;
};

// The image of the file at `path` as `mode` decides, by the size the system
// knows for it (a file of no known size, a device or a pipe, is read through
// a header only with kYes). Throws the IoError of the open, and as
// copierHeaderSize.
ImageFile locateImage(FileServices& files, const std::string& path, CopierHeaderMode mode);

// The mode "auto", "yes" or "no" names; none for any other text.
std::optional<CopierHeaderMode> parseCopierHeaderMode(std::string_view text);

}  // namespace rxk
