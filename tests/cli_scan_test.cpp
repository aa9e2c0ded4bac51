// rxk-cli scan and free, and --free auto of insert: on images the tests
// build, the hidden block, the palette and the free runs where they were
// put, and a grown block placed in the image's own filler.
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "extract/codec/block_pack.h"
#include "extract/edit/block_insertion.h"
#include "extract/rom/pointer_table.h"
#include "sample/sample_tiles.h"
#include "tests/cli_runner.h"
#include "tests/rom_builder.h"

namespace rxk {
namespace {

using test::Bytes;

// The entry's block, the hidden block, the pointer to it and the palette lie apart from each other
// and from the filler at 0x33000 to 0x37000. The tests also write zeros at 0x1000 and 0x20100 and
// hand out 0x3A000 to 0x3B000 as room, so a region moved here must stay clear of those too.
constexpr std::int32_t kNamedAt = 0x31000;
constexpr std::int32_t kHiddenAt = 0x38001;
constexpr std::int64_t kPointerAt = 0x20000;
constexpr std::int64_t kPaletteAt = 0x3C000;

// The packed blocks are kept beside the image so that a test can compare what scan reports with
// what was put in, such as the number of packed bytes.
struct Image {
  Bytes bytes;
  Bytes named;   // entry 1's block
  Bytes hidden;  // a block the table does not name
};

// Code and noise with an entry's block, a hidden block and a pointer to it,
// a palette, and 0xFF filler from 0x33000 to 0x37000.
Image buildImage() {
  Image image;
  image.named = packBlock(sample::drawFont().planarTiles(2)).bytes;
  image.hidden = packBlock(sample::drawRings().planarTiles(4)).bytes;
  test::RomBuilder rom;
  // This fills all 0x40000 bytes and has to come first, since the later writes replace parts of
  // it.
  rom.put(0, test::codeLikeBytes(1, 0x40000));
  // Cleared so that the code-like bytes leave no stray entries in the table; after the next line
  // it holds one, which the command line calls entry 1.
  rom.put(kTableStart, Bytes(kTableEnd - kTableStart, 0));
  rom.addBlock(0, kNamedAt, image.named);
  rom.put(0x33000, Bytes(0x4000, 0xFF));
  rom.put(kHiddenAt, image.hidden);
  const std::uint32_t pointer = kBankBase + kHiddenAt;
  // The pointer is the block's offset plus kBankBase, stored as three bytes with the lowest first.
  // scan has to recognise it in this form to list 0x020000 as a place that points to the block.
  rom.put(kPointerAt, {static_cast<std::uint8_t>(pointer), static_cast<std::uint8_t>(pointer >> 8),
                       static_cast<std::uint8_t>(pointer >> 16)});
  Bytes palette;
  for (const unsigned colour :
       {0x0000u, 0x7FFFu, 0x6318u, 0x4A52u, 0x318Cu, 0x18C6u, 0x0C63u, 0x2A5Fu, 0x1DDBu, 0x1556u,
        0x0CD0u, 0x7E8Au, 0x69C6u, 0x5123u, 0x38A1u, 0x1042u}) {
    // Low byte first, so 0x6318 is stored as 18 63; the 16 colours fill 32 bytes.
    palette.push_back(static_cast<std::uint8_t>(colour));
    palette.push_back(static_cast<std::uint8_t>(colour >> 8));
  }
  rom.put(kPaletteAt, palette);
  image.bytes = rom.bytes();
  return image;
}

// Blocks are listed best first, and the code-like bytes may yield chance finds of their own, so
// the test pins the first result and not the number of them.
TEST(CliScan, ListsTheHiddenBlockFirstWithItsPointer) {
  const test::TempDir dir;
  const Image image = buildImage();
  const std::string rom = dir.file("game.rom");
  test::writeFile(rom, image.bytes);

  const test::CliResult text = test::runCliCommand({"scan", rom});
  ASSERT_EQ(text.code, 0) << text.err;
  // Skips the heading line. The two checks that follow cut this down to one row, so that a match
  // in a later row cannot satisfy them.
  const std::string first = text.out.substr(text.out.find('\n') + 1);
  EXPECT_TRUE(first.starts_with("0x038001")) << text.out;
  EXPECT_NE(first.substr(0, first.find('\n')).find("whole 4bpp tiles"), std::string::npos);
  EXPECT_NE(first.substr(0, first.find('\n')).find("pointers at 0x020000"), std::string::npos);

  const test::CliResult json = test::runCliCommand({"scan", rom, "--json"});
  ASSERT_EQ(json.code, 0) << json.err;
  const nlohmann::json document = nlohmann::json::parse(json.out);
  EXPECT_EQ(document["size"], image.bytes.size());
  const nlohmann::json& best = document["blocks"][0];
  EXPECT_EQ(best["offset"], kHiddenAt);
  // used is the packed length in the image, size the length once unpacked. A tile of 8 by 8 pixels
  // at 4 bits each makes the 32 bytes of tileBytes.
  EXPECT_EQ(best["used"], image.hidden.size());
  EXPECT_EQ(best["size"], sample::drawRings().planarTiles(4).size());
  EXPECT_EQ(best["tileBytes"], 32);
  // The whole array is compared, so a second pointer reported by chance would fail as well.
  EXPECT_EQ(best["pointers"], nlohmann::json::array({kPointerAt}));
  // The named block is no candidate.
  for (const nlohmann::json& block : document["blocks"]) EXPECT_NE(block["offset"], kNamedAt);
}

TEST(CliScan, ListsThePaletteFirst) {
  const test::TempDir dir;
  const std::string rom = dir.file("game.rom");
  test::writeFile(rom, buildImage().bytes);
  const test::CliResult text = test::runCliCommand({"scan", rom, "--palettes"});
  ASSERT_EQ(text.code, 0) << text.err;
  EXPECT_TRUE(text.out.substr(text.out.find('\n') + 1).starts_with("0x03C000       16"))
      << text.out;
  const test::CliResult json = test::runCliCommand({"scan", rom, "--palettes", "--json"});
  ASSERT_EQ(json.code, 0) << json.err;
  const nlohmann::json best = nlohmann::json::parse(json.out)["palettes"][0];
  EXPECT_EQ(best["offset"], kPaletteAt);
  EXPECT_EQ(best["colours"], 16);
}

// The output is compared whole, so a run reported anywhere else would fail too. Ends are
// exclusive: 0x1800 - 0x1000 is 2048 bytes and 0x37000 - 0x33000 is 16384.
TEST(CliScan, FreeListsTheFillerExactly) {
  const test::TempDir dir;
  const std::string rom = dir.file("game.rom");
  Bytes bytes = buildImage().bytes;
  std::fill(bytes.begin() + 0x1000, bytes.begin() + 0x1800, 0);  // zeros, listed with a note
  test::writeFile(rom, bytes);
  const test::CliResult text = test::runCliCommand({"free", rom});
  ASSERT_EQ(text.code, 0) << text.err;
  EXPECT_EQ(text.out,
            "0x001000-0x001800      2048 bytes of 0x00  (zeros: often blank tiles or a table; "
            "--free auto leaves them)\n"
            "0x033000-0x037000     16384 bytes of 0xFF\n");
  const test::CliResult json = test::runCliCommand({"free", rom, "--json"});
  ASSERT_EQ(json.code, 0) << json.err;
  const nlohmann::json runs = nlohmann::json::parse(json.out)["free"];
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[1]["begin"], 0x33000);
  EXPECT_EQ(runs[1]["end"], 0x37000);
  EXPECT_EQ(runs[1]["value"], 0xFF);
  // Zeros are listed but marked as not for --free auto, the same rule the note in the text gives.
  EXPECT_EQ(runs[0]["auto"], false);
  EXPECT_EQ(runs[1]["auto"], true);
}

TEST(CliScan, FreeAutoPutsAGrownBlockIntoTheImagesFiller) {
  const test::TempDir dir;
  const Image image = buildImage();
  const std::string rom = dir.file("game.rom");
  test::writeFile(rom, image.bytes);
  // Larger than the entry's block and the bytes after it, up to the hidden block.
  const Bytes grown = test::noiseBytes(5, 3000);
  test::writeFile(dir.file("grown.bin"), grown);
  const std::string out = dir.file("edited.rom");
  const test::CliResult result =
      test::runCliCommand({"insert", rom, "1", dir.file("grown.bin"), "-o", out, "--free", "auto"});
  ASSERT_EQ(result.code, 0) << result.err;
  EXPECT_TRUE(result.out.starts_with("--free auto: 0x033000-0x037000\n")) << result.out;
  const Bytes edited = test::readFile(out);
  EXPECT_EQ(edited.size(), image.bytes.size());  // not grown
  // The table is read back from the edited image, which shows that the entry now points to the new
  // place and not merely that bytes were copied there. The block starts at the first byte of the
  // free range.
  const std::vector<PlacementEntry> entries = readTableEntries(edited);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].blockOffset, 0x33000);
  // Without it the block goes to the image's end.
  const test::CliResult plain =
      test::runCliCommand({"insert", rom, "1", dir.file("grown.bin"), "-o", out});
  ASSERT_EQ(plain.code, 0) << plain.err;
  // This run writes to the same output path as the one before, whose result was already read into
  // edited.
  EXPECT_GT(test::readFile(out).size(), image.bytes.size());
}

