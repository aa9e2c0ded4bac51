// rxk-cli image and tiles: raw tile files to indexed PNG sheets and back,
// and the sheets `unpack --png` writes beside its files.
#include <CLI/CLI.hpp>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "cli/cli_support.h"
#include "extract/common/data_error.h"
#include "extract/common/io_error.h"
#include "extract/common/utf8_path.h"
#include "extract/rom/file_services.h"
#include "extract/tiles/palette.h"
#include "extract/tiles/tile_format.h"
#include "png/entry_sheet_codec.h"
#include "png/palette_file.h"
#include "png/png_sheet.h"

namespace rxk::cli {
namespace {

// The whole of `path`, at most `limit` bytes: a larger file is refused
// before more than that is read, with `what` saying why.
std::vector<std::uint8_t> readWholeFile(FileServices& files, const std::string& path,
                                        std::size_t limit, const std::string& what) {
  // An empty optional stands for a file above `limit`. It becomes a DataError that already names
  // the path, so runImage and runTiles need not add it.
  std::optional<std::vector<std::uint8_t>> bytes = readFileUpTo(files, path, limit);
  if (!bytes) throw DataError(what, path);
  return *std::move(bytes);
}

// A raw file for a sheet: the one limit of both directions, kMaxSheetBytes.
std::vector<std::uint8_t> readTileFile(FileServices& files, const std::string& path) {
  // The shift turns bytes into whole MiB for the message: 1,048,576 >> 20 is 1.
  return readWholeFile(
      files, path, kMaxSheetBytes,
      "larger than a sheet holds (" + std::to_string(kMaxSheetBytes >> 20) + " MiB of tiles)");
}

// The limit here is on the PNG file as stored on disk, not on the tiles it unpacks to.
std::vector<std::uint8_t> readSheetFile(FileServices& files, const std::string& path) {
  return readWholeFile(
      files, path, kMaxSheetFileBytes,
      "larger than rxk reads as a sheet (" + std::to_string(kMaxSheetFileBytes >> 20) + " MiB)");
}

// `input` with its extension `from` replaced by `to`, or `to` added.
std::string besideInput(const std::string& input, const char* from, const char* to) {
  // The extension runs from the last dot and is compared with case. With `.bin` to `.png`, "a.bin"
  // gives "a.png", while "a.BIN" and "a.dat" keep their names and give "a.BIN.png" and
  // "a.dat.png".
  std::filesystem::path path = utf8Path(input);
  if (path.extension() == from) return utf8String(path.replace_extension(to));
  return input + to;
}

// Where input `k` of `count` goes: beside it, or `output` (a file for one
// input, a folder for several).
std::string outputFor(const std::string& input, std::size_t count, const std::string& output,
                      const char* from, const char* to) {
  // With several inputs the input's own folder is dropped and its file name joined to `output`:
  // "GFX/a.bin" with -o sheets gives "sheets/a.png". A single input takes `output` literally, with
  // no extension added.
  if (output.empty()) return besideInput(input, from, to);
  if (count == 1) return output;
  return utf8String(utf8Path(output) / utf8Path(besideInput(input, from, to)).filename());
}

}  // namespace

// CLI11 takes an empty string from the check as acceptance and other text as the error message.
// The functions that run later dereference parseTileFormat without testing it, so each --format
// option needs this check attached.
CLI::Validator tileFormatValidator() {
  return CLI::Validator(
      [](std::string& name) -> std::string {
        if (parseTileFormat(name)) return {};
        return "unknown tile format '" + name +
               "' (1bpp, 2bpp, 3bpp, 4bpp, 8bpp, 4bpp-linear, 8bpp-linear)";
      },
      "");
}

namespace {

// The values of both commands, filled in by the parser. An empty string means the option was not
// given, which for `format` is the default in runImage but the sheet's own format in runTiles.
struct ImageOptions {
  std::vector<std::string> inputs;
  std::string output;
  std::string format;
  unsigned tilesPerRow = kDefaultTilesPerRow;
  std::string palette;
};

// Several inputs with -o go into that folder, made when missing.
void prepareOutput(FileServices& files, const ImageOptions& options) {
  // With one input, -o is a file name, so no folder is made for it.
  if (options.inputs.size() > 1 && !options.output.empty()) files.createDirectory(options.output);
}

// Format and palette are settled once, then each input is read, encoded and written before the
// next is opened. An exception ends the loop, and the sheets written before it stay.
int runImage(Session& session, const ImageOptions& options) {
  FileServices& files = systemFileServices();
  const TileFormat format =
      options.format.empty() ? kDefaultTileFormat : *parseTileFormat(options.format);
  // The palette is read for the bit depth of the chosen format, so the format has to be known
  // first. Without --palette an empty Palette goes to the encoder.
  const Palette colours = options.palette.empty()
                              ? Palette{}
                              : readPaletteFile(files, options.palette, bitsPerPixel(format));
  prepareOutput(files, options);
  Progress progress(session, "image");
  std::size_t done = 0;
  for (const std::string& input : options.inputs) {
    requireFile(input);
    const std::vector<std::uint8_t> bytes = readTileFile(files, input);
    std::vector<std::uint8_t> png;
    try {
      // The encoder sees bytes and no path, so its DataError gets the input's name here.
      png = encodeSheetPng(bytes, format, options.tilesPerRow, colours);
    } catch (const DataError& error) {
      throw error.withFile(input);
    }
    const std::string name =
        outputFor(input, options.inputs.size(), options.output, ".bin", ".png");
    removeStaleTemporaries(session, name, true);
    files.writeFile(name, png);
    if (!session.quiet) session.out << name << std::endl;
    if (session.verbose)
      session.details(false) << name << ": " << bytes.size() << " bytes of "
                             << tileFormatName(format) << " tiles, " << png.size()
                             << " bytes of PNG" << std::endl;
    // Counted after the write, so the progress covers finished files only.
    progress.update(++done, options.inputs.size());
  }
  return kExitOk;
}

// The way back from runImage, with the same loop. The format may stay open here until the sheet
// itself has been read, and that decides when the palette can be loaded.
int runTiles(Session& session, const ImageOptions& options) {
  FileServices& files = systemFileServices();
  // nullopt leaves the choice of format to readSheetPng; a given name has already passed
  // tileFormatValidator.
  const std::optional<TileFormat> format =
      options.format.empty() ? std::nullopt : parseTileFormat(options.format);
  prepareOutput(files, options);
  Progress progress(session, "tiles");
  std::size_t done = 0;
  for (const std::string& input : options.inputs) {
    requireFile(input);
    const std::vector<std::uint8_t> png = readSheetFile(files, input);
    SheetBytes sheet;
    try {
      SheetReadOptions read;
      read.format = format;
      if (!options.palette.empty()) {
        // A palette's depth follows from the format, which may be known only once the sheet is
        // being read, so the reader is handed a callback instead of colours. It captures by
        // reference, which holds because `read` lives no longer than this block.
        read.loadColours = [&](TileFormat used) {
          return readPaletteFile(files, options.palette, bitsPerPixel(used));
        };
        read.coloursName = options.palette;
      }
      sheet = readSheetPng(png, read);
    } catch (const DataError& error) {
      // An error raised while loading the palette can already name the palette file. That name is
      // kept, and only an error without one is put down to the sheet.
      throw error.file().empty() ? error.withFile(input) : error;
    }
    const std::string name =
        outputFor(input, options.inputs.size(), options.output, ".png", ".bin");
    removeStaleTemporaries(session, name, true);
    files.writeFile(name, sheet.bytes);
    if (!session.quiet) session.out << name << std::endl;
    if (session.verbose)
      session.details(false) << name << ": " << sheet.bytes.size() << " bytes" << std::endl;
    progress.update(++done, options.inputs.size());
  }
  return kExitOk;
}

}  // namespace

// Builds the codec that turns entries into sheets and back, also for insert and repack. An empty
// `format` selects the default; another one must be a name parseTileFormat knows, since the result
// is dereferenced unchecked.
std::unique_ptr<EntrySheetCodec> makeEntrySheets(const std::string& format, unsigned tilesPerRow,
                                                 const std::string& palette) {
  EntrySheetOptions options;
  options.format = format.empty() ? kDefaultTileFormat : *parseTileFormat(format);
  options.tilesPerRow = tilesPerRow;
  if (!palette.empty()) {
    FileServices& files = systemFileServices();
    // Read at once for the chosen format, so an unreadable palette fails here, before the codec is
    // used on an entry.
    options.colours = readPaletteFile(files, palette, bitsPerPixel(options.format));
    // A sheet may turn out to have another format than options.format, so the palette can be read
    // again at that depth. The path is captured by value because the codec outlives this call and
    // its `palette` argument.
    options.readColours = [palette](TileFormat used) {
      return readPaletteFile(systemFileServices(), palette, bitsPerPixel(used));
    };
    options.coloursName = palette;
  }
  return std::make_unique<PngEntrySheets>(std::move(options));
}

// The fallback text is for the help only: default_str leaves the bound string empty, and an empty
// string is what the commands test for.
void addPaletteOption(CLI::App* command, std::string& palette, const char* what,
                      const char* fallback) {
  command->add_option("--palette", palette, what)->type_name("P")->default_str(fallback);
}

// The parser writes into `options` after this function has returned. The lambda's copy of the
// shared pointer keeps the object alive until the command runs.
void addImageCommand(CommandLine& cli) {
  const auto options = std::make_shared<ImageOptions>();
  Session& session = cli.session();
  CLI::App* command = cli.addCommand(
      "image", "turn raw tile files into indexed PNG sheets",
      "Draws each raw file as a sheet of 8x8 tiles, left to right, --width tiles a row, in an "
      "indexed PNG with one palette entry per colour the format has. The sheet carries its "
      "format and byte count, so `rxk-cli tiles` gives back exactly the same bytes.",
      {"rxk-cli image 'GFX/1)$030000.bin'          # GFX/1)$030000.png",
       "rxk-cli image GFX/*.bin -o sheets --format 2bpp --palette game.rom@0x1F000"},
      [&session, options] { return runImage(session, *options); });
  command->add_option("FILE", options->inputs, "the raw files")->required();
  command
      ->add_option("-o,--output", options->output,
                   "the sheet for one input, the folder for several")
      ->type_name("OUT")
      ->default_str("beside each input, .png");
  // "4bpp" is help text; without the option the field stays empty and runImage uses
  // kDefaultTileFormat, so the two have to be changed together.
  command->add_option("--format", options->format, "the tile format")
      ->type_name("F")
      ->default_str("4bpp")
      ->check(tileFormatValidator());
  // A width of 0 or above kMaxTilesPerRow is refused while parsing, so runImage passes it on
  // untested. The empty description keeps the range out of the help.
  command->add_option("--width", options->tilesPerRow, "tiles a row")
      ->type_name("W")
      ->default_str("16")
      ->check(CLI::Range(1u, kMaxTilesPerRow).description(""));
  addPaletteOption(command, options->palette,
                   "the colours: a PNG, a JASC-PAL file, raw 15-bit colours, or FILE@OFFSET");
}

// Binds the same ImageOptions as `image` but offers no --width, and runTiles does not read
// tilesPerRow.
void addTilesCommand(CommandLine& cli) {
  const auto options = std::make_shared<ImageOptions>();
  Session& session = cli.session();
  CLI::App* command = cli.addCommand(
      "tiles", "turn PNG sheets back into their raw tile bytes",
      "Reads each sheet back into tile bytes: an indexed PNG gives its indices as they are, or, "
      "when an editor rewrote the palette a sheet rxk wrote records, each pixel's colour among "
      "the recorded ones; a truecolour or grey one is matched through the palette, each pixel to "
      "the lowest index of its colour. A sheet rxk wrote needs no options.",
      {"rxk-cli tiles 'GFX/1)$030000.png'          # GFX/1)$030000.bin",
       "rxk-cli tiles edited.png -o new.bin --palette colours.pal"},
      [&session, options] { return runTiles(session, *options); });
  command->add_option("PNG", options->inputs, "the sheets")->required();
  command
      ->add_option("-o,--output", options->output, "the file for one input, the folder for several")
      ->type_name("OUT")
      ->default_str("beside each input, .bin");
  command->add_option("--format", options->format, "the tile format")
      ->type_name("F")
      ->default_str("the sheet's own, else 4bpp")
      ->check(tileFormatValidator());
  addPaletteOption(command, options->palette,
                   "the colours a sheet that is not indexed is matched against",
                   "the colours the sheet records, else a grey ramp");
}

}  // namespace rxk::cli
