// rxk-cli project: the project file beside an image (IMAGE.rxkproj), made
// or changed: the finders' palettes, candidates and free ranges added, an
// entry's or a candidate's name, note and view set. Also what list and
// unpack --png take from a project.
#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "cli/cli_support.h"
#include "digest/sha256_digest.h"
#include "extract/common/data_error.h"
#include "extract/common/error_naming.h"
#include "extract/common/number_text.h"
#include "extract/edit/write_back.h"
#include "extract/find/block_scan.h"
#include "extract/find/free_space.h"
#include "extract/find/image_areas.h"
#include "extract/find/palette_scan.h"
#include "extract/project/project_file.h"
#include "extract/rom/pointer_table.h"
#include "extract/rom/rom_image.h"
#include "extract/tiles/palette.h"
#include "png/entry_sheet_codec.h"

namespace rxk::cli {
namespace {

// The most candidates --find adds, best first.
constexpr std::size_t kFoundCandidates = 100;

// Creates or edits the project file of a ROM image, and supplies stored projects to other
// commands. runProject checks the options before touching a file, then passes updateProject a
// callback that edits the project in memory: free ranges first, then the finders' results, then
// the chosen entry or candidate. Edits start from the stored item, so parts without an option keep
// their value. openProject loads a project and refuses one made for another image;
// makeProjectSheets turns its views into sheet codecs, with a fallback for entries that have none.
struct ProjectOptions {
  std::string rom;
  std::string project;
  bool find = false;
  bool force = false;
  // The optional fields tell an option left out from one given as 0 or as empty text.
  std::optional<int> entry;
  std::string candidate;
  // An empty name is a request to clear the stored one, while no value leaves it alone; the note
  // works the same way.
  std::optional<std::string> name;
  std::optional<std::string> note;
  bool noView = false;
  // Held as typed, with empty meaning not given. The command line's validator has accepted the
  // text before changedView parses it.
  std::string format;
  std::optional<unsigned> tilesPerRow;
  std::string tiles;
  std::string palette;
  std::optional<unsigned> row;
  std::vector<std::string> free;
};

// Tests whether the options were given, not their values, so `--row 0` counts as setting the view.
bool setsView(const ProjectOptions& options) {
  return !options.format.empty() || options.tilesPerRow || !options.tiles.empty() ||
         !options.palette.empty() || options.row;
}

// Decides whether the options need an item to apply to; checkOptions then demands `--entry` or
// `--candidate`.
bool setsItem(const ProjectOptions& options) {
  return options.name || options.note || options.noView || setsView(options);
}

// --palette: grey, an offset of the image, or found:N.
ViewPalette parseViewPalette(const std::string& text) {
  // A new ViewPalette stands for grey and is returned untouched for that word. The row is not part
  // of this text, so callers that keep a row must restore it themselves.
  ViewPalette palette;
  if (text == "grey") return palette;
  if (text.starts_with("found:")) {
    // The number after the prefix goes through the offset parser, so `found:0x2` means the same as
    // `found:2`. It counts from 1 and is stored that way. No project is at hand here, so the upper
    // bound is the most palettes a project may hold.
    const std::optional<std::int64_t> number = parseFileOffset(text.substr(6));
    if (!number || *number < 1 || static_cast<std::size_t>(*number) > kMaxProjectPalettes)
      throw UsageError("project: --palette found:N takes a found palette's number, 1 on");
    palette.source = ViewPaletteSource::kFound;
    palette.found = static_cast<std::size_t>(*number);
    return palette;
  }
  const std::optional<std::int64_t> offset = parseFileOffset(text);
  if (!offset || *offset < 0)
    throw UsageError(
        "project: --palette takes grey, an offset of the image (123, 0x7B or $7B) "
        "or found:N, not '" +
        text + "'");
  palette.source = ViewPaletteSource::kImage;
  palette.offset = *offset;
  return palette;
}

// Starts from the stored view, or from a default one when the item has none, and overwrites the
// parts whose options were given. The format and arrangement are dereferenced without a test,
// which relies on the validators set in addProjectCommand; another caller has to check those
// strings first.
ProjectView changedView(const ProjectOptions& options, std::optional<ProjectView> view) {
  ProjectView result = view.value_or(ProjectView{});
  if (!options.format.empty()) result.format = *parseTileFormat(options.format);
  if (options.tilesPerRow) result.tilesPerRow = *options.tilesPerRow;
  if (!options.tiles.empty()) result.arrangement = *parseTileArrangement(options.tiles);
  if (!options.palette.empty()) {
    // parseViewPalette builds a fresh palette, so the row is carried across by hand: a view on row
    // 3 given `--palette found:2` stays on row 3 of the new palette.
    const unsigned row = result.palette.row;
    result.palette = parseViewPalette(options.palette);
    result.palette.row = row;
  }
  // An explicit row wins. Otherwise the row from the old view is kept only where it still has a
  // meaning: changing a 4bpp view on row 3 to 8bpp, or its palette to grey, puts it back to 0.
  if (options.row)
    result.palette.row = *options.row;
  else if (bitsPerPixel(result.format) == 8 || result.palette.source == ViewPaletteSource::kGrey)
    result.palette.row = 0;  // a row the new format or palette has not
  return result;
}

// Takes the item by value and returns the edited copy, so the caller has to store the result.
// Without item options it comes back unchanged, which lets `--candidate OFFSET` alone add a bare
// candidate.
ProjectItem changedItem(const ProjectOptions& options, ProjectItem item) {
  if (options.name) item.name = *options.name;
  if (options.note) item.note = *options.note;
  // Dropping the view is tested first; checkOptions has already refused it together with options
  // that set one.
  if (options.noView)
    item.view.reset();
  else if (setsView(options))
    item.view = changedView(options, item.view);
  return item;
}

// What --find adds that the project lacks: the best candidates, the
// palettes, and the 0xFF filler that overlaps no free range already there
// (when --free does not set them).
struct Found {
  std::size_t candidates = 0;
  std::size_t palettes = 0;
  std::size_t freeRanges = 0;
};

// The order matters: the areas in use steer the block scan, and both together steer the palette
// scan. Each list stops growing at the project's own limit, and the counts returned cover just
// what was new.
Found addFound(Project& project, std::span<const std::uint8_t> image, bool setFree) {
  Found found;
  const std::vector<ByteRange> inUse = areasInUse(image);
  const std::vector<BlockCandidate> blocks = scanBlocks(image, inUse);
  // The limit counts places in the ranking, not additions. If 30 of the best 100 are already in
  // the project, at most 70 are added, and a second run on the same image does not go on to the
  // 101st.
  for (std::size_t i = 0; i < blocks.size() && i < kFoundCandidates; ++i) {
    // Storing an empty item over a known candidate would wipe its name, note and view, so known
    // offsets are passed over.
    if (project.candidate(blocks[i].offset) != nullptr) continue;
    if (project.candidates().size() >= kMaxProjectCandidates) break;
    project.setCandidate(blocks[i].offset, {});
    ++found.candidates;
  }
  // The palette scan is given all the blocks found, including those past the first 100 that were
  // not added.
  for (const PaletteCandidate& palette : scanPalettes(image, areasAndCandidates(inUse, blocks))) {
    if (project.palettes().size() >= kMaxProjectPalettes) break;
    // addPalette may leave the list as it was, so a palette counts as new only if the list has
    // grown.
    const std::size_t before = project.palettes().size();
    project.addPalette({palette.offset, std::min(palette.colours, kMaxPaletteColours)});
    if (project.palettes().size() > before) ++found.palettes;
  }
  // False when `--free` was given: the ranges the user set stand as they are, without filler added
  // to them.
  if (setFree) {
    std::vector<ByteRange> ranges = project.freeRanges();
    for (const ByteRange& range : fillerRanges(findFreeSpace(image))) {
      if (ranges.size() >= kMaxFreeRanges) break;
      // The check also covers ranges added earlier in this loop. An overlapping range is left out
      // whole, not trimmed: with 0x100-0x200 present, filler at 0x180-0x300 adds nothing.
      if (std::ranges::any_of(ranges, [&](const ByteRange& r) { return r.overlaps(range); }))
        continue;
      ranges.push_back(range);
      ++found.freeRanges;
    }
    project.setFreeRanges(std::move(ranges));
  }
  return found;
}

// Builds the list that replaces the project's free ranges. Explicit ranges and `auto` may be
// mixed, and their results are appended in the order given.
std::vector<ByteRange> parseFreeOptions(const std::vector<std::string>& values,
                                        std::span<const std::uint8_t> image,
                                        const std::string& rom) {
  std::vector<ByteRange> ranges;
  for (const std::string& value : values) {
    if (value == "auto") {
      for (const ByteRange& range : autoFreeRanges(image, rom)) ranges.push_back(range);
      continue;
    }
    const std::optional<ByteRange> range = parseFreeRange(value);
    // The end is exclusive, so 0x100-0x200 covers 256 bytes, and 0x100-0x100 is refused because it
    // covers none.
    if (!range || range->begin < 0 || range->end <= range->begin)
      throw UsageError("project: --free takes A-B (end exclusive, above A) or auto, not '" + value +
                       "'");
    ranges.push_back(*range);
  }
  return ranges;
}

// Zero takes the plural: 0 gives "0 entries", 1 gives "1 entry".
std::string count(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string summary(const Project& project) {
  return count(project.entries().size(), "entry", "entries") + ", " +
         count(project.candidates().size(), "candidate", "candidates") + ", " +
         count(project.palettes().size(), "palette", "palettes") + ", " +
         count(project.freeRanges().size(), "free range", "free ranges");
}

// Refuses contradictory options and item options without an item. It needs neither the image nor
// the project, so a usage mistake ends the command before a file is read or changed.
void checkOptions(const ProjectOptions& options) {
  if (options.entry && !options.candidate.empty())
    throw UsageError("project: --entry and --candidate name one item each; give one of them");
  if (setsItem(options) && !options.entry && options.candidate.empty())
    throw UsageError(
        "project: --name, --note, --no-view, --format, --width, --tiles, --palette and --row "
        "describe the item of --entry K or --candidate OFFSET");
  if (options.noView && setsView(options))
    throw UsageError(
        "project: --no-view drops the view that --format, --width, --tiles, "
        "--palette and --row would set");
  // Called for its UsageError alone; the result is dropped and changedView parses the text again.
  // Without this call a bad palette would surface only inside the update.
  if (!options.palette.empty()) parseViewPalette(options.palette);
}

// Validates the command line, applies the edits through updateProject and prints what became of
// the file. The messages are skipped in quiet mode, but errors are thrown either way.
int runProject(Session& session, const ProjectOptions& options) {
  checkOptions(options);
  std::optional<std::int64_t> candidate;
  if (!options.candidate.empty()) {
    candidate = parseFileOffset(options.candidate);
    if (!candidate || *candidate < 0)
      throw UsageError("project: --candidate takes a block's offset (123, 0x7B or $7B), not '" +
                       options.candidate + "'");
  }
  requireFile(options.rom);
  FileServices& files = systemFileServices();
  ProjectWriteRequest request;
  request.image = options.rom;
  request.project = options.project.empty() ? projectPathFor(options.rom) : options.project;
  request.takeOver = options.force;
  removeStaleTemporaries(session, request.project, true);

  // Declared outside the callback so that the counts are still there for the message after the
  // update.
  Found found;
  ProjectWriteResult result;
  try {
    // The callback receives the project and the image's bytes and changes the project in memory.
    // An exception from it leaves through updateProject, so none of the messages below are
    // printed.
    result = updateProject(
        files, request, sha256Digest, [&](Project& project, std::span<const std::uint8_t> image) {
          namingFile(options.rom, [&] {
            try {
              // Explicit ranges go in before the finders run, and addFound is then told to leave
              // the ranges alone.
              if (!options.free.empty())
                project.setFreeRanges(parseFreeOptions(options.free, image, options.rom));
              if (options.find) found = addFound(project, image, options.free.empty());
              // The command line has limited the number to 1 up to kSlotCount, but an image's
              // table may be shorter. With 12 entries, `--entry 13` passes the parser and is
              // refused here, so no name is stored for an entry the image lacks.
              if (options.entry) {
                RomImage rom(image, options.rom);
                const PointerTable table = readPointerTable(rom);
                if (*options.entry > static_cast<int>(table.entries.size()))
                  throw DataError("no entry " + std::to_string(*options.entry) +
                                  ": the image's table has " +
                                  std::to_string(table.entries.size()));
                // The stored item is the starting point, so `--name` alone keeps the note and
                // view; an entry not yet described starts blank.
                const ProjectItem* item = project.entry(*options.entry);
                project.setEntry(*options.entry,
                                 changedItem(options, item ? *item : ProjectItem{}));
              }
              // Runs after the finders, so with `--find` a candidate they have just added is
              // picked up here and given its name. An offset the project does not know is added.
              if (candidate) {
                const ProjectItem* item = project.candidate(*candidate);
                project.setCandidate(*candidate,
                                     changedItem(options, item ? *item : ProjectItem{}));
              }
            } catch (const DataError& error) {
              throw error.withFile(options.rom);
            }
          });
        });
  } catch (const DataError& error) {
    // Just this one error gets the hint about `--force`; the others are rethrown as they came. The
    // rebuilt error keeps its code and file, so callers can still tell it apart.
    if (error.code() != kProjectForAnotherImage) throw;
    throw DataError(kProjectForAnotherImage,
                    error.text() + "; --force takes it over for this image", error.file());
  }
  if (!session.quiet) {
    if (result.tookOver) session.out << request.project << ": taken over from another image\n";
    if (options.find)
      session.out << "found " << count(found.candidates, "new candidate", "new candidates") << ", "
                  << count(found.palettes, "new palette", "new palettes") << ", "
                  << count(found.freeRanges, "new free range", "new free ranges") << "\n";
    // Creation is tested before writing, so a new project reads "written", a changed one
    // "updated", and one the options did not alter "unchanged".
    session.out << request.project << ": "
                << (result.created   ? "written"
                    : result.written ? "updated"
                                     : "unchanged")
                << " (" << summary(result.project) << ")\n";
  }
  session.out << std::flush;
  return kExitOk;
}

// The sheets of unpack --png with a project: each entry that has a view in
// its own (format, tiles a row, colours from the image), every other one
// through `fallback`.
class ProjectEntrySheets final : public EntrySheetCodec {
 public:
  // Takes ownership of the fallback, which must not be null: the methods below dereference it
  // without a test.
  explicit ProjectEntrySheets(std::unique_ptr<EntrySheetCodec> fallback)
      : fallback_(std::move(fallback)) {}
  // Calls made on this object itself carry no entry number, so they go to the fallback. An entry's
  // own view takes effect only through the codec that forEntry returns.
  std::vector<std::uint8_t> encodeSheet(std::span<const std::uint8_t> bytes) const override {
    return fallback_->encodeSheet(bytes);
  }
  std::string recordOf(std::span<const std::uint8_t> bytes) const override {
    return fallback_->recordOf(bytes);
  }
  SheetFileBytes decodeSheet(std::span<const std::uint8_t> png,
                             const SheetContext& entry) const override {
    return fallback_->decodeSheet(png, entry);
  }
  // The reference points to a codec owned by this object. It ends with the object, or earlier if
  // `set` replaces the codec of that number.
  const EntrySheetCodec& forEntry(int number) const override {
    const auto it = entries_.find(number);
    return it == entries_.end() ? *fallback_ : *it->second;
  }
  void set(int number, std::unique_ptr<EntrySheetCodec> codec) {
    entries_[number] = std::move(codec);
  }

 private:
  std::unique_ptr<EntrySheetCodec> fallback_;
  std::map<int, std::unique_ptr<EntrySheetCodec>> entries_;
};

}  // namespace

// An absent project is an answer at the default path (nullopt) but an error at a path the user
// named. A project that is there must match the image, or requireProjectImage throws.
std::optional<OpenProject> openProject(const std::string& rom, const std::string& option) {
  FileServices& files = systemFileServices();
  const std::string path = option.empty() ? projectPathFor(rom) : option;
  std::optional<Project> project = readProjectFile(files, path);
  if (!project) {
    if (!option.empty()) throw IoError::fromCode(kFileNotFound, path);
    return std::nullopt;
  }
  // The image's bytes stay in the result because makeProjectSheets reads the colours from them.
  // The path is copied, not moved, since the check below still names it.
  OpenProject open{std::move(*project), path, readImageToSearch(rom)};
  requireProjectImage(open.project, identifyImage(open.image, sha256Digest), path, rom);
  return open;
}

std::unique_ptr<EntrySheetCodec> makeProjectSheets(std::unique_ptr<EntrySheetCodec> fallback,
                                                   const OpenProject& open,
                                                   const std::string& rom) {
  auto sheets = std::make_unique<ProjectEntrySheets>(std::move(fallback));
  // The codecs may outlive `open`, so the colours are read from a copy of the image that the
  // closures share; the last of them frees it.
  const auto image = std::make_shared<const std::vector<std::uint8_t>>(open.image);
  for (const auto& [number, item] : open.project.entries()) {
    // Entries without a view get no codec of their own, so forEntry sends them to the fallback.
    if (!item.view) continue;
    const ProjectView& view = *item.view;
    EntrySheetOptions options;
    options.format = view.format;
    options.tilesPerRow = view.tilesPerRow;
    // Without an offset, as for a view that takes no colours from the image, the colour options
    // keep their defaults.
    if (const std::optional<std::int64_t> at =
            paletteOffsetOf(open.project, view.palette, view.format)) {
      // Captures the shared image and the offset by value, because the codec keeps this function
      // after the loop has moved on. It takes the format as an argument, so it can read a
      // different number of colours from the same offset.
      const auto coloursAt = [image, at = *at](TileFormat format) {
        // An offset beyond the image becomes an empty span, since subspan past the end is
        // undefined. Otherwise the count follows the format: 4 bits a pixel ask for 1 << 4 = 16
        // colours, 2 bits for 4.
        const std::size_t from = std::min(static_cast<std::size_t>(at), image->size());
        return decodeColours15(std::span(*image).subspan(from),
                               std::size_t{1} << bitsPerPixel(format));
      };
      options.colours = coloursAt(view.format);
      options.readColours = coloursAt;
      options.coloursName = rom + "@" + hexOffset(*at);
    }
    sheets->set(number, std::make_unique<PngEntrySheets>(std::move(options)));
  }
  return sheets;
}

void addProjectCommand(CommandLine& cli) {
  const auto options = std::make_shared<ProjectOptions>();
  Session& session = cli.session();
  CLI::App* command = cli.addCommand(
      "project", "make or change the image's project file: names, notes, views",
      "Makes the project ROM.rxkproj beside the image, or changes it: a text file to share, "
      "which names the image by its size and SHA-256 and holds, for entries and for candidate "
      "blocks, a name, a note and a view (tile format, tiles a row, arrangement, palette), the "
      "palettes found and the free ranges. --find adds what scan, scan --palettes and free "
      "find that the project lacks, keeping everything already there. --entry or --candidate "
      "names the item that --name, --note and the view's options change; the view's other "
      "parts stay as they were. A project made for another image is refused unless --force, "
      "which takes it over for this one. list shows the names, and unpack --png draws each "
      "entry in its view.",
      {"rxk-cli project game.rom --find",
       "rxk-cli project game.rom --entry 3 --name 'Title font' --format 2bpp --width 32",
       "rxk-cli project game.rom --entry 5 --palette found:2 --row 1 --tiles 16x16",
       "rxk-cli project game.rom --candidate 0x38001 --note 'rings, no pointer'"},
      [&session, options] { return runProject(session, *options); });
  command->add_option("ROM", options->rom, "the ROM image")->required();
  command->add_option("--project", options->project, "the project file")
      ->type_name("FILE")
      ->default_str("ROM.rxkproj");
  command->add_flag("--find", options->find,
                    "add the candidates (the best 100), palettes and 0xFF filler the finders "
                    "find that the project lacks");
  command->add_flag("--force", options->force,
                    "take over a project made for another image (names, notes, views kept)");
  command->add_option("--entry", options->entry, "the table's entry to change")
      ->type_name("K")
      ->check(CLI::Range(1, kSlotCount).description(""));
  command
      ->add_option("--candidate", options->candidate,
                   "the candidate block to change, by its offset (added when new)")
      ->type_name("OFFSET");
  command->add_option("--name", options->name, "its name (empty: none)")->type_name("TEXT");
  command->add_option("--note", options->note, "its note (empty: none)")->type_name("TEXT");
  command->add_flag("--no-view", options->noView, "drop its view");
  // The default shown is help text and does not fill the field, so a view's format changes only
  // when the option is given. The validator is what lets changedView dereference the parsed
  // format.
  command->add_option("--format", options->format, "its view's tile format")
      ->type_name("F")
      ->default_str("4bpp")
      ->check(tileFormatValidator());
  command->add_option("--width", options->tilesPerRow, "its view's tiles a row")
      ->type_name("W")
      ->default_str("16")
      ->check(CLI::Range(1u, kMaxTilesPerRow).description(""));
  // This list has to agree with parseTileArrangement, whose result changedView uses without a
  // test.
  command->add_option("--tiles", options->tiles, "its view's arrangement: 8x8, 8x16 or 16x16")
      ->type_name("A")
      ->default_str("8x8")
      ->check(CLI::IsMember({"8x8", "8x16", "16x16"}).description(""));
  command
      ->add_option("--palette", options->palette,
                   "its view's colours: grey, OFFSET (15-bit colours there in the image) or "
                   "found:N (the project's found palette N)")
      ->type_name("P")
      ->default_str("grey");
  command
      ->add_option(
          "--row", options->row,
          "the row of a larger palette, for formats under 8 bits (colours row * 2^bits on)")
      ->type_name("R")
      ->default_str("0")
      ->check(CLI::Range(0u, 255u).description(""));
  // Values collect in a vector that replaces the stored ranges; with none given, the stored ranges
  // stay and `--find` may add to them.
  command
      ->add_option("--free", options->free,
                   "set the free ranges: A-B (end exclusive), or auto (the 0xFF filler); "
                   "repeatable")
      ->type_name("A-B|auto");
}

}  // namespace rxk::cli
