/*
 * Holds and guards the data of a project: the setters check their arguments and refuse bad ones
 * with a DataError before they change a member. Names, notes and views pass through
 * projectItemProblem, which joins the text check with a view check made against the project's own
 * image size and list of found palettes. The image therefore has to be set before offsets are
 * added, and a palette before a view can name it by number. paletteOffsetOf turns a view's palette
 * that passed these checks into the byte offset where its colours start.
 */
#include "extract/project/project.h"

#include <algorithm>
#include <utility>

#include "extract/common/data_error.h"
#include "extract/common/number_text.h"
#include "extract/edit/write_back.h"
#include "extract/rom/pointer_table.h"
#include "extract/tiles/palette.h"

namespace rxk {
namespace {

// The length of the UTF-8 sequence at the start of `text`, or 0 when it is
// not a valid one (overlong forms, surrogates and code points past U+10FFFF
// included).
std::size_t utf8SequenceLength(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char first = byte(0);
  if (first < 0x80) return 1;
  std::size_t length = 0;
  std::uint32_t point = 0;
  // The lead byte fixes the length and gives the top bits of the code point. 0xC0 and 0xC1 are
  // left out because they could only begin overlong two-byte forms, and a stray continuation byte
  // (0x80 to 0xBF) falls through to 0.
  if (first >= 0xC2 && first <= 0xDF) {
    length = 2;
    point = first & 0x1Fu;
  } else if (first >= 0xE0 && first <= 0xEF) {
    length = 3;
    point = first & 0x0Fu;
  } else if (first >= 0xF0 && first <= 0xF4) {
    length = 4;
    point = first & 0x07u;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is refused here, so the loop below never reads past
  // it.
  if (text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0u) != 0x80u) return 0;
    // Each continuation byte adds six bits: for C3 A9 the lead gives 3, and (3 << 6) | 0x29 is
    // 0xE9.
    point = (point << 6) | (byte(i) & 0x3Fu);
  }
  // The smallest code point that needs this length. E0 80 80 decodes to 0, below 0x800, and is
  // refused as overlong.
  const std::uint32_t least = length == 2 ? 0x80u : length == 3 ? 0x800u : 0x10000u;
  if (point < least || point > 0x10FFFFu || (point >= 0xD800u && point <= 0xDFFFu)) return 0;
  // C1 control characters (U+0080 to U+009F).
  if (point < 0xA0u) return 0;
  return length;
}

// The sign is tested before the cast, since a negative offset would become a huge unsigned number.
// An offset equal to the image's size is already outside, so an image of size 0 holds none.
bool insideImage(const ImageIdentity& image, std::int64_t offset) {
  return offset >= 0 && static_cast<std::uint64_t>(offset) < image.size;
}

std::optional<std::string> viewProblem(const Project& project, const ProjectView& view) {
  if (view.tilesPerRow < 1 || view.tilesPerRow > kMaxTilesPerRow)
    return "tiles a row must be 1 to " + std::to_string(kMaxTilesPerRow);
  const ViewPalette& palette = view.palette;
  const unsigned bits = bitsPerPixel(view.format);
  switch (palette.source) {
    case ViewPaletteSource::kGrey:
      if (palette.row != 0) return std::string("the grey ramp has no rows");
      break;
    case ViewPaletteSource::kImage:
      if (!insideImage(project.image(), palette.offset))
        return std::string("the palette's offset lies outside the image");
      break;
    case ViewPaletteSource::kFound:
      if (palette.found < 1 || palette.found > project.palettes().size())
        return "no found palette " + std::to_string(palette.found) + " (the project has " +
               std::to_string(project.palettes().size()) + ")";
      break;
  }
  if (palette.row > 255) return std::string("a palette row must be 0 to 255");
  if (bits == 8 && palette.row != 0) return std::string("a palette of 8 bits a pixel has no rows");
  return std::nullopt;
}

[[noreturn]] void refuse(const std::string& text) {
  throw DataError(kProjectInvalid, text);
}

}  // namespace

std::optional<std::string> projectTextProblem(std::string_view text, std::string_view what,
                                              std::size_t maxBytes) {
  const std::string name(what);
  if (text.size() > maxBytes)
    return "a " + name + " is at most " + std::to_string(maxBytes) + " bytes";
  if (!text.empty() && (text.front() == ' ' || text.back() == ' '))
    return "a " + name + " neither begins nor ends with a space";
  // Steps from one sequence to the next rather than byte by byte, so a continuation byte is never
  // taken for a start. The control test comes first and gives tabs and line breaks a message of
  // their own.
  for (std::size_t at = 0; at < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[at]);
    if (c < 0x20 || c == 0x7F)
      return "a " + name + " holds no control characters (tabs and line breaks included)";
    const std::size_t length = utf8SequenceLength(text.substr(at));
    if (length == 0) return "a " + name + " is UTF-8 text, without control characters";
    at += length;
  }
  return std::nullopt;
}

std::optional<std::string> projectItemProblem(const Project& project, const ProjectItem& item) {
  if (auto problem = projectTextProblem(item.name, "name", kMaxProjectNameBytes)) return problem;
  if (auto problem = projectTextProblem(item.note, "note", kMaxProjectNoteBytes)) return problem;
  if (item.view) return viewProblem(project, *item.view);
  return std::nullopt;
}

