#include "cli/entry_files.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <system_error>
#include <utility>

#include "extract/codec/block_encoder.h"
#include "extract/common/data_error.h"
#include "extract/common/io_error.h"
#include "extract/rom/file_services.h"
#include "extract/tiles/palette.h"
#include "extract/tiles/tile_format.h"
#include "png/png_sheet.h"

namespace rxk {
namespace {

namespace fs = std::filesystem;

enum class EntryFileKind { kRaw, kSheet };

struct EntryName {
  int number = 0;
  EntryFileKind kind = EntryFileKind::kRaw;
};

// "k)$HEX.bin" or "k)$HEX.png"; none for any other name.
std::optional<EntryName> parseEntryName(const std::string& name) {
  const auto close = name.find(")$");
  if (close == 0 || close == std::string::npos) return std::nullopt;
  const auto dot = name.find('.', close);
  if (dot == std::string::npos || dot == close + 2) return std::nullopt;
  const std::string extension = name.substr(dot);
  EntryName parsed;
  if (extension == ".bin")
    parsed.kind = EntryFileKind::kRaw;
  else if (extension == ".png")
    parsed.kind = EntryFileKind::kSheet;
  else
    return std::nullopt;
  for (std::size_t i = close + 2; i < dot; ++i)
    if (!std::isxdigit(static_cast<unsigned char>(name[i]))) return std::nullopt;
  for (std::size_t i = 0; i < close; ++i)
    if (!std::isdigit(static_cast<unsigned char>(name[i]))) return std::nullopt;
  // A number too large for an int is no entry either: INT_MAX stands for it.
  const auto [end, ec] = std::from_chars(name.data(), name.data() + close, parsed.number);
  if (ec != std::errc() || end != name.data() + close) parsed.number = INT32_MAX;
  return parsed;
}

// The largest PNG file read as a sheet: a sheet of a whole block, even one
// written with no compression at all, is far smaller.
constexpr std::size_t kMaxSheetFile = std::size_t{16} << 20;

// A PNG sheet's tiles, as `rxk-cli tiles` gives them with no options: the
// sheet's own format and byte count, its indices as they are.
std::vector<std::uint8_t> readSheetFile(const std::string& path) {
  const std::vector<std::uint8_t> png = readWholeFile(path, kMaxSheetFile, kSheetUnreadable);
  SheetBytes sheet;
  try {
    // No more than a block holds is kept; a larger sheet is refused by its
    // size before its pixels are decoded.
    sheet = decodeSheetPngWithLoader(
        png, std::nullopt, [](TileFormat) { return Palette{}; }, kMaxBlockInput);
  } catch (const DataError& error) {
    throw error.file().empty() ? error.withFile(path) : error;
  }
  if (sheet.bytes.size() > kMaxBlockInput)
    throw IoError::output(kEntryFileTooLarge, path,
                          "a sheet of " + std::to_string(sheet.bytes.size()) +
                              " bytes, more than the " + std::to_string(kMaxBlockInput) +
                              " a block can hold");
  return std::move(sheet.bytes);
}

// The end of the message of a file larger than its limit.
std::string whyTooLarge(int tooLargeCode) {
  switch (tooLargeCode) {
    case kEntryFileTooLarge:
      return ", the most a block can hold";
    case kSheetUnreadable:
      return ", far more than a sheet of a block";
    default:
      return ", the largest image rxk rewrites";
  }
}

}  // namespace

std::vector<std::uint8_t> readWholeFile(const std::string& path, std::size_t limit,
                                        int tooLargeCode) {
  std::vector<std::uint8_t> bytes;
  try {
    const std::unique_ptr<RomFile> file = systemFileServices().openRom(path);
    // The size the system gives is only a hint (the file may change, or the
    // name mean another file to std::filesystem): with it, a file is read at
    // once, with no copying of what came before.
    std::size_t chunk = 256 * 1024;
    std::error_code sizeError;
    const std::uintmax_t hinted = fs::file_size(fs::path(path), sizeError);
    if (!sizeError)
      chunk = std::max<std::uintmax_t>(chunk, std::min<std::uintmax_t>(hinted, limit) + 1);
    bytes.reserve(std::min(chunk, limit + 1));
    for (;;) {
      const std::size_t had = bytes.size();
      // One byte more than the limit tells a file of exactly `limit` bytes
      // from a larger one.
      const std::size_t want = std::min(chunk, limit + 1 - had);
      bytes.resize(had + want);
      const std::size_t got =
          file->readAt(static_cast<std::int64_t>(had), bytes.data() + had, want);
      bytes.resize(had + got);
      if (bytes.size() > limit)
        throw IoError::output(
            tooLargeCode, path,
            "larger than " + std::to_string(limit) + " bytes" + whyTooLarge(tooLargeCode));
      if (got < want) return bytes;
    }
  } catch (const IoError& error) {
    throw error.file().empty() ? error.withFile(path) : error;
  }
}

std::vector<std::uint8_t> readEntryFile(const std::string& path) {
  const auto parsed = parseEntryName(fs::path(path).filename().string());
  if (parsed && parsed->kind == EntryFileKind::kSheet) return readSheetFile(path);
  if (!parsed && path.size() >= 4 && path.compare(path.size() - 4, 4, ".png") == 0)
    return readSheetFile(path);
  return readWholeFile(path, kMaxBlockInput, kEntryFileTooLarge);
}

std::vector<EntryFile> listEntryFiles(const std::string& folder, std::size_t entryCount) {
  struct Found {
    std::optional<fs::path> raw;
    std::optional<fs::path> sheet;
  };
  std::map<int, Found> found;
  std::error_code ec;
  if (!fs::is_directory(folder, ec))
    throw IoError::output(kFolderUnreadable, folder,
                          fs::exists(folder, ec) ? "is not a folder" : "no such folder");
  fs::directory_iterator it(folder, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::string name;
    try {
      name = it->path().filename().string();
    } catch (const std::exception&) {
      continue;  // a name the system cannot show in this program's characters: no entry's
    }
    const std::optional<EntryName> parsed = parseEntryName(name);
    if (!parsed) continue;
    const std::string path = (fs::path(folder) / name).string();
    if (parsed->number < 1 || static_cast<std::size_t>(parsed->number) > entryCount)
      throw IoError::output(kNotAnEntry, path,
                            "names entry " + name.substr(0, name.find(')')) +
                                ", but the table has " + std::to_string(entryCount) + " entries");
    std::optional<fs::path>& slot = parsed->kind == EntryFileKind::kRaw
                                        ? found[parsed->number].raw
                                        : found[parsed->number].sheet;
    if (slot) {
      // Report the two in a fixed order, whatever order the folder lists them in.
      const std::string first = std::min(slot->string(), path);
      const std::string second = std::max(slot->string(), path);
      throw IoError::output(
          kNotAnEntry, second,
          "a second file for entry " + std::to_string(parsed->number) + ", beside " + first);
    }
    slot = fs::path(path);
  }
  if (ec) throw IoError::output(kFolderUnreadable, folder, "cannot read folder: " + ec.message());

  std::vector<EntryFile> files;
  for (const auto& [number, candidates] : found) {
    const fs::path* chosen = candidates.raw ? &*candidates.raw : &*candidates.sheet;
    if (candidates.raw && candidates.sheet) {
      std::error_code rawError;
      std::error_code sheetError;
      const auto rawTime = fs::last_write_time(*candidates.raw, rawError);
      const auto sheetTime = fs::last_write_time(*candidates.sheet, sheetError);
      if (!rawError && !sheetError && sheetTime > rawTime) chosen = &*candidates.sheet;
    }
    files.push_back({number, chosen->string()});
  }
  return files;
}

}  // namespace rxk
