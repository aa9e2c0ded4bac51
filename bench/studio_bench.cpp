// rxk-studio-bench: RXK Studio's library against its speed and memory
// targets, side by side in one run (Google Benchmark):
//   BM_StudioRedrawAfterOffset, ...AfterFormat, ...AfterPalette: one key
//     (+/-, Tab, ]) and the whole redraw it causes (view, palette bar, fields,
//     status) of a view of 512 x 512 device pixels at zoom 4; target 4 ms.
//     Its counters median_us and worst_us are those of the frames one by one.
//   BM_StudioOpenImage: opening a 4 MiB image, decoding its 248 entries and
//     listing them; target 100 ms. Its counter image_MiB is the memory the
//     open image holds (resident set growth); target 64 MiB.
//   BM_DrawImageMap: drawing the image map's strip (1920 x 24 device pixels)
//     of the image's 248 entries, the selected entry marked.
//   BM_StudioImageMapClick: a click on the strip that selects another entry
//     and the whole redraw it causes (the strip included).
//   BM_CopyViewPixels: copying the view's 1 MiB of pixels once, the least a
//     window does with each frame, for scale.
//   rxk-studio-bench [--rom FILE] [Google Benchmark options]
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "bench/test_rom.h"
#include "extract/rom/file_services.h"
#include "studio/edit/map_strip.h"
#include "studio/studio_image.h"
#include "studio/studio_presenter.h"

namespace {

using namespace rxk::studio;

// A window that shows nothing: the presenter's own cost alone.
class NullUi final : public StudioUi {
 public:
  std::size_t pixelsShown = 0;
  void setTitle(const std::string&) override {}
  void setListColumns(const std::vector<ListColumn>&) override {}
  void setListRows(const std::vector<std::vector<std::string>>& rows) override {
    benchmark::DoNotOptimize(rows.data());
  }
  void selectListRow(std::optional<std::size_t>) override {}
  void showView(const PixelBuffer& pixels) override { pixelsShown += pixels.pixels.size(); }
  void showPaletteBar(const PixelBuffer&) override {}
  void showImageMap(const PixelBuffer& pixels) override {
    benchmark::DoNotOptimize(pixels.pixels.data());
  }
  void setScroll(int, int, int) override {}
  void setStatusText(const std::string&) override {}
  void setField(Field, const FieldState&) override {}
  void focusField(Field) override {}
  void setCommandEnabled(Command, bool) override {}
  void setCommandChecked(Command, bool) override {}
  void setRecentFiles(const std::vector<std::string>&) override {}
  void showError(const std::string& message) override {
    std::fprintf(stderr, "rxk-studio-bench: %s\n", message.c_str());
  }
  void showInformation(const std::string&, const std::string&) override {}
  std::optional<std::string> askOpenFile(const std::string&,
                                         const std::vector<FileFilter>&) override {
    return std::nullopt;
  }
  std::optional<std::string> askSaveFile(const std::string&, const std::string&,
                                         const std::vector<FileFilter>&) override {
    return std::nullopt;
  }
  std::optional<std::string> askFolder(const std::string&, const std::string&) override {
    return std::nullopt;
  }
  bool showProgress(const Progress&) override { return true; }
  void hideProgress() override {}
  void close() override {}
};

std::string g_rom;

double residentMiB() {
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) /
         (1024.0 * 1024.0);
}

struct Studio {
  NullUi ui;
  StudioPresenter presenter{ui, StudioOptions{}};
  Studio() {
    presenter.onPaletteBarResized(512, 24);
    presenter.onViewResized(512, 512);
    presenter.onImageMapResized(1280, 24);
    presenter.onStarted();
    if (!presenter.openImage(g_rom)) throw std::runtime_error("cannot open " + g_rom);
    presenter.onFieldEdited(Field::kZoom, FieldEdit{4, {}});
    presenter.onEntrySelected(3);
  }
};

// Each frame timed on its own as well: the counters median_us and worst_us.
void redrawAfter(benchmark::State& state, const std::vector<KeyEvent>& keys) {
  using Clock = std::chrono::steady_clock;
  Studio studio;
  studio.presenter.onFieldEdited(Field::kPaletteOffset, FieldEdit{0, "0x100"});
  std::size_t i = 0;
  std::vector<double> frames;
  frames.reserve(1 << 16);
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    studio.presenter.onKey(keys[i++ % keys.size()]);
    frames.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  state.counters["pixels"] =
      static_cast<double>(studio.ui.pixelsShown) / static_cast<double>(state.iterations() + 3);
  std::sort(frames.begin(), frames.end());
  if (!frames.empty()) {
    state.counters["median_us"] = frames[frames.size() / 2];
    state.counters["worst_us"] = frames.back();
  }
}

