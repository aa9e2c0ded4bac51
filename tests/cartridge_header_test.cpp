// The cartridge header through every write: rxk-cli insert, repack and the
// studio's Save write the same image, whose checksum is the one the test
// computes on its own (the image mirrored byte by byte as the console's bus
// mirrors it, then summed), whose size is a cartridge's, and whose other
// bytes are as before. And a copier header in front of the image: every
// command and the studio read the image after it, and every write keeps it.
#include "extract/rom/cartridge_header.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <filesystem>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "extract/codec/block_pack.h"
#include "extract/common/edit_error.h"
#include "extract/edit/block_insertion.h"
#include "extract/edit/block_placement.h"
#include "extract/entries/unpack.h"
#include "extract/rom/file_services.h"
#include "extract/rom/pointer_table.h"
#include "patch/patch_formats.h"
#include "studio/edit/edit_document.h"
#include "studio/studio_image.h"
#include "tests/cli_runner.h"
#include "tests/rom_builder.h"

namespace rxk {
namespace {

namespace fs = std::filesystem;
using test::Bytes;

constexpr std::int64_t kKiB = 1024;
constexpr std::int64_t kMiB = 1024 * kKiB;

// The image as the bus shows it: its largest power of two, then the rest
// (itself mirrored) repeated until it fills as much again.
Bytes mirrored(const Bytes& image) {
  if (image.empty() || std::has_single_bit(image.size())) return image;
  const std::size_t half = std::bit_floor(image.size());
  const Bytes rest =
      mirrored(Bytes(image.begin() + static_cast<std::ptrdiff_t>(half), image.end()));
  Bytes out(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(half));
  while (out.size() < 2 * half) out.insert(out.end(), rest.begin(), rest.end());
  return out;
}

// The checksum the console expects: the sum of the mirrored image's bytes,
// the complement counted as 0x0000 and the checksum as 0xFFFF.
std::uint16_t expectedChecksum(Bytes image) {
  image[0xFFDC] = 0x00;
  image[0xFFDD] = 0x00;
  image[0xFFDE] = 0xFF;
  image[0xFFDF] = 0xFF;
  const Bytes bus = mirrored(image);
  return static_cast<std::uint16_t>(std::accumulate(bus.begin(), bus.end(), 0u) & 0xFFFF);
}

std::uint16_t wordAt(const Bytes& image, std::size_t at) {
  return static_cast<std::uint16_t>(image[at] | image[at + 1] << 8);
}

// 64 header bytes: a title, the map mode, the ROM-size byte, a checksum of
// 0x1234 and its complement (so that they XOR to 0xFFFF, wrong for any image).
Bytes headerBytes(std::uint8_t mapMode, std::uint8_t romSize) {
  Bytes header(64);
  for (std::size_t i = 0; i < 21; ++i) header[i] = static_cast<std::uint8_t>('A' + i);
  header[0x15] = mapMode;
  header[0x17] = romSize;
  header[0x1C] = 0xCB;
  header[0x1D] = 0xED;
  header[0x1E] = 0x34;
  header[0x1F] = 0x12;
  for (std::size_t i = 0x20; i < 64; ++i) header[i] = static_cast<std::uint8_t>(i * 7);
  return header;
}

TEST(CartridgeHeader, TheChecksumSumsTheImageAsTheBusMirrorsIt) {
  const std::size_t sizes[] = {
      0x10000, 0x80000, 0x100000 + 0x80000, 3 * 0x100000, 0x81234, 0x100000 + 0x60123, 0x10020};
  for (const std::size_t size : sizes) {
    SCOPED_TRACE(size);
    Bytes image = test::noiseBytes(static_cast<std::uint32_t>(size), size);
    const Bytes header = headerBytes(0x21, 0x0A);
    std::copy(header.begin(), header.end(), image.begin() + 0xFFC0);
    EXPECT_EQ(cartridgeChecksum(image), expectedChecksum(image));
    writeCartridgeChecksum(image);
    EXPECT_EQ(wordAt(image, 0xFFDE), expectedChecksum(image));
    EXPECT_EQ(wordAt(image, 0xFFDC), wordAt(image, 0xFFDE) ^ 0xFFFF);
    ASSERT_TRUE(readCartridgeHeader(image));
  }
}

TEST(CartridgeHeader, OnlyAValidHeaderIsRead) {
  const struct {
    const char* name;
    std::uint8_t mapMode;
    std::uint16_t complement;
    std::uint16_t checksum;
    bool valid;
  } cases[] = {
      {"0x21", 0x21, 0xEDCB, 0x1234, true},
      {"0x31", 0x31, 0x0000, 0xFFFF, true},
      {"another map mode", 0x20, 0xEDCB, 0x1234, false},
      {"words that do not XOR to 0xFFFF", 0x21, 0xEDCB, 0x1235, false},
      {"zeros", 0x00, 0x0000, 0x0000, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes image(0x10000, 0);
    image[0xFFD5] = c.mapMode;
    image[0xFFDC] = static_cast<std::uint8_t>(c.complement);
    image[0xFFDD] = static_cast<std::uint8_t>(c.complement >> 8);
    image[0xFFDE] = static_cast<std::uint8_t>(c.checksum);
    image[0xFFDF] = static_cast<std::uint8_t>(c.checksum >> 8);
    EXPECT_EQ(readCartridgeHeader(image).has_value(), c.valid);
  }
  // An image that ends inside the header holds none.
  Bytes shortImage(0xFFFF, 0);
  shortImage[0xFFD5] = 0x21;
  shortImage[0xFFDE] = 0xFF;
  shortImage[0xFFDF] = 0xFF;
  EXPECT_FALSE(readCartridgeHeader(shortImage));
}

TEST(CartridgeHeader, CartridgeSizesAndTheirRomSizeBytes) {
  const struct {
    std::int64_t size;
    std::optional<std::int64_t> padded;
    std::uint8_t romSize;  // of the padded size
  } cases[] = {
      {0x2D916, 256 * kKiB, 0x08},        {256 * kKiB, 256 * kKiB, 0x08},
      {256 * kKiB + 1, 512 * kKiB, 0x09}, {512 * kKiB + 1, kMiB, 0x0A},
      {kMiB + 1, 3 * kMiB / 2, 0x0B},     {3 * kMiB / 2 + 1, 2 * kMiB, 0x0B},
      {2 * kMiB + 1, 3 * kMiB, 0x0C},     {3 * kMiB, 3 * kMiB, 0x0C},
      {3 * kMiB + 1, 4 * kMiB, 0x0C},     {4 * kMiB, 4 * kMiB, 0x0C},
      {4 * kMiB + 1, std::nullopt, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    EXPECT_EQ(cartridgeSize(c.size), c.padded);
    if (c.padded) {
      EXPECT_EQ(romSizeByte(*c.padded), c.romSize);
    }
  }
  // 2 MiB and 4 MiB are powers of two: 0x0B and 0x0C.
  EXPECT_EQ(romSizeByte(2 * kMiB), 0x0B);
  EXPECT_EQ(romSizeByte(4 * kMiB), 0x0C);
  // A part of a KiB counts as a whole one.
  EXPECT_EQ(romSizeByte(1), 0x00);
  EXPECT_EQ(romSizeByte(1025), 0x01);
  EXPECT_EQ(romSizeByte(256 * kKiB + 1), 0x09);
}

TEST(CartridgeHeader, SizesAreSaidInTheLargestWholeUnit) {
  const struct {
    std::int64_t size;
    const char* text;
  } cases[] = {
      {1, "1 byte"},
      {1023, "1023 bytes"},
      {2 * kKiB, "2 KiB"},
      {512 * kKiB, "512 KiB"},
      {kMiB, "1 MiB"},
      {3 * kMiB / 2, "1.5 MiB"},
      {5 * kMiB / 2, "2.5 MiB"},
      {kMiB + kKiB, "1025 KiB"},
      {kMiB + 100, "1048676 bytes"},
  };
  for (const auto& c : cases) EXPECT_EQ(sizeText(c.size), c.text) << c.size;
}

// An image of three entries packed one after another from 0x30000 (no room
// between them), noise in its last 4 KiB, and a header at 0xFFC0.
struct HeaderScene {
  HeaderScene(std::size_t size, std::uint8_t mapMode, std::uint8_t romSize) {
    test::RomBuilder rom;
    std::int32_t at = 0x30000;
    for (int k = 0; k < 3; ++k) {
      const Bytes block = packBlock(data[static_cast<std::size_t>(k)]).bytes;
      rom.addBlock(k, at, block);
      at += static_cast<std::int32_t>(block.size());
    }
    rom.resize(size);
    rom.put(static_cast<std::int64_t>(size) - 4096, test::noiseBytes(99, 4096));
    rom.put(0xFFC0, headerBytes(mapMode, romSize));
    image = rom.bytes();
    rom.writeTo(path);
  }

  test::TempDir dir;
  std::string path = dir.file("game.rom");
  // Entry 1 barely packs (a new block of it in tiles of one colour fits in
  // its place); entry 2 packs to a few bytes (a noisy one fits nowhere).
  std::vector<Bytes> data = {test::noiseBytes(1, 1024), Bytes(1024, 0),
                             test::tileLikeBytes(5, 512)};
  Bytes image;
};

const studio::CanvasLayout kLinear8{TileFormat::Linear8, 4, studio::TileArrangement::k8x8};

// The entry's 1024 bytes drawn over in the studio: one colour, or noise.
Bytes drawEntry(studio::EditDocument& doc, int entry, bool noisy) {
  std::vector<studio::PixelChange> changes;
  std::uint32_t seed = 12345;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      seed = seed * 1103515245u + 12345u;
      changes.push_back({{x, y}, static_cast<std::uint8_t>(noisy ? seed >> 24 : 7)});
    }
  EXPECT_TRUE(doc.drawPixels(studio::EditTarget::ofEntry(entry), kLinear8, changes, "draw"));
  const auto bytes = doc.bytes(studio::EditTarget::ofEntry(entry));
  return Bytes(bytes->begin(), bytes->end());
}

std::vector<std::string> withOptions(std::vector<std::string> args,
                                     const std::vector<std::string>& options) {
  args.insert(args.end(), options.begin(), options.end());
  return args;
}

struct WriteCase {
  const char* name;
  std::size_t size;
  std::uint8_t mapMode;  // 0x21 and 0x31 make a valid header
  std::uint8_t romSize;
  int entry;
  bool noisy;
  std::vector<ByteRange> free;
  std::size_t sizeAfter;
  std::uint8_t romSizeAfter;
};

TEST(CartridgeHeaderWrites, InsertRepackAndSaveWriteTheSameRightImage) {
  const WriteCase cases[] = {
      {"a power of two, in place", 512 * kKiB, 0x21, 0x09, 1, false, {}, 512 * kKiB, 0x09},
      {"a ROM size byte its size does not give, kept in place",
       512 * kKiB,
       0x21,
       0x0B,
       1,
       false,
       {},
       512 * kKiB,
       0x0B},
      {"1 MiB grown to 1.5 MiB", kMiB, 0x31, 0x0A, 2, true, {}, 3 * kMiB / 2, 0x0B},
      {"3 MiB, in place", 3 * kMiB, 0x21, 0x0C, 1, false, {}, 3 * kMiB, 0x0C},
      {"an odd size an earlier version left, in place",
       0x81234,
       0x21,
       0x0A,
       1,
       false,
       {},
       0x81234,
       0x0A},
      {"an odd size grown to 1 MiB", 0x81234, 0x21, 0x0A, 2, true, {}, kMiB, 0x0A},
      {"no valid header, grown", 0x40000, 0x20, 0x08, 2, true, {}, 512 * kKiB, 0x08},
      {"a free range over the header",
       512 * kKiB,
       0x21,
       0x09,
       2,
       true,
       {{0xFC00, 0x10800}},
       512 * kKiB,
       0x09},
  };
  for (const WriteCase& c : cases) {
    SCOPED_TRACE(c.name);
    const HeaderScene scene(c.size, c.mapMode, c.romSize);
    const bool valid = c.mapMode == 0x21 || c.mapMode == 0x31;

    const PlacementEntry entry =
        readTableEntries(scene.image)[static_cast<std::size_t>(c.entry - 1)];
    // The studio's Save (as another file, the image left for the others).
    studio::EditDocument doc = studio::EditDocument::open(systemFileServices(), scene.path);
    const Bytes data = drawEntry(doc, c.entry, c.noisy);
    const studio::WriteBackPlan plan = doc.planWriteBack(c.free);
    const std::string saved = scene.dir.file("saved.rom");
    doc.saveAs(plan, saved);
    const Bytes written = test::readFile(saved);

    std::vector<std::string> freeArgs;
    for (const ByteRange& r : c.free)
      freeArgs.push_back(std::to_string(r.begin) + "-" + std::to_string(r.end));
    std::vector<std::string> freeOptions;
    for (const std::string& r : freeArgs) freeOptions.insert(freeOptions.end(), {"--free", r});

    // rxk-cli insert.
    const std::string file = scene.dir.file("edit.bin");
    test::writeFile(file, data);
    const std::string inserted = scene.dir.file("inserted.rom");
    const auto insert = test::runCliCommand(withOptions(
        {"insert", scene.path, std::to_string(c.entry), file, "-o", inserted}, freeOptions));
    ASSERT_EQ(insert.code, 0) << insert.err;
    EXPECT_EQ(test::readFile(inserted), written);

    // rxk-cli repack of an unpacked folder with the entry's file edited.
    const fs::path folder = scene.dir.path() / "GFX";
    ASSERT_EQ(test::runCliCommand({"unpack", scene.path, "-o", folder.string(), "-q"}).code, 0);
    test::writeFile(folder / outputFileName(static_cast<std::size_t>(c.entry), entry.blockOffset),
                    data);
    const std::string repacked = scene.dir.file("repacked.rom");
    const auto repack = test::runCliCommand(
        withOptions({"repack", scene.path, folder.string(), "-o", repacked}, freeOptions));
    ASSERT_EQ(repack.code, 0) << repack.err;
    EXPECT_EQ(test::readFile(repacked), written);
    EXPECT_EQ(repack.out.substr(0, repack.out.find(scene.dir.file(""))), plan.text());

    // The image itself: its size, its entries, its header.
    ASSERT_EQ(written.size(), c.sizeAfter);
    const std::vector<PlacementEntry> now = surveyEntries(written);
    std::vector<Bytes> decoded;
    surveyEntries(written,
                  [&](const PlacementEntry&, std::optional<std::span<const std::uint8_t>> d) {
                    decoded.push_back(d ? Bytes(d->begin(), d->end()) : Bytes{});
                  });
    for (std::size_t k = 0; k < 3; ++k)
      EXPECT_EQ(decoded[k], static_cast<int>(k + 1) == c.entry ? data : scene.data[k]) << k;
    const ByteRange moved{now[static_cast<std::size_t>(c.entry - 1)].blockOffset,
                          now[static_cast<std::size_t>(c.entry - 1)].blockOffset +
                              *now[static_cast<std::size_t>(c.entry - 1)].packedLength};
    EXPECT_FALSE(moved.overlaps({0xFFC0, 0x10000}));
    for (std::size_t i = 0xFFC0; i < 0x10000; ++i) {
      if (valid && (i == 0xFFD7 || (i >= 0xFFDC && i < 0xFFE0))) continue;
      ASSERT_EQ(written[i], scene.image[i]) << "header byte " << i;
    }
    EXPECT_EQ(written[0xFFD7], c.romSizeAfter);
    if (valid) {
      EXPECT_EQ(wordAt(written, 0xFFDE), expectedChecksum(written));
      EXPECT_EQ(wordAt(written, 0xFFDC), wordAt(written, 0xFFDE) ^ 0xFFFF);
      EXPECT_NE(plan.text().find("cartridge header: checksum $1234 -> $"), std::string::npos)
          << plan.text();
    } else {
      EXPECT_NE(plan.text().find("no valid cartridge header at 0x00FFC0: no checksum written"),
                std::string::npos)
          << plan.text();
    }
    // What the image grew by is padding: zeros past the new block.
    if (c.sizeAfter > c.size) {
      EXPECT_NE(
          plan.text().find("the image grows by " + std::to_string(c.sizeAfter - c.size) + " bytes"),
          std::string::npos)
          << plan.text();
      for (auto i = static_cast<std::size_t>(moved.end); i < written.size(); ++i)
        ASSERT_EQ(written[i], 0) << "padding byte " << i;
    }
  }
}

TEST(CartridgeHeaderWrites, KeepChecksumNoGrowAndTheFillOfTheGrowth) {
  const HeaderScene scene(kMiB, 0x21, 0x0A);
  studio::EditDocument doc = studio::EditDocument::open(systemFileServices(), scene.path);
  const std::string file = scene.dir.file("edit.bin");
  test::writeFile(file, drawEntry(doc, 2, true));
  const std::string out = scene.dir.file("out.rom");

  // --no-grow: the block has nowhere to go but the end; nothing written.
  const auto refused =
      test::runCliCommand({"insert", scene.path, "2", file, "-o", out, "--no-grow"});
  EXPECT_NE(refused.code, 0);
  EXPECT_NE(refused.err.find("the image may not grow"), std::string::npos) << refused.err;
  EXPECT_NE(refused.err.find(scene.path), std::string::npos) << refused.err;
  EXPECT_FALSE(fs::exists(out));

  // --keep-checksum: the words stay; the image grows, padded with --fill.
  const auto kept = test::runCliCommand(
      {"insert", scene.path, "2", file, "-o", out, "--keep-checksum", "--fill", "0xFF"});
  ASSERT_EQ(kept.code, 0) << kept.err;
  const Bytes written = test::readFile(out);
  ASSERT_EQ(written.size(), static_cast<std::size_t>(3 * kMiB / 2));
  EXPECT_EQ(wordAt(written, 0xFFDE), 0x1234);
  EXPECT_EQ(wordAt(written, 0xFFDC), 0xEDCB);
  EXPECT_EQ(written[0xFFD7], 0x0B);
  EXPECT_NE(kept.out.find("cartridge header: checksum $1234, complement $EDCB, left as they are, "
                          "ROM size $0A -> $0B\n"),
            std::string::npos)
      << kept.out;
  EXPECT_EQ(written.back(), 0xFF);
  EXPECT_EQ(written[static_cast<std::size_t>(kMiB + 4096)], 0xFF);
}

// The studio refuses a colour over the checksum a save would replace; the
// rest of the header is the user's to edit.
TEST(CartridgeHeaderWrites, TheStudioRefusesAColourOverTheChecksum) {
  const HeaderScene scene(512 * kKiB, 0x21, 0x09);
  studio::EditDocument doc = studio::EditDocument::open(systemFileServices(), scene.path);
  const std::optional<std::string> refusal = doc.paletteColourRefusal(0xFFDC, 1);
  ASSERT_TRUE(refusal);
  EXPECT_NE(refusal->find("cartridge header's checksum"), std::string::npos) << *refusal;
  EXPECT_FALSE(doc.paletteColourRefusal(0xFFC0, 0));
  const HeaderScene none(512 * kKiB, 0x20, 0x09);
  EXPECT_FALSE(
      studio::EditDocument::open(systemFileServices(), none.path).paletteColourRefusal(0xFFDC, 0));
}

// The planner keeps the header's bytes as it keeps a block's.
TEST(CartridgeHeaderPlacement, NoBlockGoesOverTheHeaderNorFillsIt) {
  PlacementEntry over{};  // a block over the header, replaced by a smaller one
  over.number = 1;
  over.slotOffset = kTableStart;
  over.blockOffset = 0xFF00;
  over.packedLength = 0x200;
  PlacementRequest request;
  request.imageSize = 0x40000;
  request.entries = {over};
  request.insertions = {{1, 0x100}};
  request.reserved = {kCartridgeHeaderBytes};
  const PlacementPlan plan = planBlockPlacement(request);
  ASSERT_EQ(plan.placements.size(), 1u);
  EXPECT_EQ(plan.placements[0].rule, PlacementRule::kAppended);
  // The old block's bytes are freed around the header.
  EXPECT_EQ(plan.freedRanges, (std::vector<ByteRange>{{0xFF00, 0xFFC0}, {0x10000, 0x10100}}));

  // A free range over the header is refused by the planner, and cut around
  // it by freeRangeParts.
  over.blockOffset = 0x30000;
  request.entries = {over};
  request.freeRanges = {{0xF000, 0x11000}};
  try {
    planBlockPlacement(request);
    ADD_FAILURE() << "a free range over the header taken";
  } catch (const EditError& error) {
    EXPECT_EQ(error.code(), kFreeRangeRefused);
    EXPECT_NE(std::string(error.what()).find("overlaps the cartridge header (0x00FFC0-0x010000)"),
              std::string::npos)
        << error.what();
  }
  const std::vector<ByteRange> given = {{0xF000, 0x11000}};
  const ByteRange reserved[] = {kCartridgeHeaderBytes};
  EXPECT_EQ(freeRangeParts(given, {}, 0x40000, reserved),
            (std::vector<ByteRange>{{0xF000, 0xFFC0}, {0x10000, 0x11000}}));
}

TEST(CartridgeHeaderPlacement, PaddingNeverGivesAFailingBlockBytes) {
  PlacementEntry edited{};
  edited.number = 1;
  edited.slotOffset = kTableStart;
  edited.blockOffset = 0x30000;
  edited.packedLength = 0x100;
  PlacementEntry failing{};  // starts past the end, inside what padding would add
  failing.number = 2;
  failing.slotOffset = kTableStart + kSlotSize;
  failing.blockOffset = 0x38000;
  PlacementRequest request;
  request.imageSize = 0x32000;
  request.entries = {edited, failing};
  request.insertions = {{1, 0x400}};
  request.padToCartridgeSize = true;
  try {
    planBlockPlacement(request);
    ADD_FAILURE() << "padded past a failing block";
  } catch (const EditError& error) {
    EXPECT_EQ(error.code(), kNoRoom);
    EXPECT_NE(std::string(error.what()).find("entry 2's block fails"), std::string::npos)
        << error.what();
  }
  // With the failing block past the padded size, the image is padded.
  request.entries[1].blockOffset = 0x48000;
  EXPECT_EQ(planBlockPlacement(request).imageSize, 0x40000);
  // And without growth the block has no room.
  request.grow = false;
  EXPECT_THROW(planBlockPlacement(request), EditError);
}

// --- Copier headers ----------------------------------------------------------

// 512 bytes a copier put before the image: none of them zero, so that a
// header lost, moved or replaced by the image's own bytes shows.
Bytes copierHeaderBytes() {
  Bytes header(512);
  for (std::size_t i = 0; i < header.size(); ++i)
    header[i] = static_cast<std::uint8_t>(i % 251 + 1);
  return header;
}

Bytes joined(const Bytes& a, const Bytes& b) {
  Bytes out = a;
  out.insert(out.end(), b.begin(), b.end());
  return out;
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// What every command says first of a file it reads through a copier header.
std::string autoNote(const std::string& path) {
  return path +
         ": read through its 512-byte copier header (the file is 512 bytes over a multiple of "
         "32 KiB), every offset counted from its end; --copier-header no reads the file as it "
         "is, as the window rxk does\n";
}

// The scene's image, and the same image behind a copier header (game.smc).
struct CopierScene : HeaderScene {
  CopierScene(std::size_t size, std::uint8_t mapMode, std::uint8_t romSize)
      : HeaderScene(size, mapMode, romSize) {
    test::writeFile(headed, joined(header, image));
  }
  Bytes header = copierHeaderBytes();
  std::string headed = dir.file("game.smc");
};

struct CopierCase {
  const char* name;
  std::size_t size;
  std::uint8_t mapMode;  // 0x21 and 0x31 make a valid cartridge header
  std::uint8_t romSize;
  int entry;
  bool noisy;  // a new block that fits nowhere: the image grows
  std::size_t sizeAfter;
};

TEST(CopierHeader, EveryCommandAndTheStudioReadTheImageAfterItAndKeepIt) {
  const CopierCase cases[] = {
      {"a valid cartridge header, in place", 512 * kKiB, 0x21, 0x09, 1, false, 512 * kKiB},
      {"no valid cartridge header, grown", 256 * kKiB, 0x20, 0x08, 2, true, 512 * kKiB},
      {"a valid cartridge header, grown to 1.5 MiB", kMiB, 0x31, 0x0A, 2, true, 3 * kMiB / 2},
  };
  for (const CopierCase& c : cases) {
    SCOPED_TRACE(c.name);
    const CopierScene scene(c.size, c.mapMode, c.romSize);
    const std::string& plain = scene.path;
    const std::string& headed = scene.headed;
    const Bytes headedFile = test::readFile(headed);

    // list, scan and free: what the image alone gives, said to be read
    // through the header (in JSON: its size and the header's).
    const std::vector<std::vector<std::string>> reads = {
        {"list"}, {"list", "--json"}, {"scan"}, {"free"}, {"free", "--json"}};
    for (const std::vector<std::string>& read : reads) {
      SCOPED_TRACE(read[0] + (read.size() > 1 ? " " + read[1] : ""));
      std::vector<std::string> args = {read[0], plain};
      args.insert(args.end(), read.begin() + 1, read.end());
      const auto alone = test::runCliCommand(args);
      args[1] = headed;
      const auto through = test::runCliCommand(args);
      EXPECT_EQ(through.code, alone.code);
      EXPECT_EQ(through.err, replaced(alone.err, plain, headed));
      // A path in JSON has its backslashes (Windows) escaped.
      std::string expected = read.size() > 1 ? replaced(alone.out, replaced(plain, "\\", "\\\\"),
                                                        replaced(headed, "\\", "\\\\"))
                                             : replaced(alone.out, plain, headed);
      if (read.size() > 1) {
        const std::size_t sizeLine = expected.find('\n', expected.find("\"size\": "));
        expected.insert(sizeLine + 1, "  \"copierHeader\": 512,\n");
      } else {
        expected = autoNote(headed) + expected;
      }
      EXPECT_EQ(through.out, expected);
    }

    // unpack: the same files, and the same record (of the image alone).
    const fs::path alonePath = scene.dir.path() / "alone";
    const fs::path throughPath = scene.dir.path() / "through";
    const auto unpackAlone = test::runCliCommand({"unpack", plain, "-o", alonePath.string()});
    const auto unpackThrough = test::runCliCommand({"unpack", headed, "-o", throughPath.string()});
    ASSERT_EQ(unpackThrough.code, 0) << unpackThrough.err;
    EXPECT_EQ(unpackThrough.out, autoNote(headed) + unpackAlone.out);
    ASSERT_EQ(test::folderNames(throughPath), test::folderNames(alonePath));
    for (const std::string& name : test::folderNames(alonePath))
      EXPECT_EQ(test::readFile(throughPath / name), test::readFile(alonePath / name)) << name;

    // The studio's Save As from the document of the file with the header.
    studio::EditDocument doc = studio::EditDocument::open(systemFileServices(), headed);
    EXPECT_EQ(doc.copierHeader(), scene.header);
    EXPECT_EQ(doc.savedImage(), scene.image);
    const Bytes data = drawEntry(doc, c.entry, c.noisy);
    const std::string saved = scene.dir.file("saved.smc");
    doc.saveAs(doc.planWriteBack({}), saved);

    // insert into the image alone: the image every other write must give,
    // behind the header.
    const std::string file = scene.dir.file("edit.bin");
    test::writeFile(file, data);
    const std::string entry = std::to_string(c.entry);
    const std::string insertedAlone = scene.dir.file("alone.rom");
    const auto insertAlone =
        test::runCliCommand({"insert", plain, entry, file, "-o", insertedAlone});
    ASSERT_EQ(insertAlone.code, 0) << insertAlone.err;
    const Bytes written = test::readFile(insertedAlone);
    ASSERT_EQ(written.size(), c.sizeAfter);
    if (c.mapMode == 0x21 || c.mapMode == 0x31) {
      EXPECT_EQ(wordAt(written, 0xFFDE), expectedChecksum(written));
    }
    EXPECT_EQ(test::readFile(saved), joined(scene.header, written));

    const std::string insertedThrough = scene.dir.file("through.smc");
    const auto insertThrough =
        test::runCliCommand({"insert", headed, entry, file, "-o", insertedThrough});
    ASSERT_EQ(insertThrough.code, 0) << insertThrough.err;
    EXPECT_EQ(test::readFile(insertedThrough), joined(scene.header, written));
    // The same plan, the header said first and counted in the size written.
    const std::string writtenLine = insertedAlone + ": written, " + std::to_string(c.sizeAfter);
    ASSERT_NE(insertAlone.out.find(writtenLine), std::string::npos) << insertAlone.out;
    EXPECT_EQ(insertThrough.out,
              autoNote(headed) + insertAlone.out.substr(0, insertAlone.out.find(writtenLine)) +
                  insertedThrough + ": written, " + std::to_string(c.sizeAfter + 512) +
                  " bytes, its copier header as it was\n");

    // repack of the folder unpacked through the header, the entry's file
    // edited: the record is the image's, so only the edit goes back.
    const PlacementEntry old = readTableEntries(scene.image)[static_cast<std::size_t>(c.entry - 1)];
    test::writeFile(
        throughPath / outputFileName(static_cast<std::size_t>(c.entry), old.blockOffset), data);
    const std::string repacked = scene.dir.file("repacked.smc");
    const auto repack =
        test::runCliCommand({"repack", headed, throughPath.string(), "-o", repacked});
    ASSERT_EQ(repack.code, 0) << repack.err;
    EXPECT_EQ(test::readFile(repacked), joined(scene.header, written));
    EXPECT_EQ(repack.out.find("has changed since"), std::string::npos) << repack.out;

    // Patches, BPS alone (the file left as it is) and IPS beside -o: made
    // against the image without the header, they give the written image
    // without it.
    const std::string bps = scene.dir.file("edit.bps");
    const auto patchOnly = test::runCliCommand({"insert", headed, entry, file, "--patch", bps});
    ASSERT_EQ(patchOnly.code, 0) << patchOnly.err;
    EXPECT_NE(patchOnly.out.find("BPS patch from " + headed + " without its copier header"),
              std::string::npos)
        << patchOnly.out;
    EXPECT_EQ(test::readFile(headed), headedFile);
    EXPECT_EQ(applyBpsPatch(test::readFile(bps), scene.image), written);
    const std::string ips = scene.dir.file("edit.ips");
    const std::string besidePatch = scene.dir.file("beside.smc");
    ASSERT_EQ(
        test::runCliCommand({"insert", headed, entry, file, "-o", besidePatch, "--patch", ips})
            .code,
        0);
    EXPECT_EQ(applyIpsPatch(test::readFile(ips), scene.image), written);
    EXPECT_EQ(test::readFile(besidePatch), joined(scene.header, written));

    // The studio's Save over the file itself, and the view of the file.
    const std::string copy = scene.dir.file("copy.smc");
    test::writeFile(copy, headedFile);
    {
      // Let go before the Save: Windows replaces no file a handle is open on.
      const studio::StudioImage view(systemFileServices(), copy);
      EXPECT_EQ(view.copierHeader(), 512);
      EXPECT_EQ(view.size(), scene.image.size());
      EXPECT_EQ(view.entries().entries(),
                studio::StudioImage(systemFileServices(), plain).entries().entries());
    }
    studio::EditDocument inPlace = studio::EditDocument::open(systemFileServices(), copy);
    inPlace.replaceEntryBytes(c.entry, data);
    inPlace.save(inPlace.planWriteBack({}));
    EXPECT_EQ(test::readFile(copy), joined(scene.header, written));
    EXPECT_TRUE(inPlace.unchangedOnDisk());
  }
}

// --copier-header no reads a file 512 bytes over a multiple of 32 KiB as it
// is, as the window does; auto would read it through a header.
TEST(CopierHeader, NoReadsTheFileAsTheWindowDoes) {
  const HeaderScene scene(512 * kKiB, 0x21, 0x09);
  const Bytes tail = copierHeaderBytes();  // 512 bytes after the image
  const std::string padded = scene.dir.file("padded.rom");
  test::writeFile(padded, joined(scene.image, tail));

  const auto alone = test::runCliCommand({"list", scene.path});
  const auto asItIs = test::runCliCommand({"list", padded, "--copier-header", "no"});
  EXPECT_EQ(asItIs.code, 0) << asItIs.err;
  EXPECT_EQ(asItIs.out, alone.out);
  EXPECT_EQ(test::runCliCommand({"list", padded}).out.rfind(autoNote(padded), 0), 0u);
  EXPECT_EQ(readPointerTable(systemFileServices(), padded).entries,
            readPointerTable(systemFileServices(), scene.path).entries);

  const std::string file = scene.dir.file("edit.bin");
  test::writeFile(file, Bytes(1024, 7));
  const std::string insertedAlone = scene.dir.file("alone.rom");
  ASSERT_EQ(test::runCliCommand({"insert", scene.path, "1", file, "-o", insertedAlone}).code, 0);
  const std::string out = scene.dir.file("out.rom");
  const auto insert =
      test::runCliCommand({"insert", padded, "1", file, "-o", out, "--copier-header", "no"});
  ASSERT_EQ(insert.code, 0) << insert.err;
  EXPECT_EQ(insert.out.find("copier header"), std::string::npos) << insert.out;
  const Bytes written = test::readFile(out);
  ASSERT_EQ(written.size(), scene.image.size() + 512);
  // The same blocks and pointers; the checksum of the whole file, mirrored.
  Bytes expected = joined(test::readFile(insertedAlone), tail);
  for (std::size_t i = 0xFFDC; i < 0xFFE0; ++i) expected[i] = written[i];
  EXPECT_EQ(written, expected);
  EXPECT_EQ(wordAt(written, 0xFFDE), expectedChecksum(written));
  EXPECT_EQ(wordAt(written, 0xFFDC), wordAt(written, 0xFFDE) ^ 0xFFFF);
}

// --copier-header yes reads through a header whatever the size, and a file
// too short to hold one is an error naming it, on every command.
TEST(CopierHeader, YesReadsThroughAHeaderOrRefusesAShortFile) {
  const HeaderScene scene(256 * kKiB + 0x1000, 0x21, 0x09);
  const std::string headed = scene.dir.file("odd.smc");
  test::writeFile(headed, joined(copierHeaderBytes(), scene.image));
  const auto alone = test::runCliCommand({"list", scene.path});
  const auto yes = test::runCliCommand({"list", headed, "--copier-header", "yes"});
  EXPECT_EQ(yes.code, 0) << yes.err;
  EXPECT_EQ(yes.out, headed +
                         ": read through its 512-byte copier header (--copier-header yes), every "
                         "offset counted from its end; --copier-header no reads the file as it "
                         "is, as the window rxk does\n" +
                         alone.out);
  // By its size (0x41200) it has none: auto reads it as it is.
  EXPECT_EQ(test::runCliCommand({"list", headed}).out.find("copier header"), std::string::npos);

  const std::string shortFile = scene.dir.file("short.smc");
  test::writeFile(shortFile, Bytes(100, 1));
  const std::string out = scene.dir.file("out.rom");
  const std::vector<std::vector<std::string>> commands = {
      {"list", shortFile},
      {"unpack", shortFile, "-o", scene.dir.file("GFX")},
      {"decode", shortFile, "0", "-o", out},
      {"scan", shortFile},
      {"free", shortFile},
      {"insert", shortFile, "1", shortFile, "-o", out},
      {"repack", shortFile, scene.dir.file("GFX"), "-o", out},
  };
  for (std::vector<std::string> args : commands) {
    SCOPED_TRACE(args[0]);
    args.insert(args.end(), {"--copier-header", "yes"});
    const auto refused = test::runCliCommand(args);
    EXPECT_EQ(refused.code, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err,
              "rxk-cli: " + shortFile + ": too short for a 512-byte copier header (100 bytes)\n");
    EXPECT_FALSE(fs::exists(out));
    EXPECT_FALSE(fs::exists(scene.dir.path() / "GFX"));
  }
  EXPECT_EQ(test::runCliCommand({"list", headed, "--copier-header", "maybe"}).code, 2);
}

}  // namespace
}  // namespace rxk
