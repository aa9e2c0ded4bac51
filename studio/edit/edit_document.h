// An image open for editing: its bytes as they were read, the edits made
// since (to entries' decoded bytes, to the file's bytes in raw mode, to
// palette colours), the undo history over them, the plan of writing them
// back and the write itself.
//
// Entries are decoded once, when the image is opened, exactly as Unpack
// decodes them (ImageSurvey). An edited entry keeps its new bytes until it
// is written back: Save puts them into the image through the library's
// insertion (insertBlocks: each block encoded, decoded again and compared,
// placed, the image checked entry by entry), after the raw edits (written in
// place, the same size, with no compression). Nothing is written when
// anything fails.
//
// A file 512 bytes over a multiple of 32 KiB is read through its copier
// header (copier_header.h): the document is the image after it, every offset
// counted from there, and every write puts the header's bytes back in front
// of it as they were.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "extract/edit/block_insertion.h"
#include "extract/edit/write_back.h"
#include "extract/rom/file_services.h"
#include "extract/tiles/palette.h"
#include "studio/edit/canvas_tools.h"
#include "studio/edit/edit_history.h"
#include "studio/edit/index_canvas.h"

namespace rxk::studio {

// The editor's IoErrors name the image, with the codes 330 to 333 of
// error_codes.h.

// The largest image the editor holds (whole, in memory).
inline constexpr std::size_t kMaxEditedImage = std::size_t{64} << 20;

// How long Save waits for another program that holds the image's lock.
inline constexpr std::chrono::milliseconds kSaveLockWait{2000};

// What an edit changes: an entry's decoded bytes from `offset` on (`size`
// of them, or all to the end with kToTheEnd), or the file's own bytes from
// `offset` on in raw mode. A canvas starts at the target's first byte, so a
// view scrolled to an offset edits exactly the bytes it shows.
struct EditTarget {
  static constexpr std::size_t kToTheEnd = static_cast<std::size_t>(-1);
  int entry = 0;  // from 1; 0 for raw bytes and found blocks
  std::int64_t offset = 0;
  std::size_t size = kToTheEnd;
  // A block the table does not name, by the number addFoundBlock gave it
  // (entry 0); -1 for none.
  int found = -1;
  static EditTarget ofEntry(int number, std::int64_t offset = 0, std::size_t size = kToTheEnd) {
    return {number, offset, size};
  }
  static EditTarget raw(std::int64_t offset, std::size_t size) { return {0, offset, size}; }
  static EditTarget ofFound(int number, std::int64_t offset = 0, std::size_t size = kToTheEnd) {
    return {0, offset, size, number};
  }
  bool isRaw() const { return entry == 0 && found < 0; }
  bool isFound() const { return found >= 0; }
  friend bool operator==(const EditTarget&, const EditTarget&) = default;
};

// Bytes of a target replaced at `offset`: what they were and what they are.
struct BytePatch {
  std::size_t offset = 0;
  std::vector<std::uint8_t> before;
  std::vector<std::uint8_t> after;
};

// How Save writes, beyond the plan's free ranges and fill (the user's
// settings).
struct SaveSettings {
  // An image with a valid cartridge header keeps its checksum and complement
  // as they are (else they are written for the new image).
  bool keepChecksum = false;
  // A plan that would grow the image is refused (EditError kNoRoom).
  bool noGrow = false;
  // A Save over the image keeps the image as it was in IMAGE.bak first (one
  // generation: an older one is replaced). Save As writes no backup.
  bool backup = false;
  friend bool operator==(const SaveSettings&, const SaveSettings&) = default;
};

// What Save as patch writes: a patch (.bps BPS, .ips IPS, by the name's
// extension) from `original` (none: the image as it was read or last saved)
// to the image as Save would write it, both without a copier header (an
// original's own found as copier_header.h's kAuto finds it).
struct PatchRequest {
  std::string path;
  std::optional<std::string> original;
};

// One placement of the plan, with the decoded sizes beside the block sizes.
struct WriteBackRow {
  Placement placement;
  std::optional<std::size_t> oldDecodedSize;  // none: the old block did not decode
  std::size_t newDecodedSize = 0;
};

struct WriteBackPlan {
  std::vector<WriteBackRow> rows;         // in entry order
  std::vector<FreeRangeRoom> freeRanges;  // each range given and its room left
  std::vector<ByteRange> freeRangeParts;  // the ranges less the blocks in use, as tried
  std::vector<ByteRange> rawChanges;      // the file's bytes that raw edits change, in order
  std::vector<ByteRange> freeRangesGiven;
  std::optional<std::uint8_t> fill;
  SaveSettings settings;
  std::vector<int> foundRows;  // the found blocks of result.plan.found, by number
  InsertionResult result;      // result.image: the image Save writes
  std::uint64_t revision = 0;  // the document's revision it was made at
  std::string target;          // the file written, or that would be
  // The plan as `rxk-cli repack --dry-run` prints it (empty without rows).
  std::string text() const;
};

class EditDocument {
 public:
  // Reads the image at `path` whole (at most kMaxEditedImage bytes) and
  // decodes every entry. Throws IoError (the reader's errors,
  // kEditImageTooLarge) and EditError (kImageTooSmall), naming the file.
  static EditDocument open(FileServices& files, const std::string& path);
  // A file's bytes already in memory, as if read from `path` (through a
  // copier header as open() reads it).
  EditDocument(FileServices& files, std::string path, std::vector<std::uint8_t> file);