void openImage(benchmark::State& state) {
  double grown = 0;
  for (auto _ : state) {
    const double before = residentMiB();
    Studio studio;
    grown = std::max(grown, residentMiB() - before);
    benchmark::DoNotOptimize(studio.ui.pixelsShown);
  }
  state.counters["image_MiB"] = grown;
}

void drawMap(benchmark::State& state) {
  StudioImage image(rxk::systemFileServices(), g_rom);
  std::vector<rxk::PlacementEntry> entries;
  for (std::size_t i = 0; i < image.entries().size(); ++i) {
    const rxk::EntryView e = image.entries().view(i);
    rxk::PlacementEntry& placed = entries.emplace_back();
    static_cast<rxk::TableEntry&>(placed) = *e.entry;
    if (!e.failure) placed.packedLength = e.packedLength;
  }
  const ImageMap map = buildImageMap(static_cast<std::int64_t>(image.size()), entries, {});
  PixelBuffer strip;
  strip.resize(1920, 24);
  int entry = 0;
  for (auto _ : state) {
    drawImageMap(map, entryRanges(map, ++entry % 248 + 1), strip);
    benchmark::DoNotOptimize(strip.pixels.data());
  }
  state.counters["items"] = static_cast<double>(map.items.size());
}

void clickMap(benchmark::State& state) {
  Studio studio;
  int x = 0;
  for (auto _ : state) studio.presenter.onImageMapClick(200 + (x++ % 2) * 600, 12, 0, 0);
}

void copyViewPixels(benchmark::State& state) {
  std::vector<Pixel> from(512 * 512, 0xFF102030u), to(512 * 512);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size() * sizeof(Pixel));
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> rest{argv[0]};
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--rom" && i + 1 < argc)
      g_rom = argv[++i];
    else
      rest.push_back(argv[i]);
  }
  int restCount = static_cast<int>(rest.size());
  benchmark::Initialize(&restCount, rest.data());
  if (benchmark::ReportUnrecognizedArguments(restCount, rest.data())) return 2;
  std::string temporary;
  if (g_rom.empty()) {
    // The built-in image: 248 entries of 65,535 bytes, padded to 4 MiB.
    rxk::bench::Bytes image = rxk::bench::makeTestRom();
    image.resize(std::max<std::size_t>(image.size(), std::size_t{4} << 20));
    char name[] = "/tmp/rxk-studio-bench-XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0 || write(fd, image.data(), image.size()) != static_cast<ssize_t>(image.size())) {
      std::fprintf(stderr, "rxk-studio-bench: cannot write %s\n", name);
      return 1;
    }
    close(fd);
    temporary = g_rom = name;
    benchmark::AddCustomContext("image", "built-in, " + std::to_string(image.size()) + " bytes");
  } else {
    benchmark::AddCustomContext("image", g_rom);
  }
  const KeyEvent plus{Key::kCharacter, '+', 0}, minus{Key::kCharacter, '-', 0};
  const KeyEvent tab{Key::kTab, 0, 0}, bracket{Key::kCharacter, ']', 0};
  const KeyEvent back{Key::kCharacter, '[', 0};
  benchmark::RegisterBenchmark("BM_StudioRedrawAfterOffset", [&](benchmark::State& state) {
    redrawAfter(state, {plus, minus});
  })->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("BM_StudioRedrawAfterFormat", [&](benchmark::State& state) {
    redrawAfter(state, {tab});
  })->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("BM_StudioRedrawAfterPalette", [&](benchmark::State& state) {
    redrawAfter(state, {bracket, bracket, back, back});
  })->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("BM_StudioOpenImage", openImage)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_DrawImageMap", drawMap)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("BM_StudioImageMapClick", clickMap)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("BM_CopyViewPixels", copyViewPixels)->Unit(benchmark::kMicrosecond);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (!temporary.empty()) unlink(temporary.c_str());
  return 0;
}
