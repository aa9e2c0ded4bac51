#include "extract/block_insertion.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "extract/block_decoder.h"
#include "extract/block_format.h"
#include "extract/block_pack.h"
#include "extract/io_error.h"
#include "extract/rom_image.h"

namespace rxk {

std::vector<PlacementEntry> readTableEntries(std::span<const std::uint8_t> image) {
  if (static_cast<std::int64_t>(image.size()) < kTableEnd)
    throw IoError::output(kImageTooSmall, {},
                          "the image (" + std::to_string(image.size()) +
                              " bytes) ends before the pointer table does (at " +
                              hexOffset(kTableEnd) + ")");
  std::vector<PlacementEntry> entries;
  for (std::int64_t slot = kTableStart; slot < kTableEnd; slot += kSlotSize) {
    const auto at = static_cast<std::size_t>(slot);
    const std::uint32_t pointer =
        image[at] | (std::uint32_t{image[at + 1]} << 8) | (std::uint32_t{image[at + 2]} << 16);
    if (isSkippedPointer(pointer)) continue;
    PlacementEntry entry;
    entry.number = static_cast<int>(entries.size()) + 1;
    entry.slotOffset = slot;
    entry.blockOffset = std::int64_t{pointer} - kBankBase;
    entries.push_back(entry);
  }
  return entries;
}

namespace {

// What one entry decodes to in a pass over the table: the bytes, or the
// error's code.
struct Outcome {
  std::optional<DecodedBlock> block;
  int error = 0;
};

Outcome decodeEntry(RomImage& rom, const PlacementEntry& entry, DecodeBuffer& buffer) {
  try {
    return {decodeBlock(rom, entry.blockOffset, buffer), 0};
  } catch (const IoError& error) {
    return {std::nullopt, error.code()};
  }
}

std::span<const std::uint8_t> bytesOf(const DecodeBuffer& buffer, const DecodedBlock& block) {
  return {buffer.data(), block.size};
}

// The buffer positions a block can read before it has written them: a copy
// reaches at most kMaxDistance back, so from before the block's start only
// into the buffer's last kMaxDistance bytes. Everything below is the
// block's own output by the time it is read.
constexpr std::size_t kInheritedStart = kDecodeBufferSize - format::kMaxDistance;

// Decodes the entries on a thread of their own, ahead of the calling thread,
// which waits for each before it visits it. The thread owns the survey's
// entries from `next` on; an entry is the calling thread's once `decoded`
// has passed it.
class SurveyThread {
 public:
  SurveyThread(ImageSurvey& survey, std::span<const std::uint8_t> image)
      : survey_(survey), image_(image) {
    thread_ = std::thread([this] { run(); });  // throws std::system_error if it can't start
  }
  ~SurveyThread() {
    stop_.store(true);
    thread_.join();
  }
  SurveyThread(const SurveyThread&) = delete;
  SurveyThread& operator=(const SurveyThread&) = delete;

  // Waits until entry `index` is decoded; rethrows what ended the thread.
  void waitFor(std::size_t index) {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return decoded_ > index || exception_; });
    if (decoded_ <= index) std::rethrow_exception(exception_);
  }

 private:
  void run() {
    try {
      RomImage rom(image_);
      const auto buffer = std::make_unique<DecodeBuffer>();  // one for all, as in Unpack
      for (std::size_t i = 0; i < survey_.entries().size() && !stop_.load(); ++i) {
        survey_.decodeNext(i, rom, *buffer);
        const std::lock_guard lock(mutex_);
        decoded_ = i + 1;
        ready_.notify_one();
      }
    } catch (...) {
      const std::lock_guard lock(mutex_);
      exception_ = std::current_exception();
      ready_.notify_one();
    }
  }

