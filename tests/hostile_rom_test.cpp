// rxk against hostile or broken ROM images: things that are not files, names
// a shell would treat specially, very long paths, pointers at and past the
// end, blocks that are not well formed, a file that shrinks or is replaced
// while Unpack reads it, and a huge file. Each gives a clear error or the
// documented output, and ends.
#include <gtest/gtest.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "extract/common/io_error.h"
#include "extract/entries/unpack.h"
#include "extract/rom/file_services.h"
#include "extract/rom/pointer_table.h"
#include "tests/fault_support.h"
#include "tests/rom_builder.h"

namespace rxk::test {
namespace {

namespace fs = std::filesystem;

// One entry at kFirst holding "first".
constexpr std::int32_t kFirst = 0x30000;
RomBuilder oneGoodBlock() {
  RomBuilder rom;
  rom.addBlock(0, kFirst, literalBlock({'f', 'i', 'r', 's', 't'}));
  return rom;
}

// ---- What is chosen as the ROM image -------------------------------------

struct PathCase {
  const char* name;
  // Makes the path to pass, inside `dir`.
  std::function<std::string(const TempDir& dir)> make;
  int status;
  const char* text;  // the reason after "rxk-cli: PATH: ", or empty for success
};

void PrintTo(const PathCase& c, std::ostream* os) {
  *os << c.name;
}

class RomPathTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(RomPathTest, EndsWithAClearErrorOrTheDocumentedOutput) {
  TempDir dir;
  const std::string path = GetParam().make(dir);
  const std::string out = dir.file("out");
  const CliRun run = runCli({"unpack", path, "-o", out});
  EXPECT_EQ(run.status, GetParam().status) << run.err;
  if (GetParam().status == 0) {
    EXPECT_EQ(run.out, "ROM Loaded\nDone!\nUnpacked by rxk\n");
    EXPECT_EQ(folderNames(out), std::vector<std::string>{});
  } else {
    EXPECT_EQ(run.err, "rxk-cli: " + path + ": " + GetParam().text + "\n");
    EXPECT_FALSE(fs::exists(out));
  }
}

std::string fifo(const TempDir& dir) {
  const std::string path = dir.file("fifo");
  if (::mkfifo(path.c_str(), 0644) != 0) throw std::runtime_error("mkfifo failed");
  return path;
}

INSTANTIATE_TEST_SUITE_P(
    HostileRom, RomPathTest,
    ::testing::Values(
        // rxk-cli says what it is (the window shows the system's refusal).
        PathCase{"Folder", [](const TempDir& dir) { return dir.path().string(); }, 1,
                 "is a folder"},
        // Opened without waiting for a writer, and refused at once.
        PathCase{"Fifo", fifo, 1, "is not a regular file"},
        // Endless zeros: every slot is empty.
        PathCase{"DevZero", [](const TempDir&) { return std::string("/dev/zero"); }, 0, ""},
        PathCase{"DevNull", [](const TempDir&) { return std::string("/dev/null"); }, 1,
                 "Read beyond end of file"},
        PathCase{"Missing", [](const TempDir& dir) { return dir.file("missing.rom"); }, 1,
                 "File not found"},
        PathCase{"MissingFolder", [](const TempDir& dir) { return dir.file("no/such.rom"); }, 1,
                 "Invalid filename"},
        PathCase{"ThroughAFile",
                 [](const TempDir& dir) {
                   writeFile(dir.path() / "file", {1, 2, 3});
                   return dir.file("file/game.rom");
                 },
                 1, "Invalid filename"},
        PathCase{"Empty", [](const TempDir&) { return std::string(); }, 1, "Invalid filename"},
        PathCase{"NameLongerThanAFolderAllows",
                 [](const TempDir& dir) { return dir.file(std::string(NAME_MAX + 1, 'n')); }, 1,
                 "Invalid filename"},
        PathCase{"PathLongerThanTheSystemAllows",
                 [](const TempDir& dir) {
                   std::string path = dir.path().string();
                   while (path.size() <= PATH_MAX) path += "/" + std::string(200, 'p');
                   return path;
                 },
                 1, "Invalid filename"}),
    [](const auto& param) { return std::string(param.param.name); });

// ---- Names and long paths --------------------------------------------------

TEST(HostileRom, NamesThatAShellWouldTreatSpecially) {
  TempDir dir;
  // Started without a shell, as a file manager would: the names must reach
  // the file system unchanged, and nothing in them may run.
  const std::string name = "it's \"a\" rom; $(touch pwned) `touch pwned` & | > < * ? ~ \\ !.rom";
  const std::string folder = "-out $HOME ; * [x]";
  oneGoodBlock().writeTo(dir.path() / name);
  const fs::path cwd = fs::current_path();
  fs::current_path(dir.path());
  const ProgramRun beside = runProgram({"unpack", "--", name});
  const ProgramRun chosen = runProgram({"unpack", "--output=" + folder, "--", name});
  fs::current_path(cwd);
  EXPECT_EQ(beside.status, 0);
  EXPECT_EQ(chosen.status, 0);
  const std::string file = outputFileName(1, kFirst);
  EXPECT_EQ(readFile(dir.path() / "GFX" / file), (Bytes{'f', 'i', 'r', 's', 't'}));
  EXPECT_EQ(readFile(dir.path() / folder / file), (Bytes{'f', 'i', 'r', 's', 't'}));
  EXPECT_EQ(folderNames(dir.path()), (std::vector<std::string>{folder, "GFX", name}));
}

TEST(HostileRom, DeepPathWorksAndAnOutputNameTooLongFailsNamingIt) {
  TempDir dir;
  fs::path deep = dir.path();
  while (deep.string().size() < 3000) deep /= std::string(250, 'd');
  fs::create_directories(deep);
  const std::string rom = (deep / "game.rom").string();
  oneGoodBlock().writeTo(rom);
  const CliRun works = runCli({"unpack", rom});
  EXPECT_EQ(works.status, 0) << works.err;
  EXPECT_EQ(readFile(deep / "GFX" / outputFileName(1, kFirst)), (Bytes{'f', 'i', 'r', 's', 't'}));

  // A folder whose path just fits: the file names inside it do not.
  const std::size_t length = PATH_MAX - 8;
  fs::path folder = deep;
  while (folder.string().size() + 1 + 250 < length) folder /= std::string(250, 'o');
  fs::create_directories(folder);
  folder /= std::string(length - folder.string().size() - 1, 'g');
  ASSERT_EQ(folder.string().size(), length);
  const CliRun fails = runCli({"unpack", rom, "-o", folder.string()});
  EXPECT_EQ(fails.status, 1);
  EXPECT_EQ(fails.err, "rxk-cli: " + (folder / outputFileName(1, kFirst)).string() +
                           ": cannot create file: " + std::strerror(ENAMETOOLONG) + "\n");
  EXPECT_EQ(folderNames(folder), std::vector<std::string>{});
}

// ---- Pointers and blocks ---------------------------------------------------

// Entry 1 is a block of 65,535 bytes 0x70, filling the decode buffer but for
// its last position; entry 2 is the case's; entry 3 "end".
struct BlockCase {
  const char* name;
  std::function<void(RomBuilder&)> placeSecond;  // sets slot 1
  const char* error;                             // the failure at entry 2, or null
  Bytes second;                                  // entry 2's file otherwise
};

void PrintTo(const BlockCase& c, std::ostream* os) {
  *os << c.name;
}

class BlockTest : public ::testing::TestWithParam<BlockCase> {};

constexpr std::int32_t kSecond = 0x40000;
constexpr std::int32_t kThird = 0x50000;

TEST_P(BlockTest, GivesTheDocumentedOutputOrFailsAtTheEntry) {
  TempDir dir;
  RomBuilder rom;
  rom.addBlock(0, kFirst, runBlock(0x70, 65535));
  rom.addBlock(2, kThird, literalBlock({'e', 'n', 'd'}));
  GetParam().placeSecond(rom);
  rom.writeTo(dir.file("game.rom"));
  const CliRun run = runCli({"unpack", dir.file("game.rom")});
  const fs::path gfx = dir.path() / "GFX";
  EXPECT_EQ(readFile(gfx / outputFileName(1, kFirst)), Bytes(65535, 0x70));
  const std::vector<std::string> files = folderNames(gfx);
  if (GetParam().error != nullptr) {
    // The message names the entry and the pointer in its slot.
    const Bytes& image = rom.bytes();
    const auto slot = static_cast<std::size_t>(kTableStart + kSlotSize);
    const std::uint32_t pointer = std::uint32_t{image[slot]} | std::uint32_t{image[slot + 1]} << 8 |
                                  std::uint32_t{image[slot + 2]} << 16;
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "rxk-cli: " + dir.file("game.rom") + ": entry 2 (pointer $" +
                           formatOffsetHex(static_cast<std::int32_t>(pointer)) +
                           "): " + GetParam().error + "\n");
    EXPECT_EQ(files, std::vector<std::string>{outputFileName(1, kFirst)});
    EXPECT_EQ(run.out.find("[2/3]"), std::string::npos);
  } else {
    EXPECT_EQ(run.status, 0) << run.err;
    // The three files, and the record unpack leaves beside them.
    ASSERT_EQ(files.size(), 4u);
    EXPECT_EQ(files[3], "rxk-unpack.txt");
    EXPECT_EQ(readFile(gfx / files[1]), GetParam().second);
    EXPECT_EQ(readFile(gfx / outputFileName(3, kThird)), (Bytes{'e', 'n', 'd'}));
  }
}

// Slot 1 pointing at `offset`, which holds `block` unless it is empty.
std::function<void(RomBuilder&)> second(std::int64_t offset, Bytes block = {},
                                        std::size_t cutTo = 0) {
  return [=](RomBuilder& rom) {
    if (!block.empty()) rom.put(offset, block);
    if (cutTo != 0) rom.resize(cutTo);
    rom.setSlot(1, static_cast<std::uint32_t>(offset + kBankBase));
  };
}

INSTANTIATE_TEST_SUITE_P(
    HostileRom, BlockTest,
    ::testing::Values(
        // The image ends at 0x50000 + 7: the third block is its last thing.
        BlockCase{"PointerAtTheEnd", second(kThird + 7), "Read beyond end of file", {}},
        BlockCase{
            "PointerFarBeyondTheEnd", second(0xFFFFFF - kBankBase), "Read beyond end of file", {}},
        BlockCase{"HeaderCutByTheEnd", second(kThird + 5), "Read beyond end of file", {}},
        BlockCase{"PointerBelowTheBankBase",
                  [](RomBuilder& rom) { rom.setSlot(1, kBankBase - 1); },
                  "I/O error 131",
                  {}},
        BlockCase{"StreamRunsPastTheEnd",
                  second(0x60000, {0x00, 0x20, 0x00, 0xFF, 'a', 'b'}),
                  "Read beyond end of file",
                  {}},
        // D = 3 from position 1 reads positions 65,534 (entry 1's last
        // byte), 65,535 (never written) and 0.
        BlockCase{"CopyBeforeItsStart", second(kSecond, {0x00, 0x04, 0x00, 0x01, 'A', 0x02, 0x30}),
                  nullptr, Bytes{'A', 0x70, 0x00, 'A'}},
        // B = 0, C = 0: nothing, and the stream goes on.
        BlockCase{"ZeroLengthCopies",
                  second(kSecond, {0x00, 0x02, 0x00, 0x0C, 0x00, 0x00, 0x05, 0x00, 'A', 'B'}),
                  nullptr, Bytes{'A', 'B'}},
        // A copy of 4 with 2 bytes still due stops at N.
        BlockCase{"OvershootingCopy", second(kSecond, {0x02, 0x03, 0x00, 0x01, 'A', 0x00, 0x20}),
                  nullptr, Bytes{'A', 'A', 'A'}}),
    [](const auto& param) { return std::string(param.param.name); });

// ---- The file changes while Unpack reads it --------------------------------

// The system's file services, with a hook that runs before every read of the
// image after its first.
class ChangingFiles final : public FileServices {
 public:
  explicit ChangingFiles(std::function<void()> change) : change_(std::move(change)) {}
  std::unique_ptr<RomFile> openRom(const std::string& path) override {
    return std::make_unique<File>(systemFileServices().openRom(path), change_);
  }
  void createDirectory(const std::string& path) override {
    systemFileServices().createDirectory(path);
  }
  void writeFile(const std::string& path, std::span<const std::uint8_t> bytes,
                 const WriteOptions& options) override {
    systemFileServices().writeFile(path, bytes, options);
  }

