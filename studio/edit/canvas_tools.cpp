/*
 * Turns editing gestures into lists of pixel changes; the canvas is only read, and applying a list
 * is left to the caller. Pencil and straight line share one line walker, while moving, flipping
 * and deleting a rectangle are all built from copying it into a clip and setting a clip down
 * again. The lists are ordered: where two changes name the same pixel, the later one is meant to
 * hold. Clips can also be made from an image, and a separate check compares a clip's indices with
 * the largest a canvas holds.
 */
#include "studio/edit/canvas_tools.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "extract/common/data_error.h"
#include "extract/tiles/sheet_pixels.h"

namespace rxk::studio {

CanvasRect rectBetween(CanvasPoint a, CanvasPoint b, const IndexCanvas& canvas) {
  const int w = static_cast<int>(canvas.width());
  const int h = static_cast<int>(canvas.height());
  // The limit is w, not w - 1, so that a rectangle wholly beyond the edge comes out empty. With w
  // = 16, corners at x = 12 and 20 give x0 = 12 and x1 = 16, a width of 4; two corners at 20 give
  // 16 and 16, a width of 0.
  const int x0 = std::clamp(std::min(a.x, b.x), 0, w);
  const int y0 = std::clamp(std::min(a.y, b.y), 0, h);
  // The + 1 makes the far corner part of the half-open rectangle: a == b inside the canvas selects
  // one pixel.
  const int x1 = std::clamp(std::max(a.x, b.x) + 1, 0, w);
  const int y1 = std::clamp(std::max(a.y, b.y) + 1, 0, h);
  return {x0, y0, x1 - x0, y1 - y0};
}

std::vector<CanvasPoint> linePoints(CanvasPoint a, CanvasPoint b) {
  std::vector<CanvasPoint> points;
  // In 64-bit: the differences of two ints may not fit an int.
  const long long dx = std::llabs(static_cast<long long>(b.x) - a.x);
  // Kept negative or zero, so that one error term serves both axes. From (0, 0) to (3, 1), dx = 3,
  // dy = -1 and err starts at 2; the walk gives (0, 0), (1, 0), (2, 1), (3, 1).
  const long long dy = -std::llabs(static_cast<long long>(b.y) - a.y);
  const int sx = a.x < b.x ? 1 : -1;
  const int sy = a.y < b.y ? 1 : -1;
  long long err = dx + dy;
  CanvasPoint p = a;
  // The longer axis advances on every step, so the point count is its length plus one.
  points.reserve(static_cast<std::size_t>(std::max(dx, -dy)) + 1);
  for (;;) {
    points.push_back(p);
    // Tested after the push, so that b is included and a == b gives one point.
    if (p == b) break;
    // Taken once, before either correction: both tests below must see the same error, and when
    // both pass the step is diagonal.
    const long long e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      p.x += sx;
    }
    if (e2 <= dx) {
      err += dx;
      p.y += sy;
    }
  }
  return points;
}

std::vector<PixelChange> pencilStroke(std::span<const CanvasPoint> points, std::uint8_t index) {
  std::vector<PixelChange> changes;
  for (std::size_t i = 0; i < points.size(); ++i) {
    // The last point is paired with itself, so a single click still draws one pixel. Joints
    // between segments are listed twice, harmlessly, as both changes carry the same index.
    const CanvasPoint to = i + 1 < points.size() ? points[i + 1] : points[i];
    for (const CanvasPoint p : linePoints(points[i], to)) changes.push_back({p, index});
  }
  return changes;
}

std::vector<PixelChange> straightLine(CanvasPoint a, CanvasPoint b, std::uint8_t index) {
  const CanvasPoint ends[] = {a, b};
  return pencilStroke(ends, index);
}

std::vector<PixelChange> floodFill(const IndexCanvas& canvas, CanvasPoint start,
                                   std::uint8_t index) {
  std::vector<PixelChange> changes;
  if (!canvas.editable(start) || index > canvas.maxIndex()) return changes;
  const unsigned from = canvas.index(start);
  // Filling an area with its own index would change nothing, so the search is skipped.
  if (from == index) return changes;
  const int w = static_cast<int>(canvas.width());
  std::vector<bool> seen(std::size_t{canvas.width()} * canvas.height(), false);
  const auto key = [w](CanvasPoint p) {
    return static_cast<std::size_t>(p.y) * static_cast<std::size_t>(w) +
           static_cast<std::size_t>(p.x);
  };
  std::vector<CanvasPoint> stack{start};
  // Pixels are marked when pushed, not when popped; otherwise several neighbours could push the
  // same pixel and it would be listed more than once.
  seen[key(start)] = true;
  while (!stack.empty()) {
    const CanvasPoint p = stack.back();
    stack.pop_back();
    changes.push_back({p, index});
    const CanvasPoint next[] = {{p.x - 1, p.y}, {p.x + 1, p.y}, {p.x, p.y - 1}, {p.x, p.y + 1}};
    for (const CanvasPoint q : next) {
      // The editable test must come first: key() casts to an unsigned type, so x = -1 would wrap
      // round and index outside `seen`.
      if (!canvas.editable(q) || seen[key(q)] || canvas.index(q) != from) continue;
      seen[key(q)] = true;
      stack.push_back(q);
    }
  }
  return changes;
}

