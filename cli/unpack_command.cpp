// rxk-cli unpack: the pointer table read and every block unpacked, as the
// window's Load ROM and Unpack do, with the log lines on standard output.
// Unlike the window, it never overwrites an edit: a folder holding other
// contents under the names it would write is refused before anything is
// written (--force writes anyway), files that already hold their bytes are
// left alone, and the folder gets a record of what it was made from.
#include <algorithm>
#include <memory>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "cli/cli_support.h"
#include "digest/xxh3_hasher.h"
#include "extract/entries/entry_files.h"
#include "extract/entries/unpack.h"
#include "extract/entries/unpack_folder.h"
#include "extract/rom/file_services.h"
#include "extract/rom/pointer_table.h"
#include "extract/tiles/tile_format.h"

namespace rxk::cli {
namespace {

// An empty string means that the option was not given; the defaults shown in the help are display
// text and are not stored here.
struct UnpackOptions {
  std::string rom;
  std::string output;
  bool png = false;
  bool force = false;
  std::string format;
  unsigned tilesPerRow = kDefaultTilesPerRow;
  std::string palette;
  CopierHeaderMode copierHeader = CopierHeaderMode::kAuto;
  std::string project;
};

// Refuses, before anything is written, a folder where the run would replace
// files holding something else, or would leave entry files of another image
// beside its own.
void checkFolder(FileServices& files, const ImageFile& rom, const std::string& folder,
                 std::span<const std::int32_t> offsets, const EntrySheetCodec* sheets) {
  // Compares with the same offsets and sheets that the run would write, so the answer holds for
  // exactly this command. sheets is null without --png.
  const UnpackFolderSurvey survey = surveyUnpackFolder(files, rom, folder, offsets, sheets);
  // Edits are reported before foreign files: a folder that has both gets this message only, as the
  // throw ends the check.
  if (!survey.differing.empty())
    throw IoError::output(kFolderHoldsEdits, folder,
                          std::to_string(survey.differing.size()) +
                              (survey.differing.size() == 1 ? " file holds" : " files hold") +
                              " other contents than unpack would write (" +
                              listSome(survey.differing) +
                              "); nothing written, --force overwrites them");
  // Nothing would be overwritten in this case, but the folder would then mix entry files of two
  // images.
  if (!survey.others.empty())
    throw IoError::output(kFolderHoldsEdits, folder,
                          "holds " + std::to_string(survey.others.size()) +
                              (survey.others.size() == 1 ? " entry file" : " entry files") +
                              " that this image's unpack would not write (" +
                              listSome(survey.others) +
                              "), of another image or an earlier one; nothing written, "
                              "--force writes beside them");
}

// The order carries the promise that a refused run writes nothing: options, image, project, table
// and folder are all checked before the first call that changes the folder.
int runUnpack(Session& session, const UnpackOptions& options) {
  // An option counts as given when it differs from its default, so --width with the default value
  // passes even without --png.
  if (!options.png && (!options.format.empty() || !options.palette.empty() ||
                       options.tilesPerRow != kDefaultTilesPerRow || !options.project.empty()))
    throw UsageError(
        "unpack: --format, --width, --palette and --project describe the sheets of --png");
  FileServices& files = systemFileServices();
  const ImageFile rom = locateCommandImage(options.rom, options.copierHeader);
  // The project's views, checked before anything is written.
  const std::optional<OpenProject> project =
      options.png ? openProject(options.rom, options.project) : std::nullopt;
  // A table that cannot be read does not throw here; the failure is kept in the result and raised
  // further down, after the log has said that the ROM was loaded.
  const PointerTable table = readPointerTable(files, rom);
  // Each line as it comes, unless -q.
  auto log = [&](const std::string& line) {
    // std::endl flushes each line, so a program reading the log through a pipe sees the progress
    // as it happens.
    if (!session.quiet) session.out << line << std::endl;
  };
  if (!session.quiet) session.out << copierHeaderNote(options.rom, rom.base, options.copierHeader);
  log("ROM Loaded");
  // Must come before the first use of the table's entries below.
  if (table.failure) throw tableError(*table.failure, rom);
  const std::string folder =
      options.output.empty() ? defaultOutputFolder(options.rom) : options.output;
  // Null stands for no sheets, and both the folder check and the unpacking get it in that form.
  std::unique_ptr<EntrySheetCodec> sheets =
      options.png ? makeEntrySheets(options.format, options.tilesPerRow, options.palette) : nullptr;
  // A project is opened only with --png, so sheets is not null here. The codec made from the flags
  // is moved into the project's one, which takes its place. project is declared before sheets and
  // so is destroyed after it, which keeps valid any reference the codec holds to it.
  if (project) {
    sheets = makeProjectSheets(std::move(sheets), *project, options.rom);
    if (session.verbose)
      session.details(false) << project->path << ": the views of "
                             << std::count_if(project->project.entries().begin(),
                                              project->project.entries().end(),
                                              [](const auto& item) { return item.second.view; })
                             << " entries" << std::endl;
  }
  const std::vector<std::int32_t> offsets = table.blockOffsets();
  // --force skips the whole survey, both the test for edits and the one for files of another
  // image.
  if (!options.force) checkFolder(files, rom, folder, offsets, sheets.get());

  Progress progress(session, options.rom);
  // Changes the folder, so it has to stay after checkFolder: a refused folder is left as it was.
  removeStaleTemporaries(session, folder);
  // Calls back for each event while it works, so the log and the progress follow the files one by
  // one.
  unpackIntoFolder(files, rom, folder, offsets, sheets.get(), xxh3Hasher(),
                   [&](const UnpackEvent& event) {
                     // Event numbers count from 1 and the vector from 0: event 1 belongs to
                     // entries[0].
                     const TableEntry& entry = table.entries[event.number - 1];
                     // Throwing from the callback ends the run with an error that names the entry,
                     // while a plain return leaves the error to unpackIntoFolder. Either way a
                     // failed entry gets no log line and does not advance the progress.
                     if (event.kind == UnpackEvent::Kind::kEntryFailed) {
                       // A block that does not decode is the image's fault: name its entry.
                       // A file that cannot be written names itself.
                       if (!event.error->namesFile()) throw entryError(*event.error, rom, entry);
                       return;
                     }
                     // The third of 120 entries is logged as "[3/120] $", its offset in hex and
                     // ".bin".
                     log("[" + std::to_string(event.number) + "/" + std::to_string(event.count) +
                         "] $" + formatOffsetHex(event.blockOffset) + ".bin");
                     if (session.verbose) {
                       session.details(false)
                           << event.path << ": " << event.size << " bytes, entry " << entry.number
                           << " (pointer " << formatPointer(entry.pointer) << ")" << std::endl;
                     }
                     progress.update(event.number, event.count);
                   });
  // Ends the progress display before the closing lines, so that they do not run into it.
  progress.finish();
  log("Done!");
  log("Unpacked by rxk");
  return kExitOk;
}

}  // namespace

// The options live in a shared pointer that the action holds, because parsing fills them and
// runUnpack reads them after this function has returned.
void addUnpackCommand(CommandLine& cli) {
  const auto options = std::make_shared<UnpackOptions>();
  Session& session = cli.session();
  CLI::App* command = cli.addCommand(
      "unpack", "decode every block into a file of its own",
      "Reads the image's pointer table, then decodes the block of every entry into the file "
      "K)$OFFSET.bin of the output folder, printing the log as it goes: \"ROM Loaded\", one line "
      "per file, \"Done!\". Stops at the first block that fails, naming its entry and pointer; "
      "the files written before it stay. A folder that holds other contents under the names it "
      "would write (an edit), or entry files of another image, is refused before anything is "
      "written, unless --force; files that already hold their bytes are left as they are. The "
      "folder gets the record rxk-unpack.txt of the image and of each file written, by which "
      "repack tells the files edited since. With --png and a project (ROM.rxkproj beside the "
      "image, or --project), each entry the project gives a view is drawn in it (format, tiles "
      "a row, colours); --format, --width and --palette are for the others. A project made for "
      "another image is refused before anything is written.",
      {"rxk-cli unpack game.rom            # into GFX beside game.rom",
       "rxk-cli unpack game.rom -o gfx -q",
       "rxk-cli unpack game.rom --png --format 2bpp --palette game.rom@0x1F000"},
      [&session, options] { return runUnpack(session, *options); });
  command->add_option("ROM", options->rom, "the ROM image")->required();
  command->add_option("-o,--output", options->output, "the folder for the files")
      ->type_name("DIR")
      ->default_str("GFX beside ROM");
  command->add_flag("--png", options->png,
                    "beside each file, its sheet K)$OFFSET.png (4bpp, 16 tiles a row, greys)");
  command->add_flag("--force", options->force,
                    "overwrite files that hold other contents (edits are lost)");
  // The validator refuses an unknown format while parsing, before runUnpack starts. default_str
  // only sets the text of the help; the field stays empty, which is how runUnpack tells that no
  // format was given.
  command->add_option("--format", options->format, "the sheets' tile format (with --png)")
      ->type_name("F")
      ->default_str("4bpp")
      ->check(tileFormatValidator());
  // The range keeps out 0 as well as widths over the limit. The empty description keeps the range
  // out of the help text.
  command->add_option("--width", options->tilesPerRow, "the sheets' tiles a row (with --png)")
      ->type_name("W")
      ->default_str("16")
      ->check(CLI::Range(1u, kMaxTilesPerRow).description(""));
  addPaletteOption(command, options->palette, "the sheets' colours (with --png)");
  addCopierHeaderOption(command, options->copierHeader);
  command
      ->add_option("--project", options->project,
                   "the project whose views the sheets are drawn in (with --png)")
      ->type_name("FILE")
      ->default_str("ROM.rxkproj, when there");
}

}  // namespace rxk::cli
