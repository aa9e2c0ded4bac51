// Laying out, drawing and hit-testing the strip of likely widths.
#include "studio/width_strip.h"

#include <algorithm>

#include "studio/tile_view.h"

namespace rxk::studio {

std::vector<StripPanel> layoutWidthStrip(std::span<const unsigned> widths, std::size_t tileCount,
                                         unsigned zoom, unsigned width, unsigned height) {
  std::vector<StripPanel> panels;
  const unsigned side = kTileSide * std::clamp(zoom, kMinZoom, kMaxZoom);
  const std::size_t tiles = std::max<std::size_t>(tileCount, 1);
  unsigned x = kStripGap;
  unsigned y = kStripGap;
  unsigned bandHeight = 0;
  for (const unsigned across : widths) {
    const unsigned columns = std::clamp(across, 1u, kMaxViewTilesPerRow);
    // Rounds up so that a part-filled last row counts: 100 tiles at 16 across give 115 / 16 = 7
    // rows, while at 4 across the 25 rows are cut to kStripRows, 16.
    const std::size_t rows = std::min(kStripRows, (tiles + columns - 1) / columns);
    const StripPanel panel{columns, 0, 0, columns * side, static_cast<unsigned>(rows) * side};
    // The first panel skips this test and the one below, so even a buffer too small for it gets
    // one panel.
    if (!panels.empty() && std::size_t{x} + panel.width + kStripGap > width) {
      x = kStripGap;
      y += bandHeight + kStripGap;
      bandHeight = 0;
    }
    // Stops here instead of trying later, smaller panels, so the panels stay a leading run of the
    // widths and a panel's index is also its width's index.
    if (!panels.empty() && std::size_t{y} + panel.height + kStripGap > height) break;
    panels.push_back(panel);
    panels.back().x = x;
    panels.back().y = y;
    x += panel.width + kStripGap;
    bandHeight = std::max(bandHeight, panel.height);
  }
  return panels;
}

void drawWidthStrip(std::span<const std::uint8_t> bytes, TileFormat format, unsigned zoom,
                    std::span<const StripPanel> panels, std::span<const Pixel, 256> colours,
                    std::optional<std::size_t> chosen, PixelBuffer& out) {
  std::fill(out.pixels.begin(), out.pixels.end(), kViewBackground);
  const auto fill = [&](unsigned x0, unsigned y0, unsigned x1, unsigned y1, Pixel p) {
    for (unsigned y = y0; y < std::min(y1, out.height); ++y)
      for (unsigned x = x0; x < std::min(x1, out.width); ++x)
        out.pixels[std::size_t{y} * out.width + x] = p;
  };
  // Painted before the tiles, which then cover all but a border of 3 pixels, half the gap. Panels
  // from layoutWidthStrip start at least 6 pixels in, so the subtractions cannot go below zero.
  if (chosen && *chosen < panels.size()) {
    const StripPanel& p = panels[*chosen];
    const unsigned frame = kStripGap / 2;
    fill(p.x - frame, p.y - frame, p.x + p.width + frame, p.y + p.height + frame, kStripFrame);
  }
  PixelBuffer one;
  for (const StripPanel& panel : panels) {
    // Must come before the sizes below, whose unsigned subtractions would wrap for a panel
    // starting past the buffer's edge.
    if (panel.x >= out.width || panel.y >= out.height) continue;
    ViewLayout layout;
    layout.format = format;
    layout.tilesPerRow = panel.tilesPerRow;
    layout.zoom = std::clamp(zoom, kMinZoom, kMaxZoom);
    one.resize(std::min(panel.width, out.width - panel.x),
               std::min(panel.height, out.height - panel.y));
    drawTiles(bytes, layout, colours, one);
    for (unsigned y = 0; y < one.height; ++y)
      std::copy_n(one.pixels.data() + std::size_t{y} * one.width, one.width,
                  out.pixels.data() + std::size_t{panel.y + y} * out.width + panel.x);
  }
}

// Panels are half-open: one at x = 6 that is 64 wide takes 6 to 69, and 70 is already gap.
std::optional<std::size_t> stripPanelAt(std::span<const StripPanel> panels, int x, int y) {
  if (x < 0 || y < 0) return std::nullopt;
  const auto ux = static_cast<unsigned>(x);
  const auto uy = static_cast<unsigned>(y);
  for (std::size_t i = 0; i < panels.size(); ++i) {
    const StripPanel& p = panels[i];
    if (ux >= p.x && ux < p.x + p.width && uy >= p.y && uy < p.y + p.height) return i;
  }
  return std::nullopt;
}

}  // namespace rxk::studio
