// rxk-cli insert and repack: edited blocks back into the ROM image, placed
// by the library and the pointer table updated.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/cli_support.h"
#include "digest/xxh3_hasher.h"
#include "extract/common/edit_error.h"
#include "extract/common/io_error.h"
#include "extract/edit/block_insertion.h"
#include "extract/edit/placement_report.h"
#include "extract/entries/entry_files.h"
#include "extract/entries/unpack.h"
#include "extract/rom/file_services.h"

namespace rxk::cli {
namespace {

struct InsertArgs {
  std::string rom;
  std::string entry;
  std::string file;
  std::string folder;
  std::string output;
  bool inPlace = false;
  bool dryRun = false;
  std::vector<std::string> free;
  std::string fill;
  std::string palette;
};

// A number: decimal, "0x" or "$" hexadecimal; never negative.
std::optional<std::int64_t> parseNumber(std::string_view text) {
  if (text.starts_with("-")) return std::nullopt;
  return parseOffset(text);
}

// "A-B": file offsets, the end exclusive.
std::optional<ByteRange> parseRange(std::string_view text) {
  const auto dash = text.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const auto begin = parseNumber(text.substr(0, dash));
  const auto end = parseNumber(text.substr(dash + 1));
  if (!begin || !end) return std::nullopt;
  return ByteRange{*begin, *end};
}

struct ParsedArgs {
  std::vector<ByteRange> free;
  std::optional<std::uint8_t> fill;
};

// The options' values; a wrong one is a UsageError.
ParsedArgs parseArgs(const char* command, const InsertArgs& args) {
  const auto usage = [&](const std::string& what) {
    return UsageError(std::string(command) + ": " + what);
  };
  if (!args.dryRun && args.output.empty() && !args.inPlace)
    throw usage("give -o OUT or --in-place (or --dry-run)");
  ParsedArgs parsed;
  for (const std::string& text : args.free) {
    const std::optional<ByteRange> range = parseRange(text);
    if (!range)
      throw usage("--free '" + text + "' is not a range A-B (decimal, 0x or $ hexadecimal)");
    parsed.free.push_back(*range);
  }
  if (!args.fill.empty()) {
    const std::optional<std::int64_t> value = parseNumber(args.fill);
    if (!value || *value > 0xFF)
      throw usage("--fill '" + args.fill + "' is not a byte (0 to 255, or 0x00 to 0xFF)");
    parsed.fill = static_cast<std::uint8_t>(*value);
  }
  return parsed;
}

// Errors of the library that name no file concern the image.
template <typename Body>
auto namingImage(const std::string& rom, Body body) {
  try {
    return body();
  } catch (const IoError& error) {
    throw error.file().empty() ? error.withFile(rom) : error;
  } catch (const EditError& error) {
    throw error.file().empty() ? error.withFile(rom) : error;
  }
}

std::vector<std::uint8_t> readImage(const std::string& rom) {
  return readWholeFile(rom, kMaxRewrittenImage, kImageTooLarge);
}

// Writes the new image, unless told not to, and says what happened: on the
// error stream when the image goes to standard output (-o -).
int finish(Session& session, const InsertArgs& args, const ParsedArgs& parsed,
           const InsertionResult& result, const std::map<int, PlacementNote>& edits) {
  const bool toStandardOutput = !args.dryRun && !args.inPlace && args.output == "-";
  std::ostream& out = session.details(toStandardOutput);
  const bool quiet = session.quiet;
  if (!quiet && !result.plan.placements.empty())
    out << formatPlacementPlan(result.plan, parsed.free, edits);
  if (args.dryRun) {
    if (!quiet) out << "dry run: nothing written\n";
  } else if (args.inPlace && result.plan.placements.empty()) {
    if (!quiet) out << args.rom << ": unchanged, not written\n";
  } else if (args.inPlace) {
    removeStaleTemporaries(session, args.rom, true);
    systemFileServices().writeFile(args.rom, result.image);
    if (!quiet) out << args.rom << ": written, " << result.image.size() << " bytes\n";
  } else {
    // A file, a device or a pipe (/dev/null), or standard output for "-".
    writeResult(session, args.output, result.image);
    if (!quiet)
      out << (toStandardOutput ? std::string("standard output") : args.output) << ": written, "
          << result.image.size() << " bytes\n";
  }
  out.flush();
  return kExitOk;
}

// The image locked for the whole run when it is to be replaced, so that runs
// on one image follow each other, each reading what the one before wrote.
std::unique_ptr<FileLock> lockImage(const InsertArgs& args) {
  if (!args.inPlace) return nullptr;
  return systemFileServices().lockFile(args.rom);
}

int runInsert(Session& session, const InsertArgs& args) {
  ParsedArgs parsed = parseArgs("insert", args);
  const std::optional<std::int64_t> number = parseNumber(args.entry);
  if (!number || *number > INT32_MAX)
    throw UsageError("insert: '" + args.entry + "' is not an entry number");
  requireFile(args.rom);
  const std::unique_ptr<FileLock> lock = lockImage(args);
  const std::vector<std::uint8_t> image = readImage(args.rom);
  // The entry's size now, for a sheet that gives none.
  std::optional<std::size_t> currentSize;
  const ImageSurvey survey = namingImage(args.rom, [&] {
    return ImageSurvey(
        image, [&](const PlacementEntry& entry, std::optional<std::span<const std::uint8_t>> now) {
          if (entry.number == *number && now) currentSize = now->size();
        });
  });
  const std::vector<PlacementEntry>& entries = survey.entries();
  if (*number < 1 || static_cast<std::size_t>(*number) > entries.size())
    throw EditError(kNoSuchEntry,
                    "there is no entry " + args.entry + " (the table has " +
                        std::to_string(entries.size()) + " entries)",
                    args.rom);
  requireFile(args.file);
  const std::unique_ptr<EntrySheetCodec> sheets = makeEntrySheets({}, 16, args.palette);
  SheetFileBytes read = readEntryFile(args.file, sheets.get(), currentSize);
  const BlockEdit edit{static_cast<int>(*number), std::move(read.bytes), args.file};
  InsertionOptions options;
  // The ranges around the blocks the table uses: the same --free serves
  // every round of edits.
  parsed.free = namingImage(args.rom, [&] {
    return freeRangeParts(parsed.free, survey.entries(), static_cast<std::int64_t>(image.size()));
  });
  options.freeRanges = parsed.free;
  options.fill = parsed.fill;
  const InsertionResult result = namingImage(
      args.rom, [&] { return insertBlocks(image, survey, std::span(&edit, 1), options); });
  const std::map<int, PlacementNote> notes{
      {edit.entry, PlacementNote{currentSize, edit.data.size(), args.file, std::move(read.notes)}}};
  return finish(session, args, parsed, result, notes);
}

int runRepack(Session& session, const InsertArgs& args) {
  ParsedArgs parsed = parseArgs("repack", args);
  requireFile(args.rom);
  const std::unique_ptr<FileLock> lock = lockImage(args);
  const std::vector<std::uint8_t> image = readImage(args.rom);
  // The table's size first: a file for an entry the table lacks is refused
  // before any file is read.
  const std::vector<PlacementEntry> table =
      namingImage(args.rom, [&] { return readTableEntries(image); });
  const std::unique_ptr<EntrySheetCodec> sheets = makeEntrySheets({}, 16, args.palette);
  RepackComparison comparison(args.folder, image, table.size(), sheets.get(), xxh3Hasher());

  // Every file against what its entry decodes to, or against the record.
  Progress progress(session, args.folder);
  const ImageSurvey survey(
      image, [&](const PlacementEntry& entry, std::optional<std::span<const std::uint8_t>> now) {
        progress.update(static_cast<std::size_t>(entry.number), table.size());
        comparison.visit(entry.number, now);
      });
  progress.finish();
  std::vector<BlockEdit> edits;
  std::map<int, PlacementNote> notes;
  for (EntryEdit& edit : comparison.edits()) {
    notes[edit.entry] =
        PlacementNote{edit.oldSize, edit.data.size(), edit.source, std::move(edit.notes)};
    edits.push_back({edit.entry, std::move(edit.data), std::move(edit.source)});
  }
  if (!session.quiet && comparison.imageChangedSinceRecord())
    session.out << args.folder
                << ": the image has changed since this folder was unpacked: only the files "
                   "edited since are put back\n";
  InsertionOptions options;
  // The ranges around the blocks the table uses: the same --free serves
  // every round of edits.
  parsed.free = namingImage(args.rom, [&] {
    return freeRangeParts(parsed.free, survey.entries(), static_cast<std::int64_t>(image.size()));
  });
  options.freeRanges = parsed.free;
  options.fill = parsed.fill;
  const InsertionResult result =
      namingImage(args.rom, [&] { return insertBlocks(image, survey, edits, options); });
  if (!session.quiet && edits.empty())
    session.out << (comparison.hasRecord() ? "no file was edited since unpack\n"
                                           : "no file differs from its entry\n");
  return finish(session, args, parsed, result, notes);
}

// The options insert and repack share.
void addWriteOptions(CLI::App* cmd, InsertArgs& args) {
  auto* output = cmd->add_option("-o,--output", args.output, "the new image")->type_name("OUT");
  auto* inPlace = cmd->add_flag("--in-place", args.inPlace,
                                "replace ROM itself (through a temporary file and a rename)");
  output->excludes(inPlace);
  cmd->add_option("--free", args.free,
                  "room the blocks may take: file offsets A-B, end exclusive (decimal, 0x or $ "
                  "hexadecimal); may be given several times")
      ->type_name("A-B")
      ->allow_extra_args(false);
  cmd->add_flag("--dry-run", args.dryRun, "print the plan, write nothing");
  cmd->add_option("--fill", args.fill, "pad the room that old blocks leave free with this byte")
      ->type_name("BYTE")
      ->default_str("leave the old bytes");
  addPaletteOption(cmd, args.palette, "the colours a truecolour sheet is matched against",
                   "the colours the sheet records, else a grey ramp");
}

}  // namespace

void addInsertCommand(CommandLine& cli) {
  const auto args = std::make_shared<InsertArgs>();
  Session& session = cli.session();
  CLI::App* insert = cli.addCommand(
      "insert", "encode a file and put it into the image as one entry",
      "Encodes FILE (raw bytes, or a PNG sheet rxk wrote, read back in its own tile format) into "
      "a block and puts it into the image as entry ENTRY (numbered as the "
      "unpacked files number them), in place when it fits, else in a --free range, else at the "
      "image's end; the entry's pointer is updated and nothing else changes.",
      {"rxk-cli insert game.rom 12 'GFX/12)$01A2B0.bin' -o edited.rom",
       "rxk-cli insert game.rom 12 new.bin --in-place --free 0x3F0000-0x400000",
       "rxk-cli insert game.rom 12 'GFX/12)$01A2B0.png' -o edited.rom"},
      [&session, args] { return runInsert(session, *args); });
  insert->add_option("ROM", args->rom, "the ROM image")->required();
  insert->add_option("ENTRY", args->entry, "the entry, 1 and up, as the unpacked files number them")
      ->required();
  insert
      ->add_option("FILE", args->file,
                   "the entry's new bytes: a file as unpack wrote it, or a PNG sheet rxk wrote")
      ->required();
  addWriteOptions(insert, *args);
}

void addRepackCommand(CommandLine& cli) {
  const auto args = std::make_shared<InsertArgs>();
  Session& session = cli.session();
  CLI::App* repack = cli.addCommand(
      "repack", "put back every file of an unpacked folder that differs from its entry",
      "Finds the edited files of DIR and inserts them, as insert does: for each entry K, its "
      "K)$HEX.bin and K)$HEX.png sheet are compared with what unpack wrote (the folder's record "
      "rxk-unpack.txt) or, without a record, with what entry K decodes to. The one that differs "
      "is taken; two that differ must agree. An unedited folder gives back the same image.",
      {"rxk-cli repack game.rom GFX -o edited.rom", "rxk-cli repack game.rom GFX --dry-run"},
      [&session, args] { return runRepack(session, *args); });
  repack->add_option("ROM", args->rom, "the ROM image")->required();
  repack
      ->add_option("DIR", args->folder,
                   "the folder unpack wrote (its K)$HEX.bin files, or .png sheets)")
      ->required();
  addWriteOptions(repack, *args);
}

}  // namespace rxk::cli