 private:
  class File final : public RomFile {
   public:
    File(std::unique_ptr<RomFile> file, std::function<void()> change)
        : file_(std::move(file)), change_(std::move(change)) {}
    std::size_t readAt(std::int64_t offset, std::uint8_t* dst, std::size_t count) override {
      if (reads_++ > 0) change_();
      return file_->readAt(offset, dst, count);
    }

   private:
    std::unique_ptr<RomFile> file_;
    std::function<void()> change_;
    int reads_ = 0;
  };
  std::function<void()> change_;
};

// Two entries far enough apart that Unpack reads the image twice.
constexpr std::int32_t kFar = kFirst + 0x50000;
RomBuilder twoDistantBlocks() {
  RomBuilder rom = oneGoodBlock();
  rom.addBlock(1, kFar, literalBlock({'f', 'a', 'r'}));
  return rom;
}

TEST(HostileRom, FileThatShrinksWhileUnpackReadsIt) {
  TempDir dir;
  const std::string path = dir.file("game.rom");
  twoDistantBlocks().writeTo(path);
  const std::vector<std::int32_t> offsets =
      readPointerTable(systemFileServices(), path).blockOffsets();
  ASSERT_EQ(offsets.size(), 2u);

  ChangingFiles shrinking([&] { fs::resize_file(path, kFar + 2); });
  const std::string gfx = dir.file("GFX");
  try {
    unpack(shrinking, path, gfx, offsets, {});
    ADD_FAILURE() << "Unpack read a block the file no longer holds";
  } catch (const IoError& error) {
    EXPECT_EQ(error.code(), kReadBeyondEnd);
    EXPECT_EQ(error.file(), path);
  }
  EXPECT_EQ(folderNames(gfx), std::vector<std::string>{outputFileName(1, kFirst)});
  EXPECT_EQ(readFile(fs::path(gfx) / outputFileName(1, kFirst)), (Bytes{'f', 'i', 'r', 's', 't'}));
}

TEST(HostileRom, FileReplacedWhileUnpackReadsIt) {
  TempDir dir;
  const std::string path = dir.file("game.rom");
  twoDistantBlocks().writeTo(path);
  const std::vector<std::int32_t> offsets =
      readPointerTable(systemFileServices(), path).blockOffsets();

  // Another image renamed over the name: the open file is still the first.
  bool replaced = false;
  ChangingFiles replacing([&] {
    if (replaced) return;
    RomBuilder other;
    other.put(kFar, literalBlock({'n', 'e', 'w'}));
    other.writeTo(dir.file("other.rom"));
    fs::rename(dir.file("other.rom"), path);
    replaced = true;
  });
  const std::string gfx = dir.file("GFX");
  unpack(replacing, path, gfx, offsets, {});
  EXPECT_TRUE(replaced);
  EXPECT_EQ(readFile(fs::path(gfx) / outputFileName(2, kFar)), (Bytes{'f', 'a', 'r'}));
}

// ---- Memory --------------------------------------------------------------

TEST(HostileRom, HugeImageIsReadOnlyWhereNeeded) {
  TempDir dir;
  const std::string path = dir.file("huge.rom");
  // 4 GiB, nearly all a hole: the largest offset a pointer gives lies in it.
  RomBuilder rom = oneGoodBlock();
  rom.addBlock(1, 0xFFFFFF - kBankBase - 16, literalBlock({'l', 'a', 's', 't'}));
  rom.writeTo(path);
  fs::resize_file(path, std::uintmax_t{4} << 30);
  const ProgramRun run = runProgram({"unpack", path});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(readFile(dir.path() / "GFX" / outputFileName(2, 0xFFFFFF - kBankBase - 16)),
            (Bytes{'l', 'a', 's', 't'}));
  // ru_maxrss is in KiB; the program with its sanitizers needs far less.
  EXPECT_LT(run.usage.ru_maxrss, 256 * 1024);
}

// An image too large to rewrite: a regular file is refused for its size
// before it is read, a device once it has given the limit and a byte, in
// memory of the limit (not twice it).
TEST(HostileRom, AnImageTooLargeToRewriteIsRefusedWithinItsSize) {
  TempDir dir;
  const std::string sparse = dir.file("huge.rom");
  oneGoodBlock().writeTo(sparse);
  fs::resize_file(sparse, std::uintmax_t{16} << 30);
  writeFile(dir.file("entry.bin"), text("entry"));
  fs::create_directory(dir.path() / "GFX");
#if defined(__SANITIZE_ADDRESS__)
  // Freed buffers held back by the sanitizer would count too: none for these
  // runs.
  const char* options = std::getenv("ASAN_OPTIONS");
  const std::optional<std::string> had =
      options ? std::optional<std::string>(options) : std::nullopt;
  ::setenv("ASAN_OPTIONS", (had.value_or("") + ":quarantine_size_mb=0").c_str(), 1);
#endif
#if defined(__SANITIZE_THREAD__)
  // ThreadSanitizer's shadow of every page the program touches counts in the
  // peak too, several times the page: the peak is held to its bound in the
  // other builds.
  constexpr bool kPeakIsTheProgramsOwn = false;
#else
  constexpr bool kPeakIsTheProgramsOwn = true;
#endif
  // The peaks in KiB past what the program takes doing nothing.
  const long idle = runProgram({"--version"}).usage.ru_maxrss;
  constexpr long kSlack = 12 * 1024;
  const struct {
    const char* image;
    long maxKilobytes;
  } images[] = {{"/dev/zero", 64 * 1024 + kSlack}, {sparse.c_str(), 4 * 1024}};
  for (const auto& image : images) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"insert", image.image, "1", dir.file("entry.bin"), "-o",
                                   dir.file("new.rom")},
          std::vector<std::string>{"repack", image.image, dir.file("GFX"), "-o",
                                   dir.file("new.rom")}}) {
      SCOPED_TRACE(args[0] + " " + image.image);
      const ProgramRun run = runProgram(args);
      EXPECT_EQ(run.status, 1);
      if (kPeakIsTheProgramsOwn) {
        EXPECT_LT(run.usage.ru_maxrss - idle, image.maxKilobytes) << "peak memory in KiB";
      }
      EXPECT_FALSE(fs::exists(dir.file("new.rom")));
      const CliRun inProcess = runCli(args);
      EXPECT_EQ(inProcess.err, "rxk-cli: " + std::string(image.image) +
                                   ": larger than 67108864 bytes, the largest image rxk "
                                   "rewrites\n");
    }
  }
#if defined(__SANITIZE_ADDRESS__)
  if (had)
    ::setenv("ASAN_OPTIONS", had->c_str(), 1);
  else
    ::unsetenv("ASAN_OPTIONS");
#endif
}

}  // namespace
}  // namespace rxk::test
