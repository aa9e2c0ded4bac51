/*
 * Holds an image file while it is edited and writes the edits back as an image or a patch. The
 * state is kept in pairs of bytes, as saved and as edited: saved_ and image_ for raw bytes,
 * decoded_ and edited_ for entries, foundDecoded_ and foundEdited_ for found blocks; what is
 * unsaved is found by comparing them. Edits run as commands through history_ and raise revision_,
 * which tells a CanvasEditor that its canvas is out of date. Planning, saving and patch making all
 * go through writeBackWith, and after a save rebase makes the written image the saved one.
 */
#include "studio/edit/edit_document.h"

#include <algorithm>
#include <cassert>
#include <climits>
#include <cstdint>
#include <utility>

#include "extract/codec/block_decoder.h"
#include "extract/codec/block_pack.h"
#include "extract/common/data_error.h"
#include "extract/common/edit_error.h"
#include "extract/common/error_naming.h"
#include "extract/common/io_error.h"
#include "extract/common/number_text.h"
#include "extract/edit/placement_report.h"
#include "extract/entries/entry_files.h"
#include "extract/rom/cartridge_header.h"
#include "extract/rom/copier_header.h"
#include "extract/rom/pointer_table.h"
#include "extract/rom/rom_image.h"
#include "patch/patch_formats.h"
#include "png/png_sheet.h"

namespace rxk::studio {
namespace {

// The whole file at `path`, at most `limit` bytes (a larger one throws
// `tooLarge`, naming it; the reader's errors name it too).
std::vector<std::uint8_t> readWhole(FileServices& files, const std::string& path, std::size_t limit,
                                    int tooLarge = kEditImageTooLarge,
                                    const char* largest = "the largest image the studio edits") {
  std::optional<std::vector<std::uint8_t>> bytes = readFileUpTo(files, path, limit);
  if (!bytes)
    throw IoError::output(tooLarge, path,
                          "more than " + std::to_string(limit) + " bytes, " + largest);
  // Moves the bytes out of the optional, so a whole image is not copied.
  return *std::move(bytes);
}

// Pixel edits, raw edits and palette colours: bytes of one target replaced.
class PatchCommand final : public EditCommand {
 public:
  // Each patch carries its bytes from before and after the edit, so undoing is the same copy made
  // from the other side.
  PatchCommand(std::string name, EditTarget target, std::vector<BytePatch> patches)
      : name_(std::move(name)), target_(target), patches_(std::move(patches)) {}
  std::string name() const override { return name_; }
  void execute(EditDocument& document) override { document.applyPatches(target_, patches_, true); }
  void undo(EditDocument& document) override { document.applyPatches(target_, patches_, false); }

 private:
  std::string name_;
  EditTarget target_;
  // The offsets count from the start of target_, not of the image. The list may be empty:
  // amendPixels puts such a command in place of a stroke that no longer changes anything.
  std::vector<BytePatch> patches_;
};

// An import: an entry's bytes replaced whole (its size may change).
class ReplaceEntryCommand final : public EditCommand {
 public:
  // Both versions are kept whole because an import may change the entry's length, which patches at
  // fixed offsets cannot express.
  ReplaceEntryCommand(std::string name, int entry, std::vector<std::uint8_t> before,
                      std::vector<std::uint8_t> after)
      : name_(std::move(name)),
        entry_(entry),
        before_(std::move(before)),
        after_(std::move(after)) {}
  std::string name() const override { return name_; }
  void execute(EditDocument& document) override { document.replaceEntryBytes(entry_, after_); }
  // The entry stays in edited_ after an undo, holding its earlier bytes; editedEntries passes it
  // over once they equal the saved ones.
  void undo(EditDocument& document) override { document.replaceEntryBytes(entry_, before_); }