unsigned pickIndex(const IndexCanvas& canvas, CanvasPoint p) {
  return canvas.index(p);
}

IndexClip copyRect(const IndexCanvas& canvas, const CanvasRect& rect) {
  // A negative width or height becomes 0, which gives an empty clip.
  IndexClip clip{std::max(0, rect.width), std::max(0, rect.height), {}};
  clip.indices.reserve(static_cast<std::size_t>(clip.width) *
                       static_cast<std::size_t>(clip.height));
  for (int y = 0; y < clip.height; ++y)
    for (int x = 0; x < clip.width; ++x)
      clip.indices.push_back(static_cast<std::uint8_t>(canvas.index({rect.x + x, rect.y + y})));
  return clip;
}

// Nothing is clipped here: changes may lie off the canvas, even at negative coordinates.
std::vector<PixelChange> pasteClip(const IndexClip& clip, CanvasPoint at) {
  std::vector<PixelChange> changes;
  changes.reserve(clip.indices.size());
  for (int y = 0; y < clip.height; ++y)
    for (int x = 0; x < clip.width; ++x) changes.push_back({{at.x + x, at.y + y}, clip.at(x, y)});
  return changes;
}

std::vector<PixelChange> deleteRect(const IndexCanvas& canvas, const CanvasRect& rect) {
  // Copied only for its clamped size; the values are overwritten with 0.
  IndexClip clear = copyRect(canvas, rect);
  std::fill(clear.indices.begin(), clear.indices.end(), std::uint8_t{0});
  return pasteClip(clear, {rect.x, rect.y});
}

namespace {

IndexClip mirrored(const IndexClip& clip, FlipDirection direction) {
  IndexClip out = clip;
  for (int y = 0; y < clip.height; ++y)
    for (int x = 0; x < clip.width; ++x) {
      // In a clip 8 wide, a horizontal flip fills x = 0 from 7 and x = 7 from 0. Reading from
      // `clip` and writing to `out` keeps a pixel from being overwritten before it is read.
      const int sx = direction == FlipDirection::kHorizontal ? clip.width - 1 - x : x;
      const int sy = direction == FlipDirection::kVertical ? clip.height - 1 - y : y;
      out.indices[static_cast<std::size_t>(y) * static_cast<std::size_t>(clip.width) +
                  static_cast<std::size_t>(x)] = clip.at(sx, sy);
    }
  return out;
}

}  // namespace

std::vector<PixelChange> flipRect(const IndexCanvas& canvas, const CanvasRect& rect,
                                  FlipDirection direction) {
  return pasteClip(mirrored(copyRect(canvas, rect), direction), {rect.x, rect.y});
}

std::vector<PixelChange> moveRect(const IndexCanvas& canvas, const CanvasRect& rect, int dx,
                                  int dy) {
  // Clearing comes first because the two places may overlap: a rectangle 4 wide moved by 1 has 3
  // columns in both, and they must end with the moved pixels. The copy below still reads the old
  // pixels, as the deletion is so far only a list.
  std::vector<PixelChange> changes = deleteRect(canvas, rect);
  const std::vector<PixelChange> moved =
      pasteClip(copyRect(canvas, rect), {rect.x + dx, rect.y + dy});
  changes.insert(changes.end(), moved.begin(), moved.end());  // the later change wins
  return changes;
}

std::vector<PixelChange> flipTile(const IndexCanvas& canvas, std::size_t tile,
                                  FlipDirection direction) {
  if (tile >= canvas.tileCount()) return {};
  const CanvasPoint origin = canvas.tileOrigin(tile);
  return flipRect(canvas,
                  {origin.x, origin.y, static_cast<int>(kTileSide), static_cast<int>(kTileSide)},
                  direction);
}

unsigned largestIndex(const IndexClip& clip) {
  // An empty clip gives 0.
  unsigned largest = 0;
  for (const std::uint8_t i : clip.indices) largest = std::max<unsigned>(largest, i);
  return largest;
}

void checkClipFits(const IndexClip& clip, unsigned maxIndex) {
  for (int y = 0; y < clip.height; ++y)
    for (int x = 0; x < clip.width; ++x)
      if (clip.at(x, y) > maxIndex)
        throw DataError("pixel (" + std::to_string(x) + ", " + std::to_string(y) +
                        ") of the clip has index " + std::to_string(clip.at(x, y)) + ", above " +
                        std::to_string(maxIndex) + ", the largest this tile format holds");
}

IndexClip clipFromImage(std::span<const Rgba> pixels, int width, int height,
                        const Palette& palette) {
  // The signs are checked before the casts: -1 by -1 would otherwise multiply, wrapped, to 1 and
  // match a single pixel.
  if (width < 0 || height < 0 ||
      pixels.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height))
    throw DataError("the pasted image's size does not match its pixels");
  if (width == 0 || height == 0) return {width, height, {}};
  return {width, height, matchPixelsToPalette(pixels, static_cast<std::uint32_t>(width), palette)};
}

}  // namespace rxk::studio
