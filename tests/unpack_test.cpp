/*
 * Unpacks ROM images built in a temporary folder and checks the files written, the events reported
 * and the errors thrown. The fixture writes an image, reads its pointer table and hands the block
 * offsets to unpack, whose events a Log turns into text lines for comparison. The offsets stay in
 * the fixture, so a test can change the disk and unpack again without reading the table. The
 * failure tests also pin down how far a run gets: which files exist, which lines were logged and
 * which file the error names.
 */
#include "extract/entries/unpack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "extract/common/io_error.h"
#include "extract/rom/pointer_table.h"
#include "tests/rom_builder.h"

namespace rxk {
namespace {

namespace fs = std::filesystem;
using test::BlockWriter;
using test::Bytes;
using test::RomBuilder;
using test::TempDir;

TEST(UnpackNamesTest, OffsetsAndNamesAreFormedAsShown) {
  // Offsets are padded to six digits but never cut: 0x1A2B0 gains a zero, 0x1234567 keeps seven
  // digits, and -1 shows as its 32-bit pattern.
  const struct {
    std::int32_t offset;
    const char* hex;
  } cases[] = {{0, "000000"},        {0x3FFFFF, "3FFFFF"},   {0x1A2B0, "01A2B0"},
               {0xABCDEF, "ABCDEF"}, {0x1234567, "1234567"}, {-1, "FFFFFFFF"}};
  for (const auto& c : cases) EXPECT_EQ(formatOffsetHex(c.offset), c.hex);
  EXPECT_EQ(outputFileName(12, 0x1A2B0), "12)$01A2B0.bin");
  EXPECT_EQ(defaultOutputFolder("/roms/game.bin"), "/roms/GFX");
  // An image in the root keeps its slash, and a bare name gives a relative folder.
  EXPECT_EQ(defaultOutputFolder("/game.bin"), "/GFX");
  EXPECT_EQ(defaultOutputFolder("game.bin"), "GFX");
}

// What the listener heard, one line per event: "written K/N $OFFSET NAME
// SIZE" or "failed K/N $OFFSET NAME CODE", NAME without the folder.
struct Log {
  void operator()(const UnpackEvent& event) {
    const std::string prefix = gfx + "/";
    // Searching backwards from position 0 can match only there, so this is a "starts with" test.
    EXPECT_EQ(event.path.rfind(prefix, 0), 0u) << event.path;
    // The std::min keeps substr from throwing when a path is shorter than the prefix; the check
    // above has then already failed the test.
    std::string line = (event.kind == UnpackEvent::Kind::kFileWritten ? "written " : "failed ") +
                       std::to_string(event.number) + "/" + std::to_string(event.count) + " $" +
                       formatOffsetHex(event.blockOffset) + " " +
                       event.path.substr(std::min(prefix.size(), event.path.size())) + " ";
    if (event.kind == UnpackEvent::Kind::kFileWritten) {
      EXPECT_FALSE(event.error);
      line += std::to_string(event.size);
    } else {
      EXPECT_EQ(event.size, 0u);
      // A failure event without an error becomes a mismatching line instead of a null dereference.
      line += event.error ? std::to_string(event.error->code()) : "no error";
    }
    lines.push_back(line);
  }
  std::string gfx;
  std::vector<std::string> lines;
};

class UnpackTest : public ::testing::Test {
 protected:
  // Loads `rom` from the temporary folder, then unpacks it; returns the error
  // code, or 0.
  int loadAndUnpack(const RomBuilder& rom) {
    rom.writeTo(path);
    const PointerTable table = readPointerTable(systemFileServices(), path);
    EXPECT_FALSE(table.failure);
    // Kept for unpackAgain, which must work even after the image has been deleted.
    offsets = table.blockOffsets();
    return unpackAgain();
  }
  int unpackAgain() {
    // Set before unpacking, because the log strips this folder from each path it hears.
    log.gfx = gfx.string();
    try {
      // std::ref makes the events reach this fixture's log; a copied listener would collect the
      // lines elsewhere.
      unpack(systemFileServices(), path, gfx.string(), offsets, std::ref(log));
    } catch (const IoError& error) {
      // Copied because the exception ends with this handler. A successful run leaves both strings
      // as they were.
      lastError = error.what();
      lastFile = error.file();
      return error.code();
    }
    return 0;
  }
  std::vector<std::string> files() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(gfx))
      names.push_back(entry.path().filename().string());
    // Directory iteration has no fixed order.
    std::sort(names.begin(), names.end());
    return names;
  }

