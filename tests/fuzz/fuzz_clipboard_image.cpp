// Fuzz target: an image from the system clipboard pasted into the studio, in
// each of its forms (a PNG file, a packed bitmap, pixels a toolkit decoded).
//
// Input: form (byte: 0 PNG, 1 bitmap, else pixels), the largest index the
// canvas holds (byte), the view's colour count (byte, mod 17) and that many
// colours (3 bytes each), then the form's bytes; for pixels, width and
// height (16-bit each) and then RGBA colours, as many as there are.
//
// What must hold: the image is taken or refused with a DataError; a clip
// taken has width x height indices, none above the largest index; and the
// clip copied back to the clipboard reads back from each of its forms as the
// same indices.
#include <cstdint>
#include <vector>

#include "extract/common/data_error.h"
#include "studio/studio_clipboard.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace rxk;
  using namespace rxk::studio;
  fuzz::InputReader in(data, size);
  const std::uint8_t form = in.byte();
  const unsigned maxIndex = in.byte();
  Palette colours(in.byte() % 17u);
  for (Rgb& c : colours) c = {in.byte(), in.byte(), in.byte()};
  ClipboardImage image;
  if (form == 0) {
    image.png.assign(in.rest().begin(), in.rest().end());
  } else if (form == 1) {
    image.dib.assign(in.rest().begin(), in.rest().end());
  } else {
    image.width = in.u16();
    image.height = in.u16();
    const auto rest = in.rest();
    if (std::uint64_t{image.width} * image.height <= kMaxClipboardPixels)
      for (std::size_t i = 0; i + 4 <= rest.size(); i += 4)
        image.pixels.push_back({rest[i], rest[i + 1], rest[i + 2], rest[i + 3]});
  }
  IndexClip clip;
  try {
    clip = clipFromClipboardImage(image, colours, maxIndex);
  } catch (const DataError&) {
    return 0;
  }
  RXK_FUZZ_CHECK(clip.width > 0 && clip.height > 0);
  RXK_FUZZ_CHECK(clip.indices.size() == std::size_t(clip.width) * std::size_t(clip.height));
  RXK_FUZZ_CHECK(largestIndex(clip) <= maxIndex);
  const ClipboardImage copied = clipboardImageOf(clip, colours);
  for (const bool png : {true, false}) {
    ClipboardImage one;
    (png ? one.png : one.dib) = png ? copied.png : copied.dib;
    const IndexClip back = clipFromClipboardImage(one, colours, 255);
    RXK_FUZZ_CHECK(back.width == clip.width && back.height == clip.height);
    RXK_FUZZ_CHECK(back.indices == clip.indices);
  }
  return 0;
}
