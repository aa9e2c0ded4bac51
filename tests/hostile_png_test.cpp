// PNG files made to cost memory: a tiny file with a huge header, and
// decompression bombs, read as sheets by `tiles` and by `repack`. Each is
// refused by its header before memory is taken for it, or decoded a row of
// tiles at a time; the program's peak memory is measured.
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/fault_support.h"
#include "tests/png_builder.h"
#include "tests/rom_builder.h"

namespace rxk::test {
namespace {

namespace fs = std::filesystem;

// What a run of rxk-cli may take at its peak, whatever PNG it reads; under
// AddressSanitizer, whose shadow memory and quarantine count too, twice that.
#if defined(__SANITIZE_ADDRESS__)
constexpr long kMaxKilobytes = 2 * 64 * 1024;
#else
constexpr long kMaxKilobytes = 64 * 1024;
#endif

// `size` zero bytes through zlib at its best: about a thousandth of `size`.
Bytes zeroStream(std::size_t size) {
  z_stream z{};
  EXPECT_EQ(deflateInit(&z, 9), Z_OK);
  const Bytes zeros(1 << 20, 0);
  Bytes out;
  std::vector<unsigned char> buffer(1 << 16);
  std::size_t left = size;
  for (;;) {
    const std::size_t now = std::min(left, zeros.size());
    z.next_in = const_cast<unsigned char*>(zeros.data());
    z.avail_in = static_cast<uInt>(now);
    left -= now;
    const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
    int rc = Z_OK;
    do {
      z.next_out = buffer.data();
      z.avail_out = static_cast<uInt>(buffer.size());
      rc = deflate(&z, flush);
      out.insert(out.end(), buffer.data(), buffer.data() + (buffer.size() - z.avail_out));
    } while (z.avail_out == 0);
    if (flush == Z_FINISH) {
      EXPECT_EQ(rc, Z_STREAM_END);
      break;
    }
  }
  deflateEnd(&z);
  return out;
}

Bytes be32(std::uint32_t v) {
  return {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
          static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
}

// A PNG of the given header with `idat` as its image data, and a sheet's
// tag when `tag` is not empty.
Bytes pngWith(std::uint32_t width, std::uint32_t height, unsigned bitDepth, unsigned colourType,
              bool interlaced, const Bytes& idat, const std::string& tag) {
  Bytes ihdr = be32(width);
  const Bytes h = be32(height);
  ihdr.insert(ihdr.end(), h.begin(), h.end());
  ihdr.insert(ihdr.end(),
              {static_cast<std::uint8_t>(bitDepth), static_cast<std::uint8_t>(colourType), 0, 0,
               static_cast<std::uint8_t>(interlaced ? 1 : 0)});
  Bytes png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  auto add = [&](const std::string& type, const Bytes& data) {
    const Bytes chunk = pngChunk(type, data);
    png.insert(png.end(), chunk.begin(), chunk.end());
  };
  add("IHDR", ihdr);
  if (!tag.empty()) {
    Bytes text = test::text("rxk");
    text.push_back(0);
    const Bytes value = test::text(tag);
    text.insert(text.end(), value.begin(), value.end());
    add("tEXt", text);
  }
  add("IDAT", idat);
  add("IEND", {});
  return png;
}

struct HostilePng {
  const char* name;
  Bytes png;
  int status;           // of `tiles`
  std::string message;  // part of its message, when it fails
  // Refused for its chunks, by every reader alike (as a palette too).
  bool byItsChunks = false;
};

// An 8 x 8 grey PNG with `chunks` (each one whole) right after its header.
Bytes greyWith(const std::vector<Bytes>& chunks) {
  Bytes png = pngWith(8, 8, 8, 0, false, zeroStream(9 * 8), "");
  Bytes all;
  for (const Bytes& chunk : chunks) all.insert(all.end(), chunk.begin(), chunk.end());
  png.insert(png.begin() + 8 + 25, all.begin(), all.end());  // after IHDR
  return png;
}

// A chunk of `type` with a keyword, and for a compressed one `method` 0.
Bytes keyed(const std::string& type, const std::string& keyword, const Bytes& rest) {
  Bytes data = test::text(keyword);
  data.push_back(0);
  if (type != "tEXt") data.push_back(0);  // compression method 0
  data.insert(data.end(), rest.begin(), rest.end());
  return pngChunk(type, data);
}

std::vector<HostilePng> hostilePngs() {
  std::vector<HostilePng> cases;
  // 68 bytes: 65,536 x 1,024 RGBA at 16 bits, with almost no image data.
  cases.push_back({"TinyFileHugeHeader", pngWith(65536, 1024, 16, 6, false, zeroStream(16), ""), 1,
                   "more than the 16777216 rxk reads"});
  // 8,192 x 8,192 RGBA, 256 MiB of zeros in a quarter of a megabyte: tiles
  // of 32 MiB at 4bpp.
  cases.push_back(
      {"BombBeyondTheLimit",
       pngWith(8192, 8192, 8, 6, false, zeroStream((std::size_t{8192} * 4 + 1) * 8192), ""), 1,
       "more than the 16777216 rxk reads"});
  // 32,768 x 4,096 RGBA, 512 MiB of zeros (transparent pixels, index 0) in
  // half a megabyte: exactly the 16 MiB of 1bpp tiles a sheet may hold, read.
  cases.push_back(
      {"BombAtTheLimit",
       pngWith(32768, 4096, 8, 6, false, zeroStream((std::size_t{32768} * 4 + 1) * 4096),
               "format=1bpp bytes=16777216"),
       0, ""});
  // Interlaced, decoded whole: refused beyond what a few rows would take.
  cases.push_back({"InterlacedBomb",
                   pngWith(4096, 4096, 8, 6, true, zeroStream(std::size_t{4096} * 4096 * 4), ""), 1,
                   "save it without interlacing"});
  // A tag as zTXt of 256 MiB of zeros in a quarter of a megabyte: inflated
  // no further than a text may be, and refused.
  {
    Bytes png = pngWith(8, 8, 8, 0, false, zeroStream(9 * 8), "");
    Bytes text = test::text("rxk");
    text.insert(text.end(), {0, 0});  // the keyword's NUL, compression method 0
    const Bytes stream = zeroStream(std::size_t{256} << 20);
    text.insert(text.end(), stream.begin(), stream.end());
    const Bytes chunk = pngChunk("zTXt", text);
    png.insert(png.begin() + 8 + 25, chunk.begin(), chunk.end());  // after IHDR
    cases.push_back({"TextBomb", png, 1, "zTXt chunk \"rxk\" at byte 33 inflates past 1 MiB"});
  }
  // A colour profile of 256 MiB of zeros in a quarter of a megabyte: never
  // inflated further than rxk allows one chunk to inflate.
  cases.push_back({"ProfileBomb",
                   greyWith({keyed("iCCP", "icc", zeroStream(std::size_t{256} << 20))}), 1,
                   "iCCP chunk \"icc\" at byte 33 inflates past 1 MiB, the most rxk inflates of "
                   "a chunk",
                   true});
  // Five texts of 1 MiB each, every one within what a chunk may inflate to.
  cases.push_back(
      {"CompressedTextsInAll",
       greyWith(std::vector<Bytes>(5, keyed("zTXt", "note", zeroStream(std::size_t{1} << 20)))), 1,
       "compressed chunks that inflate past 4 MiB in all, the most rxk inflates", true});
  cases.push_back({"ManyTexts", greyWith(std::vector<Bytes>(300000, keyed("tEXt", "k", {'v'}))), 1,
                   "tEXt chunk \"k\" at byte 7,713: more than 512 text chunks, the most rxk reads",
                   true});
  {
    std::vector<Bytes> palettes;
    for (int i = 0; i < 300; ++i)
      palettes.push_back(keyed("sPLT", "p" + std::to_string(i), {8, 1, 2, 3, 4, 5, 6}));
    cases.push_back({"ManyPalettes", greyWith(palettes), 1,
                     "more than 256 sPLT chunks, the most rxk reads", true});
  }
  cases.push_back(
      {"ManyAncillaryChunks", greyWith(std::vector<Bytes>(100000, pngChunk("prVt", {1}))), 1,
       "prVt chunk at byte 106,529: more than 8,192 ancillary chunks, the most rxk reads", true});
  cases.push_back({"LargeAncillaryChunk", greyWith({pngChunk("prVt", Bytes(5u << 20, 1))}), 1,
                   "prVt chunk at byte 33 holds 5,242,880 bytes, more than the 4 MiB rxk reads of "
                   "an ancillary chunk",
                   true});
  cases.push_back({"AncillaryChunksInAll",
                   greyWith(std::vector<Bytes>(3, pngChunk("prVt", Bytes(3u << 20, 1)))), 1,
                   "ancillary chunks of more than 8 MiB in all, the most rxk reads", true});
  {
    // The image data in 100,000 chunks.
    const Bytes stream = zeroStream(9 * 8);
    Bytes png = pngWith(8, 8, 8, 0, false, {}, "");
    png.resize(8 + 25);  // the signature and IHDR
    for (std::size_t i = 0; i < 100000; ++i) {
      const Bytes piece = i < stream.size() ? Bytes{stream[i]} : Bytes{};
      const Bytes chunk = pngChunk("IDAT", piece);
      png.insert(png.end(), chunk.begin(), chunk.end());
    }
    const Bytes end = pngChunk("IEND", {});
    png.insert(png.end(), end.begin(), end.end());
    cases.push_back({"ManyChunks", png, 1, ": more than 65,536 chunks, the most rxk reads", true});
  }
  return cases;
}

TEST(HostilePng, TilesReadsEachWithinItsMemory) {
  for (const HostilePng& c : hostilePngs()) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string png = dir.file("sheet.png");
    writeFile(png, c.png);
    const ProgramRun run = runProgram({"tiles", png, "-o", dir.file("out.bin"), "-q"});
    EXPECT_EQ(run.status, c.status);
    EXPECT_LT(run.usage.ru_maxrss, kMaxKilobytes) << "peak memory in KiB";
    if (c.status == 0) {
      EXPECT_EQ(readFile(dir.file("out.bin")), Bytes(std::size_t{16} << 20, 0));
    } else {
      EXPECT_FALSE(fs::exists(dir.file("out.bin")));
      const CliRun inProcess = runCli({"tiles", png, "-o", dir.file("out.bin")});
      EXPECT_TRUE(inProcess.err.starts_with("rxk-cli: " + png + ": ")) << inProcess.err;
      EXPECT_NE(inProcess.err.find(c.message), std::string::npos) << inProcess.err;
    }
  }
}

TEST(HostilePng, RepackRefusesEachAsAnEntrysSheetWithinItsMemory) {
  for (const HostilePng& c : hostilePngs()) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    RomBuilder builder;
    builder.addBlock(0, 0x30000, literalBlock(text("entry"))).resize(0x31000);
    builder.writeTo(dir.file("game.rom"));
    fs::create_directory(dir.path() / "GFX");
    writeFile(dir.path() / "GFX" / "1)$030000.png", c.png);
    const ProgramRun run =
        runProgram({"repack", dir.file("game.rom"), dir.file("GFX"), "-o", dir.file("new.rom")});
    EXPECT_EQ(run.status, 1);
    EXPECT_LT(run.usage.ru_maxrss, kMaxKilobytes) << "peak memory in KiB";
    EXPECT_FALSE(fs::exists(dir.file("new.rom")));
  }
}

// What is refused for its chunks is refused as a palette too, by the same
// limit, before any of it costs memory.
TEST(HostilePng, APaletteIsRefusedForItsChunksWithinItsMemory) {
  for (const HostilePng& c : hostilePngs()) {
    if (!c.byItsChunks) continue;
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string png = dir.file("colours.png");
    writeFile(png, c.png);
    writeFile(dir.file("tiles.bin"), Bytes(32, 0x11));
    const std::vector<std::string> args{"image", dir.file("tiles.bin"), "--palette", png,
                                        "-o",    dir.file("tiles.png")};
    const ProgramRun run = runProgram(args);
    EXPECT_EQ(run.status, 1);
    EXPECT_LT(run.usage.ru_maxrss, kMaxKilobytes) << "peak memory in KiB";
    EXPECT_FALSE(fs::exists(dir.file("tiles.png")));
    const CliRun inProcess = runCli(args);
    EXPECT_TRUE(inProcess.err.starts_with("rxk-cli: " + png + ": ")) << inProcess.err;
    EXPECT_NE(inProcess.err.find(c.message), std::string::npos) << inProcess.err;
  }
}

// One limit both ways: what `image` makes, `tiles` reads back; a byte more
// is refused before any work.
TEST(HostilePng, ImageAndTilesShareOneSizeLimit) {
  TempDir dir;
  Bytes bytes(std::size_t{16} << 20);
  for (std::size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 13);
  writeFile(dir.file("largest.bin"), bytes);
  const CliRun image =
      runCli({"image", dir.file("largest.bin"), "--format", "1bpp", "--width", "4096", "-q"});
  ASSERT_EQ(image.status, 0) << image.err;
  const CliRun tiles = runCli({"tiles", dir.file("largest.png"), "-o", dir.file("back.bin"), "-q"});
  ASSERT_EQ(tiles.status, 0) << tiles.err;
  EXPECT_EQ(readFile(dir.file("back.bin")), bytes);

  bytes.push_back(0);
  writeFile(dir.file("larger.bin"), bytes);
  const CliRun larger = runCli({"image", dir.file("larger.bin"), "--format", "1bpp", "-q"});
  EXPECT_EQ(larger.status, 1);
  EXPECT_EQ(larger.err, "rxk-cli: " + dir.file("larger.bin") +
                            ": larger than a sheet holds (16 MiB of tiles)\n");
  EXPECT_FALSE(fs::exists(dir.file("larger.png")));
}

}  // namespace
}  // namespace rxk::test
