// Writing the studio's edits back: the plan and the image Save writes are
// those of `rxk-cli repack` for the same edited files, raw edits go in place,
// a file another program changed is noticed, and the image map.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "extract/codec/block_pack.h"
#include "extract/common/edit_error.h"
#include "extract/common/io_error.h"
#include "extract/entries/unpack.h"
#include "extract/rom/file_services.h"
#include "extract/rom/pointer_table.h"
#include "studio/edit/edit_document.h"
#include "studio/edit/image_map.h"
#include "tests/cli_runner.h"
#include "tests/rom_builder.h"

namespace rxk::studio {
namespace {

namespace fs = std::filesystem;
using test::Bytes;

Bytes pattern(std::uint8_t seed, std::size_t size) {
  Bytes data(size);
  for (std::size_t i = 0; i < size; ++i)
    data[i] = static_cast<std::uint8_t>((i / 16 % 3 == 0) ? seed : (i * seed) >> 3);
  return data;
}

// Three entries, the second and third sharing a block, and room at
// 0x33000-0x34000 that no block uses.
struct Scene {
  test::TempDir dir;
  std::string path = dir.file("game.rom");
  std::vector<Bytes> entries = {pattern(3, 1024), pattern(5, 512)};
  Scene() {
    test::RomBuilder rom;
    rom.addBlock(0, 0x30000, packBlock(entries[0]).bytes);
    rom.addBlock(1, 0x31000, packBlock(entries[1]).bytes);
    rom.setSlot(2, kBankBase + 0x31000);
    rom.put(0x33000, Bytes(0x1000, 0xEE));
    rom.put(0x34000, Bytes(64, 0x22));  // a palette, edited in place
    rom.writeTo(path);
  }
  EditDocument open() const { return EditDocument::open(systemFileServices(), path); }
};

const CanvasLayout k4bpp{TileFormat::Planar4, 8, TileArrangement::k8x8};

// Scribbles over entry 1 so that its block grows past its old place, and
// fills a part of entry 2.
void edit(EditDocument& doc) {
  CanvasEditor one(doc, EditTarget::ofEntry(1), k4bpp);
  for (int y = 0; y < 32; y += 3) {
    const CanvasPoint stroke[] = {{0, y}, {63, (y * 7) % 32}, {y, 31}};
    one.pencil(stroke, static_cast<std::uint8_t>(y % 16));
  }
  CanvasEditor two(doc, EditTarget::ofEntry(2), k4bpp);
  two.fill({0, 0}, 7);
}

// What rxk-cli unpack wrote, with the document's edited entries written
// over their files.
fs::path editedFolder(const Scene& scene, const EditDocument& doc) {
  const fs::path folder = scene.dir.path() / "GFX";
  const auto unpacked = test::runCliCommand({"unpack", scene.path, "-o", folder.string(), "-q"});
  EXPECT_EQ(unpacked.code, 0) << unpacked.err;
  for (const int entry : doc.editedEntries()) {
    const auto& e = doc.survey().entries()[static_cast<std::size_t>(entry) - 1];
    const auto bytes = doc.bytes(EditTarget::ofEntry(entry));
    test::writeFile(folder / outputFileName(static_cast<std::size_t>(entry),
                                            static_cast<std::int32_t>(e.blockOffset)),
                    Bytes(bytes->begin(), bytes->end()));
  }
  return folder;
}

TEST(WriteBack, ThePlanAndTheImageAreRepacksOfTheSameFiles) {
  Scene scene;
  const Bytes original = test::readFile(scene.path);
  EditDocument doc = scene.open();
  edit(doc);
  ASSERT_EQ(doc.editedEntries(), (std::vector<int>{1, 2}));
  const std::vector<ByteRange> free = {{0x33000, 0x34000}};
  const WriteBackPlan plan = doc.planWriteBack(free);
  ASSERT_EQ(plan.rows.size(), 2u);
  // Entry 1's block of 685 bytes grows to 961 and goes to the free range's
  // start; entry 2 shares its block with entry 3, so it moves (its 399 bytes
  // right after entry 1's) and entry 3 keeps the block.
  EXPECT_EQ(plan.rows[0].placement.rule, PlacementRule::kFreeRange);
  EXPECT_EQ(plan.rows[0].placement.oldSize, 685);
  EXPECT_EQ(plan.rows[0].placement.newSize, 961);
  EXPECT_EQ(plan.rows[0].placement.newOffset, 0x33000);
  EXPECT_EQ(plan.rows[0].oldDecodedSize, 1024u);
  EXPECT_EQ(plan.rows[0].newDecodedSize, 1024u);
  EXPECT_EQ(plan.rows[1].placement.rule, PlacementRule::kFreeRange);
  EXPECT_EQ(plan.rows[1].placement.newSize, 399);
  EXPECT_EQ(plan.rows[1].placement.newOffset, 0x333C1);
  EXPECT_EQ(plan.result.plan.freedRanges, (std::vector<ByteRange>{{0x30000, 0x302AD}}));
  // 0x1000 bytes less 961 and 399.
  ASSERT_EQ(plan.freeRanges.size(), 1u);
  EXPECT_EQ(plan.freeRanges[0].left, 2736);

  const fs::path folder = editedFolder(scene, doc);
  const auto dry = test::runCliCommand(
      {"repack", scene.path, folder.string(), "--dry-run", "--free", "0x33000-0x34000"});
  ASSERT_EQ(dry.code, 0) << dry.err;
  EXPECT_EQ(dry.out, plan.text() + "dry run: nothing written\n");

  const std::string cliOut = scene.dir.file("cli.rom");
  const auto repack = test::runCliCommand(
      {"repack", scene.path, folder.string(), "-o", cliOut, "-q", "--free", "0x33000-0x34000"});
  ASSERT_EQ(repack.code, 0) << repack.err;
  const std::string studioOut = scene.dir.file("studio.rom");
  std::vector<Bytes> expected;
  for (int entry = 1; entry <= 2; ++entry) {
    const auto bytes = *doc.bytes(EditTarget::ofEntry(entry));
    expected.emplace_back(bytes.begin(), bytes.end());
  }
  expected.push_back(scene.entries[1]);
  doc.saveAs(plan, studioOut);
  EXPECT_EQ(test::readFile(studioOut), test::readFile(cliOut));
  EXPECT_EQ(test::readFile(scene.path), original);  // Save As leaves the image alone
  EXPECT_FALSE(doc.hasUnsavedEdits());
  EXPECT_EQ(doc.path(), studioOut);

  // The saved image unpacks to the edits, and entry 3 as before.
  const fs::path check = scene.dir.path() / "check";
  ASSERT_EQ(test::runCliCommand({"unpack", studioOut, "-o", check.string(), "-q"}).code, 0);
  std::vector<fs::path> names;
  for (const auto& item : fs::directory_iterator(check))
    if (item.path().extension() == ".bin") names.push_back(item.path());
  std::ranges::sort(names);  // "1)$...", "2)$...", "3)$..."
  ASSERT_EQ(names.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(test::readFile(names[i]), expected[i]) << names[i];
    EXPECT_TRUE(std::ranges::equal(*doc.savedEntryBytes(static_cast<int>(i) + 1), expected[i]));
  }
  // Undo after a save: the entry goes back, and the document has edits again.
  ASSERT_TRUE(doc.undo());
  EXPECT_TRUE(doc.hasUnsavedEdits());
}

TEST(WriteBack, RawEditsGoInPlaceWithNoCompression) {
  Scene scene;
  EditDocument doc = scene.open();
  CanvasEditor raw(doc, EditTarget::raw(0x33000, 0x1000),
                   {TileFormat::Planar2, 16, TileArrangement::k8x8});
  const CanvasPoint stroke[] = {{0, 0}, {20, 0}};
  ASSERT_TRUE(raw.pencil(stroke, 1));
  doc.setPaletteColour(0x34000, 1, 0x03E0);
  const WriteBackPlan plan = doc.planWriteBack({});
  EXPECT_TRUE(plan.rows.empty());
  EXPECT_EQ(plan.text(), "");
  // Row 0 of three 2bpp tiles (two bytes each), and the colour.
  const std::vector<ByteRange> changed = {
      {0x33000, 0x33002}, {0x33010, 0x33012}, {0x33020, 0x33022}, {0x34002, 0x34004}};
  EXPECT_EQ(plan.rawChanges, changed);
  const Bytes original = test::readFile(scene.path);
  doc.save(plan);
  const Bytes saved = test::readFile(scene.path);
  ASSERT_EQ(saved.size(), original.size());
  for (std::size_t i = 0; i < saved.size(); ++i) {
    const bool inStroke = i >= 0x33000 && i < 0x33000 + 48;
    const bool inColour = i == 0x34002 || i == 0x34003;
    if (!inStroke && !inColour) {
      ASSERT_EQ(saved[i], original[i]) << i;
    }
  }
  EXPECT_EQ(saved[0x34002], 0xE0);
  EXPECT_EQ(saved[0x34003], 0x03);
  EXPECT_EQ(doc.savedImage(), saved);
  EXPECT_FALSE(doc.hasUnsavedEdits());
}

TEST(WriteBack, AFileChangedOnDiskIsNotOverwritten) {
  Scene scene;
  EditDocument doc = scene.open();
  edit(doc);
  const WriteBackPlan plan = doc.planWriteBack({{0x33000, 0x34000}});
  Bytes other = test::readFile(scene.path);
  other[5] ^= 1;  // another program's change
  test::writeFile(scene.path, other);
  EXPECT_FALSE(doc.unchangedOnDisk());
  try {
    doc.save(plan);
    FAIL() << "saved";
  } catch (const IoError& error) {
    EXPECT_EQ(error.code(), kImageChangedOnDisk);
    EXPECT_EQ(error.file(), scene.path);
  }
  EXPECT_EQ(test::readFile(scene.path), other);
  EXPECT_TRUE(doc.hasUnsavedEdits());
  // Save As another file still works.
  doc.saveAs(plan, scene.dir.file("copy.rom"));
  EXPECT_FALSE(doc.hasUnsavedEdits());
}

TEST(WriteBack, APlanThatCannotBeMetWritesNothing) {
  Scene scene;
  EditDocument doc = scene.open();
  edit(doc);
  // A free range over the pointer table is refused.
  try {
    doc.planWriteBack({{0x2D500, 0x2D600}});
    FAIL() << "planned";
  } catch (const EditError& error) {
    EXPECT_EQ(error.code(), kFreeRangeRefused);
    EXPECT_EQ(error.file(), scene.path);
  }
  EXPECT_TRUE(doc.hasUnsavedEdits());
}

TEST(WriteBack, AStalePlanIsMadeAgainBeforeSave) {
  Scene scene;
  EditDocument doc = scene.open();
  const WriteBackPlan empty = doc.planWriteBack({{0x33000, 0x34000}});
  edit(doc);
  doc.saveAs(empty, scene.dir.file("out.rom"));
  EXPECT_FALSE(doc.hasUnsavedEdits());
  EXPECT_NE(test::readFile(scene.dir.file("out.rom")), test::readFile(scene.path));
}

TEST(ImageMap, NamesWhatLiesAtEachOffset) {
  Scene scene;
  EditDocument doc = scene.open();
  edit(doc);
  const std::vector<ByteRange> free = {{0x33000, 0x34000}};
  const WriteBackPlan plan = doc.planWriteBack(free);
  const ImageMap map =
      buildImageMap(static_cast<std::int64_t>(doc.image().size()), doc.survey().entries(), free,
                    &plan.result.plan, &plan.freeRanges);
  const auto table = map.itemsAt(kTableStart + 5);
  ASSERT_EQ(table.size(), 1u);
  EXPECT_EQ(table[0]->kind, MapItemKind::kTable);
  EXPECT_EQ(map.itemsAt(kTableEnd - 1).size(), 1u);
  EXPECT_TRUE(map.itemsAt(kTableEnd).empty());  // an item's end is past it
  const auto shared = map.itemsAt(0x31000);
  ASSERT_FALSE(shared.empty());
  EXPECT_EQ(shared[0]->kind, MapItemKind::kBlock);
  EXPECT_EQ(shared[0]->entries, (std::vector<int>{2, 3}));
  EXPECT_TRUE(shared[0]->moved);
  const auto room = map.itemsAt(0x33000);
  ASSERT_EQ(room.size(), 2u);
  EXPECT_EQ(room[0]->kind, MapItemKind::kFreeRange);
  EXPECT_EQ(room[0]->roomLeft, 2736);  // 0x1000 bytes less the two new blocks' 961 and 399
  EXPECT_EQ(room[1]->kind, MapItemKind::kNewBlock);
  EXPECT_EQ(room[1]->entries, std::vector<int>{1});
  EXPECT_TRUE(map.itemsAt(0x20).empty());
  EXPECT_TRUE(map.itemsAt(0x34000).empty());
  // The room left of another range than the plan's (a field typed since):
  // the range is shown whole.
  const std::vector<ByteRange> typed = {{0x33000, 0x33800}};
  const ImageMap stale =
      buildImageMap(static_cast<std::int64_t>(doc.image().size()), doc.survey().entries(), typed,
                    &plan.result.plan, &plan.freeRanges);
  const auto whole = stale.itemsAt(0x33000);
  ASSERT_FALSE(whole.empty());
  EXPECT_EQ(whole[0]->kind, MapItemKind::kFreeRange);
  EXPECT_EQ(whole[0]->roomLeft, 0x800);
}

// A colour is written where it cannot change an entry or the table, and
// nowhere else: inside the table, a block, or past the image's end it is
// refused with the reason, and nothing changes.
TEST(WriteBack, PaletteColoursAreRefusedInTheTableABlockAndPastTheEnd) {
  Scene scene;
  EditDocument doc = scene.open();
  const std::int64_t end = static_cast<std::int64_t>(doc.image().size());
  ASSERT_EQ(end, 0x34040);
  struct Case {
    std::int64_t palette;
    std::size_t index;
    int code;
    std::string text;
  };
  const Case cases[] = {
      {kTableStart, 1, kEditNotWritable,
       "colour 1 (bytes 0x02D538-0x02D53A) lies in the pointer table (0x02D536-0x02D916)"},
      {kTableEnd - 1, 0, kEditNotWritable, "colour 0 (bytes 0x02D915-0x02D917) lies in the"},
      {0x30000, 2, kEditNotWritable,
       "colour 2 (bytes 0x030004-0x030006) lies in the block of "
       "entry 1 (0x030000-"},
      {0x31000, 0, kEditNotWritable,
       "colour 0 (bytes 0x031000-0x031002) lies in the block of "
       "entry 2 (0x031000-"},
      {end - 2, 1, kNoSuchEditTarget, "the colour lies outside the image"},
      {end - 1, 0, kNoSuchEditTarget, "the colour lies outside the image"},
  };
  for (const Case& c : cases) {
    try {
      doc.setPaletteColour(c.palette, c.index, 0x1234);
      ADD_FAILURE() << "written at " << c.palette;
    } catch (const IoError& error) {
      EXPECT_EQ(error.code(), c.code) << c.palette;
      EXPECT_EQ(error.file(), scene.path);
      EXPECT_TRUE(error.text().starts_with(c.text)) << error.text();
    }
    if (c.code == kEditNotWritable) {
      EXPECT_TRUE(doc.paletteColourRefusal(c.palette, c.index));
    }
  }
  EXPECT_EQ(doc.image(), doc.savedImage());
  EXPECT_EQ(doc.history().size(), 0u);
  // Right before the table, and the image's last two bytes, may be written.
  EXPECT_FALSE(doc.paletteColourRefusal(kTableStart - 2, 0));
  EXPECT_FALSE(doc.paletteColourRefusal(end - 2, 0));
  doc.setPaletteColour(end - 2, 0, 0x1234);
  EXPECT_EQ(doc.image()[static_cast<std::size_t>(end) - 1], 0x12);
}

// Raw edits change bytes in place only outside the pointer table and the
// entries' blocks: the plan (and so Save) refuses one that would change an
// entry it neither places nor checks, naming the bytes and the table or the
// entry; bytes next to them go, and so does a refused edit once undone or
// drawn back as it was.
TEST(WriteBack, RawEditsInTheTableOrABlockAreRefused) {
  Scene scene;
  EditDocument doc = scene.open();
  // Entry 1's block: 685 bytes from 0x30000.
  const std::int64_t blockEnd = 0x302AD;
  ASSERT_EQ(doc.survey().entries()[0].packedLength, 685);
  const WriteBackPlan before = doc.planWriteBack({});
  const CanvasLayout bytewise{TileFormat::Linear8, 1, TileArrangement::k8x8};  // a byte a pixel
  struct Case {
    std::int64_t at;
    std::string refusal;  // empty: written back
  };
  const std::string table =
      " lies in the pointer table (0x02D536-0x02D916): written there, it "
      "would change where the table's entries point";
  const Case cases[] = {
      {kTableStart, "the raw edit of bytes 0x02D536-0x02D537" + table},
      {kTableEnd - 1, "the raw edit of bytes 0x02D915-0x02D916" + table},
      {0x30000,
       "the raw edit of bytes 0x030000-0x030001 lies in the block of entry 1 (0x030000-0x0302AD): "
       "written there, it would change what the entry decodes to"},
      {blockEnd - 1, "the raw edit of bytes 0x0302AC-0x0302AD lies in the block of entry 1"},
      {0x31005, "the raw edit of bytes 0x031005-0x031006 lies in the block of entry 2 (0x031000-"},
      {kTableStart - 1, ""},
      {kTableEnd, ""},
      {blockEnd, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(hexOffset(c.at));
    CanvasEditor raw(doc, EditTarget::raw(c.at, 64), bytewise);
    const auto was = static_cast<std::uint8_t>(doc.image()[static_cast<std::size_t>(c.at)]);
    const CanvasPoint corner[] = {{0, 0}};
    ASSERT_TRUE(raw.pencil(corner, static_cast<std::uint8_t>(was ^ 0x5A)));
    if (c.refusal.empty()) {
      EXPECT_EQ(doc.planWriteBack({}).rawChanges, (std::vector<ByteRange>{{c.at, c.at + 1}}));
    } else {
      try {
        doc.planWriteBack({});
        ADD_FAILURE() << "planned";
      } catch (const IoError& error) {
        EXPECT_EQ(error.code(), kEditNotWritable);
        EXPECT_EQ(error.file(), scene.path);
        EXPECT_TRUE(error.text().starts_with(c.refusal)) << error.text();
      }
      // Save makes the stale plan again, and so writes nothing.
      EXPECT_THROW(doc.save(before), IoError);
      EXPECT_EQ(test::readFile(scene.path), doc.savedImage());
      // Drawn back as it was: no byte differs, and the plan goes through.
      ASSERT_TRUE(raw.pencil(corner, was));
      EXPECT_TRUE(doc.planWriteBack({}).rawChanges.empty());
      ASSERT_TRUE(doc.undo());
    }
    ASSERT_TRUE(doc.undo());
    EXPECT_TRUE(doc.planWriteBack({}).rawChanges.empty());
    EXPECT_FALSE(doc.hasUnsavedEdits());
  }
  // An allowed edit is saved, the table and the blocks as they were.
  CanvasEditor raw(doc, EditTarget::raw(blockEnd, 64), bytewise);
  const CanvasPoint corner[] = {{0, 0}};
  ASSERT_TRUE(raw.pencil(corner, 0x77));
  doc.save(doc.planWriteBack({}));
  EXPECT_EQ(test::readFile(scene.path)[static_cast<std::size_t>(blockEnd)], 0x77);
}

// A block the plan puts over bytes edited in place would lose them: the plan
// is refused, and saying why.
TEST(WriteBack, APlanThatWouldCoverAColourEditedInPlaceIsRefused) {
  Scene scene;
  EditDocument doc = scene.open();
  edit(doc);  // entry 1 grows out of its place, into the free range
  doc.setPaletteColour(0x33000, 0, 0x7FFF);
  try {
    doc.planWriteBack({{0x33000, 0x34000}});
    FAIL() << "planned";
  } catch (const IoError& error) {
    EXPECT_EQ(error.code(), kEditNotWritable);
    EXPECT_EQ(error.file(), scene.path);
    EXPECT_TRUE(
        error.text().starts_with("the bytes 0x033000-0x033002, edited in place, lie where "
                                 "the plan writes 0x033000-"))
        << error.text();
  }
  // Elsewhere the colour and the entries go back together.
  doc.setPaletteColour(0x33000, 0, 0xEEEE);
  doc.setPaletteColour(0x34000, 3, 0x7FFF);
  const WriteBackPlan plan = doc.planWriteBack({{0x33000, 0x34000}});
  EXPECT_EQ(plan.rawChanges, (std::vector<ByteRange>{{0x34006, 0x34008}}));
  doc.save(plan);
  const Bytes saved = test::readFile(scene.path);
  EXPECT_EQ(saved[0x34006], 0xFF);
  EXPECT_EQ(saved[0x34007], 0x7F);
}

}  // namespace
}  // namespace rxk::studio