  TempDir dir;
  std::string path = dir.file("rom.bin");
  fs::path gfx = fs::path(defaultOutputFolder(path));
  std::vector<std::int32_t> offsets;
  Log log;
  std::string lastError;
  std::string lastFile;
};

const Bytes kBlockA = {0x03, 0x08, 0x00, 0x07, 0x41, 0x42, 0x43, 0x02, 0x20};  // ABCABCAB
const Bytes kEmptyBlock = {0x00, 0x00, 0x00, 0x00};

TEST_F(UnpackTest, WritesOneFilePerEntryAndLogsEach) {
  RomBuilder rom;
  // The pointer in slot 1 is skipped and takes no number, so slots 0, 3 and 4 become entries 1, 2
  // and 3.
  rom.addBlock(0, 0x30000, kBlockA)
      .setSlot(1, 0xEACBBC)
      .addBlock(3, 0x30000, kBlockA)  // the same block twice: two files
      .addBlock(4, 0x31000, kEmptyBlock);
  ASSERT_EQ(loadAndUnpack(rom), 0);
  EXPECT_EQ(gfx, dir.path() / "GFX");
  EXPECT_EQ(files(), (std::vector<std::string>{"1)$030000.bin", "2)$030000.bin", "3)$031000.bin"}));
  const Bytes decoded = {'A', 'B', 'C', 'A', 'B', 'C', 'A', 'B'};
  EXPECT_EQ(test::readFile(gfx / "1)$030000.bin"), decoded);
  EXPECT_EQ(test::readFile(gfx / "2)$030000.bin"), decoded);
  EXPECT_TRUE(test::readFile(gfx / "3)$031000.bin").empty());
  const std::vector<std::string> lines = {"written 1/3 $030000 1)$030000.bin 8",
                                          "written 2/3 $030000 2)$030000.bin 8",
                                          "written 3/3 $031000 3)$031000.bin 0"};
  EXPECT_EQ(log.lines, lines);

  // Again: the same files, overwritten, and every line once more; files of
  // earlier runs that this one does not write stay.
  test::writeFile(gfx / "9)$000000.bin", {1, 2});
  test::writeFile(gfx / "1)$030000.bin", {0xFF});
  ASSERT_EQ(unpackAgain(), 0);
  EXPECT_EQ(test::readFile(gfx / "1)$030000.bin"), decoded);
  EXPECT_EQ(test::readFile(gfx / "9)$000000.bin"), (Bytes{1, 2}));
  // The log is not cleared between the runs, so 3 lines become 6.
  EXPECT_EQ(log.lines.size(), 2 * lines.size());
}

TEST_F(UnpackTest, EmptyTableMakesTheFolderAndReportsNothing) {
  ASSERT_EQ(loadAndUnpack(RomBuilder()), 0);
  EXPECT_TRUE(fs::is_directory(gfx));
  EXPECT_TRUE(files().empty());
  EXPECT_TRUE(log.lines.empty());
}

