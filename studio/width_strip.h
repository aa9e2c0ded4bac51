// The strip of likely widths: an entry's first tiles drawn at each of a few
// widths side by side, so that the one where the picture comes together can
// be picked at a glance.
//
// Panels go left to right in the order of the widths given, kStripGap
// device pixels apart and from the edges; a panel that would reach past the
// right edge starts a new band below the tallest panel of the band before
// (the first panel of a band is drawn even when it is wider than the
// buffer). A panel is its width's cells at the zoom given, as many rows of
// the picture as the tiles make, at most kStripRows of them; panels below
// the buffer's bottom are not laid out. The chosen panel is framed in
// kStripFrame, the gap around it; everything else is kViewBackground.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "extract/tiles/tile_format.h"
#include "studio/pixel_buffer.h"

namespace rxk::studio {

inline constexpr unsigned kStripGap = 6;
inline constexpr std::size_t kStripRows = 16;
inline constexpr Pixel kStripFrame = makePixel(0xFF, 0xD0, 0x40);

struct StripPanel {
  unsigned tilesPerRow = 0;
  unsigned x = 0;  // its top-left corner in the buffer
  unsigned y = 0;
  unsigned width = 0;  // device pixels
  unsigned height = 0;
  friend bool operator==(const StripPanel&, const StripPanel&) = default;
};

// The panels of `widths` (each 1 or more) for `tileCount` tiles in a buffer
// of `width` x `height` at `zoom`, in the order of the widths; those that
// do not fit below are left out (the first is always laid out).
std::vector<StripPanel> layoutWidthStrip(std::span<const unsigned> widths, std::size_t tileCount,
                                         unsigned zoom, unsigned width, unsigned height);

// Draws the panels over `bytes` (the entry's, from its first tile) into
// `out`, which keeps its size, in `colours`; `chosen` is framed.
void drawWidthStrip(std::span<const std::uint8_t> bytes, TileFormat format, unsigned zoom,
                    std::span<const StripPanel> panels, std::span<const Pixel, 256> colours,
                    std::optional<std::size_t> chosen, PixelBuffer& out);

// The panel under the device pixel (x, y), by its index; nothing between them.
std::optional<std::size_t> stripPanelAt(std::span<const StripPanel> panels, int x, int y);

}  // namespace rxk::studio
