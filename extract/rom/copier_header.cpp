#include "extract/rom/copier_header.h"

#include <memory>
#include <optional>

#include "extract/common/io_error.h"

namespace rxk {

std::int64_t copierHeaderSize(std::uint64_t size, CopierHeaderMode mode, const std::string& path) {
  switch (mode) {
    case CopierHeaderMode::kNo:
      return 0;
    case CopierHeaderMode::kAuto:
      return hasCopierHeaderSize(size) ? kCopierHeaderSize : 0;
    case CopierHeaderMode::kYes:
      if (size < static_cast<std::uint64_t>(kCopierHeaderSize))
        throw IoError::output(kNoCopierHeader, path,
                              "too short for a 512-byte copier header (" + std::to_string(size) +
                                  (size == 1 ? " byte" : " bytes") + ")");
      return kCopierHeaderSize;
  }
  return 0;
}

std::span<const std::uint8_t> withoutCopierHeader(std::span<const std::uint8_t> file,
                                                  CopierHeaderMode mode, const std::string& path) {
  return file.subspan(static_cast<std::size_t>(copierHeaderSize(file.size(), mode, path)));
}

ImageFile locateImage(FileServices& files, const std::string& path, CopierHeaderMode mode) {
  if (mode == CopierHeaderMode::kNo) return ImageFile(path);
  std::optional<std::uint64_t> size;
  {
    std::unique_ptr<RomFile> file;
    try {
      file = files.openRom(path);
    } catch (const IoError& error) {
      throw error.file().empty() ? error.withFile(path) : error;
    }
    size = file->knownSize();
  }
  if (!size) return ImageFile(path, mode == CopierHeaderMode::kYes ? kCopierHeaderSize : 0);
  return ImageFile(path, copierHeaderSize(*size, mode, path));
}

std::optional<CopierHeaderMode> parseCopierHeaderMode(std::string_view text) {
  if (text == "auto") return CopierHeaderMode::kAuto;
  if (text == "yes") return CopierHeaderMode::kYes;
  if (text == "no") return CopierHeaderMode::kNo;
  return std::nullopt;
}

}  // namespace rxk
