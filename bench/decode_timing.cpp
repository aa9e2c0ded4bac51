// rxk-decode-timing: the decoder's throughput with nothing but the standard
// library's clock, for where Google Benchmark is not available (the mingw-w64
// build, run under Wine), so that the Windows and Linux builds can be set
// side by side:
//   rxk-decode-timing [--test-image] [RUNS [PASSES]]
// Decodes every entry of the sample ROM image (or of the built-in test image)
// PASSES times per run, with rxk's decoder (its fastest path and its portable
// one) and with the plain reference decoder, and prints each one's median
// over RUNS runs in MB/s (10^6 bytes of decoded output per second), with the
// fastest and slowest run.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/rom_source.h"
#include "extract/codec/block_decoder.h"
#include "extract/rom/rom_image.h"
#include "tests/reference_decoder.h"

namespace {

using rxk::bench::BenchRom;
using Clock = std::chrono::steady_clock;

template <typename Decode>
std::vector<double> timeRuns(const BenchRom& rom, Decode decode, int runs, int passes) {
  rxk::RomImage image(rom.image, rom.name);
  const auto buffer = std::make_unique<rxk::DecodeBuffer>();
  std::vector<double> rates;
  volatile std::uint8_t sink = 0;  // keeps the decoded bytes observable
  for (int run = 0; run < runs; ++run) {
    const auto start = Clock::now();
    for (int pass = 0; pass < passes; ++pass) {
      for (const auto& entry : rom.entries) {
        const rxk::DecodedBlock block = decode(image, entry.offset, *buffer);
        if (block.size > 0) sink = static_cast<std::uint8_t>(sink ^ (*buffer)[block.size - 1]);
      }
    }
    const std::chrono::duration<double> seconds = Clock::now() - start;
    rates.push_back(static_cast<double>(rom.decodedBytes()) * passes / seconds.count() / 1e6);
  }
  std::sort(rates.begin(), rates.end());
  return rates;
}

void report(const char* name, const std::vector<double>& rates) {
  std::printf("%-14s median %8.1f MB/s   (%zu runs: %.1f to %.1f)\n", name, rates[rates.size() / 2],
              rates.size(), rates.front(), rates.back());
}

}  // namespace

int main(int argc, char** argv) {
  bool testImage = false;
  std::vector<int> numbers;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--test-image") {
      testImage = true;
    } else {
      const int n = std::atoi(arg.c_str());
      if (n <= 0) {
        std::fprintf(stderr, "usage: rxk-decode-timing [--test-image] [RUNS [PASSES]]\n");
        return 2;
      }
      numbers.push_back(n);
    }
  }
  const int runs = numbers.size() > 0 ? numbers[0] : 15;
  const BenchRom rom = testImage ? rxk::bench::loadTestImage() : rxk::bench::loadBenchRom("");
  // About 50 MB of output per run by default.
  const int passes = numbers.size() > 1
                         ? numbers[1]
                         : static_cast<int>(std::max<std::size_t>(
                               1, 50'000'000 / std::max<std::size_t>(1, rom.decodedBytes())));
  std::printf("%s: %zu entries, %zu bytes decoded per pass, %d passes per run\n", rom.name.c_str(),
              rom.entries.size(), rom.decodedBytes(), passes);
  report("decoder", timeRuns(
                        rom,
                        [](rxk::RomImage& image, std::int64_t at, rxk::DecodeBuffer& out) {
                          return rxk::decodeBlock(image, at, out, rxk::DecoderPath::kFastest);
                        },
                        runs, passes));
  report("portable", timeRuns(
                         rom,
                         [](rxk::RomImage& image, std::int64_t at, rxk::DecodeBuffer& out) {
                           return rxk::decodeBlock(image, at, out, rxk::DecoderPath::kPortable);
                         },
                         runs, passes));
  report("plain decoder", timeRuns(rom, rxk::test::referenceDecodeBlock, runs, passes));
  return 0;
}
