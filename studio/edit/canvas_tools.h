// The drawing tools of the studio's editor, as the pixel changes they make
// on an IndexCanvas: pencil, straight line, flood fill, the eyedropper, a
// rectangle selection moved, flipped or deleted, whole tiles flipped, and
// blocks of indices copied and pasted. Every tool works in palette indices;
// none looks at a colour, so an edit can never change an index by accident.
// A change to a pixel that is not editable is passed over by
// IndexCanvas::apply.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "extract/tiles/palette.h"
#include "studio/edit/index_canvas.h"

namespace rxk::studio {

// Pixels [x, x + width) x [y, y + height) of the canvas.
struct CanvasRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool contains(CanvasPoint p) const {
    return p.x >= x && p.y >= y && p.x - x < width && p.y - y < height;
  }
  friend bool operator==(const CanvasRect&, const CanvasRect&) = default;
};

// The rectangle between two corners (both inside it), clipped to the canvas.
CanvasRect rectBetween(CanvasPoint a, CanvasPoint b, const IndexCanvas& canvas);

enum class FlipDirection { kHorizontal, kVertical };

// The pixels of the straight line from `a` to `b`, both ends included, each
// step one pixel across, down or both (Bresenham's).
std::vector<CanvasPoint> linePoints(CanvasPoint a, CanvasPoint b);

// A pencil stroke through `points` in order: each point and the line to the
// next, in `index`.
std::vector<PixelChange> pencilStroke(std::span<const CanvasPoint> points, std::uint8_t index);
// A straight line in `index`.
std::vector<PixelChange> straightLine(CanvasPoint a, CanvasPoint b, std::uint8_t index);
// Every editable pixel joined to `start` across, up or down by pixels of the
// same index, in `index`; nothing when `start` is not editable.
std::vector<PixelChange> floodFill(const IndexCanvas& canvas, CanvasPoint start,
                                   std::uint8_t index);
// The index under a point (0 beside the tiles).
unsigned pickIndex(const IndexCanvas& canvas, CanvasPoint p);

// A block of indices, row by row, as copied: what the studio's clipboard
// holds.
struct IndexClip {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> indices;  // width * height
  std::uint8_t at(int x, int y) const {
    return indices[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                   static_cast<std::size_t>(x)];
  }
};

// The indices of a rectangle (0 where no tile is).
IndexClip copyRect(const IndexCanvas& canvas, const CanvasRect& rect);
// A clip set down with its top-left corner at `at`.
std::vector<PixelChange> pasteClip(const IndexClip& clip, CanvasPoint at);
// The rectangle's pixels set to index 0.
std::vector<PixelChange> deleteRect(const IndexCanvas& canvas, const CanvasRect& rect);
// The rectangle's pixels mirrored in place.
std::vector<PixelChange> flipRect(const IndexCanvas& canvas, const CanvasRect& rect,
                                  FlipDirection direction);
// The rectangle's pixels moved by (dx, dy): the place it leaves index 0, the
// place it goes to its pixels (those that land off the canvas are lost).
std::vector<PixelChange> moveRect(const IndexCanvas& canvas, const CanvasRect& rect, int dx,
                                  int dy);
// Tile `tile`'s 8x8 pixels mirrored in place.
std::vector<PixelChange> flipTile(const IndexCanvas& canvas, std::size_t tile,
                                  FlipDirection direction);

// The largest index of a clip.
unsigned largestIndex(const IndexClip& clip);
// Throws DataError unless every index of `clip` fits a canvas of
// `maxIndex` (naming the first pixel that does not, and the index).
void checkClipFits(const IndexClip& clip, unsigned maxIndex);
// A truecolour image (width * height pixels, row by row) as indices, each
// colour matched exactly to its lowest index in `palette` (transparent
// pixels index 0). Throws DataError naming the first pixel whose colour is
// not in the palette, and that colour.
IndexClip clipFromImage(std::span<const Rgba> pixels, int width, int height,
                        const Palette& palette);

}  // namespace rxk::studio