  EditDocument(EditDocument&&) noexcept;
  EditDocument& operator=(EditDocument&&) noexcept;
  ~EditDocument();

  const std::string& path() const { return path_; }
  // The image with the raw edits in (not the entries' edits).
  const std::vector<std::uint8_t>& image() const { return image_; }
  // The image as it was read (or last saved).
  const std::vector<std::uint8_t>& savedImage() const { return saved_; }
  // The bytes of the file before the image: its copier header, kept as it is
  // (none for a file read as it is).
  const std::vector<std::uint8_t>& copierHeader() const { return header_; }
  const ImageSurvey& survey() const { return *survey_; }
  std::size_t entryCount() const { return survey_->entries().size(); }

  // The bytes of a target as edited: an entry's (none when it does not
  // decode, or has no such number), or the image's range (none outside it).
  std::optional<std::span<const std::uint8_t>> bytes(const EditTarget& target) const;
  // A block the table does not name (one a scan found) made editable like
  // an entry: its bytes decoded on their own from `offset` of the image as
  // read (or saved), and the pointers to it the scan found. Its number, for
  // EditTarget::ofFound; none when no block decodes there with exactly
  // `packedLength` bytes, or its bytes overlap the table, an entry's block
  // or another found block. A save that moves it keeps its number: its
  // offset and size become the new ones, and its pointers those that
  // followed it.
  std::optional<int> addFoundBlock(std::int64_t offset, std::int64_t packedLength,
                                   std::vector<std::int64_t> pointers, double score = 0);
  struct FoundBlock {
    std::int64_t offset = 0;
    std::int64_t packedLength = 0;
    std::vector<std::int64_t> pointers;  // found to point at it
    std::vector<std::int64_t> chosen;    // of those, the ones that follow it when it moves
    double score = 0;                    // the scan's, for the list
  };
  // The found blocks, by number (from 0).
  std::span<const FoundBlock> foundBlocks() const { return found_; }
  // The found blocks whose bytes differ from what they decoded to.
  std::vector<int> editedFoundBlocks() const;
  // Whether a found block's bytes as edited, packed, still fit its old block's room.
  bool foundBlockFits(int number) const;
  // The pointers (of those found) that follow a found block when it must
  // move; none chosen, it is written only in place (Save refuses otherwise).
  void chooseFoundPointers(int number, std::vector<std::int64_t> pointers);

  // What an entry decoded to when the image was opened or last saved.
  std::optional<std::span<const std::uint8_t>> savedEntryBytes(int entry) const;
  // The entries whose bytes differ from what they decoded to, in order.
  std::vector<int> editedEntries() const;

  // A canvas of a target's bytes (throws kNoSuchEditTarget without them).
  IndexCanvas canvas(const EditTarget& target, const CanvasLayout& layout) const;

  // Steps, each one undo step.
  // Pixel changes on `target` laid out as `layout`; false (and no step)
  // when no byte changes.
  bool drawPixels(const EditTarget& target, const CanvasLayout& layout,
                  std::span<const PixelChange> changes, const std::string& name);
  // The same, replacing the newest step (a selection dragged further).
  bool amendPixels(const EditTarget& target, const CanvasLayout& layout,
                   std::span<const PixelChange> changes, const std::string& name);
  // Colour `index` of the 15-bit palette at image offset `paletteOffset` set
  // to `colour` (bits 0-4 red, 5-9 green, 10-14 blue; bit 15 as the image
  // has it), little-endian as the image stores it. Throws IoError naming
  // the image: kNoSuchEditTarget for a colour not wholly inside the image,
  // kEditNotWritable where paletteColourRefusal refuses it.
  void setPaletteColour(std::int64_t paletteOffset, std::size_t index, std::uint16_t colour);
  // Why the colour's two bytes may not be written back: they lie past the
  // image's end, in the pointer table, or in the bytes of an entry's block
  // (for a block that fails to decode, from its start to the image's end, as
  // the placement keeps them), where they would change what the table
  // points at or what an entry decodes to. None when they may.
  std::optional<std::string> paletteColourRefusal(std::int64_t paletteOffset,
                                                  std::size_t index) const;
  // The colour as the image holds it now.
  std::uint16_t paletteColour(std::int64_t paletteOffset, std::size_t index) const;
  // A PNG sheet's tiles as an entry's new bytes, read as `rxk-cli tiles`
  // reads it (its own format and byte count; a truecolour one matched through
  // `colours`, completed by the grey ramp). Throws DataError naming
  // `source`, kImportTooLarge past 65,535 bytes.
  void importSheet(int entry, std::span<const std::uint8_t> png, const Palette& colours,
                   const std::string& source);
  // The same with the PNG file at `path` (read through the file services).
  void importSheetFile(int entry, const std::string& path, const Palette& colours);

