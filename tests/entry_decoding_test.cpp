// An entry's bytes are the same wherever they are asked for: Unpack's file,
// `decode --entry K`, list, and the window's ImageEntries, all decoded in
// entry order through one buffer (a block may copy from what the blocks
// before it left there).
#include "extract/entries/entry_decoding.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "extract/entries/entry_view.h"
#include "extract/entries/unpack.h"
#include "extract/rom/file_services.h"
#include "extract/rom/pointer_table.h"
#include "sample/sample_rom.h"
#include "tests/cli_runner.h"
#include "tests/reference_decoder.h"
#include "tests/rom_builder.h"

namespace rxk {
namespace {

namespace fs = std::filesystem;
using test::BlockWriter;
using test::Bytes;
using test::RomBuilder;

// Entry 1: 65,535 bytes of 'Z'; entry 2: 4 bytes, one copy at distance 3.
// The copy reads buffer positions 65,533 to 65,535 (two 'Z's entry 1 left
// and the one byte it never wrote), then its own first byte.
RomBuilder twoEntryImage() {
  RomBuilder rom;
  rom.addBlock(0, 0x30000, test::runBlock('Z', 65535))
      .addBlock(1, 0x38000, BlockWriter(4, 4).copy(3, 0).bytes());
  return rom;
}

// Entry 3 copies from 4,096 bytes back: what entry 1 left, past what entry 2
// wrote; entry 4 shares entry 3's block and so decodes after it, from what
// entry 3 left.
RomBuilder chainImage() {
  RomBuilder rom;
  rom.addBlock(0, 0x30000, test::runBlock('A', 65535))
      .addBlock(1, 0x31000, test::literalBlock(test::text("0123456789")))
      .addBlock(3, 0x32000, BlockWriter(0, 6).copy(4096, 3).literals({'x', 'y', 'z'}).bytes())
      .setSlot(5, 0xC32000);
  return rom;
}

// Entry 2's block lies past the end: Unpack stops there, list goes on.
RomBuilder failingImage() {
  RomBuilder rom;
  rom.addBlock(0, 0x30000, test::runBlock('Q', 5000))
      .setSlot(1, 0xC50000)
      .addBlock(2, 0x31000, BlockWriter(0, 3).copy(2, 3).bytes());
  return rom;
}

Bytes sampleImage() {
  return sample::buildSampleRom().image;
}

struct Image {
  const char* name;
  Bytes bytes;
  std::size_t unpacked;  // the entries Unpack writes a file for
};

std::vector<Image> testImages() {
  return {{"two entries", twoEntryImage().bytes(), 2},
          {"chain", chainImage().bytes(), 4},
          {"failing", failingImage().bytes(), 1},
          {"sample", sampleImage(), sample::buildSampleRom().blocks.size()}};
}

std::string asString(std::span<const std::uint8_t> bytes) {
  return {bytes.begin(), bytes.end()};
}

TEST(EntryDecoding, DecodeEntryIsUnpacksFileForTheTwoEntryCase) {
  test::TempDir dir;
  const std::string rom = dir.file("two.rom");
  twoEntryImage().writeTo(rom);
  ASSERT_EQ(test::runCliCommand({"unpack", rom, "-o", dir.file("out"), "-q"}).code, 0);
  const Bytes file = test::readFile(dir.path() / "out" / "2)$038000.bin");
  EXPECT_EQ(file, (Bytes{0x5A, 0x5A, 0x00, 0x5A}));
  const test::CliResult decoded = test::runCliCommand({"decode", rom, "--entry", "2"});
  EXPECT_EQ(decoded.code, 0) << decoded.err;
  EXPECT_EQ(decoded.out, asString(file));
  // A block by its offset is decoded alone, into a fresh buffer.
  EXPECT_EQ(test::runCliCommand({"decode", rom, "0x38000"}).out, std::string(4, '\0'));
}

// For every image: each file Unpack writes is what `decode --entry K`
// prints and what ImageEntries shows for entry K; entries Unpack does not
// reach are the same in `decode --entry`, ImageEntries and the plain
// reference decoder run in entry order.
TEST(EntryDecoding, EveryWayToAnEntryGivesUnpacksBytes) {
  for (const Image& image : testImages()) {
    SCOPED_TRACE(image.name);
    test::TempDir dir;
    const std::string rom = dir.file("image.rom");
    test::writeFile(rom, image.bytes);
    test::runCliCommand({"unpack", rom, "-o", dir.file("out"), "-q"});
    RomImage romImage(image.bytes);
    const ImageEntries entries(romImage);
    const PointerTable table = readPointerTable(systemFileServices(), rom);
    ASSERT_EQ(entries.entries(), table.entries);
    RomImage referenceRom(image.bytes);
    const auto reference = std::make_unique<DecodeBuffer>();
    for (const TableEntry& entry : table.entries) {
      const auto k = static_cast<std::size_t>(entry.number);
      SCOPED_TRACE("entry " + std::to_string(k));
      const EntryView view = entries.view(k - 1);
      const test::CliResult decoded =
          test::runCliCommand({"decode", rom, "--entry", std::to_string(k)});
      std::optional<Bytes> expected;
      try {
        const DecodedBlock block =
            test::referenceDecodeBlock(referenceRom, entry.blockOffset, *reference);
        expected = Bytes(reference->begin(), reference->begin() + block.size);
        EXPECT_EQ(view.packedLength, block.packedLength);
      } catch (const IoError& error) {
        ASSERT_NE(view.failure, nullptr);
        EXPECT_EQ(view.failure->code(), error.code());
        EXPECT_EQ(decoded.code, 1);
        EXPECT_TRUE(view.bytes.empty());
        continue;
      }
      EXPECT_EQ(view.failure, nullptr);
      EXPECT_EQ(asString(view.bytes), asString(*expected));
      EXPECT_EQ(decoded.code, 0) << decoded.err;
      EXPECT_EQ(decoded.out, asString(*expected));
      if (k <= image.unpacked) {
        EXPECT_EQ(test::readFile(dir.path() / "out" / outputFileName(k, entry.blockOffset)),
                  *expected);
      }
    }
  }
}

TEST(EntryDecoding, ChainReadsWhatEarlierEntriesLeft) {
  const Bytes image = chainImage().bytes();
  RomImage rom(image);
  const ImageEntries entries(rom);
  ASSERT_EQ(entries.size(), 4u);
  // 4,096 back from position 0 is position 61,440: entry 1's 'A's.
  EXPECT_EQ(asString(entries.view(2).bytes), "AAAxyz");
  // Entry 4 decodes the same block after entry 3, whose bytes now sit there.
  EXPECT_EQ(asString(entries.view(3).bytes), "AAAxyz");
  EXPECT_EQ(std::vector<int>(entries.view(2).sharing.begin(), entries.view(2).sharing.end()),
            std::vector<int>{4});
  EXPECT_EQ(std::vector<int>(entries.view(3).sharing.begin(), entries.view(3).sharing.end()),
            std::vector<int>{3});
  EXPECT_TRUE(entries.view(0).sharing.empty());
  EXPECT_EQ(entries.view(2).entry->number, 3);
  EXPECT_THROW(entries.view(4), std::out_of_range);
}

TEST(EntryDecoding, SharingCountsOverlappingBlocksAndEqualOffsets) {
  // Entry 1's literals hold a block of their own, entry 2's, which so lies
  // inside entry 1's bytes; entries 3 and 4 point at the same place past the
  // end and fail there; entry 5 stands alone, and so does entry 6, whose
  // block starts right where entry 5's ends.
  const Bytes inner = test::literalBlock(test::text("hi"));
  const Bytes alone = test::literalBlock(test::text("alone"));
  RomBuilder builder;
  builder.addBlock(0, 0x30000, test::literalBlock(inner))
      .setSlot(1, 0xC30004)
      .setSlot(2, 0xC70000)
      .setSlot(3, 0xC70000)
      .addBlock(4, 0x30100, alone)
      .addBlock(5, static_cast<std::int32_t>(0x30100 + alone.size()),
                test::literalBlock(test::text("next")));
  const Bytes image = builder.bytes();
  RomImage rom(image);
  const ImageEntries entries(rom);
  ASSERT_EQ(entries.size(), 6u);
  const auto sharing = [&](std::size_t i) {
    return std::vector<int>(entries.view(i).sharing.begin(), entries.view(i).sharing.end());
  };
  EXPECT_EQ(asString(entries.view(1).bytes), "hi");
  EXPECT_EQ(entries.view(1).packedLength, static_cast<std::int64_t>(inner.size()));
  EXPECT_EQ(sharing(0), std::vector<int>{2});
  EXPECT_EQ(sharing(1), std::vector<int>{1});
  ASSERT_NE(entries.view(2).failure, nullptr);
  EXPECT_EQ(entries.view(2).failure->code(), 100);
  EXPECT_EQ(sharing(2), std::vector<int>{4});
  EXPECT_EQ(sharing(3), std::vector<int>{3});
  EXPECT_TRUE(sharing(4).empty());
  EXPECT_TRUE(sharing(5).empty());
}

TEST(EntryDecoding, TableCutShortKeepsTheEntriesBefore) {
  RomBuilder builder;
  builder.addBlock(0, 0x20000, test::literalBlock(test::text("ok")))
      .resize(static_cast<std::size_t>(kTableStart + 6));
  const Bytes image = builder.bytes();
  RomImage rom(image);
  const ImageEntries entries(rom);
  ASSERT_TRUE(entries.tableFailure().has_value());
  EXPECT_EQ(entries.tableFailure()->code(), 100);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(asString(entries.view(0).bytes), "ok");
}

TEST(EntryDecoding, VisitorSeesEachEntryInOrderAndMayStop) {
  const Bytes image = failingImage().bytes();
  RomImage rom(image);
  const std::vector<std::int32_t> offsets = readPointerTable(rom).blockOffsets();
  ASSERT_EQ(offsets.size(), 3u);
  const auto buffer = std::make_unique<DecodeBuffer>();
  std::vector<std::string> seen;
  const std::size_t all = decodeEntries(rom, offsets, *buffer, [&](const DecodedEntry& entry) {
    seen.push_back(std::to_string(entry.index) + ":" +
                   (entry.failure ? std::to_string(entry.failure->code())
                                  : std::to_string(entry.bytes.size()) + "/" +
                                        std::to_string(entry.packedLength)));
    return true;
  });
  EXPECT_EQ(all, 3u);
  EXPECT_EQ(seen,
            (std::vector<std::string>{"0:5000/" + std::to_string(test::runBlock('Q', 5000).size()),
                                      "1:100", "2:3/6"}));
  // Stopping at the failure, as Unpack does.
  const std::size_t stopped = decodeEntries(
      rom, offsets, *buffer, [](const DecodedEntry& entry) { return !entry.failure; });
  EXPECT_EQ(stopped, 2u);
}

}  // namespace
}  // namespace rxk