TEST(CliScan, FreeAutoTakesItsPlaceAmongTheGivenRanges) {
  const test::TempDir dir;
  Image image = buildImage();
  // Room of zeros before the filler: listed by free, never taken by auto.
  std::fill(image.bytes.begin() + 0x20100, image.bytes.begin() + 0x22000, 0);
  const std::string rom = dir.file("game.rom");
  test::writeFile(rom, image.bytes);
  test::writeFile(dir.file("grown.bin"), test::noiseBytes(5, 3000));
  // free holds the values of --free in the order they are given, placed the offset where the block
  // must end up.
  struct Case {
    std::vector<std::string> free;
    std::int32_t placed;
  };
  // auto stands for the image's filler at the place where it is written, and the first range with
  // room wins. The second case shows that order decides and not the address: the block goes to
  // 0x3A000 although the filler starts lower.
  const Case cases[] = {
      {{"auto"}, 0x33000},
      {{"0x3A000-0x3B000", "auto"}, 0x3A000},
      {{"auto", "0x3A000-0x3B000"}, 0x33000},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {
        "insert", rom, "1", dir.file("grown.bin"), "-o", dir.file("edited.rom")};
    for (const std::string& range : c.free) args.insert(args.end(), {"--free", range});
    const test::CliResult result = test::runCliCommand(args);
    // Every case writes the same edited.rom, so the test has to stop at a failed run; otherwise
    // the next line could read the result of the case before.
    ASSERT_EQ(result.code, 0) << result.err;
    EXPECT_EQ(readTableEntries(test::readFile(dir.file("edited.rom")))[0].blockOffset, c.placed)
        << c.free.front();
  }
  // An image without 0xFF filler: auto takes nothing and says so.
  std::fill(image.bytes.begin() + 0x33000, image.bytes.begin() + 0x37000, 0x12);
  test::writeFile(rom, image.bytes);
  const test::CliResult none = test::runCliCommand(
      {"insert", rom, "1", dir.file("grown.bin"), "--dry-run", "--free", "auto"});
  ASSERT_EQ(none.code, 0) << none.err;
  EXPECT_TRUE(none.out.starts_with("--free auto: none (no run of 0xFF of 1 KiB or more)\n"))
      << none.out;
  EXPECT_NE(none.out.find("at the end"), std::string::npos) << none.out;
}