 private:
  std::string name_;
  int entry_;
  std::vector<std::uint8_t> before_;
  std::vector<std::uint8_t> after_;
};

// Turns changed tiles into byte patches counted from the start of the canvas's bytes: with tiles
// of 32 bytes, tile 3 becomes a patch at offset 96. The tiles are taken by value so that their
// bytes can be moved out.
std::vector<BytePatch> patchesOf(const IndexCanvas& canvas, std::vector<TilePatch> tiles) {
  std::vector<BytePatch> patches;
  patches.reserve(tiles.size());
  const std::size_t size = tileBytes(canvas.layout().format);
  for (TilePatch& t : tiles)
    patches.push_back({t.tile * size, std::move(t.before), std::move(t.after)});
  return patches;
}

}  // namespace

// Raw edits alone give an empty text, since they place no entry and no found block.
std::string WriteBackPlan::text() const {
  if (rows.empty() && result.plan.found.empty()) return {};
  std::map<int, PlacementNote> notes;
  for (const WriteBackRow& row : rows)
    notes[row.placement.entry] = {row.oldDecodedSize, row.newDecodedSize, {}, {}};
  return formatPlacementPlan(result.plan, freeRangeParts, notes) + formatImageChanges(result);
}

EditDocument EditDocument::open(FileServices& files, const std::string& path) {
  return EditDocument(files, path, readWhole(files, path, kMaxEditedImage));
}

// The copier header is cut off and kept apart, so every offset the document uses counts from the
// image proper. fileBytes puts the header back in front.
EditDocument::EditDocument(FileServices& files, std::string path, std::vector<std::uint8_t> file)
    : files_(&files), path_(std::move(path)) {
  const auto header =
      static_cast<std::size_t>(copierHeaderSize(file.size(), CopierHeaderMode::kAuto, path_));
  header_.assign(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(header));
  file.erase(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(header));
  namingFile(path_, [&] { rebase(std::move(file)); });
}

// Built from saved_ and not image_: this is the file as last read or written, without the edits,
// which writeBackWith expects to find on disk.
std::vector<std::uint8_t> EditDocument::fileBytes() const {
  std::vector<std::uint8_t> file;
  file.reserve(header_.size() + saved_.size());
  file.assign(header_.begin(), header_.end());
  file.insert(file.end(), saved_.begin(), saved_.end());
  return file;
}

EditDocument::EditDocument(EditDocument&&) noexcept = default;
EditDocument& EditDocument::operator=(EditDocument&&) noexcept = default;
EditDocument::~EditDocument() = default;

// Makes `image` the saved state. The survey and the decoding go into locals first, so an image
// whose survey throws leaves the document as it was. The found blocks and the history are not
// touched here; write() brings the found blocks up to date afterwards.
void EditDocument::rebase(std::vector<std::uint8_t> image) {
  std::vector<std::optional<std::vector<std::uint8_t>>> decoded;
  auto survey = std::make_unique<ImageSurvey>(
      image, [&](const PlacementEntry&, std::optional<std::span<const std::uint8_t>> bytes) {
        // One element is added for each entry the survey reports, also for one that does not
        // decode: savedEntryBytes finds entry n at place n - 1, and a skipped entry would shift
        // all that follow.
        decoded.push_back(bytes ? std::optional(std::vector(bytes->begin(), bytes->end()))
                                : std::nullopt);
      });
  saved_ = image;
  image_ = std::move(image);
  survey_ = std::move(survey);
  decoded_ = std::move(decoded);
  // The edits are what was just written: the working copies equal it.
  edited_.clear();
  // Canvases made from the earlier bytes are now out of date.
  ++revision_;
}

// Entries are numbered from 1, so entry 1 is decoded_[0]. A number out of range and an entry whose
// block did not decode both give nothing. The span looks into decoded_ and ends with the next
// rebase.
std::optional<std::span<const std::uint8_t>> EditDocument::savedEntryBytes(int entry) const {
  if (entry < 1 || static_cast<std::size_t>(entry) > decoded_.size()) return std::nullopt;
  const auto& bytes = decoded_[static_cast<std::size_t>(entry) - 1];
  if (!bytes) return std::nullopt;
  return std::span<const std::uint8_t>(*bytes);
}

namespace {

// The part [offset, offset + size) of `all`, to the end for kToTheEnd;
// none when it does not lie inside.
std::optional<std::span<const std::uint8_t>> part(std::span<const std::uint8_t> all,
                                                  std::int64_t offset, std::size_t size) {
  // An offset equal to the size is allowed and leaves an empty part. The size is compared with
  // what is left, not added to the offset, so a huge size cannot wrap round. Of 10 bytes from
  // offset 4, 6 are left: kToTheEnd gives those 6, a size of 7 gives nothing.
  if (offset < 0 || static_cast<std::uint64_t>(offset) > all.size()) return std::nullopt;
  const std::size_t left = all.size() - static_cast<std::size_t>(offset);
  if (size == EditTarget::kToTheEnd) size = left;
  if (size > left) return std::nullopt;
  return all.subspan(static_cast<std::size_t>(offset), size);
}

}  // namespace

// The working copy is used where there is one, otherwise the saved bytes. The span looks into the
// document's own vectors, so a caller that goes on to change the document must copy it first, as
// canvas() and importSheet do.
std::optional<std::span<const std::uint8_t>> EditDocument::bytes(const EditTarget& target) const {
  if (target.isRaw()) return part(image_, target.offset, target.size);
  if (target.isFound()) {
    if (const auto it = foundEdited_.find(target.found); it != foundEdited_.end())
      return part(it->second, target.offset, target.size);
    if (static_cast<std::size_t>(target.found) >= foundDecoded_.size()) return std::nullopt;
    return part(foundDecoded_[static_cast<std::size_t>(target.found)], target.offset, target.size);
  }
  if (const auto it = edited_.find(target.entry); it != edited_.end())
    return part(it->second, target.offset, target.size);
  const auto saved = savedEntryBytes(target.entry);
  if (!saved) return std::nullopt;
  return part(*saved, target.offset, target.size);
}

std::vector<int> EditDocument::editedEntries() const {
  std::vector<int> entries;
  for (const auto& [entry, data] : edited_) {
    const auto was = savedEntryBytes(entry);
    // The bytes are compared because being in edited_ is not enough: an edit that was undone
    // leaves a copy equal to the saved bytes.
    if (!was || !std::ranges::equal(*was, data)) entries.push_back(entry);
  }
  return entries;
}

// Goes by content and not by the history, so edits that cancel each other out count as none.
bool EditDocument::hasUnsavedEdits() const {
  return image_ != saved_ || !editedEntries().empty() || !editedFoundBlocks().empty();
}

// Takes in a block only if it lies clear of the pointer table, the entries and the blocks already
// added, and decodes from the saved image with exactly the packed length given. The number
// returned counts from 0, unlike an entry's.
std::optional<int> EditDocument::addFoundBlock(std::int64_t offset, std::int64_t packedLength,
                                               std::vector<std::int64_t> pointers, double score) {
  const auto size = static_cast<std::int64_t>(saved_.size());
  // Written as a subtraction so that nothing overflows. It also refuses an offset past the end:
  // with a size of 100 and an offset of 120, -20 bytes are left, and every positive length is
  // more.
  if (offset < 0 || packedLength <= 0 || packedLength > size - offset) return std::nullopt;
  const ByteRange bytes{offset, offset + packedLength};
  if (bytes.overlaps({kTableStart, kTableEnd})) return std::nullopt;
  // An entry whose block fails is taken to reach to the image's end, so no block can be added
  // behind its start.
  for (const PlacementEntry& entry : survey_->entries())
    if (bytes.overlaps(occupiedBytes(entry, size))) return std::nullopt;
  for (const FoundBlock& other : found_)
    if (bytes.overlaps({other.offset, other.offset + other.packedLength})) return std::nullopt;
  // On its own: a block a scan finds never reads what another left.
  const auto buffer = std::make_unique<DecodeBuffer>();
  buffer->fill(0);
  RomImage rom(saved_, path_);
  DecodedBlock decoded{};
  try {
    decoded = decodeBlock(rom, offset, *buffer);
  } catch (const IoError&) {
    return std::nullopt;
  }
  // Another length means the block does not occupy the bytes the checks above were made for.
  if (decoded.packedLength != packedLength) return std::nullopt;
  // No pointer is chosen at first; chooseFoundPointers does that. found_ and foundDecoded_ must
  // grow together, as one number is the index into both.
  found_.push_back({offset, packedLength, std::move(pointers), {}, score});
  foundDecoded_.emplace_back(buffer->begin(), buffer->begin() + decoded.size);
  ++revision_;
  return static_cast<int>(found_.size() - 1);
}

// As with entries, a working copy put back to the decoded bytes is no edit.
std::vector<int> EditDocument::editedFoundBlocks() const {
  std::vector<int> numbers;
  for (const auto& [number, data] : foundEdited_)
    if (data != foundDecoded_[static_cast<std::size_t>(number)]) numbers.push_back(number);
  return numbers;
}

// Packs the block's present bytes anew and compares the result with the packed length it has in
// the image; a result of just that length still fits. The packing is repeated on each call.
bool EditDocument::foundBlockFits(int number) const {
  const auto data = bytes(EditTarget::ofFound(number));
  if (!data) return false;
  try {
    return static_cast<std::int64_t>(packBlock(*data).bytes.size()) <=
           found_[static_cast<std::size_t>(number)].packedLength;
  } catch (const EncodeError&) {
    return false;  // more than a block holds
  }
}

// Keeps only pointers that are listed for the block, and ignores an unknown block number. The
// choice is not a step of the history, so undo does not take it back.
void EditDocument::chooseFoundPointers(int number, std::vector<std::int64_t> pointers) {
  if (number < 0 || static_cast<std::size_t>(number) >= found_.size()) return;
  FoundBlock& block = found_[static_cast<std::size_t>(number)];
  std::erase_if(pointers, [&](std::int64_t at) {
    return std::ranges::find(block.pointers, at) == block.pointers.end();
  });
  block.chosen = std::move(pointers);
  ++revision_;
}

// The canvas gets its own copy of the bytes: drawing on it leaves the document alone until the
// patches made from it are applied.
IndexCanvas EditDocument::canvas(const EditTarget& target, const CanvasLayout& layout) const {
  const auto data = bytes(target);
  if (!data)
    throw IoError::output(kNoSuchEditTarget, path_,
                          target.isRaw()     ? "the range lies outside the image"
                          : target.isFound() ? "no such found block"
                                             : "entry " + std::to_string(target.entry) +
                                                   " has no decoded bytes to edit");
  return IndexCanvas(std::vector(data->begin(), data->end()), layout);
}

// Copies one side of each patch over the target's bytes, making the working copy from the saved
// bytes at the first edit. Lengths stay as they are and offsets are not checked, so the patches
// must have been made for this target at its present size.
void EditDocument::applyPatches(const EditTarget& target, std::span<const BytePatch> patches,
                                bool forward) {
  std::uint8_t* base = nullptr;
  if (target.isRaw()) {
    base = image_.data() + target.offset;
  } else if (target.isFound()) {
    auto it = foundEdited_.find(target.found);
    if (it == foundEdited_.end())
      it = foundEdited_
               .emplace(target.found, foundDecoded_.at(static_cast<std::size_t>(target.found)))
               .first;
    base = it->second.data() + target.offset;
  } else {
    auto it = edited_.find(target.entry);
    if (it == edited_.end()) {
      const auto was = savedEntryBytes(target.entry);
      // The entry must have decoded bytes. The pixel tools keep to this because canvas() throws
      // for an entry without them before a command is made.
      assert(was);
      it = edited_.emplace(target.entry, std::vector(was->begin(), was->end())).first;
    }
    base = it->second.data() + target.offset;
  }
  for (const BytePatch& patch : patches) {
    const std::vector<std::uint8_t>& bytes = forward ? patch.after : patch.before;
    std::copy(bytes.begin(), bytes.end(), base + patch.offset);
  }
  ++revision_;
}

void EditDocument::replaceEntryBytes(int entry, std::vector<std::uint8_t> bytes) {
  edited_[entry] = std::move(bytes);
  ++revision_;
}

// Draws on a temporary canvas only to learn which tiles change; the command then writes those
// tiles to the document. When no tile changes, no step is added and the result is false.
bool EditDocument::drawPixels(const EditTarget& target, const CanvasLayout& layout,
                              std::span<const PixelChange> changes, const std::string& name) {
  IndexCanvas c = canvas(target, layout);
  std::vector<BytePatch> patches = patchesOf(c, c.apply(changes));
  if (patches.empty()) return false;
  history_.execute(*this, std::make_unique<PatchCommand>(name, target, std::move(patches)));
  return true;
}

// Replaces the newest step by one made from `changes`, so the caller must know that the newest
// step is the one to replace. strokeTo uses it to keep a growing stroke a single step.
bool EditDocument::amendPixels(const EditTarget& target, const CanvasLayout& layout,
                               std::span<const PixelChange> changes, const std::string& name) {
  // The changes are made against the document before the newest step.
  history_.undo(*this);
  IndexCanvas c = canvas(target, layout);
  std::vector<BytePatch> patches = patchesOf(c, c.apply(changes));
  // The old step is put back before amendLast, which works on the newest step done.
  history_.redo(*this);
  // The step is replaced even when the new changes alter nothing; otherwise the pixels of the old
  // version would stay in the document.
  if (patches.empty()) {
    history_.amendLast(*this,
                       std::make_unique<PatchCommand>(name, target, std::vector<BytePatch>{}));
    return false;
  }
  history_.amendLast(*this, std::make_unique<PatchCommand>(name, target, std::move(patches)));
  return true;
}

// Reads the working image, so a colour edited but not yet saved is given as edited. The low byte
// comes first: E0 03 is 0x03E0.
std::uint16_t EditDocument::paletteColour(std::int64_t paletteOffset, std::size_t index) const {
  const auto at = bytes(EditTarget::raw(paletteOffset + static_cast<std::int64_t>(index) * 2, 2));
  if (!at) throw IoError::output(kNoSuchEditTarget, path_, "the colour lies outside the image");
  return static_cast<std::uint16_t>((*at)[0] | (*at)[1] << 8);
}

std::optional<std::string> EditDocument::paletteColourRefusal(std::int64_t paletteOffset,
                                                              std::size_t index) const {
  const auto size = static_cast<std::int64_t>(image_.size());
  // Bounds both numbers before they are combined, so the sum below cannot overflow.
  if (paletteOffset < 0 || paletteOffset > size || index > kMaxPaletteColours)
    return "colour " + std::to_string(index) + " lies outside the image";
  const std::int64_t at = paletteOffset + static_cast<std::int64_t>(index) * 2;
  const ByteRange bytes{at, at + 2};
  const std::string name = "colour " + std::to_string(index) + " (bytes " + hexOffset(at) + "-" +
                           hexOffset(at + 2) + ")";
  // Both bytes must lie inside: offset 0x100 and index 3 need bytes 0x106 and 0x107, so an image
  // of 0x107 bytes is too short.
  if (bytes.end > size)
    return name + " lies past the image's end (" + hexOffset(size) +
           "): only colours inside the image can be written back";
  return inPlaceRefusal(bytes, name);
}

// Gives the reason why bytes may not be changed in place, or nothing when they may. It serves
// palette colours as they are set and, once more, all raw changes when a write is planned.
std::optional<std::string> EditDocument::inPlaceRefusal(const ByteRange& bytes,
                                                        const std::string& name) const {
  const std::string why = ": written there, it would change ";
  if (bytes.overlaps({kTableStart, kTableEnd}))
    return name + " lies in the pointer table (" + hexOffset(kTableStart) + "-" +
           hexOffset(kTableEnd) + ")" + why + "where the table's entries point";
  constexpr ByteRange kChecksumWords{kHeaderComplement, kHeaderChecksum + 2};
  // The words are off limits only if the image has a cartridge header there; otherwise they are
  // bytes like any others.
  if (bytes.overlaps(kChecksumWords) && readCartridgeHeader(image_))
    return name + " lies in the cartridge header's checksum and complement (" +
           hexOffset(kChecksumWords.begin) + "-" + hexOffset(kChecksumWords.end) +
           "), which every save sets for the new image";
  const auto size = static_cast<std::int64_t>(saved_.size());
  // The survey is that of the saved image, so the blocks are those the entries had before any raw
  // edit. The first entry that overlaps is the one named.
  for (const PlacementEntry& entry : survey_->entries()) {
    const ByteRange block = occupiedBytes(entry, size);
    if (!bytes.overlaps(block)) continue;
    return name + " lies in the block of entry " + std::to_string(entry.number) + " (" +
           hexOffset(block.begin) + "-" + hexOffset(block.end) +
           (entry.packedLength ? ")" : ", a block that fails, to the image's end)") + why +
           "what the entry decodes to";
  }
  return std::nullopt;
}

void EditDocument::setPaletteColour(std::int64_t paletteOffset, std::size_t index,
                                    std::uint16_t colour) {
  const std::int64_t offset = paletteOffset + static_cast<std::int64_t>(index) * 2;
  const std::uint16_t was = paletteColour(paletteOffset, index);
  // Asked before the colours are compared, so a place that cannot be written throws even when the
  // colour would stay the same.
  if (const std::optional<std::string> refusal = paletteColourRefusal(paletteOffset, index))
    throw IoError::output(kEditNotWritable, path_, *refusal);
  if (was == colour) return;
  // The offset is 0 because the target is the colour's two bytes themselves. A change from 0x03E0
  // to 0x7FFF holds E0 03 before and FF 7F after.
  BytePatch patch{0,
                  {static_cast<std::uint8_t>(was), static_cast<std::uint8_t>(was >> 8)},
                  {static_cast<std::uint8_t>(colour), static_cast<std::uint8_t>(colour >> 8)}};
  std::vector<BytePatch> patches;
  patches.push_back(std::move(patch));
  history_.execute(*this,
                   std::make_unique<PatchCommand>("Palette colour " + std::to_string(index),
                                                  EditTarget::raw(offset, 2), std::move(patches)));
}

// Replaces an entry's bytes by those of a sheet. All the checks come before the step is made, so a
// sheet that is refused leaves the document and its history as they were.
void EditDocument::importSheet(int entry, std::span<const std::uint8_t> png, const Palette& colours,
                               const std::string& source) {
  const auto was = bytes(EditTarget::ofEntry(entry));
  if (!was)
    throw IoError::output(kNoSuchEditTarget, path_,
                          "entry " + std::to_string(entry) + " has no decoded bytes to replace");
  SheetBytes sheet;
  try {
    sheet = decodeSheetPng(png, std::nullopt, colours);
  } catch (const DataError& error) {
    // An error that already names a file keeps that name.
    throw error.file().empty() ? error.withFile(source) : error;
  }
  // The limit is on the unpacked bytes. Whether the packed block finds room is settled only when a
  // write is planned.
  if (sheet.bytes.size() > kMaxBlockInput)
    throw IoError::output(kImportTooLarge, source,
                          "a sheet of " + std::to_string(sheet.bytes.size()) +
                              " bytes, more than the " + std::to_string(kMaxBlockInput) +
                              " a block can hold");
  // The old bytes are copied because `was` looks into the document, which the command is about to
  // change. A sheet with the same bytes still makes a step, but editedEntries does not count it.
  history_.execute(*this, std::make_unique<ReplaceEntryCommand>(
                              "Import " + source, entry, std::vector(was->begin(), was->end()),
                              std::move(sheet.bytes)));
}

void EditDocument::importSheetFile(int entry, const std::string& path, const Palette& colours) {
  importSheet(
      entry,
      readWhole(*files_, path, kMaxSheetFile, kImportTooLarge, "far more than a sheet of a block"),
      colours, path);
}

WriteBackPlan EditDocument::planWriteBack(const std::vector<ByteRange>& freeRanges,
                                          std::optional<std::uint8_t> fill,
                                          const SaveSettings& settings) const {
  // A dry run through the same code as a save, so the plan shown has passed the checks made there.
  return writeBackWith(freeRanges, fill, settings, WriteWay{{}, true, false, {}});
}

// Gathers the raw changes, the edited entries and the edited found blocks, hands them to writeBack
// and puts its result into a plan. The document itself is not changed, whichever way is asked for:
// write() takes over the new image afterwards.
WriteBackPlan EditDocument::writeBackWith(const std::vector<ByteRange>& freeRanges,
                                          std::optional<std::uint8_t> fill,
                                          const SaveSettings& settings, const WriteWay& way) const {
  WriteBackPlan plan;
  plan.freeRangesGiven = freeRanges;
  plan.revision = revision_;
  plan.fill = fill;
  plan.settings = settings;
  // The raw edits first, in place: the entries are then placed into that
  // image and checked against what it decodes to.
  for (std::size_t i = 0; i < image_.size();) {
    if (image_[i] == saved_[i]) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < image_.size() && image_[end] != saved_[end]) ++end;
    plan.rawChanges.push_back({static_cast<std::int64_t>(i), static_cast<std::int64_t>(end)});
    i = end;
  }
  // Bytes of the table or of a block changed in place would change
  // entries the plan does not place, unseen by its check of the others.
  for (const ByteRange& raw : plan.rawChanges)
    if (const std::optional<std::string> refusal = inPlaceRefusal(
            raw, "the raw edit of bytes " + hexOffset(raw.begin) + "-" + hexOffset(raw.end)))
      throw IoError::output(kEditNotWritable, path_,
                            *refusal + "; undo that edit, or edit the entry itself");