std::optional<std::int64_t> paletteOffsetOf(const Project& project, const ViewPalette& palette,
                                            TileFormat format) {
  // A colour takes 2 bytes and a row 2^bits colours: at 4 bits a pixel that is 2 << 4 = 32 bytes,
  // so row 3 starts 96 bytes on.
  const std::int64_t rowBytes = std::int64_t{2} << bitsPerPixel(format);
  switch (palette.source) {
    case ViewPaletteSource::kGrey:
      return std::nullopt;
    case ViewPaletteSource::kImage:
      return palette.offset + palette.row * rowBytes;
    case ViewPaletteSource::kFound:
      return project.palettes().at(palette.found - 1).offset + palette.row * rowBytes;
  }
  return std::nullopt;
}

void Project::setImage(const ImageIdentity& image) {
  // Views are judged against the project they are given, so the checks need a copy that already
  // has the new image. The copy keeps the palettes, so found numbers mean the same in it.
  Project moved = *this;
  moved.image_ = image;
  for (const FoundPalette& palette : palettes_)
    if (!insideImage(image, palette.offset))
      refuse("found palette at " + hexOffset(palette.offset) + " lies outside the image");
  for (const ByteRange& range : freeRanges_)
    if (static_cast<std::uint64_t>(range.end) > image.size)
      refuse("a free range reaches past the image's end");
  for (const auto& [offset, item] : candidates_)
    if (!insideImage(image, offset))
      refuse("candidate " + hexOffset(offset) + " lies outside the image");
  for (const auto& [number, item] : entries_)
    if (auto problem = projectItemProblem(moved, item))
      refuse("entry " + std::to_string(number) + ": " + *problem);
  for (const auto& [offset, item] : candidates_)
    if (auto problem = projectItemProblem(moved, item))
      refuse("candidate " + hexOffset(offset) + ": " + *problem);
  image_ = image;
}

std::size_t Project::addPalette(const FoundPalette& palette) {
  // A known offset returns its existing number before any other check, even when the project is
  // full, and the stored colour count stays as it was.
  for (std::size_t i = 0; i < palettes_.size(); ++i)
    if (palettes_[i].offset == palette.offset) return i + 1;
  if (!insideImage(image_, palette.offset)) refuse("a found palette lies outside the image");
  if (palette.colours < 1 || palette.colours > kMaxPaletteColours)
    refuse("a found palette has 1 to " + std::to_string(kMaxPaletteColours) + " colours");
  if (palettes_.size() >= kMaxProjectPalettes)
    refuse("a project holds at most " + std::to_string(kMaxProjectPalettes) + " found palettes");
  palettes_.push_back(palette);
  return palettes_.size();
}

void Project::setFreeRanges(std::vector<ByteRange> ranges) {
  if (ranges.size() > kMaxFreeRanges)
    refuse("a project holds at most " + std::to_string(kMaxFreeRanges) + " free ranges");
  for (const ByteRange& range : ranges)
    if (range.begin < 0 || range.end <= range.begin ||
        static_cast<std::uint64_t>(range.end) > image_.size)
      refuse("a free range must be a non-empty range inside the image");
  freeRanges_ = std::move(ranges);
}

const ProjectItem* Project::entry(int number) const {
  const auto it = entries_.find(number);
  return it == entries_.end() ? nullptr : &it->second;
}

const ProjectItem* Project::candidate(std::int64_t offset) const {
  const auto it = candidates_.find(offset);
  return it == candidates_.end() ? nullptr : &it->second;
}

std::optional<ProjectView> Project::entryView(int number) const {
  const ProjectItem* item = entry(number);
  return item != nullptr ? item->view : std::nullopt;
}

std::optional<ProjectView> Project::candidateView(std::int64_t offset) const {
  const ProjectItem* item = candidate(offset);
  return item != nullptr ? item->view : std::nullopt;
}

void Project::setEntry(int number, ProjectItem item) {
  if (number < 1 || number > kSlotCount)
    refuse("an entry's number is 1 to " + std::to_string(kSlotCount));
  if (auto problem = projectItemProblem(*this, item))
    refuse("entry " + std::to_string(number) + ": " + *problem);
  // An empty item erases the entry, and erasing a number that is not there does nothing, so no
  // stored entry is ever empty.
  if (item.empty())
    entries_.erase(number);
  else
    entries_[number] = std::move(item);
}

void Project::setCandidate(std::int64_t offset, ProjectItem item) {
  const std::string name = "candidate " + hexOffset(offset);
  if (!insideImage(image_, offset)) refuse(name + " lies outside the image");
  if (auto problem = projectItemProblem(*this, item)) refuse(name + ": " + *problem);
  // Only a new offset counts against the limit; an existing candidate can still be replaced when
  // the project is full.
  if (!candidates_.contains(offset) && candidates_.size() >= kMaxProjectCandidates)
    refuse("a project holds at most " + std::to_string(kMaxProjectCandidates) + " candidates");
  candidates_[offset] = std::move(item);
}

bool Project::removeCandidate(std::int64_t offset) {
  return candidates_.erase(offset) > 0;
}

}  // namespace rxk