// A path that does not exist and a path that is a folder both end with status 1, and each has an
// error of its own.
TEST(CliScan, RefusesWhatIsNoImage) {
  const test::TempDir dir;
  for (const char* command : {"scan", "free"}) {
    const test::CliResult missing = test::runCliCommand({command, dir.file("none.rom")});
    EXPECT_EQ(missing.code, 1) << command;
    EXPECT_NE(missing.err.find("none.rom"), std::string::npos) << missing.err;
    const test::CliResult folder = test::runCliCommand({command, dir.path().string()});
    EXPECT_EQ(folder.code, 1) << command;
    EXPECT_NE(folder.err.find("is a folder"), std::string::npos) << folder.err;
  }
  // An image that ends before the table is searched all the same.
  const std::string small = dir.file("small.rom");
  // All 2048 bytes are 0xFF, so free reports the image as a single run from its first byte to its
  // end.
  test::writeFile(small, Bytes(0x800, 0xFF));
  const test::CliResult free = test::runCliCommand({"free", small});
  EXPECT_EQ(free.code, 0) << free.err;
  EXPECT_EQ(free.out, "0x000000-0x000800      2048 bytes of 0xFF\n");
  EXPECT_EQ(test::runCliCommand({"scan", small}).out, "no block found outside the table's\n");
}

}  // namespace
}  // namespace rxk