  EditHistory& history() { return history_; }
  const EditHistory& history() const { return history_; }

  // The selection around each step a canvas made, by the step and its place
  // in the history (a step's address alone could be another's later). Kept
  // with the steps, so that a canvas made again for the same target and
  // layout (after a save, say) brings it back on Undo and Redo too.
  struct SelectionStep {
    std::size_t place = 0;
    EditTarget target;
    CanvasLayout layout;
    std::optional<CanvasRect> before;
    std::optional<CanvasRect> after;
  };
  std::map<const EditCommand*, SelectionStep>& selectionSteps() { return selectionSteps_; }
  bool undo() { return history_.undo(*this); }
  bool redo() { return history_.redo(*this); }
  // Counts up at every change of any target's bytes (steps, undo, redo, save).
  std::uint64_t revision() const { return revision_; }

  // Whether anything differs from what was read or last saved.
  bool hasUnsavedEdits() const;

  // What Save would write: the raw edits in place, the edited entries
  // placed by the library's write-back (`freeRanges` tried in order, cut
  // around the blocks in use, `fill` for the room freed). Throws what insertBlocks throws:
  // EditErrors naming the image, EncodeErrors naming the entry; and IoError kEditNotWritable when
  // bytes edited in place lie in the pointer table or in an entry's block
  // (they would change entries the plan neither places nor checks; bytes
  // put back as they were are no change), or a placed block (or, with
  // `fill`, the room freed) would cover them, which would then be lost.
  // `settings` as Save then writes (a plan that would grow the image is
  // refused here already with noGrow).
  WriteBackPlan planWriteBack(const std::vector<ByteRange>& freeRanges,
                              std::optional<std::uint8_t> fill = std::nullopt,
                              const SaveSettings& settings = {}) const;

  // Writes the edits over the opened file through the library's write-back,
  // with the plan's free ranges and fill: under the file's lock (another
  // program's write is waited for up to kSaveLockWait, then refused with
  // kFileLocked), once the file is seen to hold exactly what was read
  // (kImageChangedOnDisk otherwise); or to `path` (Save As; the document is
  // then that file's; a name of the opened file itself is a Save). The
  // write is whole or nothing; a read-only file is refused unless
  // `replaceReadOnly`. On success the written image is the new saved state
  // and the history's saved point. Throws IoError, EditError, EncodeError;
  // nothing changes on failure, and the edits stay.
  void save(const WriteBackPlan& plan, bool replaceReadOnly = false);
  void saveAs(const WriteBackPlan& plan, const std::string& path, bool replaceReadOnly = false);

  // Writes the patch `request` names, from the plan made again as Save makes
  // it, through the library's write-back with the image left as it is (only
  // the patch is written): once the file is seen to hold exactly what was
  // read (kImageChangedOnDisk otherwise), and once the patch, applied again
  // to its source, gives exactly the image Save would write. Returns the
  // patch's size. Throws IoError (the image's and the original's reads,
  // kImageTooLarge for an original of more than kMaxEditedImage bytes, the
  // patch's write), EditError kPatchNotWritable (a name of neither
  // extension, a name of the image or the original itself, a patch that
  // would change nothing, a change IPS cannot say)
  // and what Save throws. The document is not saved: its edits stay.
  std::size_t savePatch(const WriteBackPlan& plan, const PatchRequest& request) const;

  // Whether the file at path() still holds exactly the image read or saved.
  bool unchangedOnDisk() const;

  // For the commands: the target's bytes replaced at the patch's offset
  // with `after` (forward) or `before`.
  void applyPatches(const EditTarget& target, std::span<const BytePatch> patches, bool forward);
  // An entry's bytes replaced whole.
  void replaceEntryBytes(int entry, std::vector<std::uint8_t> bytes);

