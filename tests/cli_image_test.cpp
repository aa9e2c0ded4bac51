// rxk-cli image, tiles and unpack --png, in process: every format back to its
// exact bytes with no options, the output names, palettes by name, and
// failures that leave nothing behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli_commands.h"
#include "extract/tiles/tile_format.h"
#include "png/png_codec.h"
#include "sample/sample_rom.h"
#include "tests/cli_runner.h"
#include "tests/rom_builder.h"

namespace rxk {
namespace {

namespace fs = std::filesystem;
using test::Bytes;

using Result = test::CliResult;

Result run(std::vector<std::string> args) {
  return test::runCliCommand(std::move(args));
}

// The bytes depend only on the index, cut to eight bits: index 8 gives 8 * 37 + 1 = 297, stored as
// 41. Calling it again with the same size therefore gives the expected contents, with no copy
// kept.
Bytes someBytes(std::size_t n) {
  Bytes bytes(n);
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(i * 37 + (i >> 3));
  return bytes;
}

TEST(CliImageTest, EveryFormatComesBackWithNoOptions) {
  test::TempDir dir;
  for (const char* format :
       {"1bpp", "2bpp", "3bpp", "4bpp", "8bpp", "4bpp-linear", "8bpp-linear"}) {
    const Bytes bytes = someBytes(1001);  // no whole number of tiles in any format
    const std::string bin = dir.file(std::string(format) + ".bin");
    test::writeFile(bin, bytes);
    // The format is named only here. The tiles run below gets nothing but the sheet, so format and
    // exact length must both come back from the PNG.
    const Result image = run({"image", bin, "--format", format, "--width", "5"});
    ASSERT_EQ(image.code, 0) << image.err;
    const std::string png = dir.file(std::string(format) + ".png");
    EXPECT_EQ(image.out, png + "\n");
    // Five tiles across at 8 pixels each make 40, whatever the bit depth.
    EXPECT_EQ(decodePng(test::readFile(png)).width, 40u);
    // With the source gone, the comparison below can only read what tiles wrote under the same
    // name.
    fs::remove(bin);
    const Result tiles = run({"tiles", png});
    ASSERT_EQ(tiles.code, 0) << tiles.err;
    EXPECT_EQ(test::readFile(bin), bytes) << format;
  }
}

TEST(CliImageTest, SeveralInputsGoToAFolderAndPalettesAreNamed) {
  test::TempDir dir;
  test::writeFile(dir.path() / "a.bin", someBytes(64));
  test::writeFile(dir.path() / "b.dat", someBytes(96));
  // Two 15-bit colours at offset 3 of a "ROM": red, then green.
  test::writeFile(dir.path() / "game.rom", Bytes{9, 9, 9, 0x1F, 0x00, 0xE0, 0x03});
  // The @3 skips the three filler bytes. The pairs are read low byte first: 0x001F has only the
  // five red bits set, 0x03E0 only the five green ones, and a full 31 becomes 255.
  const Result image = run({"image", dir.file("a.bin"), dir.file("b.dat"), "-o", dir.file("sheets"),
                            "--palette", dir.file("game.rom") + "@3"});
  ASSERT_EQ(image.code, 0) << image.err;
  const PngImage a = decodePng(test::readFile(dir.path() / "sheets" / "a.png"));
  EXPECT_EQ(a.palette[0], (Rgba{255, 0, 0, 255}));
  EXPECT_EQ(a.palette[1], (Rgba{0, 255, 0, 255}));
  EXPECT_EQ(a.palette[2], (Rgba{34, 34, 34, 255}));  // the 16 greys' entry 2
  // A .bin ending is replaced by .png, while another ending stays and .png is added after it.
  EXPECT_TRUE(fs::exists(dir.path() / "sheets" / "b.dat.png"));

  // The sheet now carries red and green in its palette, yet the original bytes must return, so the
  // colours may not affect the data.
  const Result tiles = run({"tiles", dir.file("sheets/a.png"), "-o", dir.file("a-again.bin")});
  ASSERT_EQ(tiles.code, 0) << tiles.err;
  EXPECT_EQ(test::readFile(dir.path() / "a-again.bin"), someBytes(64));
}

TEST(CliImageTest, FailuresNameTheFileAndWriteNothing) {
  test::TempDir dir;
  test::writeFile(dir.path() / "not.png", test::text("hello"));
  Result r = run({"tiles", dir.file("not.png")});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "rxk-cli: " + dir.file("not.png") + ": not a PNG file\n");
  EXPECT_FALSE(fs::exists(dir.path() / "not.png.bin"));

  test::writeFile(dir.path() / "t.bin", someBytes(32));
  test::writeFile(dir.path() / "bad.pal", test::text("JASC-PAL\n0100\n2\n1 2 3\n"));
  r = run({"image", dir.file("t.bin"), "--palette", dir.file("bad.pal")});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "rxk-cli: " + dir.file("bad.pal") + ": JASC-PAL line 5: missing a colour\n");
  EXPECT_FALSE(fs::exists(dir.path() / "t.png"));

  // An option value that is not accepted exits with 2, as a wrong command line; a file that cannot
  // be used exits with 1.
  r = run({"image", dir.file("t.bin"), "--format", "5bpp"});
  EXPECT_EQ(r.code, 2);
  r = run({"image", dir.file("t.bin"), "--width", "0"});
  EXPECT_EQ(r.code, 2);
  r = run({"image", dir.file("missing.bin")});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "rxk-cli: " + dir.file("missing.bin") + ": File not found\n");
}

TEST(CliImageTest, UnpackWritesASheetBesideEveryFile) {
  test::TempDir dir;
  const sample::SampleRom rom = sample::buildSampleRom();
  test::writeFile(dir.path() / "sample.rom", rom.image);
  const Result r = run({"unpack", dir.file("sample.rom"), "--png"});
  ASSERT_EQ(r.code, 0) << r.err;
  std::size_t bins = 0;
  for (const auto& entry : fs::directory_iterator(dir.path() / "GFX")) {
    // The folder also holds the sheets, which are reached through their .bin instead.
    if (entry.path().extension() != ".bin") continue;
    ++bins;
    fs::path png = entry.path();
    png.replace_extension(".png");
    ASSERT_TRUE(fs::exists(png)) << png;
    // Read before the removal, since tiles must recreate this very path from the sheet alone.
    const Bytes bin = test::readFile(entry.path());
    fs::remove(entry.path());
    ASSERT_EQ(run({"tiles", png.string()}).code, 0);
    EXPECT_EQ(test::readFile(entry.path()), bin);
  }
  // Without this count, a folder with no .bin files would pass the loop unchecked.
  EXPECT_EQ(bins, rom.blocks.size());
}

}  // namespace
}  // namespace rxk
