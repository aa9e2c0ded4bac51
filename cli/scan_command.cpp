// rxk-cli scan and free: what the table does not name, found by the
// library's finders (extract/find/): compressed blocks and palettes, and
// the free space new blocks may take (`--free auto` of insert and repack).
#include <iomanip>
#include <memory>
#include <nlohmann/json.hpp>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli_support.h"
#include "extract/common/error_codes.h"
#include "extract/common/error_naming.h"
#include "extract/common/number_text.h"
#include "extract/entries/entry_files.h"
#include "extract/find/block_scan.h"
#include "extract/find/free_space.h"
#include "extract/find/image_areas.h"
#include "extract/find/palette_scan.h"
#include "extract/rom/file_services.h"

namespace rxk::cli {
namespace {

// The options of both scan and free. free has no --palettes, so palettes stays false there and
// runFree does not read it.
struct ScanOptions {
  std::string rom;
  bool json = false;
  bool palettes = false;
  CopierHeaderMode copierHeader = CopierHeaderMode::kAuto;
};

// The file's bytes and the image in them, after a copier header when the
// mode finds one.
struct SearchedImage {
  // The owner of the bytes that image views. Moving the struct keeps the vector's buffer and so
  // the view; a copy would have an image that still points into the buffer of the struct it was
  // copied from.
  std::vector<std::uint8_t> file;
  std::span<const std::uint8_t> image;
  // The copier header's length, as what the file has beyond the image: a file of 524800 bytes with
  // an image of 524288 gives 512, and 0 means that nothing was skipped.
  std::int64_t header() const { return static_cast<std::int64_t>(file.size() - image.size()); }
};

// Fills file before taking image from it, as the view needs the buffer in its final place; file
// must not be resized afterwards.
SearchedImage readSearchedImage(Session& session, const ScanOptions& options) {
  SearchedImage read;
  read.file = readImageToSearch(options.rom);
  read.image = withoutCopierHeader(read.file, options.copierHeader, options.rom);
  // With --json, standard output must hold the one document and nothing else, so the note is
  // dropped there as well as under -q.
  if (!options.json && !session.quiet)
    session.out << copierHeaderNote(options.rom, read.header(), options.copierHeader);
  return read;
}

// Formats in a stream of its own, so that std::fixed and the precision do not stay set on the
// session's output. fixed(12.34, 1) gives "12.3".
std::string fixed(double value, int digits) {
  std::ostringstream text;
  text << std::fixed << std::setprecision(digits) << value;
  return text.str();
}

// One JSON document of every --json output here: the image's path and
// size, and `key`, an array of one object per item.
template <typename Item, typename ToJson>
void printJson(std::ostream& out, const std::string& path, const SearchedImage& read,
               const char* key, const std::vector<Item>& items, ToJson toJson) {
  // ordered_json writes the keys in the order they are set here; the plain json type would sort
  // them by name.
  nlohmann::ordered_json document;
  document["path"] = path;
  document["size"] = read.image.size();
  // Present only when a header was skipped: a reader of the JSON takes a missing key as 0.
  if (read.header() != 0) document["copierHeader"] = read.header();
  // Made an array explicitly, so that no items give [] and not null.
  nlohmann::ordered_json array = nlohmann::ordered_json::array();
  for (const Item& item : items) array.push_back(toJson(item));
  document[key] = std::move(array);
  // A file name need not be UTF-8; bytes that are not show as U+FFFD.
  out << document.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << "\n";
}

// A tile is 8x8 pixels, so it takes 8 bytes per bit of depth: 32 for 4bpp, 16 for 2bpp, 8 for
// 1bpp. Every other value counts as no whole tiles.
std::string tilesReason(unsigned tileBytes) {
  switch (tileBytes) {
    case 32:
      return "whole 4bpp tiles";
    case 16:
      return "whole 2bpp tiles";
    case 8:
      return "whole 1bpp tiles";
    default:
      return "no whole tiles";
  }
}

std::string reasonsOf(const BlockCandidate& candidate) {
  // The percentage is cut, not rounded. With tileBytes 32, ratio 2.04 and rowLikeness 0.756 the
  // text starts "whole 4bpp tiles, packs 2.0:1, tile rows 75% alike".
  std::string text = tilesReason(candidate.tileBytes) + ", packs " + fixed(candidate.ratio, 1) +
                     ":1, tile rows " +
                     std::to_string(static_cast<int>(candidate.rowLikeness * 100)) + "% alike";
  if (candidate.pointers.empty()) return text + ", no pointer to it";
  text += ", pointers at";
  for (const std::int64_t at : candidate.pointers) text += " " + hexOffset(at);
  return text;
}

void printBlocks(Session& session, const ScanOptions& options, const SearchedImage& read,
                 const std::vector<BlockCandidate>& candidates) {
  // JSON comes before the test for an empty list, so a search without results still prints a whole
  // document with an empty array.
  if (options.json) {
    printJson(session.out, options.rom, read, "blocks", candidates,
              [](const BlockCandidate& candidate) {
                nlohmann::ordered_json item;
                // Numbers go into the JSON as they are, offsets as plain integers and scores
                // unrounded; only the table below uses hex and one decimal.
                item["offset"] = candidate.offset;
                item["size"] = candidate.decodedSize;
                item["used"] = candidate.packedLength;
                item["score"] = candidate.score;
                item["tileBytes"] = candidate.tileBytes;
                item["ratio"] = candidate.ratio;
                item["rowLikeness"] = candidate.rowLikeness;
                item["pointers"] = candidate.pointers;
                return item;
              });
    return;
  }
  if (candidates.empty()) {
    session.out << "no block found outside the table's\n";
    return;
  }
  session.out << "offset      used   size  score  reasons\n";
  // setw holds for the next item only, hence one before each column. fixed() returns a finished
  // string, so the width pads the number as a whole.
  for (const BlockCandidate& candidate : candidates)
    session.out << hexOffset(candidate.offset) << "  " << std::setw(6) << candidate.packedLength
                << " " << std::setw(6) << candidate.decodedSize << "  " << std::setw(5)
                << fixed(candidate.score, 1) << "  " << reasonsOf(candidate) << "\n";
}

void printPalettes(Session& session, const ScanOptions& options, const SearchedImage& read,
                   const std::vector<PaletteCandidate>& palettes) {
  // As in printBlocks, the JSON branch handles the empty list itself and the sentence below is for
  // the text output alone.
  if (options.json) {
    printJson(session.out, options.rom, read, "palettes", palettes,
              [](const PaletteCandidate& palette) {
                nlohmann::ordered_json item;
                item["offset"] = palette.offset;
                item["colours"] = palette.colours;
                item["score"] = palette.score;
                item["distinct"] = palette.distinct;
                item["smoothness"] = palette.smoothness;
                return item;
              });
    return;
  }
  if (palettes.empty()) {
    session.out << "no palette found outside the table and the blocks\n";
    return;
  }
  session.out << "offset    colours  score  distinct  smoothness\n";
  for (const PaletteCandidate& palette : palettes)
    session.out << hexOffset(palette.offset) << "  " << std::setw(7) << palette.colours << "  "
                << std::setw(5) << fixed(palette.score, 1) << "  " << std::setw(8)
                << palette.distinct << "  " << std::setw(10) << fixed(palette.smoothness, 2)
                << "\n";
}

// Works in stages that each need the one before: the areas in use, the blocks outside them, then
// the palettes outside both.
int runScan(Session& session, const ScanOptions& options) {
  const SearchedImage read = readSearchedImage(session, options);
  const std::span<const std::uint8_t> image = read.image;
  // The finders get only a span of bytes and do not know the path, so each call is wrapped with
  // the name of the file it concerns.
  const std::vector<ByteRange> inUse = namingFile(options.rom, [&] { return areasInUse(image); });
  // Runs for --palettes too, where the candidates are not printed but are kept out of the palette
  // search, so that packed data is not listed as colours.
  const std::vector<BlockCandidate> candidates =
      namingFile(options.rom, [&] { return scanBlocks(image, inUse); });
  if (options.palettes)
    printPalettes(session, options, read,
                  scanPalettes(image, areasAndCandidates(inUse, candidates)));
  else
    printBlocks(session, options, read, candidates);
  session.out << std::flush;
  return kExitOk;
}

// The note must agree with the "auto" key in runFree: kFillerByte gets none because --free auto
// takes that run. Zeros get the longer warning, and a run of any other value, such as 0x20, the
// short one.
std::string runNote(const FreeRun& run) {
  if (run.value == kFillerByte) return "";
  if (run.value == 0) return "  (zeros: often blank tiles or a table; --free auto leaves them)";
  return "  (--free auto leaves it)";
}

// Needs no separate scan for areas in use, as runScan does: findFreeSpace gets the whole image and
// returns the runs ready to print.
int runFree(Session& session, const ScanOptions& options) {
  const SearchedImage read = readSearchedImage(session, options);
  const std::vector<FreeRun> runs =
      namingFile(options.rom, [&] { return findFreeSpace(read.image); });
  if (options.json) {
    printJson(session.out, options.rom, read, "free", runs, [](const FreeRun& run) {
      nlohmann::ordered_json item;
      item["begin"] = run.range.begin;
      // The end is exclusive: a run from 4096 to 5120 has 1024 bytes, and 5120 is the first offset
      // after it.
      item["end"] = run.range.end;
      item["size"] = run.range.size();
      item["value"] = run.value;
      // Worked out here from the value, so a script can pick the runs --free auto would take
      // without knowing the filler byte.
      item["auto"] = run.value == kFillerByte;
      return item;
    });
  } else {
    // The range goes to rangesText as a span of one element, so that a line here has the same form
    // as the ranges printed elsewhere.
    for (const FreeRun& run : runs)
      session.out << rangesText({&run.range, 1}) << "  " << std::setw(8) << run.range.size()
                  << " bytes of 0x" << hexDigits(run.value, 2) << runNote(run) << "\n";
    if (runs.empty() && !session.quiet)
      session.out << "no run of one byte value of " << kMinFreeRun << " bytes or more\n";
  }
  session.out << std::flush;
  return kExitOk;
}

}  // namespace

// Reads at most kMaxRewrittenImage bytes into memory, so a huge file given by mistake is refused
// and not loaded whole.
std::vector<std::uint8_t> readImageToSearch(const std::string& path) {
  requireFile(path);
  // An empty optional is reported below as a file over the limit and as nothing else, which is why
  // requireFile looks at the path first. The shift by 20 turns bytes into MiB: 16777216 becomes
  // 16.
  std::optional<std::vector<std::uint8_t>> bytes =
      readFileUpTo(systemFileServices(), path, kMaxRewrittenImage);
  if (!bytes)
    throw IoError::output(kImageTooLarge, path,
                          "more than " + std::to_string(kMaxRewrittenImage >> 20) +
                              " MiB, the largest image rxk searches");
  // Moves the vector out of the optional; returning *bytes would copy the whole image.
  return *std::move(bytes);
}

// Uses the same findFreeSpace as the free command and then keeps the filler runs, so both work
// from one search. The path serves only to name the file in an error.
std::vector<ByteRange> autoFreeRanges(std::span<const std::uint8_t> image,
                                      const std::string& path) {
  return namingFile(path, [&] { return fillerRanges(findFreeSpace(image)); });
}

// An empty text marks the first range, which works because each range adds at least its dash. Two
// ranges give "A-B, C-D", and no range gives an empty string.
std::string rangesText(std::span<const ByteRange> ranges) {
  std::string text;
  for (const ByteRange& range : ranges)
    text += (text.empty() ? "" : ", ") + hexOffset(range.begin) + "-" + hexOffset(range.end);
  return text;
}

// CLI11 keeps references to the option fields and fills them when the command line is parsed,
// after this function has returned. The shared pointer captured by the action keeps them alive
// until then; the session is captured by reference and must outlive the command.
void addScanCommand(CommandLine& cli) {
  const auto options = std::make_shared<ScanOptions>();
  Session& session = cli.session();
  CLI::App* command = cli.addCommand(
      "scan", "find compressed blocks (or palettes) that the table does not name",
      "Tries every byte offset outside the pointer table and the blocks it names as the start "
      "of a block and lists those that decode as an encoder writes blocks, best first: offset, "
      "block bytes, decoded size, score and its reasons (whole tiles, how well it packs, how "
      "much tile rows are alike, the pointers to it found in the image). Overlapping "
      "candidates collapse into the best. --palettes lists the runs of 15-bit colours outside "
      "the table and the blocks instead.",
      {"rxk-cli scan game.rom", "rxk-cli scan game.rom --palettes",
       "rxk-cli scan game.rom --json > blocks.json"},
      [&session, options] { return runScan(session, *options); });
  command->add_option("ROM", options->rom, "the ROM image")->required();
  command->add_flag("--palettes", options->palettes,
                    "list palettes instead: rows of 16 15-bit colours (offset, colours, score)");
  command->add_flag("--json", options->json,
                    "one JSON document: path, size and blocks (offset, size, used, score, "
                    "tileBytes, ratio, rowLikeness, pointers) or palettes (offset, colours, "
                    "score, distinct, smoothness; copierHeader when read through one)");
  addCopierHeaderOption(command, options->copierHeader);
}

// Has a ScanOptions of its own, so nothing parsed for scan can reach free. The lifetime rule is
// the one of addScanCommand.
void addFreeCommand(CommandLine& cli) {
  const auto options = std::make_shared<ScanOptions>();
  Session& session = cli.session();
  CLI::App* command = cli.addCommand(
      "free", "list the runs of one byte value that new blocks may take",
      "Lists the runs of one byte value of 1 KiB or more outside the pointer table, the blocks "
      "it names, the blocks scan finds and the cartridge header at 0xFFC0-0x10000, one range "
      "A-B a line (end exclusive, as --free takes it). insert and repack with --free auto take "
      "the runs of 0xFF; runs of zeros are often live data (blank tiles, tables) and are "
      "listed with a note.",
      {"rxk-cli free game.rom", "rxk-cli free game.rom --json"},
      [&session, options] { return runFree(session, *options); });
  command->add_option("ROM", options->rom, "the ROM image")->required();
  command->add_flag("--json", options->json,
                    "one JSON document: path, size and free (begin, end, size, value, auto; "
                    "copierHeader when read through one)");
  addCopierHeaderOption(command, options->copierHeader);
}

}  // namespace rxk::cli