 private:
  // Why bytes named `name` may not be written in place: they lie in the
  // pointer table or in an entry's block (as the image was read or saved).
  std::optional<std::string> inPlaceRefusal(const ByteRange& bytes, const std::string& name) const;
  void rebase(std::vector<std::uint8_t> image);
  // How writeBackWith writes: a dry run (the plan only), the image (over
  // itself, or `output`), or only what `patch` writes from the image as read
  // and the image to be written.
  struct WriteWay {
    std::string output;
    bool dryRun = false;
    bool replaceReadOnly = false;
    std::function<void(std::span<const std::uint8_t>, std::span<const std::uint8_t>)> patch;
  };
  WriteBackPlan writeBackWith(const std::vector<ByteRange>& freeRanges,
                              std::optional<std::uint8_t> fill, const SaveSettings& settings,
                              const WriteWay& way) const;
  void write(const WriteBackPlan& plan, const std::string& output, bool replaceReadOnly);

  // The file as read or last saved: the copier header and saved_.
  std::vector<std::uint8_t> fileBytes() const;

  FileServices* files_;
  std::string path_;
  std::vector<std::uint8_t> header_;  // the copier header, or empty
  std::vector<std::uint8_t> saved_;
  std::vector<std::uint8_t> image_;
  std::unique_ptr<ImageSurvey> survey_;
  std::vector<std::optional<std::vector<std::uint8_t>>> decoded_;  // at open or save
  std::map<int, std::vector<std::uint8_t>> edited_;                // working copies
  std::vector<FoundBlock> found_;
  std::vector<std::vector<std::uint8_t>> foundDecoded_;   // at adding or save
  std::map<int, std::vector<std::uint8_t>> foundEdited_;  // working copies
  EditHistory history_;
  std::map<const EditCommand*, SelectionStep> selectionSteps_;
  std::uint64_t revision_ = 0;
};

// A canvas kept in step with a document's target: rebuilt only when the
// document changed since (after an undo, say), so drawing stays cheap.
class CanvasEditor {
 public:
  CanvasEditor(EditDocument& document, EditTarget target, CanvasLayout layout);
  const IndexCanvas& canvas();
  const EditTarget& target() const { return target_; }
  const CanvasLayout& layout() const { return layout_; }

  bool pencil(std::span<const CanvasPoint> points, std::uint8_t index);
  // A stroke drawn as the mouse moves: each call gives the whole stroke so
  // far and replaces the step the stroke made before (one step a stroke).
  bool strokeTo(std::span<const CanvasPoint> points, std::uint8_t index);
  bool line(CanvasPoint a, CanvasPoint b, std::uint8_t index);
  bool fill(CanvasPoint at, std::uint8_t index);
  unsigned eyedropper(CanvasPoint at) { return pickIndex(canvas(), at); }
  bool flipTileAt(CanvasPoint at, FlipDirection direction);

  // The rectangle selection: chosen, moved (a drag of many moves is one
  // step: each move replaces the last while nothing else came between),
  // flipped, deleted, copied.
  void select(const CanvasRect& rect);
  void clearSelection();
  const std::optional<CanvasRect>& selection() const { return selection_; }
  bool moveSelection(int dx, int dy);
  bool flipSelection(FlipDirection direction);
  bool deleteSelection();
  std::optional<IndexClip> copySelection();
  // A paste floats: the clip is set down over the pixels (one step) and is
  // the selection; moving it moves the clip alone, the pixels under it
  // coming back where it leaves (still the one step), until it is dropped
  // (the pixels stay as they are now) or cancelled (the paste undone, the
  // selection as it was). Throws DataError when an index of the clip does
  // not fit the format.
  bool paste(const IndexClip& clip, CanvasPoint at);
  bool floating() const { return floating_.has_value(); }
  void dropFloating() { floating_.reset(); }
  bool cancelFloating();

  // Undo and Redo of the document's newest step; a step this editor made
  // brings its selection back too: as it was before the step (undo) or
  // after it (redo).
  bool undo();
  bool redo();

 private:
  bool draw(std::span<const PixelChange> changes, const std::string& name);
  bool moveFloating(int dx, int dy);
  // Keeps the selection before and after the newest step, if it is new.
  void remember(const std::optional<CanvasRect>& before);
  // What this canvas kept about `step` at `place`, if it was this canvas's.
  const EditDocument::SelectionStep* madeHere(const EditCommand* step, std::size_t place) const;

  EditDocument& document_;
  EditTarget target_;
  CanvasLayout layout_;
  IndexCanvas canvas_;
  std::uint64_t revision_ = 0;
  std::optional<CanvasRect> selection_;
  // The drag under way: where the selection started and the step it made.
  struct Drag {
    CanvasRect from;
    int dx = 0;
    int dy = 0;
    const EditCommand* step = nullptr;
  };
  std::optional<Drag> drag_;
  const EditCommand* stroke_ = nullptr;  // the step of the stroke under way
  // The paste that floats: its clip, where it lies, the step it made.
  struct Floating {
    IndexClip clip;
    CanvasPoint at;
    const EditCommand* step = nullptr;
  };
  std::optional<Floating> floating_;
};

}  // namespace rxk::studio
