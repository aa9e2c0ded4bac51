// Fuzz target: the studio editor's tools on a canvas of any bytes, in any
// tile format and arrangement, with pasted images of any size and colours.
//
// Input: format (byte, mod 7), tiles a row (byte, 1 to 32), arrangement
// (byte, mod 3), the canvas's size in bytes (16-bit, mod 2,048), then that
// many bytes of it, then steps of 6 bytes: kind, x, y, x2, y2, index.
//
// What must hold: every step changes the image only inside the canvas's
// range; a pencil or a line changes no pixel off its path; a pasted image is
// refused exactly when a colour is not in the palette; undoing every step
// gives back the first bytes exactly, and redoing as many the last.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "extract/common/data_error.h"
#include "extract/rom/file_services.h"
#include "extract/rom/pointer_table.h"
#include "studio/edit/edit_document.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using namespace rxk;
using namespace rxk::studio;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::InputReader in(data, size);
  const CanvasLayout layout{kTileFormats[in.byte() % 7], 1u + in.byte() % 32u,
                            static_cast<TileArrangement>(in.byte() % 3)};
  const std::size_t bytes = in.u16() % 2048;
  // The canvas's bytes lie after the table (whose slots are 0: no entry).
  std::vector<std::uint8_t> image(static_cast<std::size_t>(kTableEnd) + bytes + 16, 0xA5);
  std::fill(image.begin() + kTableStart, image.begin() + kTableEnd, std::uint8_t{0});
  for (std::size_t i = 0; i < bytes; ++i)
    image[static_cast<std::size_t>(kTableEnd) + i] = in.byte();
  EditDocument doc(systemFileServices(), "fuzz.rom", image);
  const EditTarget target = EditTarget::raw(kTableEnd, bytes);
  CanvasEditor editor(doc, target, layout);
  std::optional<IndexClip> clip;

  for (int step = 0; step < 64 && !in.rest().empty(); ++step) {
    const std::uint8_t kind = in.byte() % 12;
    const CanvasPoint a{in.byte() - 8, in.byte() - 8};
    const CanvasPoint b{in.byte() - 8, in.byte() - 8};
    const auto index = in.byte();
    const IndexCanvas before = editor.canvas();
    switch (kind) {
      case 0:
      case 1: {
        if (kind == 0) {
          const CanvasPoint stroke[] = {a, b};
          editor.pencil(stroke, index);
        } else {
          editor.line(a, b, index);
        }
        const std::vector<CanvasPoint> path = linePoints(a, b);
        const IndexCanvas& after = editor.canvas();
        for (int y = 0; y < static_cast<int>(after.height()); ++y)
          for (int x = 0; x < static_cast<int>(after.width()); ++x)
            if (after.index({x, y}) != before.index({x, y}))
              RXK_FUZZ_CHECK(std::ranges::find(path, CanvasPoint{x, y}) != path.end() &&
                             after.index({x, y}) == index);
        break;
      }
      case 2:
        editor.fill(a, index);
        break;
      case 3:
        editor.select(rectBetween(a, b, editor.canvas()));
        break;
      case 4:
        editor.moveSelection(b.x % 9 - 4, b.y % 9 - 4);
        break;
      case 5:
        editor.flipSelection(index % 2 ? FlipDirection::kHorizontal : FlipDirection::kVertical);
        break;
      case 6:
        editor.deleteSelection();
        break;
      case 7:
        editor.flipTileAt(a, index % 2 ? FlipDirection::kHorizontal : FlipDirection::kVertical);
        break;
      case 8:
        if (!clip) clip = editor.copySelection();
        if (clip) {
          try {
            editor.paste(*clip, b);
            RXK_FUZZ_CHECK(largestIndex(*clip) <= editor.canvas().maxIndex());
          } catch (const DataError&) {
            RXK_FUZZ_CHECK(largestIndex(*clip) > editor.canvas().maxIndex());
          }
        }
        break;
      case 9: {
        // A small truecolour image through a four-colour palette.
        const Palette palette = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
        const int w = index % 5;
        const int h = (index >> 3) % 5;
        std::vector<Rgba> pixels;
        bool allKnown = true;
        for (int i = 0; i < w * h; ++i) {
          const std::uint8_t c = in.byte();
          Rgba p{static_cast<std::uint8_t>(c & 0x80 ? 255 : 0),
                 static_cast<std::uint8_t>(c & 0x40 ? 255 : 0),
                 static_cast<std::uint8_t>(c & 0x20 ? 255 : 0),
                 static_cast<std::uint8_t>(c & 1 ? 0 : 255)};
          const int lit = (p.r != 0) + (p.g != 0) + (p.b != 0);
          allKnown = allKnown && (p.a == 0 || lit <= 1);
          pixels.push_back(p);
        }
        try {
          clip = clipFromImage(pixels, w, h, palette);
          RXK_FUZZ_CHECK(allKnown);
        } catch (const DataError&) {
          RXK_FUZZ_CHECK(!allKnown);
        }
        break;
      }
      case 10:
        doc.undo();
        break;
      default:
        doc.redo();
        break;
    }
    // Nothing outside the canvas's bytes changes.
    const std::vector<std::uint8_t>& now = doc.image();
    RXK_FUZZ_CHECK(now.size() == image.size());
    for (std::size_t i = 0; i < now.size(); ++i)
      if (i < static_cast<std::size_t>(kTableEnd) ||
          i >= static_cast<std::size_t>(kTableEnd) + bytes)
        RXK_FUZZ_CHECK(now[i] == image[i]);
    for (int y = 0; y < static_cast<int>(editor.canvas().height()); ++y)
      for (int x = 0; x < static_cast<int>(editor.canvas().width()); ++x)
        RXK_FUZZ_CHECK(editor.canvas().index({x, y}) <= editor.canvas().maxIndex());
  }
  const std::vector<std::uint8_t> last = doc.image();
  const std::size_t done = doc.history().doneCount();
  while (doc.undo()) {
  }
  RXK_FUZZ_CHECK(doc.image() == image);
  RXK_FUZZ_CHECK(!doc.hasUnsavedEdits());
  for (std::size_t i = 0; i < done; ++i) RXK_FUZZ_CHECK(doc.redo());
  RXK_FUZZ_CHECK(doc.image() == last);
  return 0;
}
