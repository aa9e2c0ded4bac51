// Tile sheets as images: the pixel checks and the colour matching that turn
// an image back into palette indices, and the text that a sheet's file
// carries so that it converts back with no options.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "extract/tiles/palette.h"

namespace rxk {

// The text a sheet's image carries (a PNG tEXt chunk): keyword "rxk", value
// "format=NAME bytes=COUNT palette=COLOURS", NAME the tile format's name
// ("4bpp"), COUNT the exact number of bytes the sheet holds (the last tile
// may be partial, and empty cells may follow it) and COLOURS those the
// sheet was written with, in index order, so that a sheet whose palette an
// editor rewrote can be read back by colour: "grey" for the format's grey
// ramp, else base64 of each colour's R, G and B bytes (kept short: some
// editors compress longer texts into a chunk other programs cannot read
// without inflating). Sheets of earlier versions carry no palette field.
inline constexpr std::string_view kSheetTextKeyword = "rxk";

struct SheetTag {
  std::string format;
  std::uint64_t byteCount = 0;
  Palette palette;  // none recorded when empty
  friend bool operator==(const SheetTag&, const SheetTag&) = default;
};

std::string formatSheetTag(const SheetTag& tag);
// The tag in `value`: space-separated KEY=VALUE fields, "format" and "bytes"
// each exactly once, "palette" at most once ("grey" for a format rxk knows,
// or 1 to 256 colours as above), others skipped (for later additions).
// Nothing when the value is not such a tag.
std::optional<SheetTag> parseSheetTag(std::string_view value);

// Throws DataError unless a sheet of `width` x `height` pixels is whole tiles.
void checkSheetSize(std::uint32_t width, std::uint32_t height);

// The index of every pixel of a sheet `width` pixels wide by its colour: the
// lowest index of `palette` with that colour; a transparent pixel (alpha 0)
// is index 0. A partly transparent pixel or a colour not in the palette is a
// DataError naming the first such pixel in reading order.
std::vector<std::uint8_t> matchPixelsToPalette(std::span<const Rgba> pixels, std::uint32_t width,
                                               const Palette& palette);

// The index each pixel of a sheet had before an edit, as its entry's bytes
// give it now: kNoPast where the entry has no pixel (a cell past its tiles).
using PastIndex = std::int16_t;
inline constexpr PastIndex kNoPast = -1;

// The same a few rows at a time: `pixels` are whole rows from row `firstRow`
// on, their indices go to `out` (as many). With `past` (the same pixels'), a
// colour that stands for several indices is resolved as resolveSharedColours
// does; without, it is its lowest index.
class PaletteMatcher {
 public:
  explicit PaletteMatcher(const Palette& palette);
  void match(std::span<const Rgba> pixels, std::uint32_t width, std::uint32_t firstRow,
             std::uint8_t* out, std::optional<std::span<const PastIndex>> past = std::nullopt);

 private:
  Palette palette_;
  bool shared_ = false;  // a colour stands for several indices
  std::unordered_map<std::uint32_t, std::uint8_t> lowest_;
  std::uint32_t lastKey_ = 0xFFFFFFFFu;  // no colour has it
  std::uint8_t lastIndex_ = 0;
};

// Where `palette` holds one colour at several indices, `indices` (each
// pixel's lowest index of its colour, whole rows from row `firstRow` on) are
// set by the pixel's own past (`past`, as many): a pixel whose past index has
// the pixel's colour is unchanged and keeps that index; one with no past
// keeps the lowest (it is in no tile of the entry). Any other pixel of such a
// colour is an edit that cannot be told apart: a DataError naming the pixel,
// its colour and the indices it stands for.
void resolveSharedColours(std::span<std::uint8_t> indices, std::span<const PastIndex> past,
                          const Palette& palette, std::uint32_t width, std::uint32_t firstRow);

// The indices of an indexed sheet whose palette `filePalette` is not the
// one it was written with, `recorded`: each pixel's colour, as the file's
// palette gives it, is looked up among the recorded colours. A colour that is
// not among them is a DataError naming the first such pixel and its colour;
// so is an index past the file's palette. A colour that stands for several
// indices there is resolved by `past` as resolveSharedColours does; without
// `past` it is a DataError naming the pixel, the colour and its indices.
// `indices` may be whole rows from row `firstRow` on, as the pixels' names
// count.
std::vector<std::uint8_t> matchIndicesByColour(
    std::span<const std::uint8_t> indices, std::uint32_t width, std::span<const Rgb> filePalette,
    const Palette& recorded, std::uint32_t firstRow = 0,
    std::optional<std::span<const PastIndex>> past = std::nullopt);

}  // namespace rxk