  ImageSurvey& survey_;
  std::span<const std::uint8_t> image_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::size_t decoded_ = 0;
  std::exception_ptr exception_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

[[noreturn]] void failChanged(int entry, const std::string& how) {
  throw IoError::output(kEntryWouldChange, {},
                        "entry " + std::to_string(entry) + " would " + how +
                            " after the change; nothing was written");
}

// Whether the bytes of the block an entry decoded from are the same in both
// images.
bool sameBlockBytes(std::span<const std::uint8_t> before, std::span<const std::uint8_t> after,
                    const PlacementEntry& entry) {
  const auto begin = static_cast<std::size_t>(entry.blockOffset);
  const auto length = static_cast<std::size_t>(*entry.packedLength);
  return begin + length <= after.size() &&
         std::equal(before.begin() + static_cast<std::ptrdiff_t>(begin),
                    before.begin() + static_cast<std::ptrdiff_t>(begin + length),
                    after.begin() + static_cast<std::ptrdiff_t>(begin));
}

// Whether a block that failed in `before` sees the same bytes in `after`: all
// of them from its start to the image's end (where it failed), or none at all
// (a negative offset).
bool sameBytesToTheEnd(std::span<const std::uint8_t> before, std::span<const std::uint8_t> after,
                       const PlacementEntry& entry) {
  if (entry.blockOffset < 0) return true;
  if (before.size() != after.size()) return false;
  const auto begin = std::min(before.size(), static_cast<std::size_t>(entry.blockOffset));
  return std::equal(before.begin() + static_cast<std::ptrdiff_t>(begin), before.end(),
                    after.begin() + static_cast<std::ptrdiff_t>(begin));
}

// Decodes the new image entry by entry, as Unpack would, and holds each entry
// against its edit or against the survey of the old image.
//
// An entry whose block is neither edited nor moved, decoded in the survey,
// and whose block's bytes are the same in both images, takes exactly the
// same path through its items (the path depends on the block's bytes alone)
// and writes the same bytes, unless it reads some of the buffer's last
// kMaxDistance bytes before writing them and those differ from what they
// were in the survey. So the buffer's end is followed: `dirty` is the part of
// it that may differ, and such an entry is decoded again only while `dirty`
// reaches into it. For an entry taken as proven, the buffer's end gets the
// entry's surveyed bytes, as decoding it would have left it. Entries that
// failed in the survey are decoded again (a failure costs little).
void checkResult(std::span<const std::uint8_t> before, std::span<const std::uint8_t> after,
                 const ImageSurvey& survey, std::span<const BlockEdit* const> editOf) {
  const std::vector<PlacementEntry>& entries = survey.entries();
  const std::vector<PlacementEntry> afterEntries = readTableEntries(after);
  if (afterEntries.size() != entries.size()) failChanged(1, "be numbered differently");
  RomImage newRom(after, "<after>");
  const auto buffer = std::make_unique<DecodeBuffer>();  // as fresh as the survey's
  std::size_t dirtyBegin = 0;  // [dirtyBegin, dirtyEnd): may hold other bytes than in the survey
  std::size_t dirtyEnd = 0;
  // An entry's writing [0, end) with other bytes than in the survey.
  const auto markDirty = [&](std::size_t end) {
    const std::size_t dirtySoFar = dirtyBegin < dirtyEnd ? dirtyEnd : 0;
    dirtyBegin = 0;
    dirtyEnd = std::max(dirtySoFar, end);
  };
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const int number = entries[i].number;
    const EntryOutcome& was = survey.outcome(i);
    const BlockEdit* const edit = editOf[i];
    if (!edit && afterEntries[i].blockOffset != entries[i].blockOffset) failChanged(number, "move");
    const bool endClean = dirtyBegin >= dirtyEnd || dirtyEnd <= kInheritedStart;
    if (!edit && was.error == 0 && endClean && sameBlockBytes(before, after, entries[i])) {
      const std::span<const std::uint8_t> bytes = *survey.decodedBytes(i);
      if (bytes.size() > kInheritedStart)
        std::copy(bytes.begin() + kInheritedStart, bytes.end(), buffer->begin() + kInheritedStart);
      dirtyBegin = std::max(dirtyBegin, bytes.size());
      continue;
    }
    const Outcome now = decodeEntry(newRom, afterEntries[i], *buffer);
    if (edit) {
      if (!now.block || !std::ranges::equal(bytesOf(*buffer, *now.block), edit->data))
        failChanged(number, "not decode to its new contents");
      // The survey's buffer held the old bytes, or what a failure left below
      // its N (at most format::kMaxUnpackedSize; the last position is never
      // written).
      markDirty(
          std::max<std::size_t>(now.block->size, was.error ? format::kMaxUnpackedSize : was.size));
      continue;
    }
    if (now.block.has_value() != (was.error == 0) || now.error != was.error)
      failChanged(number, "decode differently");
    if (!now.block) {
      // What a failure leaves below its N is no particular bytes, but the
      // same ones when it read the same bytes into the same buffer's end.
      if (!endClean || !sameBytesToTheEnd(before, after, entries[i]))
        markDirty(format::kMaxUnpackedSize);
      continue;
    }
    if (!std::ranges::equal(bytesOf(*buffer, *now.block), *survey.decodedBytes(i)))
      failChanged(number,
                  "decode differently (its block copies from before its start, from what the "
                  "entry before it leaves)");
    dirtyBegin = std::max(dirtyBegin, std::size_t{now.block->size});
  }
}

}  // namespace