  // Sizes by entry number less one, empty for an entry that does not decode. The callback below
  // fills the list again when there are raw edits.
  std::vector<std::optional<std::size_t>> decodedSizes;
  for (const auto& d : decoded_)
    decodedSizes.push_back(d ? std::optional(d->size()) : std::nullopt);
  std::vector<BlockEdit> edits;
  for (const int entry : editedEntries())
    edits.push_back({entry, edited_.at(entry), "entry " + std::to_string(entry)});
  std::vector<FoundBlockEdit> foundEdits;
  std::vector<ByteRange> kept;
  const std::vector<int> editedFound = editedFoundBlocks();
  // Edited found blocks are to be placed anew; the others are passed on as ranges to keep, since
  // no entry of the survey covers their bytes.
  for (std::size_t n = 0; n < found_.size(); ++n) {
    const FoundBlock& block = found_[n];
    if (std::ranges::find(editedFound, static_cast<int>(n)) != editedFound.end())
      foundEdits.push_back({block.offset, block.packedLength, foundEdited_.at(static_cast<int>(n)),
                            block.chosen, "the block found at " + hexOffset(block.offset)});
    else
      kept.push_back({block.offset, block.offset + block.packedLength});
  }
  // write() pairs foundRows[k] with the plan's k-th found placement, so these numbers must be in
  // the same order as foundEdits, which rises by block number.
  plan.foundRows = editedFound;