TEST_F(UnpackTest, ReadFailureEndsTheCommandAtItsEntry) {
  // The block offset is the pointer less kBankBase. With a base of 0xC00000, 0x100000 gives
  // -0xB00000, shown as FF500000; the last case gives 0x3FFFD, leaving 3 bytes before the image
  // ends at 0x40000.
  const struct {
    const char* name;
    std::uint32_t badPointer;
    int code;
  } cases[] = {
      {"negative offset", 0x100000, kNegativeSeek},
      {"offset past the end", 0xC00000 + 0x200000, kReadBeyondEnd},
      {"block cut by the end of the image", 0xC00000 + 0x40000 - 3, kReadBeyondEnd},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one fixture, so files and lines of the case before must go first.
    fs::remove_all(gfx);
    log.lines.clear();
    RomBuilder rom;
    rom.addBlock(0, 0x30000, kBlockA).setSlot(1, c.badPointer).addBlock(2, 0x30100, kBlockA);
    rom.resize(0x40000);
    EXPECT_EQ(loadAndUnpack(rom), c.code);
    // The failing entry leaves no file, and the valid third block is not reached.
    EXPECT_EQ(files(), std::vector<std::string>{"1)$030000.bin"});
    // The subtraction is done in 64 bits so that a pointer below the base gives a true negative
    // offset.
    EXPECT_EQ(
        log.lines,
        (std::vector<std::string>{
            "written 1/3 $030000 1)$030000.bin 8",
            "failed 2/3 $" +
                formatOffsetHex(static_cast<std::int32_t>(std::int64_t{c.badPointer} - kBankBase)) +
                " " +
                outputFileName(2,
                               static_cast<std::int32_t>(std::int64_t{c.badPointer} - kBankBase)) +
                " " + std::to_string(c.code)}));
    EXPECT_EQ(lastFile, path);
  }
}

TEST_F(UnpackTest, FailedOpenMakesNoFolderAndLogsNothing) {
  RomBuilder rom;
  rom.addBlock(0, 0x30000, kBlockA);
  // A good run first, to fill the offsets that the second run uses.
  ASSERT_EQ(loadAndUnpack(rom), 0);
  fs::remove_all(gfx);
  log.lines.clear();
  fs::remove(path);
  EXPECT_EQ(unpackAgain(), kFileNotFound);
  EXPECT_EQ(lastError, "File not found");
  // The image is therefore opened before the folder is made.
  EXPECT_FALSE(fs::exists(gfx));
  EXPECT_TRUE(log.lines.empty());
}

TEST_F(UnpackTest, FileNamedLikeTheFolderIsReported) {
  test::writeFile(gfx, {1});
  RomBuilder rom;
  rom.addBlock(0, 0x30000, kBlockA);
  // Only "not 0" is checked, as the code comes from the failed folder creation and not from a
  // constant named here.
  EXPECT_NE(loadAndUnpack(rom), 0);
  EXPECT_EQ(lastFile, gfx.string());
  EXPECT_EQ(lastError.rfind(gfx.string() + ": ", 0), 0u) << lastError;
  // The failure comes before the first entry, so there is no event to report it; only the
  // exception does.
  EXPECT_TRUE(log.lines.empty());
  EXPECT_EQ(test::readFile(gfx), Bytes{1});
}

TEST_F(UnpackTest, OutputFailureStopsAtItsEntryAndKeepsEarlierFiles) {
  RomBuilder rom;
  rom.addBlock(0, 0x30000, kBlockA).addBlock(1, 0x30100, kBlockA).addBlock(2, 0x30200, kBlockA);
  fs::create_directories(gfx / "2)$030100.bin");  // a folder where the file should go
  EXPECT_NE(loadAndUnpack(rom), 0);
  EXPECT_EQ(lastFile, gfx.string() + "/2)$030100.bin");  // named as formed, with "/"
  // One success and one failure: the third entry is never tried.
  ASSERT_EQ(log.lines.size(), 2u);
  EXPECT_EQ(log.lines[0], "written 1/3 $030000 1)$030000.bin 8");
  // Only the start is compared, since the error code at the end is left open.
  EXPECT_EQ(log.lines[1].rfind("failed 2/3 $030100 2)$030100.bin ", 0), 0u) << log.lines[1];
  // The second name is the folder made above, still in place.
  EXPECT_EQ(files(), (std::vector<std::string>{"1)$030000.bin", "2)$030100.bin"}))
      << "no temporary file stays behind";
  EXPECT_EQ(test::readFile(gfx / "1)$030000.bin").size(), 8u);
}

}  // namespace
}  // namespace rxk