ImageSurvey::ImageSurvey(std::vector<PlacementEntry> entries)
    : entries_(std::move(entries)),
      outcomes_(entries_.size()),
      store_(std::make_unique_for_overwrite<std::uint8_t[]>(
          std::max<std::size_t>(1, entries_.size() * format::kMaxUnpackedSize))) {}

std::optional<std::span<const std::uint8_t>> ImageSurvey::decodedBytes(std::size_t index) const {
  const EntryOutcome& outcome = outcomes_[index];
  if (outcome.error) return std::nullopt;
  return std::span<const std::uint8_t>(store_.get() + outcome.begin, outcome.size);
}

void ImageSurvey::decodeNext(std::size_t index, RomImage& rom, DecodeBuffer& buffer) {
  PlacementEntry& entry = entries_[index];
  const Outcome decoded = decodeEntry(rom, entry, buffer);
  EntryOutcome& outcome = outcomes_[index];
  outcome.begin = used_;
  if (!decoded.block) {
    outcome.error = decoded.error;
    return;
  }
  entry.packedLength = decoded.block->packedLength;
  outcome.size = decoded.block->size;
  std::copy_n(buffer.begin(), outcome.size, store_.get() + used_);
  used_ += outcome.size;
}

ImageSurvey surveyImage(std::span<const std::uint8_t> image, const DecodedEntryVisitor& visit) {
  ImageSurvey survey(readTableEntries(image));
  const std::size_t count = survey.entries().size();
  if (!visit) {
    RomImage rom(image);
    const auto buffer = std::make_unique<DecodeBuffer>();  // one for all, as in Unpack
    for (std::size_t i = 0; i < count; ++i) survey.decodeNext(i, rom, *buffer);
    return survey;
  }
  {
    SurveyThread thread(survey, image);
    for (std::size_t i = 0; i < count; ++i) {
      thread.waitFor(i);
      visit(survey.entries()[i], survey.decodedBytes(i));
    }
  }
  return survey;
}

std::vector<PlacementEntry> surveyEntries(std::span<const std::uint8_t> image,
                                          const DecodedEntryVisitor& visit) {
  return surveyImage(image, visit).entries();
}

InsertionResult insertBlocks(std::span<const std::uint8_t> image, const ImageSurvey& survey,
                             std::span<const BlockEdit> edits, const InsertionOptions& options) {
  const std::vector<PlacementEntry>& entries = survey.entries();
  // Entry order: the order the planner places them in.
  std::vector<const BlockEdit*> ordered;
  for (const BlockEdit& edit : edits) ordered.push_back(&edit);
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const BlockEdit* a, const BlockEdit* b) { return a->entry < b->entry; });

  PlacementRequest request;
  request.imageSize = static_cast<std::int64_t>(image.size());
  request.entries = entries;
  request.freeRanges = options.freeRanges;
  std::vector<std::vector<std::uint8_t>> blocks;
  for (const BlockEdit* edit : ordered) {
    try {
      blocks.push_back(packBlock(edit->data, options.encode).bytes);
    } catch (const IoError& error) {
      throw error.withFile(edit->source);
    }
    request.insertions.push_back({edit->entry, static_cast<std::int64_t>(blocks.back().size())});
  }

  InsertionResult result;
  result.plan = planBlockPlacement(request);
  result.image.assign(image.begin(), image.end());
  applyPlacementPlan(result.image, result.plan, blocks, options.fill);
  if (edits.empty()) return result;  // nothing changed
  // The planner has refused entries the table lacks and entries given twice.
  std::vector<const BlockEdit*> editOf(entries.size(), nullptr);
  for (const BlockEdit* edit : ordered) editOf[static_cast<std::size_t>(edit->entry - 1)] = edit;
  checkResult(image, result.image, survey, editOf);
  return result;
}

}  // namespace rxk