  WriteBackRequest request;
  request.image = path_;
  request.output = way.output;
  // The file as read: the copier header found then, if any, stays in front.
  const std::vector<std::uint8_t> file = fileBytes();
  // Only a view of `file`, which must therefore live until writeBack returns.
  request.expected = std::span<const std::uint8_t>(file);
  // Says outright whether there is a copier header, as settled when the document was opened, so
  // that it is not worked out a second time.
  request.copierHeader = header_.empty() ? CopierHeaderMode::kNo : CopierHeaderMode::kYes;
  request.freeRanges = freeRanges;
  request.fill = fill;
  request.keepChecksum = settings.keepChecksum;
  request.noGrow = settings.noGrow;
  request.backup = settings.backup;
  request.beforeWrite = way.patch;
  // With a patch writer given, the request is for the patch alone and not for a new image.
  request.patchOnly = static_cast<bool>(way.patch);
  request.dryRun = way.dryRun;
  request.replaceReadOnly = way.replaceReadOnly;
  request.lockWait = kSaveLockWait;
  request.sizeLimit = kMaxEditedImage;
  // The callback works on this function's locals by reference: it may refill decodedSizes, which
  // the rows at the end read.
  const WriteBackResult result = writeBack(*files_, request, [&](std::span<const std::uint8_t>) {
    // The file holds exactly saved_ here: the edits are made on it.
    WriteBackEdits made;
    // With raw edits the entries are placed into image_, so that image needs a survey of its own.
    // The sizes are cleared first because the survey appends them; left in place, the old ones
    // would still be found under the entry numbers.
    if (!plan.rawChanges.empty()) {
      made.image = std::span<const std::uint8_t>(image_);
      decodedSizes.clear();
      made.ownSurvey.emplace(namingFile(path_, [&] {
        return ImageSurvey(
            image_, [&](const PlacementEntry&, std::optional<std::span<const std::uint8_t>> b) {
              decodedSizes.push_back(b ? std::optional(b->size()) : std::nullopt);
            });
      }));
    } else {
      // Without raw edits the document's own survey still holds, and the image need not be decoded
      // again.
      made.survey = survey_.get();
    }
    for (const BlockEdit& edit : edits) {
      const auto index = static_cast<std::size_t>(edit.entry) - 1;
      made.notes[edit.entry] = {decodedSizes[index], edit.data.size(), {}, {}};
    }
    made.edits = edits;
    made.found = foundEdits;
    made.kept = kept;
    // A block written over bytes edited in place would lose them unseen.
    made.check = [&](const InsertionResult& inserted) {
      std::vector<ByteRange> covered;
      for (const Placement& p : inserted.plan.placements)
        covered.push_back({p.newOffset, p.newOffset + p.newSize});
      for (const Placement& p : inserted.plan.found)
        covered.push_back({p.newOffset, p.newOffset + p.newSize});
      // Freed ranges count as written only when there is a fill value to write into them.
      if (fill)
        covered.insert(covered.end(), inserted.plan.freedRanges.begin(),
                       inserted.plan.freedRanges.end());
      // A raw edit of 0x100-0x102 and a block placed at 0xF0-0x101 share byte 0x100, so the plan
      // is refused.
      for (const ByteRange& raw : plan.rawChanges)
        for (const ByteRange& c : covered)
          if (raw.overlaps(c))
            throw IoError::output(kEditNotWritable, path_,
                                  "the bytes " + hexOffset(raw.begin) + "-" + hexOffset(raw.end) +
                                      ", edited in place, lie where the plan writes " +
                                      hexOffset(c.begin) + "-" + hexOffset(c.end) +
                                      ": they would be lost; choose other free ranges");
    };
    return made;
  });
  plan.result = result.insertion;
  plan.freeRanges = result.room;
  plan.freeRangeParts = result.freeRangeParts;
  plan.target = result.target;
  // Placement i is matched with edits[i] for the new size, so the placements must come in the
  // order of the edits; the old size is looked up by entry number.
  for (std::size_t i = 0; i < plan.result.plan.placements.size(); ++i) {
    const Placement& p = plan.result.plan.placements[i];
    plan.rows.push_back(
        {p, decodedSizes[static_cast<std::size_t>(p.entry) - 1], edits[i].data.size()});
  }
  return plan;
}

