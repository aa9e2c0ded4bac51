// rxk-bench: the decoder's throughput on a ROM image's blocks, beside the
// plain reference decoder, LZ4's decompression and memcpy over the same
// unpacked bytes; and the encoder's over those unpacked bytes.
//   rxk-bench [--rom FILE | --test-image | --sprite-image] [Google Benchmark options]
// Without --rom it works on the sample ROM image; --test-image takes the
// built-in tile-like image of 248 entries of 65,535 bytes instead,
// --sprite-image the image of a game's sprite art (bench/sprite_rom.h), or
// runs nothing with a message when that art is not installed.
#include <benchmark/benchmark.h>
#include <lz4.h>
#include <lz4hc.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench/rom_source.h"
#include "digest/xxh3_hasher.h"
#include "extract/codec/block_decoder.h"
#include "extract/codec/block_encoder.h"
#include "extract/common/io_error.h"
#include "extract/rom/rom_image.h"
#include "extract/tiles/palette.h"
#include "extract/tiles/tile_format.h"
#include "png/png_codec.h"
#include "png/png_rows.h"
#include "tests/reference_decoder.h"

namespace {

using rxk::bench::BenchRom;
using rxk::bench::Bytes;

// Call this after the timed loop, when iterations() holds the final count. bytesPerPass is what
// one iteration handles, so 1,000 iterations over 2,000,000 bytes in one second give an SI rate of
// 2,000,000,000. The blocks counter is for one pass and is not scaled.
void setCounters(benchmark::State& state, std::size_t bytesPerPass, std::size_t blocks) {
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytesPerPass));
  // bytes_per_second counts in multiples of 1,024; this one in multiples of
  // 1,000, as speeds are usually stated in MB/s.
  state.counters["SI_bytes_per_second"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * static_cast<double>(bytesPerPass),
      benchmark::Counter::kIsRate, benchmark::Counter::kIs1000);
  state.counters["blocks"] = static_cast<double>(blocks);
}

// Times one pass over all entries per iteration. The decoder comes in as a callable, so the three
// decode benchmarks share this loop and differ just in the call. The buffer is not cleared between
// blocks, which keeps a fill out of the timing; the rate takes its bytes from the sizes recorded
// at load.
template <typename Decode>
void decodeAll(benchmark::State& state, const BenchRom& rom, Decode decode) {
  rxk::RomImage image(rom.image, rom.name);
  const auto buffer = std::make_unique<rxk::DecodeBuffer>();
  std::size_t packed = 0;
  for (auto _ : state) {
    // Starts again for each pass, so that after the loop it holds the packed bytes of one pass, to
    // match decodedBytes() in the ratio.
    packed = 0;
    for (const auto& entry : rom.entries) {
      const rxk::DecodedBlock block = decode(image, entry.offset, *buffer);
      packed += static_cast<std::size_t>(block.packedLength);
      // Nothing reads the decoded bytes. Handing out the pointer here and clobbering memory after
      // the pass makes the compiler treat the stores as used, so it can't drop them.
      benchmark::DoNotOptimize(buffer->data());
    }
    benchmark::ClobberMemory();
  }
  setCounters(state, rom.decodedBytes(), rom.entries.size());
  // Unpacked bytes per packed byte: 65,535 from 13,107 gives 5. The 1 stands in for a packed total
  // of 0, which would otherwise be the divisor.
  state.counters["ratio"] =
      static_cast<double>(rom.decodedBytes()) / static_cast<double>(packed ? packed : 1);
}

// Each entry's unpacked bytes, packed by LZ4 (fast or high compression).
std::vector<Bytes> lz4Blocks(const BenchRom& rom, bool high) {
  std::vector<Bytes> blocks;
  for (const auto& entry : rom.entries) {
    const int size = static_cast<int>(entry.decoded.size());
    // The bound is LZ4's worst case, so even bytes that don't compress fit: for 65,535 it is
    // 65,535 + 257 + 16 = 65,808.
    Bytes packed(static_cast<std::size_t>(LZ4_compressBound(size)));
    const auto* src = reinterpret_cast<const char*>(entry.decoded.data());
    auto* dst = reinterpret_cast<char*>(packed.data());
    const int n = high ? LZ4_compress_HC(src, dst, size, static_cast<int>(packed.size()),
                                         LZ4HC_CLEVEL_DEFAULT)
                       : LZ4_compress_default(src, dst, size, static_cast<int>(packed.size()));
    // Cut to the real length, because LZ4_decompress_safe takes the block's size as its exact end
    // and would fail on trailing bytes.
    packed.resize(static_cast<std::size_t>(n));
    blocks.push_back(std::move(packed));
  }
  return blocks;
}

