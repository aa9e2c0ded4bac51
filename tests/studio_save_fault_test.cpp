// The studio's Save against a full disk: the image on disk stays whole, no
// temporary file stays, and the edits are still there to save elsewhere.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "extract/codec/block_pack.h"
#include "extract/common/io_error.h"
#include "studio/edit/edit_document.h"
#include "tests/fault_support.h"
#include "tests/rom_builder.h"

namespace rxk::studio {
namespace {

namespace fs = std::filesystem;
using test::Bytes;

// Draws a line over entry 1 and saves, expecting the write to fail with a
// full disk, after which everything is as before the save.
void expectSaveFailsWhole(EditDocument& doc, const std::string& rom, const Bytes& image) {
  CanvasEditor editor(doc, EditTarget::ofEntry(1), {TileFormat::Planar4, 4, TileArrangement::k8x8});
  ASSERT_TRUE(editor.line({0, 0}, {31, 7}, 5));
  const WriteBackPlan plan = doc.planWriteBack({});
  try {
    doc.save(plan);
    FAIL() << "saved";
  } catch (const IoError& error) {
    EXPECT_EQ(error.file(), rom);
    EXPECT_EQ(error.text(), std::string("cannot write file: ") + std::strerror(ENOSPC));
  }
  EXPECT_EQ(test::readFile(rom), image);
  EXPECT_TRUE(doc.hasUnsavedEdits());
  EXPECT_FALSE(doc.history().atSavedPoint());
  EXPECT_EQ(doc.savedImage(), image);
}

Bytes sceneImage() {
  test::RomBuilder builder;
  builder.addBlock(0, 0x30000, packBlock(test::noiseBytes(4, 128)).bytes).resize(0x32000);
  return builder.bytes();
}

TEST(StudioSaveFault, AFullDiskLeavesTheImageWhole) {
  test::TempDir dir;
  const fs::path disk = dir.path() / "disk";
  // The image fits, a second copy of it beside it does not.
  const test::SmallRamDisk ram(disk, "320k");
  if (!ram.mounted()) GTEST_SKIP() << ram.reason();
  const std::string rom = (disk / "game.rom").string();
  const Bytes image = sceneImage();
  test::writeFile(rom, image);
  EditDocument doc = EditDocument::open(systemFileServices(), rom);
  expectSaveFailsWhole(doc, rom, image);
  EXPECT_EQ(test::folderNames(disk), (std::vector<std::string>{"game.rom"}));
  // Elsewhere the same edits save.
  doc.saveAs(doc.planWriteBack({}), dir.file("elsewhere.rom"));
  EXPECT_FALSE(doc.hasUnsavedEdits());
}

TEST(StudioSaveFault, AFailingWriteLeavesTheDocumentAsItWas) {
  test::TempDir dir;
  const std::string rom = dir.file("game.rom");
  const Bytes image = sceneImage();
  test::writeFile(rom, image);
  test::FaultyFileServices files({.failingWrite = rom});
  EditDocument doc = EditDocument::open(files, rom);
  expectSaveFailsWhole(doc, rom, image);
  EXPECT_EQ(files.writes().size(), 1u);
}

}  // namespace
}  // namespace rxk::studio
