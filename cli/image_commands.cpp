#include "cli/image_commands.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <utility>

#include "extract/data_error.h"
#include "extract/file_services.h"
#include "extract/io_error.h"
#include "extract/palette.h"
#include "extract/pointer_table.h"
#include "extract/tile_format.h"
#include "extract/unpack.h"
#include "png/palette_file.h"
#include "png/png_sheet.h"

namespace rxk {
namespace {

// The largest file converted: far beyond any graphics, well inside memory.
constexpr std::uint64_t kMaxInputBytes = std::uint64_t{256} << 20;

std::vector<std::uint8_t> readWholeFile(FileServices& files, const std::string& path) {
  try {
    const std::unique_ptr<RomFile> file = files.openRom(path);
    std::vector<std::uint8_t> bytes;
    constexpr std::size_t kChunk = 256 * 1024;
    for (;;) {
      const std::size_t had = bytes.size();
      if (had > kMaxInputBytes) throw DataError("larger than rxk-cli converts (256 MiB)", path);
      bytes.resize(had + kChunk);
      const std::size_t got =
          file->readAt(static_cast<std::int64_t>(had), bytes.data() + had, kChunk);
      bytes.resize(had + got);
      if (got < kChunk) return bytes;
    }
  } catch (const IoError& error) {
    throw error.file().empty() ? error.withFile(path) : error;
  }
}

// `input` with its extension `from` replaced by `to`, or `to` added.
std::string besideInput(const std::string& input, const char* from, const char* to) {
  std::filesystem::path path(input);
  if (path.extension() == from) return path.replace_extension(to).string();
  return input + to;
}

// Where input `k` of `count` goes: beside it, or `output` (a file for one
// input, a folder for several).
std::string outputFor(const std::string& input, std::size_t count, const std::string& output,
                      const char* from, const char* to) {
  if (output.empty()) return besideInput(input, from, to);
  if (count == 1) return output;
  return (std::filesystem::path(output) /
          std::filesystem::path(besideInput(input, from, to)).filename())
      .string();
}

// Load ROM once more, for the entries unpack wrote, printing nothing.
class SilentReport final : public CommandReport {
 public:
  void appendLog(const std::string&) override {}
};

CLI::Validator tileFormatValidator() {
  return CLI::Validator(
      [](std::string& name) -> std::string {
        if (parseTileFormat(name)) return {};
        return "unknown tile format '" + name +
               "' (1bpp, 2bpp, 3bpp, 4bpp, 8bpp, 4bpp-linear, 8bpp-linear)";
      },
      "FORMAT");
}

}  // namespace

ImageCommands::ImageCommands(CLI::App& app, std::ostream& out, std::ostream& err)
    : out_(out), err_(err) {
  CLI::App* image = app.add_subcommand(
      "image",
      "Turn raw tile files into indexed PNG sheets\n"
      "  rxk-cli image GFX/1)$0A0000.bin                  -> GFX/1)$0A0000.png\n"
      "  rxk-cli image *.bin -o sheets --format 2bpp --palette game.rom@0x1F000");
  image->add_option("FILE", inputs_, "The raw files")->required();
  image->add_option("-o,--output", output_,
                    "Output file for one input, folder for several (default: beside each, .png)");
  image->add_option("--format", format_, "Tile format (default 4bpp)")
      ->check(tileFormatValidator());
  image->add_option("--width", tilesPerRow_, "Tiles a row (default 16)")
      ->check(CLI::Range(1u, kMaxTilesPerRow));
  image->add_option("--palette", palette_,
                    "A PNG, a JASC-PAL file, raw 15-bit colours, or FILE@OFFSET (default: greys)");
  image->callback([this] { command_ = [this] { return runImage(); }; });

  CLI::App* tiles =
      app.add_subcommand("tiles",
                         "Turn PNG sheets back into their raw tile bytes\n"
                         "  rxk-cli tiles GFX/1)$0A0000.png                  -> GFX/1)$0A0000.bin\n"
                         "  rxk-cli tiles edited.png -o new.bin --palette colours.pal");
  tiles->add_option("PNG", inputs_, "The sheets")->required();
  tiles->add_option("-o,--output", output_,
                    "Output file for one input, folder for several (default: beside each, .bin)");
  tiles->add_option("--format", format_, "Tile format (default: the sheet's own, else 4bpp)")
      ->check(tileFormatValidator());
  tiles->add_option("--palette", palette_,
                    "The colours a sheet that is not indexed is matched against (default: greys)");
  tiles->callback([this] { command_ = [this] { return runTiles(); }; });

  unpack_ = app.get_subcommand("unpack");
  unpack_->add_flag("--png", png_, "Also write each file's PNG sheet beside it (4bpp, greys)");
}

std::function<int()> ImageCommands::adapt(std::function<int()> parsed) {
  std::function<int()> run = command_ ? command_ : std::move(parsed);
  if (!command_ && png_ && run)
    run = [this, inner = std::move(run)] {
      const int rc = inner();
      return rc == 0 ? writeUnpackedSheets() : rc;
    };
  if (!run) return run;
  return [this, run = std::move(run)] {
    try {
      return run();
    } catch (const DataError& error) {
      err_ << "rxk-cli: " << error.what() << "\n";
      return 1;
    }
  };
}

int ImageCommands::runImage() {
  FileServices& files = systemFileServices();
  const TileFormat format = format_.empty() ? kDefaultTileFormat : *parseTileFormat(format_);
  const Palette colours =
      palette_.empty() ? Palette{} : readPaletteFile(files, palette_, bitsPerPixel(format));
  if (inputs_.size() > 1 && !output_.empty()) files.createDirectory(output_);
  for (const std::string& input : inputs_) {
    const std::vector<std::uint8_t> bytes = readWholeFile(files, input);
    std::vector<std::uint8_t> png;
    try {
      png = encodeSheetPng(bytes, format, tilesPerRow_, colours);
    } catch (const DataError& error) {
      throw error.withFile(input);
    }
    const std::string name = outputFor(input, inputs_.size(), output_, ".bin", ".png");
    files.writeFile(name, png);
    out_ << name << "\n";
  }
  return 0;
}

int ImageCommands::runTiles() {
  FileServices& files = systemFileServices();
  const std::optional<TileFormat> format =
      format_.empty() ? std::nullopt : parseTileFormat(format_);
  if (inputs_.size() > 1 && !output_.empty()) files.createDirectory(output_);
  for (const std::string& input : inputs_) {
    const std::vector<std::uint8_t> png = readWholeFile(files, input);
    SheetBytes sheet;
    try {
      sheet = decodeSheetPngWithLoader(png, format, [&](TileFormat used) {
        return palette_.empty() ? Palette{} : readPaletteFile(files, palette_, bitsPerPixel(used));
      });
    } catch (const DataError& error) {
      throw error.file().empty() ? error.withFile(input) : error;
    }
    const std::string name = outputFor(input, inputs_.size(), output_, ".png", ".bin");
    files.writeFile(name, sheet.bytes);
    out_ << name << "\n";
  }
  return 0;
}

int ImageCommands::writeUnpackedSheets() {
  FileServices& files = systemFileServices();
  const std::string rom = unpack_->get_option("ROM")->as<std::string>();
  const std::string given = unpack_->get_option("--output")->as<std::string>();
  const std::string folder = given.empty() ? defaultOutputFolder(rom) : given;
  BlockOffsetArray offsets{};
  std::uint16_t count = 0;
  SilentReport report;
  const EntryTable table{offsets, count};
  loadRom(files, rom, table, report);
  const std::span<const std::int32_t> entries = table.entries();
  for (std::size_t k = 1; k <= entries.size(); ++k) {
    const std::string bin = folder + "/" + outputFileName(k, entries[k - 1]);
    const std::vector<std::uint8_t> bytes = readWholeFile(files, bin);
    std::vector<std::uint8_t> png;
    try {
      png = encodeSheetPng(bytes, kDefaultTileFormat, kDefaultTilesPerRow, {});
    } catch (const DataError& error) {
      throw error.withFile(bin);
    }
    files.writeFile(besideInput(bin, ".bin", ".png"), png);
  }
  return 0;
}

}  // namespace rxk
