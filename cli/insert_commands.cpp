#include "cli/insert_commands.h"

#include <CLI/CLI.hpp>
#include <charconv>
#include <cstdint>
#include <iomanip>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/cli_commands.h"
#include "cli/entry_files.h"
#include "extract/block_insertion.h"
#include "extract/io_error.h"
#include "extract/unpack.h"

namespace rxk {
namespace {

constexpr const char* kProgram = "rxk-cli";

struct InsertArgs {
  std::string rom;
  std::string entry;
  std::string file;
  std::string folder;
  std::string output;
  bool inPlace = false;
  bool dryRun = false;
  bool quiet = false;
  std::vector<std::string> free;
  std::string fill;
};

// A number: decimal, "0x" or "$" hexadecimal; never negative.
std::optional<std::int64_t> parseNumber(std::string_view text) {
  int radix = 10;
  if (text.starts_with("0x") || text.starts_with("0X")) {
    radix = 16;
    text.remove_prefix(2);
  } else if (text.starts_with("$")) {
    radix = 16;
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, radix);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (value > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
  return static_cast<std::int64_t>(value);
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

// The options' values, or a usage message and none.
std::optional<ParsedArgs> parseArgs(const char* command, const InsertArgs& args,
                                    std::ostream& err) {
  const auto usage = [&](const std::string& what) {
    err << kProgram << ": " << command << ": " << what << "; see 'rxk-cli " << command
        << " --help'\n";
    return std::nullopt;
  };
  if (!args.dryRun && args.output.empty() && !args.inPlace)
    return usage("give -o OUT or --in-place (or --dry-run)");
  ParsedArgs parsed;
  for (const std::string& text : args.free) {
    const std::optional<ByteRange> range = parseRange(text);
    if (!range)
      return usage("--free '" + text + "' is not a range A-B (decimal, 0x or $ hexadecimal)");
    parsed.free.push_back(*range);
  }
  if (!args.fill.empty()) {
    const std::optional<std::int64_t> value = parseNumber(args.fill);
    if (!value || *value > 0xFF)
      return usage("--fill '" + args.fill + "' is not a byte (0 to 255, or 0x00 to 0xFF)");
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
  }
}

std::vector<std::uint8_t> readImage(const std::string& rom) {
  return readWholeFile(rom, kMaxRewrittenImage, kImageTooLarge);
}

// The plan, one line per new block.
void printPlan(const PlacementPlan& plan, std::span<const ByteRange> free, std::ostream& out) {
  out << "entry  old at  new at  old size  new size  placed\n";
  for (const Placement& p : plan.placements) {
    out << std::setw(5) << p.entry << "  "
        << formatOffsetHex(static_cast<std::int32_t>(p.oldOffset)) << "  "
        << formatOffsetHex(static_cast<std::int32_t>(p.newOffset)) << "  " << std::setw(8)
        << (p.oldSize ? std::to_string(*p.oldSize) : "-") << "  " << std::setw(8) << p.newSize
        << "  " << placementRuleName(p.rule);
    if (p.rule == PlacementRule::kFreeRange) {
      const ByteRange& range = free[static_cast<std::size_t>(p.freeRange)];
      out << " " << hexOffset(range.begin) << "-" << hexOffset(range.end);
    }
    out << "\n";
  }
}

// Writes the new image, unless told not to, and says what happened.
int finish(const InsertArgs& args, const ParsedArgs& parsed, const InsertionResult& result,
           std::ostream& out) {
  if (!args.quiet && !result.plan.placements.empty()) printPlan(result.plan, parsed.free, out);
  const std::string target = args.inPlace ? args.rom : args.output;
  if (args.dryRun) {
    if (!args.quiet) out << "dry run: nothing written\n";
  } else if (args.inPlace && result.plan.placements.empty()) {
    if (!args.quiet) out << args.rom << ": unchanged, not written\n";
  } else {
    systemFileServices().writeFile(target, result.image);
    if (!args.quiet) out << target << ": written, " << result.image.size() << " bytes\n";
  }
  out.flush();
  return kExitOk;
}

int runInsert(const InsertArgs& args, std::ostream& out, std::ostream& err) {
  const std::optional<ParsedArgs> parsed = parseArgs("insert", args, err);
  if (!parsed) return kExitUsage;
  const std::optional<std::int64_t> number = parseNumber(args.entry);
  if (!number || *number > INT32_MAX) {
    err << kProgram << ": insert: '" << args.entry
        << "' is not an entry number; see 'rxk-cli insert --help'\n";
    return kExitUsage;
  }
  const std::vector<std::uint8_t> image = readImage(args.rom);
  const std::vector<PlacementEntry> entries =
      namingImage(args.rom, [&] { return surveyEntries(image); });
  if (*number < 1 || static_cast<std::size_t>(*number) > entries.size())
    throw IoError::output(kNoSuchEntry, args.rom,
                          "there is no entry " + args.entry + " (the table has " +
                              std::to_string(entries.size()) + " entries)");
  const BlockEdit edit{static_cast<int>(*number), readEntryFile(args.file), args.file};
  InsertionOptions options;
  options.freeRanges = parsed->free;
  options.fill = parsed->fill;
  const InsertionResult result = namingImage(
      args.rom, [&] { return insertBlocks(image, entries, std::span(&edit, 1), options); });
  return finish(args, *parsed, result, out);
}

int runRepack(const InsertArgs& args, std::ostream& out, std::ostream& err) {
  const std::optional<ParsedArgs> parsed = parseArgs("repack", args, err);
  if (!parsed) return kExitUsage;
  const std::vector<std::uint8_t> image = readImage(args.rom);
  // The table's size first: a file for an entry the table lacks is refused
  // before any file is read.
  const std::vector<PlacementEntry> table =
      namingImage(args.rom, [&] { return readTableEntries(image); });
  const std::vector<EntryFile> files = listEntryFiles(args.folder, table.size());

  // Every file against what its entry decodes to, as Unpack wrote it.
  std::vector<BlockEdit> edits;
  auto next = files.begin();
  const std::vector<PlacementEntry> entries = surveyEntries(
      image, [&](const PlacementEntry& entry, std::optional<std::span<const std::uint8_t>> now) {
        if (next == files.end() || next->number != entry.number) return;
        std::vector<std::uint8_t> data = readEntryFile(next->path);
        if (!now || !std::ranges::equal(*now, data))
          edits.push_back({entry.number, std::move(data), next->path});
        ++next;
      });
  InsertionOptions options;
  options.freeRanges = parsed->free;
  options.fill = parsed->fill;
  const InsertionResult result =
      namingImage(args.rom, [&] { return insertBlocks(image, entries, edits, options); });
  if (!args.quiet && edits.empty()) out << "no file differs from its entry\n";
  return finish(args, *parsed, result, out);
}

// The options insert and repack share.
void addWriteOptions(CLI::App* cmd, InsertArgs& args) {
  auto* output = cmd->add_option("-o,--output", args.output, "The new image");
  auto* inPlace = cmd->add_flag("--in-place", args.inPlace,
                                "Replace ROM itself (through a temporary file and a rename)");
  output->excludes(inPlace);
  cmd->add_option("--free", args.free,
                  "Room the blocks may take: file offsets A-B, end exclusive (decimal, 0x or $ "
                  "hexadecimal); may be given several times")
      ->allow_extra_args(false);
  cmd->add_flag("--dry-run", args.dryRun, "Print the plan, write nothing");
  cmd->add_option("--fill", args.fill,
                  "Pad the room that old blocks leave free with this byte (default: leave it)");
  cmd->add_flag("-q,--quiet", args.quiet, "Print nothing on success");
}

}  // namespace

void addInsertCommands(CLI::App& app, std::function<int()>& command, std::ostream& out,
                       std::ostream& err) {
  // Owned by the callbacks, so alive for as long as the app that calls them.
  const auto args = std::make_shared<InsertArgs>();

  CLI::App* insert = app.add_subcommand(
      "insert", "Encode FILE and put it into the image as entry ENTRY, the table updated");
  insert->add_option("ROM", args->rom, "The ROM image")->required();
  insert->add_option("ENTRY", args->entry, "The entry, 1 and up, as the unpacked files number them")
      ->required();
  insert->add_option("FILE", args->file, "The entry's new bytes (a file as unpack wrote it)")
      ->required();
  addWriteOptions(insert, *args);
  insert->callback([&command, &out, &err, args] {
    command = [&out, &err, args] { return runInsert(*args, out, err); };
  });

  CLI::App* repack = app.add_subcommand(
      "repack", "Put back every file of an unpacked folder that differs from its entry");
  repack->add_option("ROM", args->rom, "The ROM image")->required();
  repack->add_option("DIR", args->folder, "The folder unpack wrote (its K)$HEX.bin files)")
      ->required();
  addWriteOptions(repack, *args);
  repack->callback([&command, &out, &err, args] {
    command = [&out, &err, args] { return runRepack(*args, out, err); };
  });
}

}  // namespace rxk
