// Unpack against output folders that refuse what is written: a file where
// the folder should be, a folder where a file should be, a folder without
// write permission, a full disk, temporary names already taken. Each ends the
// command with an error naming the file; the files written before it stay as
// they are, an earlier file under the failing name too, and no temporary file
// stays behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "extract/entries/unpack.h"
#include "tests/fault_support.h"
#include "tests/rom_builder.h"

namespace rxk::test {
namespace {

namespace fs = std::filesystem;

// A ROM image with three entries of the given sizes; block k is all 0x11 * k.
struct ThreeBlocks {
  explicit ThreeBlocks(const TempDir& dir, std::vector<std::size_t> blockSizes = {100, 200, 300})
      : rom(dir.file("game.rom")), sizes(std::move(blockSizes)) {
    RomBuilder builder;
    std::int32_t at = 0x30000;
    for (int k = 1; k <= 3; ++k) {
      const Bytes block = runBlock(contentByte(k), sizes[static_cast<std::size_t>(k - 1)]);
      builder.addBlock(k - 1, at, block);
      offsets.push_back(at);
      at += static_cast<std::int32_t>(block.size()) + 16;
    }
    builder.writeTo(rom);
  }
  static std::uint8_t contentByte(int k) { return static_cast<std::uint8_t>(0x11 * k); }
  std::int32_t offset(int k) const { return offsets[static_cast<std::size_t>(k - 1)]; }
  std::string name(int k) const { return outputFileName(static_cast<std::size_t>(k), offset(k)); }
  Bytes contents(int k) const {
    return Bytes(sizes[static_cast<std::size_t>(k - 1)], contentByte(k));
  }
  std::string logText(int k) const {
    return "[" + std::to_string(k) + "/3] $" + formatOffsetHex(offset(k)) + ".bin\n";
  }

  std::string rom;
  std::vector<std::size_t> sizes;
  std::vector<std::int32_t> offsets;
};

// What every failed Unpack here must show: exit 1, one message naming the
// failing file and the reason, the files and log lines of the entries before
// it, none of the failing entry or after, and no temporary file.
void expectFailedAt(const CliRun& run, const ThreeBlocks& rom, const fs::path& folder, int failing,
                    const std::string& reason) {
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "rxk-cli: " + (folder / rom.name(failing)).string() + ": " + reason + "\n");
  for (int k = 1; k < failing; ++k) {
    EXPECT_EQ(readFile(folder / rom.name(k)), rom.contents(k)) << "entry " << k;
    EXPECT_NE(run.out.find(rom.logText(k)), std::string::npos) << run.out;
  }
  for (int k = failing; k <= 3; ++k) EXPECT_EQ(run.out.find(rom.logText(k)), std::string::npos);
  for (int k = failing + 1; k <= 3; ++k) EXPECT_FALSE(fs::exists(folder / rom.name(k)));
  EXPECT_EQ(run.out.find("Done!"), std::string::npos);
  EXPECT_FALSE(hasTemporaryFile(folder));
}

const Bytes kEarlier{'e', 'a', 'r', 'l', 'i', 'e', 'r'};

TEST(OutputFault, FileNamedGfxWhereTheFolderShouldBe) {
  TempDir dir;
  const ThreeBlocks rom(dir);
  writeFile(dir.path() / "GFX", kEarlier);
  const CliRun run = runCli({"unpack", rom.rom});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "rxk-cli: " + dir.file("GFX") + ": exists and is not a folder\n");
  EXPECT_EQ(readFile(dir.path() / "GFX"), kEarlier);
  EXPECT_EQ(folderNames(dir.path()), (std::vector<std::string>{"GFX", "game.rom"}));
}

TEST(OutputFault, OutputFolderWhoseParentIsMissing) {
  TempDir dir;
  const ThreeBlocks rom(dir);
  const std::string folder = dir.file("missing") + "/GFX";
  const CliRun run = runCli({"unpack", rom.rom, "-o", folder});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err,
            "rxk-cli: " + folder + ": cannot create folder: " + std::strerror(ENOENT) + "\n");
  EXPECT_EQ(folderNames(dir.path()), (std::vector<std::string>{"game.rom"}));
}

TEST(OutputFault, OutputNameThatIsAFolder) {
  TempDir dir;
  const ThreeBlocks rom(dir);
  const fs::path gfx = dir.path() / "GFX";
  fs::create_directories(gfx / rom.name(2));
  writeFile(gfx / rom.name(2) / "inside", kEarlier);
  const CliRun run = runCli({"unpack", rom.rom});
  expectFailedAt(run, rom, gfx, 2, std::string("cannot create file: ") + std::strerror(EISDIR));
  EXPECT_EQ(readFile(gfx / rom.name(2) / "inside"), kEarlier);
  EXPECT_EQ(folderNames(gfx), (std::vector<std::string>{rom.name(1), rom.name(2)}));
}