// A file that cannot be read, or is now larger than the limit, counts as changed.
bool EditDocument::unchangedOnDisk() const {
  try {
    const std::vector<std::uint8_t> file = readWhole(*files_, path_, kMaxEditedImage);
    // The sizes are compared first: the comparisons after it would otherwise read past the end of
    // a shorter file.
    return file.size() == header_.size() + saved_.size() &&
           std::equal(header_.begin(), header_.end(), file.begin()) &&
           std::equal(saved_.begin(), saved_.end(),
                      file.begin() + static_cast<std::ptrdiff_t>(header_.size()));
  } catch (const IoError&) {
    return false;
  }
}

// Nothing in the document changes until writeBackWith has returned, so a write that throws leaves
// all edits in place. Of the given plan only the ranges, the fill and the settings are used.
void EditDocument::write(const WriteBackPlan& given, const std::string& output,
                         bool replaceReadOnly) {
  // Made again under the lock, from the file as it is then (which must be
  // what was read), with the plan's ranges and fill.
  const WriteBackPlan plan = writeBackWith(given.freeRangesGiven, given.fill, given.settings,
                                           WriteWay{output, false, replaceReadOnly, {}});
  // Every edit is in what was written: each edited entry decodes to its new
  // bytes (insertBlocks checked it), so the working copies go.
  rebase(plan.result.image);
  // The found blocks written keep their numbers at their new places; their
  // new bytes are what they now decode to.
  for (std::size_t k = 0; k < plan.foundRows.size(); ++k) {
    const auto n = static_cast<std::size_t>(plan.foundRows[k]);
    const Placement& p = plan.result.plan.found[k];
    FoundBlock& block = found_[n];
    // After a move only the chosen pointers were set to the new place, so the others no longer
    // belong to the block. A block that stays where it was keeps them all.
    if (p.newOffset != block.offset) block.pointers = block.chosen;
    block.offset = p.newOffset;
    block.packedLength = p.newSize;
    foundDecoded_[n] = foundEdited_.at(plan.foundRows[k]);
  }
  // Only now, since the loop above still reads the edited bytes.
  foundEdited_.clear();
  path_ = plan.target;  // the image itself when the output named it
  history_.markSaved();
}

