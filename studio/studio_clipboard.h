// The studio's copies on the system clipboard: a clip of indices as images
// other programs take (an indexed PNG and an 8-bit bitmap, each with the
// view's colours, so that a paste in the studio gets the indices back
// exactly), and an image from the clipboard as a clip of indices.
//
// An image from the clipboard may be anything: a failure is a DataError, never
// a crash, and nothing is allocated for an image of more than
// kMaxClipboardPixels (studio_ui.h) before its size is refused.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "extract/tiles/palette.h"
#include "studio/edit/canvas_tools.h"
#include "studio/studio_ui.h"

namespace rxk::studio {

// The clip as an indexed PNG (at the smallest depth that holds its colours)
// and a packed 8-bit bitmap, both with `colours` as their palette (completed
// by the grey ramp where it has no colour for an index of the clip). An empty
// clip is a DataError.
ClipboardImage clipboardImageOf(const IndexClip& clip, const Palette& colours);

// The packed bitmap of an 8-bit clip with `colours`, rows bottom up, each
// padded to 4 bytes (BITMAPINFOHEADER, then the colour table).
std::vector<std::uint8_t> encodeClipBitmap(const IndexClip& clip, const Palette& colours);

// The clip an image from the clipboard stands for, read from its first form
// there (png, then dib, then pixels):
// - an indexed image (PNG colour type 3, a bitmap of 1, 4 or 8 bits a pixel):
//   its indices as they are;
// - any other: each pixel its colour's lowest index in `colours`
//   (transparent pixels index 0); a colour not there is a DataError naming
//   the first such pixel and its colour.
// A DataError as well for an index above `maxIndex` (naming the pixel), an
// empty image, one of more than kMaxClipboardPixels or a form of more than
// kMaxClipboardBytes, and a damaged or unknown form (a compressed bitmap).
IndexClip clipFromClipboardImage(const ClipboardImage& image, const Palette& colours,
                                 unsigned maxIndex);

}  // namespace rxk::studio
