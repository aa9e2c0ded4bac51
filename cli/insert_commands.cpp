// rxk-cli insert and repack: edited blocks back into the ROM image, placed
// by the library and the pointer table updated.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "cli/cli_support.h"
#include "digest/xxh3_hasher.h"
#include "extract/common/edit_error.h"
#include "extract/common/error_naming.h"
#include "extract/common/io_error.h"
#include "extract/common/number_text.h"
#include "extract/common/utf8_path.h"
#include "extract/edit/block_insertion.h"
#include "extract/edit/placement_report.h"
#include "extract/edit/write_back.h"
#include "extract/entries/entry_files.h"
#include "extract/entries/unpack.h"
#include "extract/rom/file_services.h"
#include "patch/patch_formats.h"

namespace rxk::cli {
namespace {

// One struct serves both commands: insert fills `entry` and `file`, repack fills `folder`, and the
// write options are common to both. An empty string means the option was not given, which is why
// later code tests `empty()` rather than a separate flag.
struct InsertArgs {
  std::string rom;
  std::string entry;
  std::string file;
  std::string folder;
  std::string output;
  bool inPlace = false;
  bool dryRun = false;
  bool force = false;
  bool keepChecksum = false;
  bool noGrow = false;
  bool backup = false;
  // Holds the texts as typed and in the order given, "auto" included. writeBackAndReport walks
  // this list again to put the ranges it finds in the right place, so it must not be sorted or
  // filtered.
  std::vector<std::string> free;
  std::string fill;
  std::string palette;
  std::string patch;
  std::string patchBase;
  CopierHeaderMode copierHeader = CopierHeaderMode::kAuto;
};

// --free auto: the runs of 0xFF that `rxk-cli free` lists.
constexpr std::string_view kAutoFree = "auto";

// A number: decimal, "0x" or "$" hexadecimal; never negative.
std::optional<std::int64_t> parseNumber(std::string_view text) {
  // Serves both --fill and ENTRY, so an entry may be given in hexadecimal too: `0x0C` and `12`
  // name the same entry.
  return parseFileOffset(text);
}

// The options' values; a wrong one is a UsageError.
WriteBackRequest parseArgs(const char* command, const InsertArgs& args) {
  // Builds the exception without throwing it, so each check reads as `throw usage(...)` and each
  // message starts with the command's name. All these checks use the arguments alone and run
  // before any file is touched.
  const auto usage = [&](const std::string& what) {
    return UsageError(std::string(command) + ": " + what);
  };
  // At least one destination is needed unless this is a dry run. A --patch alone is enough, and so
  // is `-o -`, since "-" is not an empty string.
  if (!args.dryRun && args.output.empty() && !args.inPlace && args.patch.empty())
    throw usage("give -o OUT, --in-place or --patch FILE (or --dry-run)");
  // Later code dereferences patchFormatOf(args.patch) without a test. That relies on this check
  // having refused a name with no known format.
  if (!args.patch.empty() && !patchFormatOf(args.patch))
    throw usage("--patch '" + args.patch + "': name a .bps or an .ips file");
  if (!args.patchBase.empty() && args.patch.empty()) throw usage("--patch-base needs --patch");
  if (args.backup && !args.inPlace) throw usage("--backup needs --in-place");
  WriteBackRequest request;
  request.image = args.rom;
  request.output = args.inPlace ? std::string() : args.output;
  request.dryRun = args.dryRun;
  request.replaceReadOnly = args.force;
  request.keepChecksum = args.keepChecksum;
  // True only when the patch is the sole destination: `--patch a.bps` alone sets it, `--patch
  // a.bps -o new.rom` does not. It does not look at dryRun, so both can be true together, and the
  // report has to test dryRun first.
  request.patchOnly = !args.patch.empty() && args.output.empty() && !args.inPlace;
  request.noGrow = args.noGrow;
  request.backup = args.backup;
  request.copierHeader = args.copierHeader;
  // Ranges are pushed in the order given with "auto" left out, so request.freeRanges holds exactly
  // one range for each other text in args.free. The expansion of "auto" in writeBackAndReport
  // depends on that match.
  for (const std::string& text : args.free) {
    if (text == kAutoFree) continue;  // expanded once the image is read
    const std::optional<ByteRange> range = parseFreeRange(text);
    if (!range)
      throw usage("--free '" + text + "' is not a range A-B (decimal, 0x or $ hexadecimal)");
    request.freeRanges.push_back(*range);
  }
  // With no --fill, request.fill keeps its default. The upper bound makes the narrowing cast
  // exact: 0xFF becomes 255, while 0x100 is refused instead of wrapping to 0.
  if (!args.fill.empty()) {
    const std::optional<std::int64_t> value = parseNumber(args.fill);
    if (!value || *value > 0xFF)
      throw usage("--fill '" + args.fill + "' is not a byte (0 to 255, or 0x00 to 0xFF)");
    request.fill = static_cast<std::uint8_t>(*value);
  }
  return request;
}

// The write-back for either command, and what it says: on the error stream
// when the image goes to standard output (-o -).
int writeBackAndReport(Session& session, const InsertArgs& args, WriteBackRequest request,
                       const PrepareEdits& prepare) {
  // Tells where the plan and the summary go, so that their text does not mix with the image bytes.
  // A dry run with `-o -` sends no image, so it counts as false there and the text goes where it
  // normally does.
  const bool toStandardOutput = !args.dryRun && !args.inPlace && args.output == "-";
  if (!args.dryRun && !args.inPlace) {
    // A file, a device or a pipe (/dev/null), or standard output for "-".
    request.writeOutput = [&session, &args](std::span<const std::uint8_t> bytes) {
      writeResult(session, args.output, bytes, WriteOptions{args.force});
    };
  }
  // Set inside the beforeWrite callback and read after writeBack returns. The callback captures by
  // reference, so these variables must stay in this scope, outside the lambda, until writeBack has
  // finished.
  std::size_t patchSize = 0;
  bool baseHeader = false;  // the --patch-base file was read through a copier header
  if (!args.patch.empty()) {
    // Checked here, before the image is read or any block placed, so a mistyped base name fails at
    // once and not in the middle of the write-back.
    if (!args.patchBase.empty()) requireFile(args.patchBase);
    // The patch goes from the image as read (or the clean original) to the
    // image as written, both without a copier header, as patchers expect,
    // and is applied again before it is written.
    request.beforeWrite = [&](std::span<const std::uint8_t> read,
                              std::span<const std::uint8_t> written) {
      // Declared outside the `if` because `source` becomes a view into it. Moved inside, the
      // vector would be gone before makeCheckedPatch reads the bytes.
      std::vector<std::uint8_t> base;
      std::span<const std::uint8_t> source = read;
      if (!args.patchBase.empty()) {
        base =
            readWholeFile(systemFileServices(), args.patchBase, kMaxRewrittenImage, kImageTooLarge);
        source = withoutCopierHeader(base, args.copierHeader, args.patchBase);
        // withoutCopierHeader returns the same bytes or a shorter view of them, so a difference in
        // size means that a header was cut off. The summary uses this to describe the patch's
        // base.
        baseHeader = source.size() != base.size();
      }
      const std::vector<std::uint8_t> patch = namingFile(args.patch, [&] {
        return makeCheckedPatch(*patchFormatOf(args.patch), source, written);
      });
      // The patch is written before the image is. Its size is recorded only after writeResult
      // returns, so a non-zero patchSize means that a patch file from this run exists, which the
      // failure path below relies on.
      writeResult(session, args.patch, patch);
      patchSize = patch.size();
    };
  }
  // Skipped when no image file will be written: a dry run and a patch-only run leave the output's
  // folder alone.
  if (!args.dryRun && !request.patchOnly)
    removeStaleTemporaries(session, args.inPlace ? args.rom : args.output, true);
  // Whether the image is read through a copier header, said before the plan.
  const ImageFile rom = locateCommandImage(args.rom, args.copierHeader);
  if (!session.quiet)
    session.details(toStandardOutput)
        << copierHeaderNote(args.rom, rom.base, args.copierHeader) << std::flush;
  // --free auto: the ranges found in the image as read now, in the place of
  // "auto" among the given ones; the write-back then works on exactly these
  // bytes (an image changed meanwhile is not written over).
  std::vector<std::uint8_t> searched;
  // `searched` is declared outside this block because request.expected is a span over it. The
  // buffer must live, unchanged, until writeBack returns.
  if (std::find(args.free.begin(), args.free.end(), kAutoFree) != args.free.end()) {
    searched = readImageToSearch(args.rom);
    // The search runs on the bytes without a copier header, while request.expected below takes the
    // whole buffer, header included.
    const std::vector<ByteRange> found =
        autoFreeRanges(withoutCopierHeader(searched, args.copierHeader, args.rom), args.rom);
    std::vector<ByteRange> ranges;
    // Rebuilds the list in the order typed. For `--free 0x100-0x200 --free auto --free
    // 0x800-0x900`, request.freeRanges starts with the two explicit ranges; the loop takes the
    // first, inserts the found ones, then takes the second. `given` cannot run past the end, since
    // parseArgs stored one range for each text that is not "auto".
    auto given = request.freeRanges.begin();
    for (const std::string& text : args.free) {
      if (text == kAutoFree)
        ranges.insert(ranges.end(), found.begin(), found.end());
      else
        ranges.push_back(*given++);
    }
    request.freeRanges = std::move(ranges);
    request.expected = std::span<const std::uint8_t>(searched);
    if (!session.quiet)
      session.details(toStandardOutput)
          << "--free auto: "
          << (found.empty() ? std::string("none (no run of 0xFF of 1 KiB or more)")
                            : rangesText(found))
          << "\n";
  }
  WriteBackResult result;
  try {
    // Runs the whole job: `prepare` supplies the edits, and beforeWrite and writeOutput, where
    // set, are called from inside it. Everything those callbacks captured by reference is still
    // alive here.
    result = writeBack(systemFileServices(), request, prepare);
  } catch (...) {
    // A patch of an image that was not written goes with it.
    if (patchSize > 0) {
      // The error code overload keeps a failed removal from throwing, so the exception rethrown
      // below is still the one that stopped the write-back.
      std::error_code ignored;
      std::filesystem::remove(utf8Path(args.patch), ignored);
    }
    throw;
  }
  std::ostream& out = session.details(toStandardOutput);
  if (!session.quiet) {
    out << result.text;
    const std::string name =
        result.inPlace ? args.rom
                       : (toStandardOutput ? std::string("standard output") : args.output);
    // The order of the tests matters. `--dry-run --patch a.bps` sets patchOnly as well, so dryRun
    // comes first; patchOnly comes before `written` so that a run with no image destination is not
    // reported as an unchanged output.
    if (args.dryRun)
      out << "dry run: nothing written\n";
    else if (request.patchOnly)
      out << args.rom << ": left as it is, only the patch written\n";
    else if (!result.written)
      out << name << ": unchanged, not written\n";
    else
      out << name << ": written, " << result.fileSize() << " bytes"
          << (result.copierHeader != 0 ? ", its copier header as it was" : "") << "\n";
    if (!args.dryRun && !args.patch.empty()) {
      // The note is about the file the patch starts from. Without --patch-base that is the image
      // itself, so its own copier header decides; with it, only the header found in the base file
      // counts.
      const bool headerLeft = args.patchBase.empty() ? result.copierHeader != 0 : baseHeader;
      out << args.patch << ": written, " << patchSize << " bytes ("
          << patchFormatName(*patchFormatOf(args.patch)) << " patch from "
          << (args.patchBase.empty() ? args.rom : args.patchBase)
          << (headerLeft ? " without its copier header" : "") << ")\n";
    }
  }
  out.flush();
  return kExitOk;
}

// What the record of the folder holding `file` says of it, if the folder
// has a record that can be read.
void addRecordedSheet(const std::string& file, SheetContext& context) {
  std::optional<UnpackRecord> record;
  try {
    // Splits the path into folder and name: for `GFX/12)$01A2B0.png` the record is looked for in
    // `GFX` and the file under `12)$01A2B0.png`. Only an IoError is swallowed; any other exception
    // passes through to the caller.
    record = readUnpackRecord(utf8String(utf8Path(file).parent_path()));
  } catch (const IoError&) {
    return;  // a damaged record: the sheet is read as one of no folder
  }
  if (!record) return;
  const std::string name = utf8String(utf8Path(file).filename());
  // The two lookups are independent: a file can be in the record with no sheet details kept for
  // it, and then inRecord is true while `recorded` stays empty.
  context.inRecord = record->files.contains(name);
  if (const auto kept = record->sheets.find(name); kept != record->sheets.end())
    context.recorded = kept->second;
}

// Arguments and file names are checked up front, but the new bytes are read inside the callback,
// because reading a sheet may need the entry's present contents, known only once writeBack has the
// image.
int runInsert(Session& session, const InsertArgs& args) {
  WriteBackRequest request = parseArgs("insert", args);
  const std::optional<std::int64_t> number = parseNumber(args.entry);
  // Only the upper bound is checked here, which makes the later cast to int exact. Entry 0 passes
  // and is refused in the callback, where the table's size is known and can be named in the
  // message.
  if (!number || *number > INT32_MAX)
    throw UsageError("insert: '" + args.entry + "' is not an entry number");
  requireFile(args.rom);
  requireFile(args.file);
  const std::unique_ptr<EntrySheetCodec> sheets = makeEntrySheets({}, 16, args.palette);
  return writeBackAndReport(
      session, args, std::move(request), [&](std::span<const std::uint8_t> image) {
        WriteBackEdits edits;
        // The entry's bytes now, for a sheet that gives no size, and for
        // the colours that stand for several indices.
        std::optional<std::vector<std::uint8_t>> current;
        // One pass over the image both builds the survey and picks out the wanted entry. The bytes
        // are copied into `current` so that they can be used after the visitor returns. If no
        // entry matches, or the entry has no decoded bytes, `current` stays empty.
        edits.ownSurvey.emplace(namingFile(args.rom, [&] {
          return ImageSurvey(image, [&](const PlacementEntry& entry,
                                        std::optional<std::span<const std::uint8_t>> now) {
            if (entry.number == *number && now) current.emplace(now->begin(), now->end());
          });
        }));
        const std::optional<std::size_t> currentSize =
            current ? std::optional(current->size()) : std::nullopt;
        const std::size_t count = edits.ownSurvey->entries().size();
        // Entries count from 1, so with a table of 40 entries 1 to 40 pass while 0 and 41 are
        // refused. This comes before the edit file is read.
        if (*number < 1 || static_cast<std::size_t>(*number) > count)
          throw EditError(kNoSuchEntry,
                          "there is no entry " + args.entry + " (the table has " +
                              std::to_string(count) + " entries)",
                          args.rom);
        SheetContext context{currentSize, std::nullopt, false, {}};
        if (current) context.current = *current;
        addRecordedSheet(args.file, context);
        SheetFileBytes read = readEntryFile(args.file, sheets.get(), context);
        const int entry = static_cast<int>(*number);
        // The note must be built before the edit on the next statement: it takes
        // read.bytes.size(), and the edit then moves those bytes away.
        edits.notes[entry] =
            PlacementNote{currentSize, read.bytes.size(), args.file, std::move(read.notes)};
        edits.edits.push_back(BlockEdit{entry, std::move(read.bytes), args.file});
        return edits;
      });
}

int runRepack(Session& session, const InsertArgs& args) {
  WriteBackRequest request = parseArgs("repack", args);
  requireFile(args.rom);
  const std::unique_ptr<EntrySheetCodec> sheets = makeEntrySheets({}, 16, args.palette);
  return writeBackAndReport(
      session, args, std::move(request), [&](std::span<const std::uint8_t> image) {
        // The table's size first: a file for an entry the table lacks is
        // refused before any file is read.
        const std::vector<PlacementEntry> table =
            namingFile(args.rom, [&] { return readTableEntries(image); });
        // Borrows the codec and the image, so both must outlive it. The codec is owned by
        // runRepack, which does not return before the write-back is done.
        RepackComparison comparison(args.folder, image, table.size(), sheets.get(), xxh3Hasher());
        // Every file against what its entry decodes to, or against the record.
        WriteBackEdits edits;
        Progress progress(session, args.folder);
        // Building the survey drives the comparison: each entry visited is passed on to
        // comparison.visit. The edits are therefore asked for only after this statement, when the
        // visits are over.
        edits.ownSurvey.emplace(image, [&](const PlacementEntry& entry,
                                           std::optional<std::span<const std::uint8_t>> now) {
          progress.update(static_cast<std::size_t>(entry.number), table.size());
          comparison.visit(entry.number, now);
        });
        progress.finish();
        // Taken by non-const reference so that the data can be moved instead of copied. The note
        // comes first because it needs the data's size and its own copy of `source`, both of which
        // the next statement moves from.
        for (EntryEdit& edit : comparison.edits()) {
          edits.notes[edit.entry] =
              PlacementNote{edit.oldSize, edit.data.size(), edit.source, std::move(edit.notes)};
          edits.edits.push_back({edit.entry, std::move(edit.data), std::move(edit.source)});
        }
        if (!session.quiet && comparison.imageChangedSinceRecord())
          session.out << args.folder
                      << ": the image has changed since this folder was unpacked: only the "
                         "files edited since are put back\n";
        if (!session.quiet && edits.edits.empty())
          session.out << (comparison.hasRecord() ? "no file was edited since unpack\n"
                                                 : "no file differs from its entry\n");
        return edits;
      });
}

// The options insert and repack share.
void addWriteOptions(CLI::App* cmd, InsertArgs& args) {
  auto* output = cmd->add_option("-o,--output", args.output, "the new image")->type_name("OUT");
  auto* inPlace = cmd->add_flag("--in-place", args.inPlace,
                                "replace ROM itself (through a temporary file and a rename)");
  // CLI11 refuses the two together while parsing, in either order, so parseArgs has no check for
  // it.
  output->excludes(inPlace);
  cmd->add_flag("--backup", args.backup,
                "with --in-place, keep the image as it was in ROM.bak (an older one is replaced)");
  // The option fills a vector, and CLI11 would by default let it take several following words.
  // Limiting it to one per --free keeps `--free 0x10-0x20 game.rom GFX` from swallowing the
  // positional arguments; more ranges need --free again.
  cmd->add_option("--free", args.free,
                  "room the blocks may take: file offsets A-B, end exclusive (decimal, 0x or $ "
                  "hexadecimal), or auto for the runs of 0xFF that free lists; may be given "
                  "several times")
      ->type_name("A-B")
      ->allow_extra_args(false);
  cmd->add_flag("--dry-run", args.dryRun, "print the plan, write nothing");
  cmd->add_flag("--force", args.force,
                "replace an image that has no write permission (read-only) all the same");
  // The text given to default_str only appears in the help. args.fill itself stays empty, which
  // parseArgs reads as no fill byte.
  cmd->add_option("--fill", args.fill,
                  "pad the room that old blocks leave free, and an image that grows, with this "
                  "byte")
      ->type_name("BYTE")
      ->default_str("leave the old bytes; grow with 0");
  cmd->add_option("--patch", args.patch,
                  "also write a patch (.bps BPS, .ips IPS) from the image as read to the image as "
                  "written; alone, write only the patch")
      ->type_name("FILE");
  cmd->add_option("--patch-base", args.patchBase,
                  "make the --patch from this clean original instead of the image as read")
      ->type_name("FILE");
  cmd->add_flag("--keep-checksum", args.keepChecksum,
                "leave the cartridge header's checksum and complement as they are");
  cmd->add_flag("--no-grow", args.noGrow,
                "refuse a write that would grow the image (append blocks at its end)");
  addCopierHeaderOption(cmd, args.copierHeader);
  addPaletteOption(cmd, args.palette, "the colours a truecolour sheet is matched against",
                   "the colours the sheet records, else a grey ramp");
}

}  // namespace

void addInsertCommand(CommandLine& cli) {
  // CLI11 writes into these fields when it parses, after this function has returned. The callback
  // holds a shared_ptr copy, which keeps the struct alive until the command has run; a local
  // struct would leave the options bound to dead memory.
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
  // A separate instance from insert's, so the options of one command never show up in the other,
  // though addWriteOptions binds the same fields for both.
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