void EditDocument::save(const WriteBackPlan& plan, bool replaceReadOnly) {
  write(plan, {}, replaceReadOnly);
}

void EditDocument::saveAs(const WriteBackPlan& plan, const std::string& path,
                          bool replaceReadOnly) {
  write(plan, path, replaceReadOnly);
}

// Writes the difference that a save would make as a patch file and gives its size. The document
// keeps its edits as unsaved, and the image file is not written.
std::size_t EditDocument::savePatch(const WriteBackPlan& plan, const PatchRequest& request) const {
  const std::optional<PatchFormat> format = patchFormatOf(request.path);
  if (!format)
    throw EditError(kPatchNotWritable,
                    "a patch's name ends in .bps (a BPS patch) or .ips (an IPS patch)",
                    request.path);
  // Never over the image (nor the original) it is made from.
  if (files_->sameFile(request.path, path_) ||
      (request.original && files_->sameFile(request.path, *request.original)))
    throw EditError(kPatchNotWritable,
                    "the patch would be written over the image it is made from; choose another "
                    "name",
                    request.path);
  std::size_t size = 0;
  const auto writePatch = [&](std::span<const std::uint8_t> read,
                              std::span<const std::uint8_t> written) {
    // Both without a copier header, as patchers expect: the original's own
    // one (if it has one) is passed over as well.
    std::vector<std::uint8_t> original;
    // `original` is declared outside the condition because `source` may look into it until the
    // patch is made. Without an original, the patch starts from the image as read.
    std::span<const std::uint8_t> source = read;
    if (request.original) {
      original = readWholeFile(*files_, *request.original, kMaxEditedImage, kImageTooLarge);
      source = withoutCopierHeader(original, CopierHeaderMode::kAuto, *request.original);
    }
    const std::vector<std::uint8_t> patch =
        namingFile(request.path, [&] { return makeCheckedPatch(*format, source, written); });
    files_->writeFile(request.path, patch);
    size = patch.size();
  };
  // Runs writePatch, which sets `size`, so the return must come after it.
  writeBackWith(plan.freeRangesGiven, plan.fill, plan.settings,
                WriteWay{{}, false, false, writePatch});
  return size;
}

}  // namespace rxk::studio

