// A project: what the people working on one image have found in it and
// want to share, kept in a text file beside the image (project_file.h):
// for each entry of the table and each block the scan found, a name, a note
// and the view it is seen in (tile format, tiles a row, arrangement, where
// its colours come from); the palettes found in the image; the free ranges
// new blocks may take. It names its image by size and SHA-256 and holds no
// path of any machine, so that it means the same wherever the image is.
//
// Every value a Project holds is one its text can carry (project_text.h):
// the setters refuse any other with a DataError, and the parser the same.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "extract/edit/block_placement.h"
#include "extract/tiles/tile_arrangement.h"
#include "extract/tiles/tile_format.h"

namespace rxk {

using ImageSha256 = std::array<std::uint8_t, 32>;

// The image a project was made for.
struct ImageIdentity {
  std::uint64_t size = 0;
  ImageSha256 sha256{};
  friend bool operator==(const ImageIdentity&, const ImageIdentity&) = default;
};

// Limits: a project holds no more than this, and its text is refused when it
// would.
inline constexpr std::size_t kMaxProjectNameBytes = 200;   // UTF-8 bytes
inline constexpr std::size_t kMaxProjectNoteBytes = 2000;  // UTF-8 bytes
inline constexpr std::size_t kMaxProjectCandidates = 4096;
inline constexpr std::size_t kMaxProjectPalettes = 256;
// Entries are numbered 1 to kSlotCount (248), free ranges at most
// kMaxFreeRanges (64), tiles a row 1 to kMaxTilesPerRow.

// Where a view's colours come from.
enum class ViewPaletteSource {
  kGrey,   // the grey ramp of the format's 2^bits colours
  kImage,  // 15-bit colours at `offset` of the image
  kFound,  // the project's found palette number `found` (from 1)
};

struct ViewPalette {
  ViewPaletteSource source = ViewPaletteSource::kGrey;
  std::int64_t offset = 0;  // kImage: a byte offset inside the image
  std::size_t found = 0;    // kFound: 1 to the number of found palettes
  // For formats under 8 bits, which row of 2^bits colours of a larger
  // palette: the colours start row * 2^bits colours on. 0 to 255; 0 for
  // 8-bit formats and the grey ramp.
  unsigned row = 0;
  friend bool operator==(const ViewPalette&, const ViewPalette&) = default;
};

// The view an entry or a candidate is seen in.
struct ProjectView {
  TileFormat format = kDefaultTileFormat;
  unsigned tilesPerRow = kDefaultTilesPerRow;
  TileArrangement arrangement = TileArrangement::k8x8;
  ViewPalette palette;
  friend bool operator==(const ProjectView&, const ProjectView&) = default;
};

// What a project says of one entry or candidate. A name and a note are
// UTF-8 text of one line: no control characters, no blank at either end,
// at most kMaxProjectNameBytes and kMaxProjectNoteBytes; empty for none.
struct ProjectItem {
  std::string name;
  std::string note;
  std::optional<ProjectView> view;  // none: the program's own choice
  bool empty() const { return name.empty() && note.empty() && !view; }
  friend bool operator==(const ProjectItem&, const ProjectItem&) = default;
};

// A palette the palette finder found (or the user named): `colours` 15-bit
// colours from `offset` of the image.
struct FoundPalette {
  std::int64_t offset = 0;
  std::size_t colours = 0;  // 1 to kMaxPaletteColours
  friend bool operator==(const FoundPalette&, const FoundPalette&) = default;
};

class Project {
 public:
  Project() = default;
  explicit Project(const ImageIdentity& image) : image_(image) {}

  const ImageIdentity& image() const { return image_; }
  // The same project for another image (taking a project over): every
  // offset must still lie inside it (DataError otherwise, nothing changed).
  void setImage(const ImageIdentity& image);

  // Found palettes, numbered from 1 in this order (views name them so).
  const std::vector<FoundPalette>& palettes() const { return palettes_; }
  // Adds one at the end unless one at the same offset is there; returns its
  // number. DataError past the image's end or past kMaxProjectPalettes.
  std::size_t addPalette(const FoundPalette& palette);

  // Where written-back blocks may go, in the order to try (as repack
  // --free takes them): each inside the image, not empty, at most
  // kMaxFreeRanges. DataError otherwise, nothing changed.
  const std::vector<ByteRange>& freeRanges() const { return freeRanges_; }
  void setFreeRanges(std::vector<ByteRange> ranges);

  // Entries by number, candidates by the offset of their block. An entry is
  // kept only while it holds something; a candidate also when it holds
  // nothing (the scan found it).
  const std::map<int, ProjectItem>& entries() const { return entries_; }
  const std::map<std::int64_t, ProjectItem>& candidates() const { return candidates_; }
  // Nothing when the project says nothing of it.
  const ProjectItem* entry(int number) const;
  const ProjectItem* candidate(std::int64_t offset) const;
  std::optional<ProjectView> entryView(int number) const;
  std::optional<ProjectView> candidateView(std::int64_t offset) const;
  // Sets what the project says of an entry (an empty item removes it) or a
  // candidate (kept, empty or not). DataError for an entry number outside
  // 1 to kSlotCount, a candidate outside the image or past
  // kMaxProjectCandidates, or an item whose text or view the file cannot
  // carry (projectItemProblem); nothing changed then.
  void setEntry(int number, ProjectItem item);
  void setCandidate(std::int64_t offset, ProjectItem item);
  // Removes a candidate; false when there was none.
  bool removeCandidate(std::int64_t offset);

  friend bool operator==(const Project&, const Project&) = default;

 private:
  ImageIdentity image_;
  std::vector<FoundPalette> palettes_;
  std::vector<ByteRange> freeRanges_;
  std::map<int, ProjectItem> entries_;
  std::map<std::int64_t, ProjectItem> candidates_;
};

// What is wrong with a name or a note (`what`: "name", "note") for the
// project's text; nothing when it is fine.
std::optional<std::string> projectTextProblem(std::string_view text, std::string_view what,
                                              std::size_t maxBytes);
// What is wrong with `item` in `project`: its name, note, or a view whose
// tiles a row, palette offset, found palette or row the project cannot
// hold; nothing when it is fine.
std::optional<std::string> projectItemProblem(const Project& project, const ProjectItem& item);

// The byte offset of the image from which a view's colours are read (its
// row taken into account), or nothing for the grey ramp. `palette` must be
// valid for `project` (projectItemProblem).
std::optional<std::int64_t> paletteOffsetOf(const Project& project, const ViewPalette& palette,
                                            TileFormat format);

}  // namespace rxk
