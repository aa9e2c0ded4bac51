// The studio editor's speed, beside rxk-bench's other measures: a pencil
// stroke on an entry of 65,535 bytes with its canvas brought up to date,
// the write-back plan for that one edited entry (encoder included), and the
// undo (and redo) of the largest steps there are: a fill of the whole entry
// and an import of a whole entry.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <vector>

#include "bench/test_rom.h"
#include "extract/rom/file_services.h"
#include "studio/edit/edit_document.h"
#include "studio/tile_view.h"

namespace {

using rxk::bench::Bytes;
using rxk::studio::CanvasEditor;
using rxk::studio::CanvasLayout;
using rxk::studio::CanvasPoint;
using rxk::studio::EditDocument;
using rxk::studio::EditTarget;
using rxk::studio::TileArrangement;

// `entries` entries of 65,535 bytes of tiles (at most 248).
EditDocument benchDocument(int entries = 4) {
  return EditDocument(rxk::systemFileServices(), "bench.rom",
                      rxk::bench::makeTestRom(entries, 65535));
}

const CanvasLayout kLayout{rxk::TileFormat::Planar4, 16, TileArrangement::k8x8};

// A stroke of 64 mouse positions across 64 x 64 pixels (8 x 8 tiles), the
// canvas brought up to date, and the view of 512 x 512 pixels at zoom 4
// drawn again from the edited bytes, as the studio redraws after each move.
void BM_EditPencilStroke(benchmark::State& state) {
  EditDocument doc = benchDocument();
  CanvasEditor editor(doc, EditTarget::ofEntry(2), kLayout);
  std::vector<CanvasPoint> stroke;
  for (int i = 0; i < 64; ++i) stroke.push_back({i, (i * 37) % 64});
  const rxk::studio::ViewLayout view{kLayout.format, kLayout.tilesPerRow, kLayout.arrangement, 4,
                                     false};
  std::array<rxk::studio::Pixel, 256> colours{};
  for (unsigned i = 0; i < colours.size(); ++i)
    colours[i] = rxk::studio::makePixel(static_cast<std::uint8_t>(i), 0, 0);
  rxk::studio::PixelBuffer out;
  out.resize(512, 512);
  std::uint8_t index = 0;
  for (auto _ : state) {
    editor.pencil(stroke, index = static_cast<std::uint8_t>((index + 1) & 15));
    rxk::studio::drawTiles(editor.canvas().bytes(), view, colours, out);
    benchmark::DoNotOptimize(out.pixels.data());
  }
}
BENCHMARK(BM_EditPencilStroke)->Unit(benchmark::kMillisecond);

// The plan for one edited entry of 65,535 bytes: its block encoded, decoded
// again, placed and the image checked; in an image of 4 and of 160 entries (about 3.3 MiB).
void BM_EditPlanOneEntry(benchmark::State& state) {
  EditDocument doc = benchDocument(static_cast<int>(state.range(0)));
  CanvasEditor editor(doc, EditTarget::ofEntry(2), kLayout);
  const CanvasPoint stroke[] = {{0, 0}, {127, 200}};
  editor.pencil(stroke, 3);
  for (auto _ : state) {
    const rxk::studio::WriteBackPlan plan = doc.planWriteBack({});
    benchmark::DoNotOptimize(plan.result.image.data());
  }
}
BENCHMARK(BM_EditPlanOneEntry)->Arg(4)->Arg(160)->Unit(benchmark::kMillisecond);

// Undo and redo of a step, each with the canvas brought up to date after it.
template <typename Step>
void undoRedo(benchmark::State& state, Step step) {
  EditDocument doc = benchDocument();
  CanvasEditor editor(doc, EditTarget::ofEntry(2), kLayout);
  step(doc, editor);
  for (auto _ : state) {
    doc.undo();
    benchmark::DoNotOptimize(editor.canvas().index({0, 0}));
    doc.redo();
    benchmark::DoNotOptimize(editor.canvas().index({0, 0}));
  }
  state.counters["steps"] = benchmark::Counter(2.0, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_EditUndoRedoFillWholeEntry(benchmark::State& state) {
  undoRedo(state, [](EditDocument&, CanvasEditor& editor) {
    // Every pixel one index first, so that the fill takes the whole entry.
    const int w = static_cast<int>(editor.canvas().width());
    const int h = static_cast<int>(editor.canvas().height());
    editor.paste({w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w * h), 1)}, {0, 0});
    editor.fill({0, 0}, 9);
  });
}
BENCHMARK(BM_EditUndoRedoFillWholeEntry)->Unit(benchmark::kMillisecond);

void BM_EditUndoRedoPencil(benchmark::State& state) {
  undoRedo(state, [](EditDocument&, CanvasEditor& editor) {
    const CanvasPoint stroke[] = {{0, 0}, {60, 60}};
    editor.pencil(stroke, 7);
  });
}
BENCHMARK(BM_EditUndoRedoPencil)->Unit(benchmark::kMillisecond);

void BM_EditUndoRedoPaletteColour(benchmark::State& state) {
  undoRedo(state, [](EditDocument& doc, CanvasEditor&) { doc.setPaletteColour(0x100, 3, 0x7FFF); });
}
BENCHMARK(BM_EditUndoRedoPaletteColour)->Unit(benchmark::kMillisecond);

}  // namespace
