/*
 * Carries edits from an image file into a new image and writes it as the last step. writeBack
 * picks the target, locks and reads the image where needed, gets the edits from the caller's
 * callback, cuts the free ranges around bytes in use, inserts the blocks and then writes. A
 * failure travels as an exception, so one raised earlier never reaches the writing steps. The
 * bytes pass along as spans, whose buffers must live until the write is done. The smaller
 * functions work out the room left in free ranges and turn range lists from text and back.
 */
#include "extract/edit/write_back.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "extract/common/error_naming.h"
#include "extract/common/io_error.h"
#include "extract/common/number_text.h"

namespace rxk {

// The result has one item per given range, in the same order. A range that was cut away entirely
// has no part and keeps a room of 0.
std::vector<FreeRangeRoom> freeRangeRoom(std::span<const ByteRange> given,
                                         std::span<const ByteRange> parts,
                                         const PlacementPlan& plan) {
  std::vector<FreeRangeRoom> room;
  room.reserve(given.size());
  for (const ByteRange& range : given) room.push_back({range, 0});
  for (std::size_t k = 0; k < parts.size(); ++k) {
    const ByteRange& part = parts[k];
    // Each part lies inside the one range it was cut from.
    const auto owner = std::find_if(room.begin(), room.end(), [&](const FreeRangeRoom& r) {
      return r.range.begin <= part.begin && part.end <= r.range.end;
    });
    if (owner == room.end()) continue;
    std::int64_t used = 0;
    // Blocks fill a part from its start, so the furthest end marks the bytes used, skipped ones
    // included. In a part from 0x100 to 0x200, a placement of 0x20 bytes at 0x110 gives 0x30 used
    // and 0xD0 left.
    for (const Placement& p : plan.placements)
      if (p.rule == PlacementRule::kFreeRange && p.freeRange == static_cast<int>(k))
        used = std::max(used, p.newOffset + p.newSize - part.begin);
    owner->left += part.size() - used;
  }
  return room;
}

WriteBackResult writeBack(FileServices& files, const WriteBackRequest& request,
                          const PrepareEdits& prepare) {
  WriteBackResult result;
  const bool toOutput = !request.output.empty() && request.output != request.image;
  // Another name of the image itself (a link, another spelling) is a write
  // over it, under its lock like any other.
  result.inPlace = !toOutput || files.sameFile(request.output, request.image);
  result.target = result.inPlace ? request.image : request.output;
  const std::string& path = request.image;

  // Declared outside the condition so that the lock is held until writeBack returns, after the
  // last write.
  std::unique_ptr<FileLock> lock;
  if (result.inPlace && !request.dryRun && !request.patchOnly)
    lock = namingFile(path, [&] { return files.lockFile(path, request.lockWait); });

  // The file as it is now (under the lock), or as the caller read it.
  std::vector<std::uint8_t> read;
  std::span<const std::uint8_t> file;
  // The caller's bytes also stand for the file when the output is another file. A patch-only run
  // on the image itself still reads and compares, but without the lock.
  if (request.expected && (request.dryRun || !result.inPlace)) {
    file = *request.expected;
  } else {
    read = readWholeFile(files, path, request.sizeLimit, kImageTooLarge);
    if (request.expected &&
        !std::equal(read.begin(), read.end(), request.expected->begin(), request.expected->end()))
      throw IoError::output(kImageChangedOnDisk, path,
                            "the file changed on disk since it was read (another program wrote "
                            "it); nothing was written: read it again, or write another file");
    file = read;
  }
  // The image after the copier header, if any: what is edited and checked.
  const std::span<const std::uint8_t> image = withoutCopierHeader(file, request.copierHeader, path);
  // The image is the tail of the file, so the difference in length is the copier header; without
  // one this span is empty.
  const std::span<const std::uint8_t> header = file.first(file.size() - image.size());
  result.copierHeader = static_cast<std::int64_t>(header.size());

  WriteBackEdits edits = prepare(image);
  const std::span<const std::uint8_t> into = edits.image.value_or(image);
  // The survey must describe `into`, the bytes the blocks go into, not `image`. The pointer to
  // ownSurvey is set only here, where `edits` has its final place: one set inside `prepare` could
  // dangle once the struct is moved out.
  if (!edits.survey) {
    if (!edits.ownSurvey)
      edits.ownSurvey.emplace(namingFile(path, [&] { return ImageSurvey(into); }));
    edits.survey = &*edits.ownSurvey;
  }
  const ImageSurvey& survey = *edits.survey;

  // The planner's errors name no file, so the whole step runs inside namingFile, which adds the
  // image's path.
  namingFile(path, [&] {
    // The ranges around the blocks in use: the same ranges serve every
    // round of edits, whatever earlier rounds put there.
    // A valid cartridge header's bytes are in use, as blocks are.
    std::vector<ByteRange> reserved;
    if (readCartridgeHeader(into)) reserved.push_back(kCartridgeHeaderBytes);
    // A length below 0 counts as 0, so that the range never ends before it begins.
    for (const FoundBlockEdit& block : edits.found)
      reserved.push_back(
          {block.offset, block.offset + std::max<std::int64_t>(block.packedLength, 0)});
    reserved.insert(reserved.end(), edits.kept.begin(), edits.kept.end());
    result.freeRangeParts = freeRangeParts(request.freeRanges, survey.entries(),
                                           static_cast<std::int64_t>(into.size()), reserved);
    InsertionOptions options;
    options.freeRanges = result.freeRangeParts;
    options.fill = request.fill;
    options.encode = request.encode;
    // Every write that changes the image sets its checksum; one that changes
    // nothing leaves it.
    options.writeChecksum =
        !request.keepChecksum &&
        (!edits.edits.empty() || !edits.found.empty() || !std::ranges::equal(into, image));
    options.grow = !request.noGrow;
    options.padToCartridgeSize = true;
    result.insertion = insertBlocks(into, survey, edits.edits, options, edits.found);
  });
  // This comes before the dry-run return, so a dry run meets the same refusals as a real write.
  if (edits.check) edits.check(result.insertion);
  result.room = freeRangeRoom(request.freeRanges, result.freeRangeParts, result.insertion.plan);
  if (!result.insertion.plan.placements.empty() || !result.insertion.plan.found.empty()) {
    // Works on a copy, which gains a plain note for each edit the caller left without one. Notes
    // the caller gave are kept.
    std::map<int, PlacementNote> notes = edits.notes;
    for (const BlockEdit& edit : edits.edits)
      if (!notes.contains(edit.entry))
        notes[edit.entry] = PlacementNote{std::nullopt, edit.data.size(), edit.source, {}};
    result.text = formatPlacementPlan(result.insertion.plan, result.freeRangeParts, notes) +
                  formatImageChanges(result.insertion);
  }

  if (request.dryRun) return result;
  const std::vector<std::uint8_t>& written = result.insertion.image;
  // Gets `image`, not `into`, so that bytes the caller changed in its own copy count as
  // differences in a patch too.
  if (request.beforeWrite) request.beforeWrite(image, written);
  if (request.patchOnly) return result;
  // The copier header in front of the new image, byte for byte as read.
  std::vector<std::uint8_t> headed;
  std::span<const std::uint8_t> out = written;
  if (!header.empty()) {
    headed.reserve(header.size() + written.size());
    headed.assign(header.begin(), header.end());
    headed.insert(headed.end(), written.begin(), written.end());
    out = headed;
  }
  // The comparison is with the bytes read, so a change made only in the caller's copy still leads
  // to a write. An unchanged image gets no backup either, while another output file is written
  // even when nothing changed.
  if (result.inPlace) {
    // Nothing changes: the file stays as it is, untouched.
    if (std::equal(written.begin(), written.end(), image.begin(), image.end())) return result;
    // The backup comes first: if it throws, the image has not been touched. It takes `file`,
    // copier header included.
    if (request.backup) files.writeFile(path + ".bak", file, WriteOptions{true});
    files.writeFile(path, out, WriteOptions{request.replaceReadOnly});
  } else if (request.writeOutput) {
    request.writeOutput(out);
  } else {
    files.writeFile(request.output, out, WriteOptions{request.replaceReadOnly});
  }
  result.written = true;
  return result;
}

// Splits at the first dash and does not compare the two ends, so "0x20-0x10" comes back as a range
// that ends before it begins; parseFreeRanges refuses it.
std::optional<ByteRange> parseFreeRange(std::string_view text) {
  const std::size_t dash = text.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const std::optional<std::int64_t> begin = parseFileOffset(text.substr(0, dash));
  const std::optional<std::int64_t> end = parseFileOffset(text.substr(dash + 1));
  if (!begin || !end) return std::nullopt;
  return ByteRange{*begin, *end};
}

std::optional<std::vector<ByteRange>> parseFreeRanges(std::string_view text) {
  std::vector<ByteRange> ranges;
  std::size_t at = 0;
  while (at < text.size()) {
    if (text[at] == ',' || text[at] == ' ' || text[at] == '\t') {
      ++at;
      continue;
    }
    const std::size_t end = text.find_first_of(", \t", at);
    const std::string_view item =
        text.substr(at, end == std::string_view::npos ? text.npos : end - at);
    at = end == std::string_view::npos ? text.size() : end;
    const std::optional<ByteRange> range = parseFreeRange(item);
    // The count is tested before the push, so the 64th range is taken and a 65th makes the whole
    // list fail.
    if (!range || range->end <= range->begin || ranges.size() == kMaxFreeRanges)
      return std::nullopt;
    ranges.push_back(*range);
  }
  return ranges;
}

// No ranges give empty text, which parseFreeRanges reads back as an empty list, not as a failure.
std::string formatFreeRanges(std::span<const ByteRange> ranges) {
  std::string out;
  for (const ByteRange& r : ranges)
    out += (out.empty() ? "" : ", ") + formatDollarHex(static_cast<std::uint64_t>(r.begin), 1) +
           "-" + formatDollarHex(static_cast<std::uint64_t>(r.end), 1);
  return out;
}

}  // namespace rxk