// Packs before the loop, so that just decompression is timed. blocks[i] is made from entries[i],
// and the size check in the loop relies on that pairing.
void lz4Decompress(benchmark::State& state, const BenchRom& rom, bool high) {
  const std::vector<Bytes> blocks = lz4Blocks(rom, high);
  const auto buffer = std::make_unique<rxk::DecodeBuffer>();
  std::size_t packed = 0;
  // The packed sizes are known before the loop here, so one sum is enough, whereas decodeAll
  // learns them from each decode.
  for (const Bytes& block : blocks) packed += block.size();
  for (auto _ : state) {
    for (std::size_t i = 0; i < blocks.size(); ++i) {
      const int n = LZ4_decompress_safe(
          reinterpret_cast<const char*>(blocks[i].data()), reinterpret_cast<char*>(buffer->data()),
          static_cast<int>(blocks[i].size()), static_cast<int>(buffer->size()));
      // LZ4 returns a negative number for a malformed block, which differs from the expected size
      // just as a short result does. SkipWithError does not leave the loop by itself, so the
      // return is needed; it also skips the counters.
      if (n != static_cast<int>(rom.entries[i].decoded.size())) {
        state.SkipWithError("LZ4 decompression failed");
        return;
      }
      benchmark::DoNotOptimize(buffer->data());
    }
    benchmark::ClobberMemory();
  }
  setCounters(state, rom.decodedBytes(), blocks.size());
  state.counters["ratio"] =
      static_cast<double>(rom.decodedBytes()) / static_cast<double>(packed ? packed : 1);
}

// Gives the decoders a plain copy to be compared with: the same sizes in the same order, into one
// reused buffer. It sets no ratio, since nothing is packed.
void memcpyAll(benchmark::State& state, const BenchRom& rom) {
  const auto buffer = std::make_unique<rxk::DecodeBuffer>();
  for (auto _ : state) {
    for (const auto& entry : rom.entries) {
      // The entry fits, because its bytes were themselves copied out of a DecodeBuffer at load.
      std::memcpy(buffer->data(), entry.decoded.data(), entry.decoded.size());
      benchmark::DoNotOptimize(buffer->data());
    }
    benchmark::ClobberMemory();
  }
  setCounters(state, rom.decodedBytes(), rom.entries.size());
}

// The digest of every entry's unpacked bytes, one a file, as unpack's record
// takes them: its version 2's (XXH3-128) and its version 1's (SHA-256, the
// system's library), both from the hasher rxk-cli gives it.
void digestAll(benchmark::State& state, const BenchRom& rom, bool sha) {
  const rxk::ContentHasher& hasher = rxk::xxh3Hasher();
  for (auto _ : state) {
    for (const auto& entry : rom.entries) {
      if (sha)
        benchmark::DoNotOptimize(hasher.sha256(entry.decoded));
      else
        benchmark::DoNotOptimize(hasher.digest(entry.decoded));
    }
  }
  setCounters(state, rom.decodedBytes(), rom.entries.size());
}

// Encodes every entry's unpacked bytes into one block each, with the
// optimal parse and the base search, or in the fast mode, with one encoder
// as a caller packing many blocks keeps one. The ratio counter is unpacked
// bytes per byte of the blocks.
void encodeAll(benchmark::State& state, const BenchRom& rom, bool fast) {
  rxk::EncodeOptions options;
  options.fast = fast;
  rxk::BlockEncoder encoder;
  std::size_t packed = 0;
  for (auto _ : state) {
    packed = 0;
    for (const auto& entry : rom.entries) {
      const rxk::EncodedBlock block = encoder.encode(entry.decoded, options);
      packed += block.bytes.size();
      // The block lasts for one turn of this loop, so its size is added and its data marked as
      // used before it goes.
      benchmark::DoNotOptimize(block.bytes.data());
    }
    benchmark::ClobberMemory();
  }
  setCounters(state, rom.decodedBytes(), rom.entries.size());
  state.counters["ratio"] =
      static_cast<double>(rom.decodedBytes()) / static_cast<double>(packed ? packed : 1);
}

// 4bpp planar tiles to a sheet of indices, 16 tiles a row, and back: the
// rate counts tile bytes (half the pixels).
constexpr std::size_t kTileBenchBytes = 1 << 20;

// The tiles are generated before the loop, while the sheet is built and destroyed inside it, so
// the cost of both is part of the time.
void tilesToSheet(benchmark::State& state) {
  const Bytes tiles = rxk::bench::makeTileData(1, kTileBenchBytes);
  for (auto _ : state) {
    rxk::TileResult<rxk::Sheet> sheet =
        rxk::bytesToSheet(tiles, rxk::TileFormat::Planar4, rxk::kDefaultTilesPerRow);
    benchmark::DoNotOptimize(sheet.value().indices.data());
  }
  // A 4bpp tile of 8 by 8 pixels takes 32 bytes, so 1,048,576 bytes count as 32,768 blocks.
  setCounters(state, tiles.size(), tiles.size() / 32);
}

