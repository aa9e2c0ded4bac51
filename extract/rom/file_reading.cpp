// Whole files read through the file services.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "extract/common/io_error.h"
#include "extract/common/utf8_path.h"
#include "extract/rom/file_services.h"

namespace rxk {

std::optional<std::vector<std::uint8_t>> readFileUpTo(FileServices& files, const std::string& path,
                                                      std::size_t limit) {
  // One byte more than the limit tells a file of exactly `limit` bytes from
  // a larger one; with no limit there is no such byte to ask for.
  const std::size_t most = limit == SIZE_MAX ? limit : limit + 1;
  std::vector<std::uint8_t> bytes;
  try {
    const std::unique_ptr<RomFile> file = files.openRom(path);
    // The size the system gives is only a hint (the file may change, or the
    // name mean another file to std::filesystem): with it, a file is read at
    // once, with no copying of what came before.
    std::size_t chunk = 256 * 1024;
    std::error_code sizeError;
    const std::uintmax_t hinted = std::filesystem::file_size(utf8Path(path), sizeError);
    if (!sizeError)
      chunk =
          std::max(chunk, static_cast<std::size_t>(std::min<std::uintmax_t>(hinted, most - 1) + 1));
    chunk = std::min(chunk, most);
    bytes.reserve(chunk);
    for (;;) {
      const std::size_t had = bytes.size();
      const std::size_t want = std::min(chunk, most - had);
      bytes.resize(had + want);
      const std::size_t got =
          file->readAt(static_cast<std::int64_t>(had), bytes.data() + had, want);
      bytes.resize(had + got);
      if (bytes.size() > limit) return std::nullopt;
      if (got < want) return bytes;
    }
  } catch (const IoError& error) {
    throw error.file().empty() ? error.withFile(path) : error;
  }
}

}  // namespace rxk
