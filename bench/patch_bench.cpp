// rxk-patch-bench: the size of the BPS patch rxk writes for an edit of the
// built-in test image, beside the bytes the edit changes (the least any
// patch must carry) and beside the patch xdelta3 -9 makes of the same two
// images (Debian's xdelta3, run as a program; the figure is 0 when it is
// missing). The time is that of writing the BPS patch.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "bench/test_rom.h"
#include "extract/edit/block_insertion.h"
#include "patch/patch_formats.h"

namespace rxk::bench {
namespace {

namespace fs = std::filesystem;

struct Scenario {
  Bytes before;
  Bytes after;
};

// `count` entries from 20 on edited: 16 bytes changed in each (in place), or
// replaced by new tiles twice their size (appended; the image grows and is
// padded).
Scenario makeScenario(int count, bool grow) {
  Scenario s;
  s.before = makeTestRom(100, 8192);
  std::vector<BlockEdit> edits;
  const ImageSurvey survey(s.before, [&](const PlacementEntry& entry,
                                         std::optional<std::span<const std::uint8_t>> bytes) {
    if (!bytes || entry.number < 20 || entry.number >= 20 + count) return;
    Bytes data(bytes->begin(), bytes->end());
    if (grow) {
      data = makeTileData(static_cast<std::uint32_t>(entry.number), data.size() * 2);
    } else {
      for (std::size_t i = 0; i < 16 && i < data.size(); ++i) data[i * 97 % data.size()] ^= 0x5A;
    }
    edits.push_back({entry.number, std::move(data), "bench"});
  });
  InsertionOptions options;
  options.padToCartridgeSize = true;
  s.after = insertBlocks(s.before, survey, edits, options).image;
  return s;
}

std::size_t changedBytes(const Bytes& before, const Bytes& after) {
  std::size_t n = after.size() > before.size() ? after.size() - before.size() : 0;
  for (std::size_t i = 0; i < before.size() && i < after.size(); ++i) n += before[i] != after[i];
  return n;
}

void writeBytes(const fs::path& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

// The size of xdelta3 -9's patch from `before` to `after`; 0 without xdelta3.
std::size_t xdeltaSize(const Bytes& before, const Bytes& after) {
  const fs::path dir = fs::temp_directory_path() / ("rxk-patch-bench-" + std::to_string(getpid()));
  fs::create_directories(dir);
  writeBytes(dir / "before", before);
  writeBytes(dir / "after", after);
  const std::string command = "xdelta3 -9 -e -f -s '" + (dir / "before").string() + "' '" +
                              (dir / "after").string() + "' '" + (dir / "patch").string() +
                              "' 2>/dev/null";
  std::size_t size = 0;
  if (std::system(command.c_str()) == 0) size = fs::file_size(dir / "patch");
  fs::remove_all(dir);
  return size;
}

void BM_BpsPatch(benchmark::State& state) {
  const Scenario s = makeScenario(static_cast<int>(state.range(0)), state.range(1) != 0);
  std::size_t size = 0;
  for (auto _ : state) {
    const Bytes patch = makeBpsPatch(s.before, s.after);
    size = patch.size();
    benchmark::DoNotOptimize(patch.data());
  }
  state.counters["image_bytes"] = static_cast<double>(s.after.size());
  state.counters["changed_bytes"] = static_cast<double>(changedBytes(s.before, s.after));
  state.counters["bps_bytes"] = static_cast<double>(size);
  state.counters["ips_bytes"] = static_cast<double>(makeIpsPatch(s.before, s.after).size());
  state.counters["xdelta3_9_bytes"] = static_cast<double>(xdeltaSize(s.before, s.after));
}
BENCHMARK(BM_BpsPatch)
    ->ArgNames({"entries", "grow"})
    ->Args({1, 0})
    ->Args({8, 0})
    ->Args({1, 1})
    ->Args({8, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace rxk::bench

BENCHMARK_MAIN();