namespace rxk::studio {

// The editor keeps a reference, so the document must outlive it.
CanvasEditor::CanvasEditor(EditDocument& document, EditTarget target, CanvasLayout layout)
    : document_(document), target_(target), layout_(layout) {
  canvas_ = document_.canvas(target_, layout_);
  revision_ = document_.revision();
}

// Makes the canvas anew only if the document has changed since. Whatever reads canvas_ directly
// must have called this first, or it may see old pixels.
const IndexCanvas& CanvasEditor::canvas() {
  if (revision_ != document_.revision()) {
    canvas_ = document_.canvas(target_, layout_);
    revision_ = document_.revision();
  }
  return canvas_;
}

bool CanvasEditor::draw(std::span<const PixelChange> changes, const std::string& name) {
  // Any other drawing ends a drag. moveSelection therefore sets drag_ only after its own call of
  // draw.
  drag_.reset();
  canvas();
  // The canvas makes the step's bytes and stays in step with the document.
  std::vector<BytePatch> patches = patchesOf(canvas_, canvas_.apply(changes));
  if (patches.empty()) return false;
  document_.history().execute(document_,
                              std::make_unique<PatchCommand>(name, target_, std::move(patches)));
  // canvas_ already shows the change; without this the next canvas() would build it again for
  // nothing.
  revision_ = document_.revision();
  return true;
}

bool CanvasEditor::pencil(std::span<const CanvasPoint> points, std::uint8_t index) {
  return draw(pencilStroke(points, index), "Pencil");
}

// `points` is the whole stroke so far, not just its new part. As long as the stroke's step is the
// newest, it is replaced by the longer stroke, so one undo removes all of it. A single point
// starts a new stroke.
bool CanvasEditor::strokeTo(std::span<const CanvasPoint> points, std::uint8_t index) {
  if (points.size() > 1 && stroke_ && document_.history().last() == stroke_) {
    document_.amendPixels(target_, layout_, pencilStroke(points, index), "Pencil");
    // Amending put a new command in the old one's place, so the pointer must be fetched again.
    stroke_ = document_.history().last();
    canvas();
    return true;
  }
  const bool changed = pencil(points, index);
  // If nothing changed there is no step to amend, and the next call draws the whole stroke as a
  // new one.
  stroke_ = changed ? document_.history().last() : nullptr;
  return changed;
}

bool CanvasEditor::line(CanvasPoint a, CanvasPoint b, std::uint8_t index) {
  return draw(straightLine(a, b, index), "Line");
}

bool CanvasEditor::fill(CanvasPoint at, std::uint8_t index) {
  return draw(floodFill(canvas(), at, index), "Fill");
}

bool CanvasEditor::flipTileAt(CanvasPoint at, FlipDirection direction) {
  const std::optional<std::size_t> tile = canvas().tileAt(at);
  if (!tile) return false;
  // canvas_ can be used directly, as the call of canvas() above has just brought it up to date.
  return draw(flipTile(canvas_, *tile, direction), "Flip tile");
}

// Dropping the floating paste means that the next move takes up the pixels under the new rectangle
// instead of moving the clip.
void CanvasEditor::select(const CanvasRect& rect) {
  drag_.reset();
  floating_.reset();
  selection_ = rect;
}

void CanvasEditor::clearSelection() {
  drag_.reset();
  floating_.reset();
  selection_.reset();
}

// Notes the selection before and after the newest step, for undo and redo. It must be called once
// the step is made and selection_ has its new value, which is why the old one is passed in.
void CanvasEditor::remember(const std::optional<CanvasRect>& before) {
  const EditCommand* step = document_.history().last();
  if (!step) return;
  document_.selectionSteps()[step] = {document_.history().doneCount(), target_, layout_, before,
                                      selection_};
}

// The address of a step is not enough to know it by, since a later command may be given the same
// one; its place in the history must match too. A step made on another target or layout gives
// nothing, and the selection then stays as it is.
const EditDocument::SelectionStep* CanvasEditor::madeHere(const EditCommand* step,
                                                          std::size_t place) const {
  const auto& steps = document_.selectionSteps();
  const auto made = steps.find(step);
  if (made == steps.end() || made->second.place != place || made->second.target != target_ ||
      made->second.layout != layout_)
    return nullptr;
  return &made->second;
}

bool CanvasEditor::undo() {
  // Both are read before the undo, which changes them. A step remembered as the third is looked up
  // with a count of 3; redo looks after it has run, when the count is 3 again.
  const EditCommand* step = document_.history().last();
  const std::size_t place = document_.history().doneCount();
  floating_.reset();
  drag_.reset();
  if (!document_.undo()) return false;
  if (const auto* made = madeHere(step, place)) selection_ = made->before;
  return true;
}

bool CanvasEditor::redo() {
  floating_.reset();
  drag_.reset();
  if (!document_.redo()) return false;
  if (const auto* made = madeHere(document_.history().last(), document_.history().doneCount()))
    selection_ = made->after;
  return true;
}

// Moves a floating paste if there is one, else starts a drag or carries on the one under way.
// Moving a selection at (8, 8) twice by (1, 0) ends as one step that moves it from (8, 8) by (2,
// 0).
bool CanvasEditor::moveSelection(int dx, int dy) {
  if (!selection_) return false;
  if (floating_) return moveFloating(dx, dy);
  // For a drag under way this is the rectangle it started from, so that undoing the merged step
  // puts the selection back there and not at the last stop.
  const std::optional<CanvasRect> before =
      drag_ && document_.history().last() == drag_->step ? std::optional(drag_->from) : selection_;
  // Still the same drag when its step is the newest one.
  if (drag_ && document_.history().last() != drag_->step) drag_.reset();
  if (!drag_) {
    const CanvasRect from = *selection_;
    const bool changed = draw(moveRect(canvas(), from, dx, dy), "Move selection");
    // Set after draw, which clears drag_. The rectangle kept is the one from before the move,
    // since selection_ is shifted next.
    drag_ = Drag{from, dx, dy, changed ? document_.history().last() : nullptr};
    selection_->x += dx;
    selection_->y += dy;
    if (changed) remember(before);
    return changed;
  }
  // The whole drag again, from where it started, in place of its step.
  Drag drag = *drag_;
  // The distances add up because the move is made again from its start, so pixels the block only
  // passed over come back.
  drag.dx += dx;
  drag.dy += dy;
  document_.history().undo(document_);
  // canvas() shows the document without the drag here, so the pixels are taken from where they
  // first stood.
  const std::vector<PixelChange> changes = moveRect(canvas(), drag.from, drag.dx, drag.dy);
  std::vector<BytePatch> patches = patchesOf(canvas_, canvas_.apply(changes));
  // apply() changed the canvas ahead of the document: it is made again below.
  document_.history().redo(document_);
  document_.history().amendLast(
      document_, std::make_unique<PatchCommand>("Move selection", target_, std::move(patches)));
  canvas();
  drag.step = document_.history().last();
  drag_ = drag;
  selection_ =
      CanvasRect{drag.from.x + drag.dx, drag.from.y + drag.dy, drag.from.width, drag.from.height};
  remember(before);
  return true;
}

// Moves a pasted clip that still floats. The pixels come from the clip and not from the canvas, so
// what lay under the paste is not carried along.
bool CanvasEditor::moveFloating(int dx, int dy) {
  Floating f = *floating_;
  f.at = {f.at.x + dx, f.at.y + dy};
  const std::vector<PixelChange> changes = pasteClip(f.clip, f.at);
  const auto& steps = document_.selectionSteps();
  const auto made = steps.find(f.step);
  // Looked up and copied before the step is replaced, because it is filed under the old step.
  const std::optional<CanvasRect> before = made != steps.end() ? made->second.before : std::nullopt;
  if (f.step && document_.history().last() == f.step) {
    // The paste again, at its new place, in place of its step: the pixels
    // it left are the ones from before the paste.
    document_.history().undo(document_);
    // Brings canvas_ back to the state before the paste, so that the new patches hold the right
    // bytes for undo.
    canvas();
    std::vector<BytePatch> patches = patchesOf(canvas_, canvas_.apply(changes));
    document_.history().redo(document_);
    document_.history().amendLast(
        document_, std::make_unique<PatchCommand>("Paste", target_, std::move(patches)));
    canvas();
    f.step = document_.history().last();
  } else {
    // If the paste changed nothing or is no longer the newest step, the clip is drawn at its new
    // place as a step of its own.
    f.step = draw(changes, "Paste") ? document_.history().last() : nullptr;
  }
  floating_ = f;
  selection_ = CanvasRect{f.at.x, f.at.y, f.clip.width, f.clip.height};
  remember(before);
  return true;
}

// Takes the paste back if it is still the newest step, and undo() then restores the selection too.
// Otherwise no pixel changes: only the selection from before the paste returns, if it is known,
// and the result is false.
bool CanvasEditor::cancelFloating() {
  if (!floating_) return false;
  const Floating f = *floating_;
  floating_.reset();
  if (f.step && document_.history().last() == f.step) return undo();
  const auto& steps = document_.selectionSteps();
  const auto made = steps.find(f.step);
  selection_ = made != steps.end() ? made->second.before : std::nullopt;
  return false;
}

bool CanvasEditor::flipSelection(FlipDirection direction) {
  if (!selection_) return false;
  // The pasted clip becomes part of the picture here; a later move would otherwise set down the
  // clip as it was before the flip.
  floating_.reset();
  const bool changed =
      draw(flipRect(canvas(), *selection_, direction),
           direction == FlipDirection::kHorizontal ? "Flip horizontally" : "Flip vertically");
  // Flipping leaves the rectangle where it is, so the selection before and after the step is the
  // same.
  if (changed) remember(selection_);
  return changed;
}

bool CanvasEditor::deleteSelection() {
  if (!selection_) return false;
  floating_.reset();
  const bool changed = draw(deleteRect(canvas(), *selection_), "Delete");
  if (changed) remember(selection_);
  return changed;
}

std::optional<IndexClip> CanvasEditor::copySelection() {
  if (!selection_) return std::nullopt;
  return copyRect(canvas(), *selection_);
}

bool CanvasEditor::paste(const IndexClip& clip, CanvasPoint at) {
  // Throws before anything is changed if the clip has an index this canvas cannot hold.
  checkClipFits(clip, canvas().maxIndex());
  const std::optional<CanvasRect> before = selection_;
  const bool changed = draw(pasteClip(clip, at), "Paste");
  selection_ = CanvasRect{at.x, at.y, clip.width, clip.height};
  // The clip floats even if pasting it changed nothing, with no step to amend; moving it may then
  // draw the first one.
  floating_ = Floating{clip, at, changed ? document_.history().last() : nullptr};
  if (changed) remember(before);
  return changed;
}

}  // namespace rxk::studio
