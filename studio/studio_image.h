// The image open in the studio: its bytes (read through a window of the
// file, so that any size works in little memory), its table's entries
// decoded exactly as Unpack writes them, and a block decoded at any offset.
// A file 512 bytes over a multiple of 32 KiB is read through its copier
// header: the image, its size and its offsets are those after it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "extract/common/io_error.h"
#include "extract/common/number_text.h"
#include "extract/entries/entry_view.h"
#include "extract/rom/copier_header.h"
#include "extract/rom/file_services.h"
#include "extract/rom/rom_image.h"

namespace rxk::studio {

// A block decoded at an offset of the user's choice, on its own (a fresh,
// zeroed buffer, as `rxk-cli decode ROM OFFSET` decodes it).
struct LooseBlock {
  std::uint64_t offset = 0;
  std::vector<std::uint8_t> bytes;
  std::int64_t packedLength = 0;
};

class StudioImage {
 public:
  // Opens the image at `path` and decodes its entries. Throws the IoError
  // rxk-cli gives for that path (a folder: "is a folder"; a missing file:
  // "File not found"), naming the file. An image too short for the table is
  // opened (its raw bytes can be viewed); tableFailure() says why it has
  // fewer entries.
  StudioImage(FileServices& files, const std::string& path);
  // The image at `path` as `bytes` hold it (just written there, after a
  // copier header of `copierHeader` bytes), with no file kept open.
  StudioImage(const std::string& path, std::vector<std::uint8_t> bytes,
              std::int64_t copierHeader = 0);
  StudioImage(const StudioImage&) = delete;
  StudioImage& operator=(const StudioImage&) = delete;

  const std::string& path() const { return path_; }
  // The image's size when it was opened (the file's, less a copier header).
  std::uint64_t size() const { return size_; }
  // The bytes of the file before the image: 512 when it is read through a
  // copier header, else 0.
  std::int64_t copierHeader() const { return copierHeader_; }
  // The image in its file, for the library's readers (Export all).
  ImageFile file() const { return ImageFile(path_, copierHeader_); }
  // "read through its 512-byte copier header": for the status bar; empty for
  // a file read as it is.
  std::string copierHeaderText() const;

  const ImageEntries& entries() const { return *entries_; }
  const std::optional<IoError>& tableFailure() const { return entries_->tableFailure(); }
  // The message for entry `index`'s failure, as rxk-cli words it:
  // "FILE: entry K (pointer $PPPPPP): REASON".
  std::string entryFailureMessage(std::size_t index) const;

  // Up to `count` bytes of the file from `offset` on (fewer at its end, none
  // past it). A read the system fails throws its IoError.
  std::vector<std::uint8_t> readBytes(std::uint64_t offset, std::size_t count);

  // Decodes the block at `offset`; throws the decoder's IoError naming the
  // image ("Read beyond end of file" and the like).
  LooseBlock decodeAt(std::uint64_t offset);

 private:
  std::string path_;
  std::vector<std::uint8_t> bytes_;  // in memory: the image's bytes
  std::unique_ptr<RomImage> rom_;
  std::uint64_t size_ = 0;
  std::int64_t copierHeader_ = 0;
  std::unique_ptr<ImageEntries> entries_;
};

}  // namespace rxk::studio