// Makes the sheet once, outside the loop, and times the way back. Each pass is also a round-trip
// check against the tiles, and that comparison is inside the timed loop, so the rate includes it.
void sheetToTiles(benchmark::State& state) {
  const Bytes tiles = rxk::bench::makeTileData(1, kTileBenchBytes);
  const rxk::Sheet sheet =
      rxk::bytesToSheet(tiles, rxk::TileFormat::Planar4, rxk::kDefaultTilesPerRow).value();
  for (auto _ : state) {
    rxk::TileResult<Bytes> bytes = rxk::sheetToBytes(
        sheet.indices, sheet.size.width, sheet.size.height, rxk::TileFormat::Planar4, tiles.size());
    // ok() is tested first, so value() is read just when there is one. The return ends the run
    // without counters.
    if (!bytes.ok() || bytes.value() != tiles) {
      state.SkipWithError("the sheet does not give back its tiles");
      return;
    }
    benchmark::DoNotOptimize(bytes.value().data());
  }
  setCounters(state, tiles.size(), tiles.size() / 32);
}

// Writing a PNG sheet of those tiles (encodeIndexedPng: 4 bits a pixel,
// with the text chunk), beside zlib's compress2 at its default level on the
// same rows as the PNG holds them (a filter byte, then the packed row). The
// rate counts the rows' bytes.
Bytes sheetRows(const rxk::Sheet& sheet) {
  const rxk::IndexedImageView view{sheet.size.width, sheet.size.height, 4, rxk::makeGreyRamp(16),
                                   sheet.indices};
  const Bytes packed = rxk::packIndexRows(view);
  // Two pixels share a byte at 4 bits each: 16 tiles of 8 pixels make a row of 128 pixels, or 64
  // bytes.
  const std::size_t stride = rxk::packedRowBytes(sheet.size.width, 4);
  Bytes rows;
  for (std::size_t at = 0; at < packed.size(); at += stride) {
    // Filter type 0 means the row is stored as it is. With this byte a 64-byte row becomes 65, so
    // the 16,384 pixel rows of the benchmark's sheet come to 1,064,960 bytes.
    rows.push_back(0);
    rows.insert(rows.end(), packed.begin() + static_cast<std::ptrdiff_t>(at),
                packed.begin() + static_cast<std::ptrdiff_t>(at + stride));
  }
  return rows;
}

// Tiles, sheet, palette and text are ready before the loop, so that just the PNG encoding is
// timed.
void writeSheetPng(benchmark::State& state) {
  const Bytes tiles = rxk::bench::makeTileData(1, kTileBenchBytes);
  const rxk::Sheet sheet =
      rxk::bytesToSheet(tiles, rxk::TileFormat::Planar4, rxk::kDefaultTilesPerRow).value();
  const rxk::Palette palette = rxk::makeGreyRamp(16);
  // The byte count in this text is kTileBenchBytes written out, so it has to be changed along with
  // that constant.
  const rxk::PngText text{"rxk", "format=4bpp bytes=1048576"};
  std::size_t size = 0;
  for (auto _ : state) {
    const Bytes png = rxk::encodeIndexedPng(
        rxk::IndexedImageView{sheet.size.width, sheet.size.height, 4, palette, sheet.indices},
        {&text, 1});
    size = png.size();
    benchmark::DoNotOptimize(png.data());
  }
  // The rows are built after the loop and so are not timed. Their size, not that of the PNG, is
  // the base of the rate, which makes it comparable with compressSheetRows.
  setCounters(state, sheetRows(sheet).size(), tiles.size() / 32);
  state.counters["output_bytes"] = static_cast<double>(size);
}

void compressSheetRows(benchmark::State& state) {
  const Bytes tiles = rxk::bench::makeTileData(1, kTileBenchBytes);
  const Bytes rows = sheetRows(
      rxk::bytesToSheet(tiles, rxk::TileFormat::Planar4, rxk::kDefaultTilesPerRow).value());
  // compressBound is zlib's worst case for this input, so compress2 does not run out of room.
  Bytes out(compressBound(static_cast<uLong>(rows.size())));
  uLongf size = 0;
  for (auto _ : state) {
    // compress2 reads size as the room in out and then overwrites it with the compressed length.
    // Without this reset the second pass would be offered just the room that the first one used.
    size = static_cast<uLongf>(out.size());
    if (compress2(out.data(), &size, rows.data(), static_cast<uLong>(rows.size()),
                  Z_DEFAULT_COMPRESSION) != Z_OK) {
      state.SkipWithError("compress2 failed");
      return;
    }
    benchmark::DoNotOptimize(out.data());
  }
  setCounters(state, rows.size(), tiles.size() / 32);
  state.counters["output_bytes"] = static_cast<double>(size);
}

}  // namespace

