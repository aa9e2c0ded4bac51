// Whole files read through the file services.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "extract/common/io_error.h"
#include "extract/rom/file_services.h"

namespace rxk {
namespace {

// What is asked for at a time where the size is not known.
constexpr std::size_t kReadChunk = 256 * 1024;

// The capacity a buffer of `capacity` bytes grows to for `need` bytes, at
// most `most`: first just `need`; then twice what it had, or `most` at once
// where that would pass half of `most`. So a buffer copied as it grows is at
// most half of `most` (unless a file grows while it is read), and one of
// `most` never grows again: the peak is `most`, not twice it.
std::size_t grownCapacity(std::size_t capacity, std::size_t need, std::size_t most) {
  if (capacity == 0) return need;
  const std::size_t grown = capacity > most / 2 ? most : std::max(need, capacity * 2);
  return grown > most / 2 ? most : grown;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> readUpTo(const ReadFunction& read, std::size_t limit,
                                                  std::optional<std::uint64_t> knownSize) {
  if (knownSize && *knownSize > limit) return std::nullopt;
  // One byte more than the limit tells a source of exactly `limit` bytes
  // from a larger one; with no limit there is no such byte to ask for.
  const std::size_t most = limit == SIZE_MAX ? limit : limit + 1;
  // With a size, the source is read at once, with no copying of what came
  // before; it is only where to start (a file may change while it is read):
  // what arrives is what counts.
  std::size_t chunk = kReadChunk;
  if (knownSize)
    chunk = static_cast<std::size_t>(std::min<std::uint64_t>(*knownSize, most - 1)) + 1;
  chunk = std::min(chunk, most);
  std::vector<std::uint8_t> bytes;
  for (;;) {
    const std::size_t had = bytes.size();
    const std::size_t want = std::min(chunk, most - had);
    if (had + want > bytes.capacity())
      bytes.reserve(grownCapacity(bytes.capacity(), had + want, most));
    bytes.resize(had + want);
    const std::size_t got = read(had, bytes.data() + had, want);
    bytes.resize(had + got);
    if (bytes.size() > limit) return std::nullopt;
    if (got < want) return bytes;
    chunk = kReadChunk;
  }
}

std::optional<std::vector<std::uint8_t>> readFileUpTo(RomFile& file, std::size_t limit) {
  return readUpTo(
      [&file](std::uint64_t at, std::uint8_t* dst, std::size_t count) {
        return file.readAt(static_cast<std::int64_t>(at), dst, count);
      },
      limit, file.knownSize());
}

std::optional<std::vector<std::uint8_t>> readFileUpTo(FileServices& files, const std::string& path,
                                                      std::size_t limit) {
  try {
    const std::unique_ptr<RomFile> file = files.openRom(path);
    return readFileUpTo(*file, limit);
  } catch (const IoError& error) {
    throw error.file().empty() ? error.withFile(path) : error;
  }
}

}  // namespace rxk
