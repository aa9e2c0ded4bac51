// The finders' speed on a 4 MiB image (bench/scan_image.h): the block scan,
// beside the library's own decoder tried at every offset of a stretch of the
// same image (the work the scan's probe saves), the palette finder and free
// space, the rate counting the image's bytes; and the width finder on an
// entry's bytes.
#include <benchmark/benchmark.h>

#include <memory>

#include "bench/scan_image.h"
#include "extract/codec/block_decoder.h"
#include "extract/common/io_error.h"
#include "extract/find/block_scan.h"
#include "extract/find/free_space.h"
#include "extract/find/image_areas.h"
#include "extract/find/palette_scan.h"
#include "extract/find/width_finder.h"
#include "extract/rom/rom_image.h"
#include "sample/sample_tiles.h"
#include "tests/rom_builder.h"

namespace {

const rxk::bench::ScanImage& scanImage() {
  static const rxk::bench::ScanImage image = rxk::bench::makeScanImage();
  return image;
}

void setRate(benchmark::State& state, std::size_t bytes) {
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
}

void BM_ScanBlocks(benchmark::State& state) {
  const auto& image = scanImage().bytes;
  const std::vector<rxk::ByteRange> inUse = rxk::areasInUse(image);
  std::size_t found = 0;
  for (auto _ : state) {
    const std::vector<rxk::BlockCandidate> candidates = rxk::scanBlocks(image, inUse);
    found = candidates.size();
    benchmark::DoNotOptimize(candidates.data());
  }
  setRate(state, image.size());
  state.counters["candidates"] = static_cast<double>(found);
}
BENCHMARK(BM_ScanBlocks)->Unit(benchmark::kMillisecond);

// decodeBlock at every offset of the image's first 64 KiB past the table.
void BM_DecodeAtEveryOffset(benchmark::State& state) {
  const auto& image = scanImage().bytes;
  constexpr std::int64_t kStart = 0x30000;
  constexpr std::int64_t kStretch = 0x10000;
  rxk::RomImage rom(image, "<scan>");
  const auto buffer = std::make_unique<rxk::DecodeBuffer>();
  for (auto _ : state) {
    for (std::int64_t offset = kStart; offset < kStart + kStretch; ++offset) {
      try {
        benchmark::DoNotOptimize(rxk::decodeBlock(rom, offset, *buffer).size);
      } catch (const rxk::IoError&) {
      }
    }
  }
  setRate(state, kStretch);
}
BENCHMARK(BM_DecodeAtEveryOffset)->Unit(benchmark::kMillisecond);

void BM_ScanPalettes(benchmark::State& state) {
  const auto& image = scanImage().bytes;
  const std::vector<rxk::ByteRange> inUse = rxk::areasInUse(image);
  for (auto _ : state) benchmark::DoNotOptimize(rxk::scanPalettes(image, inUse).data());
  setRate(state, image.size());
}
BENCHMARK(BM_ScanPalettes)->Unit(benchmark::kMillisecond);

// The palette finder's most work: 4 MiB in which every word is a 15-bit
// colour (noise with bit 15 cleared), so that every window is scored.
void BM_ScanPalettesAllColours(benchmark::State& state) {
  std::vector<std::uint8_t> image = rxk::test::noiseBytes(6, rxk::bench::kScanImageSize);
  for (std::size_t i = 1; i < image.size(); i += 2) image[i] &= 0x7F;
  std::size_t found = 0;
  for (auto _ : state) {
    const std::vector<rxk::PaletteCandidate> palettes = rxk::scanPalettes(image, {});
    found = palettes.size();
    benchmark::DoNotOptimize(palettes.data());
  }
  setRate(state, image.size());
  state.counters["palettes"] = static_cast<double>(found);
}
BENCHMARK(BM_ScanPalettesAllColours)->Unit(benchmark::kMillisecond);

// The whole of `rxk-cli free`'s search: the table, the scan, the runs.
void BM_FreeSpace(benchmark::State& state) {
  const auto& image = scanImage().bytes;
  for (auto _ : state) benchmark::DoNotOptimize(rxk::findFreeSpace(image).data());
  setRate(state, image.size());
}
BENCHMARK(BM_FreeSpace)->Unit(benchmark::kMillisecond);

// The widths of the largest entry a block holds: 64 KiB of 4bpp tiles (the
// sample's plasma, 16 x 16 tiles, eight times over), 2,048 tiles; the rate
// counts its bytes.
void BM_LikelyWidths(benchmark::State& state) {
  const std::vector<std::uint8_t> plasma = rxk::sample::drawPlasma().planarTiles(4);
  std::vector<std::uint8_t> bytes;
  for (int i = 0; i < 8; ++i) bytes.insert(bytes.end(), plasma.begin(), plasma.end());
  for (auto _ : state)
    benchmark::DoNotOptimize(rxk::likelyWidths(bytes, rxk::TileFormat::Planar4).data());
  setRate(state, bytes.size());
}
BENCHMARK(BM_LikelyWidths)->Unit(benchmark::kMillisecond);

}  // namespace