int main(int argc, char** argv) {
  std::string romPath;
  bool testImage = false;
  bool spriteImage = false;
  std::vector<char*> rest{argv[0]};
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--rom" && i + 1 < argc) {
      romPath = argv[++i];
    } else if (arg.rfind("--rom=", 0) == 0) {
      romPath = arg.substr(6);
    } else if (arg == "--test-image") {
      testImage = true;
    } else if (arg == "--sprite-image") {
      spriteImage = true;
    } else if (arg == "--rom") {
      std::fprintf(stderr, "rxk-bench: --rom needs a file\n");
      return 2;
    } else {
      rest.push_back(argv[i]);
    }
  }
  int restCount = static_cast<int>(rest.size());
  benchmark::Initialize(&restCount, rest.data());
  if (benchmark::ReportUnrecognizedArguments(restCount, rest.data())) return 2;

  BenchRom rom;
  try {
    if (spriteImage) {
      std::string why;
      std::optional<BenchRom> sprites = rxk::bench::loadSpriteImage(why);
      if (!sprites) {
        std::fprintf(stderr, "rxk-bench: sprite image skipped: %s\n", why.c_str());
        return 0;
      }
      rom = std::move(*sprites);
    } else {
      rom = testImage ? rxk::bench::loadTestImage() : rxk::bench::loadBenchRom(romPath);
    }
  } catch (const rxk::IoError& error) {
    std::fprintf(stderr, "rxk-bench: %s: %s\n", romPath.c_str(), error.what());
    return 1;
  }
  if (rom.entries.empty()) {
    std::fprintf(stderr, "rxk-bench: %s: no entry decodes\n", rom.name.c_str());
    return 1;
  }
  benchmark::AddCustomContext("rom", rom.name);
  benchmark::AddCustomContext("entries", std::to_string(rom.entries.size()) + " decoded, " +
                                             std::to_string(rom.failedEntries) + " failed");
  benchmark::AddCustomContext("unpacked bytes", std::to_string(rom.decodedBytes()));

  benchmark::RegisterBenchmark("BM_Decode", [&rom](benchmark::State& state) {
    decodeAll(state, rom, [](rxk::RomImage& image, std::int64_t at, rxk::DecodeBuffer& out) {
      return rxk::decodeBlock(image, at, out, rxk::DecoderPath::kFastest);
    });
  });
  benchmark::RegisterBenchmark("BM_DecodePortable", [&rom](benchmark::State& state) {
    decodeAll(state, rom, [](rxk::RomImage& image, std::int64_t at, rxk::DecodeBuffer& out) {
      return rxk::decodeBlock(image, at, out, rxk::DecoderPath::kPortable);
    });
  });
  benchmark::RegisterBenchmark("BM_DecodePlain", [&rom](benchmark::State& state) {
    decodeAll(state, rom, rxk::test::referenceDecodeBlock);
  });
  benchmark::RegisterBenchmark(
      "BM_LZ4Decompress", [&rom](benchmark::State& state) { lz4Decompress(state, rom, false); });
  benchmark::RegisterBenchmark(
      "BM_LZ4DecompressHC", [&rom](benchmark::State& state) { lz4Decompress(state, rom, true); });
  benchmark::RegisterBenchmark("BM_Memcpy",
                               [&rom](benchmark::State& state) { memcpyAll(state, rom); });
  benchmark::RegisterBenchmark("BM_DigestXxh3",
                               [&rom](benchmark::State& state) { digestAll(state, rom, false); });
  benchmark::RegisterBenchmark("BM_DigestSha256",
                               [&rom](benchmark::State& state) { digestAll(state, rom, true); });
  benchmark::RegisterBenchmark("BM_Encode", [&rom](benchmark::State& state) {
    encodeAll(state, rom, false);
  })->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_EncodeFast", [&rom](benchmark::State& state) {
    encodeAll(state, rom, true);
  })->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_TilesToSheet", tilesToSheet);
  benchmark::RegisterBenchmark("BM_SheetToTiles", sheetToTiles);
  benchmark::RegisterBenchmark("BM_WriteSheetPng", writeSheetPng);
  benchmark::RegisterBenchmark("BM_ZlibCompress2SheetRows", compressSheetRows);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