TEST(OutputFault, OutputNameThatIsAFifoOrALink) {
  TempDir dir;
  const ThreeBlocks rom(dir);
  const fs::path gfx = dir.path() / "GFX";
  fs::create_directory(gfx);
  ASSERT_EQ(::mkfifo((gfx / rom.name(2)).c_str(), 0644), 0);
  const CliRun fifo = runCli({"unpack", rom.rom});
  expectFailedAt(fifo, rom, gfx, 2, "exists and is not a regular file");
  EXPECT_TRUE(fs::is_fifo(fs::symlink_status(gfx / rom.name(2))));

  fs::remove(gfx / rom.name(2));
  writeFile(dir.path() / "elsewhere", kEarlier);
  fs::create_symlink(dir.path() / "elsewhere", gfx / rom.name(3));
  // Unpack never writes through a link in place of its file: the link is
  // replaced by the file, and what it pointed to stays as it was.
  const CliRun link = runCli({"unpack", rom.rom});
  EXPECT_EQ(link.status, 0) << link.err;
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(gfx / rom.name(3))));
  EXPECT_EQ(readFile(gfx / rom.name(3)), rom.contents(3));
  EXPECT_EQ(readFile(dir.path() / "elsewhere"), kEarlier);
  fs::remove(gfx / rom.name(3));
  fs::create_symlink(dir.path() / "elsewhere", gfx / rom.name(3));

  // The same for a single block written by decode.
  const CliRun decode = runCli(
      {"decode", rom.rom, std::to_string(rom.offset(1)), "-o", (gfx / rom.name(3)).string()});
  EXPECT_EQ(decode.status, 1);
  EXPECT_EQ(decode.err,
            "rxk-cli: " + (gfx / rom.name(3)).string() + ": exists and is not a regular file\n");
  EXPECT_EQ(readFile(dir.path() / "elsewhere"), kEarlier);
}

TEST(OutputFault, FolderWithoutWritePermission) {
  TempDir dir;
  const ThreeBlocks rom(dir);
  const fs::path gfx = dir.path() / "GFX";
  fs::create_directory(gfx);
  writeFile(gfx / rom.name(1), kEarlier);
  // The file itself may be written by anyone: it is the folder that refuses.
  fs::permissions(gfx / rom.name(1), fs::perms::all & ~fs::perms::owner_exec &
                                         ~fs::perms::group_exec & ~fs::perms::others_exec);
  // The user the test may become must reach the image.
  fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(rom.rom, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                               fs::perms::others_read);
  fs::permissions(gfx, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                           fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  // Root may write anywhere: run the command as another user.
  // --force: an earlier file with other contents is an edit unpack would
  // otherwise refuse to overwrite.
  const CliRun run = ::geteuid() == 0 ? runCliAsNobody({"unpack", rom.rom, "--force"})
                                      : runCli({"unpack", rom.rom, "--force"});
  expectFailedAt(run, rom, gfx, 1, std::string("cannot create file: ") + std::strerror(EACCES));
  EXPECT_EQ(readFile(gfx / rom.name(1)), kEarlier);
  EXPECT_EQ(folderNames(gfx), (std::vector<std::string>{rom.name(1)}));
}

TEST(OutputFault, FullDisk) {
  TempDir dir;
  // 20,000 + 20,000 bytes fit into the 64 KiB beside the earlier file, the
  // third block's 60,000 do not.
  const ThreeBlocks rom(dir, {20000, 20000, 60000});
  const fs::path gfx = dir.path() / "GFX";
  const SmallRamDisk disk(gfx);
  if (!disk.mounted()) GTEST_SKIP() << disk.reason();
  writeFile(gfx / rom.name(3), kEarlier);
  const CliRun run = runCli({"unpack", rom.rom, "--force"});
  expectFailedAt(run, rom, gfx, 3, std::string("cannot write file: ") + std::strerror(ENOSPC));
  EXPECT_EQ(readFile(gfx / rom.name(3)), kEarlier);
  EXPECT_EQ(folderNames(gfx), (std::vector<std::string>{rom.name(1), rom.name(2), rom.name(3)}));
}

TEST(OutputFault, FullDiskLeavesTheImageWholeWhenRepackingInPlace) {
  TempDir dir;
  const fs::path disk = dir.path() / "disk";
  // The image fits, a second copy of it beside it does not.
  const SmallRamDisk ram(disk, "320k");
  if (!ram.mounted()) GTEST_SKIP() << ram.reason();
  const std::string rom = (disk / "game.rom").string();
  RomBuilder builder;
  builder.addBlock(0, 0x30000, literalBlock(text("old contents"))).resize(0x32000);
  builder.writeTo(rom);
  writeFile(dir.path() / "new.bin", text("new contents, longer than the old"));
  for (const char* command : {"insert", "repack"}) {
    SCOPED_TRACE(command);
    std::vector<std::string> args{command, rom};
    if (std::string(command) == "insert") {
      args.insert(args.end(), {"1", dir.file("new.bin")});
    } else {
      fs::create_directories(dir.path() / "GFX");
      fs::copy_file(dir.path() / "new.bin", dir.path() / "GFX" / "1)$030000.bin",
                    fs::copy_options::overwrite_existing);
      args.push_back(dir.file("GFX"));
    }
    args.push_back("--in-place");
    const CliRun run = runCli(args);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "rxk-cli: " + rom + ": cannot write file: " + std::strerror(ENOSPC) + "\n");
    EXPECT_EQ(readFile(rom), builder.bytes());
    EXPECT_EQ(folderNames(disk), (std::vector<std::string>{"game.rom"}));
  }
}

TEST(OutputFault, TemporaryNamesLeftByAnEarlierRunWithTheSameProcessId) {
  TempDir dir;
  const ThreeBlocks rom(dir);
  const fs::path gfx = dir.path() / "GFX";
  fs::create_directory(gfx);
  // An earlier run killed while writing, under the process id this run gets.
  std::vector<std::string> leftovers;
  const ProgramRun run = runProgram({"unpack", rom.rom}, [&](pid_t child) {
    for (int i = 0; i < 3; ++i) {
      leftovers.push_back(".rxk-" + std::to_string(child) + "-" + std::to_string(i) + ".tmp");
      writeFile(gfx / leftovers.back(), kEarlier);
    }
  });
  EXPECT_EQ(run.status, 0);
  for (int k = 1; k <= 3; ++k) EXPECT_EQ(readFile(gfx / rom.name(k)), rom.contents(k));
  for (const std::string& leftover : leftovers) EXPECT_EQ(readFile(gfx / leftover), kEarlier);
}

}  // namespace
}  // namespace rxk::test
