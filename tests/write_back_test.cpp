// The one write-back every program writes an image through: rxk-cli insert
// and repack and the studio's Save, round after round with the same free
// range; two writers of one image at once, each waiting for the other's
// lock and never writing over its edit; a read-only image; -o naming the
// image itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <process.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "extract/codec/block_pack.h"
#include "extract/common/edit_error.h"
#include "extract/common/io_error.h"
#include "extract/edit/write_back.h"
#include "extract/entries/unpack.h"
#include "extract/rom/file_services.h"
#include "extract/rom/pointer_table.h"
#include "extract/rom/temporary_files.h"
#include "studio/edit/edit_document.h"
#include "tests/cli_runner.h"
#include "tests/rom_builder.h"

namespace rxk {
namespace {

namespace fs = std::filesystem;
using studio::EditDocument;
using test::Bytes;

// Contents that barely pack: each edit's block outgrows its old place.
Bytes noise(std::uint32_t seed, std::size_t size) {
  return test::noiseBytes(seed, size);
}

// Three entries, each its own block packed tight against the next, and room
// at 0x33000-0x34000 filled with 0xEE that no block uses.
struct Scene {
  test::TempDir dir;
  std::string path = dir.file("game.rom");
  std::vector<Bytes> entries = {test::tileLikeBytes(3, 1024), test::tileLikeBytes(5, 512),
                                test::tileLikeBytes(7, 256)};
  static constexpr ByteRange kFree{0x33000, 0x34000};
  static inline const std::string kFreeText = "0x33000-0x34000";

  Scene() {
    test::RomBuilder rom;
    rom.addBlock(0, 0x30000, packBlock(entries[0]).bytes);
    rom.addBlock(1, 0x31000, packBlock(entries[1]).bytes);
    rom.addBlock(2, 0x32000, packBlock(entries[2]).bytes);
    rom.put(0x33000, Bytes(0x1000, 0xEE));
    rom.resize(0x34000);
    rom.writeTo(path);
  }

  // What each entry of the image at `at` decodes to, in entry order.
  static std::vector<std::optional<Bytes>> decoded(const std::string& at) {
    std::vector<std::optional<Bytes>> all;
    surveyEntries(test::readFile(at),
                  [&](const PlacementEntry&, std::optional<std::span<const std::uint8_t>> d) {
                    all.push_back(d ? std::optional(Bytes(d->begin(), d->end())) : std::nullopt);
                  });
    return all;
  }
  static std::vector<PlacementEntry> table(const std::string& at) {
    return surveyEntries(test::readFile(at));
  }
};

// One writer's edit of one entry: the studio's Save, or rxk-cli insert
// --in-place of a raw file.
enum class Writer { kCli, kStudio };

std::string writerName(Writer w) {
  return w == Writer::kCli ? "rxk-cli" : "studio";
}

void writeEdit(Writer writer, const Scene& scene, int entry, const Bytes& bytes) {
  if (writer == Writer::kCli) {
    const std::string file = scene.dir.file("edit" + std::to_string(entry) + ".bin");
    test::writeFile(file, bytes);
    const auto run = test::runCliCommand({"insert", scene.path, std::to_string(entry), file,
                                          "--in-place", "--free", Scene::kFreeText, "-q"});
    ASSERT_EQ(run.code, 0) << run.err;
    return;
  }
  EditDocument doc = EditDocument::open(systemFileServices(), scene.path);
  doc.replaceEntryBytes(entry, bytes);
  const studio::WriteBackPlan plan = doc.planWriteBack({Scene::kFree});
  doc.save(plan);
  EXPECT_FALSE(doc.hasUnsavedEdits());
}

// Round 1 puts entry 1's grown block into the free range; round 2, with the
// same range, puts entry 2's after it: the range is cut around the block
// round 1 placed there, by either program, whichever wrote round 1.
TEST(WriteBackRounds, TheSameFreeRangeServesEveryRoundInEitherProgram) {
  const Writer writers[] = {Writer::kCli, Writer::kStudio};
  for (const Writer first : writers)
    for (const Writer second : writers) {
      SCOPED_TRACE(writerName(first) + " then " + writerName(second));
      Scene scene;
      const Bytes one = noise(11, 1500);
      const Bytes two = noise(12, 900);
      writeEdit(first, scene, 1, one);
      const std::vector<PlacementEntry> afterOne = Scene::table(scene.path);
      EXPECT_EQ(afterOne[0].blockOffset, Scene::kFree.begin);
      writeEdit(second, scene, 2, two);
      const std::vector<PlacementEntry> afterTwo = Scene::table(scene.path);
      // Entry 1 stays where round 1 put it; entry 2 lies after it, inside
      // the range.
      EXPECT_EQ(afterTwo[0].blockOffset, Scene::kFree.begin);
      ASSERT_TRUE(afterTwo[0].packedLength && afterTwo[1].packedLength);
      EXPECT_GE(afterTwo[1].blockOffset, Scene::kFree.begin + *afterTwo[0].packedLength);
      EXPECT_LE(afterTwo[1].blockOffset + *afterTwo[1].packedLength, Scene::kFree.end);
      EXPECT_EQ(test::readFile(scene.path).size(), 0x34000u);  // nothing appended
      const auto now = Scene::decoded(scene.path);
      ASSERT_EQ(now.size(), 3u);
      EXPECT_EQ(now[0], one);
      EXPECT_EQ(now[1], two);
      EXPECT_EQ(now[2], scene.entries[2]);
    }
}

// The room left in each range the user gave, over all its parts, as the
// image map and the plan show it.
TEST(WriteBackRounds, TheRoomLeftCountsEveryPartOfARange) {
  Scene scene;
  // Round 1 put entry 1's block of 1,689 bytes at the first range's start.
  writeEdit(Writer::kCli, scene, 1, noise(11, 1500));
  ASSERT_EQ(Scene::table(scene.path)[0].packedLength, 1689);
  WriteBackRequest request;
  request.image = scene.path;
  request.freeRanges = {Scene::kFree, {0x30000, 0x31000}};
  request.dryRun = true;
  const Bytes second = noise(12, 900);
  const WriteBackResult result =
      writeBack(systemFileServices(), request, [&](std::span<const std::uint8_t>) {
        WriteBackEdits edits;
        edits.edits.push_back({2, second, "two"});
        return edits;
      });
  ASSERT_EQ(result.insertion.plan.placements.size(), 1u);
  const Placement& placed = result.insertion.plan.placements[0];
  EXPECT_EQ(placed.rule, PlacementRule::kFreeRange);
  EXPECT_EQ(placed.newOffset, 0x33699);
  EXPECT_EQ(placed.newSize, 1015);
  // The first range less entry 1's block, then entry 1's old place (free
  // now that it moved).
  ASSERT_EQ(result.freeRangeParts.size(), 2u);
  EXPECT_EQ(result.freeRangeParts[0], (ByteRange{0x33699, 0x34000}));
  EXPECT_EQ(result.freeRangeParts[1], (ByteRange{0x30000, 0x31000}));
  // 0x1000 bytes less 1,689 and 1,015; the second range untouched.
  ASSERT_EQ(result.room.size(), 2u);
  EXPECT_EQ(result.room[0].range, Scene::kFree);
  EXPECT_EQ(result.room[0].left, 1392);
  EXPECT_EQ(result.room[1].range, (ByteRange{0x30000, 0x31000}));
  EXPECT_EQ(result.room[1].left, 0x1000);
  EXPECT_FALSE(result.written);
  EXPECT_NE(result.text.find("free range"), std::string::npos) << result.text;
}

// File services that stop in the middle of a write until let go: a writer
// caught holding the image's lock.
class GatedFiles final : public FileServices {
 public:
  std::unique_ptr<RomFile> openRom(const std::string& path) override {
    return systemFileServices().openRom(path);
  }
  void createDirectory(const std::string& path) override {
    systemFileServices().createDirectory(path);
  }
  void writeFile(const std::string& path, std::span<const std::uint8_t> bytes,
                 const WriteOptions& options) override {
    writing.set_value();
    goOn.get_future().wait();
    systemFileServices().writeFile(path, bytes, options);
  }
  std::unique_ptr<FileLock> lockFile(const std::string& path,
                                     std::chrono::milliseconds wait) override {
    return systemFileServices().lockFile(path, wait);
  }
  bool sameFile(const std::string& a, const std::string& b) override {
    return systemFileServices().sameFile(a, b);
  }
  std::promise<void> writing;
  std::promise<void> goOn;
};

// Another writer of the image: it takes the image's lock on a thread of its
// own (a lock is its taker's: on Windows, the thread's), holds it until let
// go, and may write the image just before it lets go.
class OtherWriter {
 public:
  explicit OtherWriter(const std::string& path) {
    std::promise<void> locked;
    std::future<void> isLocked = locked.get_future();
    thread_ = std::thread([this, path, &locked] {
      std::unique_ptr<FileLock> lock = systemFileServices().lockFile(path);
      locked.set_value();
      const std::optional<Bytes> bytes = release_.get_future().get();
      if (bytes) systemFileServices().writeFile(path, *bytes);
    });
    isLocked.wait();
  }
  OtherWriter(const OtherWriter&) = delete;
  OtherWriter& operator=(const OtherWriter&) = delete;
  ~OtherWriter() { letGo(); }
  // Writes `bytes` (when given) and lets the lock go.
  void letGo(std::optional<Bytes> bytes = std::nullopt) {
    if (!thread_.joinable()) return;
    release_.set_value(std::move(bytes));
    thread_.join();
  }

 private:
  std::promise<std::optional<Bytes>> release_;
  std::thread thread_;
};

// The studio's Save holds the lock while it writes: rxk-cli, started then,
// waits for it, reads what the studio wrote and puts its own edit into
// that. Both edits are in the image.
TEST(WriteBackTogether, AnInsertStartedDuringASaveWaitsAndKeepsTheSavedEdit) {
  Scene scene;
  GatedFiles files;
  const Bytes mine = noise(21, 800);
  const Bytes theirs = noise(22, 600);
  EditDocument doc = EditDocument::open(files, scene.path);
  doc.replaceEntryBytes(1, mine);
  const studio::WriteBackPlan plan = doc.planWriteBack({Scene::kFree});
  std::future<void> saving = std::async(std::launch::async, [&] { doc.save(plan); });
  files.writing.get_future().wait();  // the studio holds the lock now
  const std::string file = scene.dir.file("theirs.bin");
  test::writeFile(file, theirs);
  std::future<test::CliResult> inserting = std::async(std::launch::async, [&] {
    return test::runCliCommand(
        {"insert", scene.path, "3", file, "--in-place", "--free", Scene::kFreeText, "-q"});
  });
  // However far the insert got, it cannot have read the image yet.
  EXPECT_EQ(inserting.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  files.goOn.set_value();
  saving.get();
  const test::CliResult run = inserting.get();
  ASSERT_EQ(run.code, 0) << run.err;
  const auto now = Scene::decoded(scene.path);
  EXPECT_EQ(now[0], mine);
  EXPECT_EQ(now[1], scene.entries[1]);
  EXPECT_EQ(now[2], theirs);
  EXPECT_FALSE(doc.hasUnsavedEdits());
}

// Another program holds the image's lock (rxk-cli insert --in-place, which
// has read the image): the studio's Save waits, then refuses, and keeps the
// edit in the window; when the other program writes and lets go meanwhile,
// Save sees the new file and refuses too. Save As still works.
TEST(WriteBackTogether, SaveRefusesWhileAnotherProgramHoldsTheLockAndLosesNothing) {
  for (const bool otherWrites : {false, true}) {
    SCOPED_TRACE(otherWrites ? "the holder writes and lets go" : "the holder keeps the lock");
    Scene scene;
    const Bytes original = test::readFile(scene.path);
    EditDocument doc = EditDocument::open(systemFileServices(), scene.path);
    const Bytes mine = noise(31, 700);
    doc.replaceEntryBytes(2, mine);
    const studio::WriteBackPlan plan = doc.planWriteBack({Scene::kFree});
    OtherWriter other(scene.path);
    Bytes theirs = original;
    theirs[0x33800] = 0x11;  // the other program's change
    std::thread holder;
    if (otherWrites)
      holder = std::thread([&] {
        std::this_thread::sleep_for(studio::kSaveLockWait / 4);
        other.letGo(theirs);
      });
    try {
      doc.save(plan);
      ADD_FAILURE() << "saved";
    } catch (const IoError& error) {
      EXPECT_EQ(error.code(), otherWrites ? kImageChangedOnDisk : kFileLocked) << error.what();
      EXPECT_EQ(error.file(), scene.path);
#ifdef __linux__
      if (!otherWrites) {
        EXPECT_NE(std::string(error.what()).find("process " + std::to_string(::getpid())),
                  std::string::npos)
            << error.what();
      }
#endif
    }
    if (holder.joinable()) holder.join();
    other.letGo();
    EXPECT_EQ(test::readFile(scene.path), otherWrites ? theirs : original);
    EXPECT_TRUE(doc.hasUnsavedEdits());
    EXPECT_TRUE(std::ranges::equal(*doc.bytes(studio::EditTarget::ofEntry(2)), mine));
    // Save As writes the edit elsewhere.
    const std::string copy = scene.dir.file("copy.rom");
    doc.saveAs(plan, copy);
    EXPECT_EQ(Scene::decoded(copy)[1], mine);
    EXPECT_EQ(test::readFile(scene.path), otherWrites ? theirs : original);
  }
}

// rxk-cli -o naming the image itself, through another spelling or a link,
// is an in-place write: it takes the lock, so an edit written meanwhile by
// the lock's holder is read and kept.
TEST(WriteBackTogether, OutputNamingTheImageItselfWritesUnderItsLock) {
  for (const bool throughLink : {false, true}) {
    SCOPED_TRACE(throughLink ? "through a link to the folder" : "another spelling");
    Scene scene;
    std::string alias = scene.dir.file("./game.rom");
    if (throughLink) {
      std::error_code linked;
      fs::create_directory_symlink(scene.dir.path(), scene.dir.path() / "link", linked);
      if (linked) continue;  // a file system without links
      alias = (scene.dir.path() / "link" / "game.rom").string();
    }
    const Bytes mine = noise(41, 500);
    const std::string file = scene.dir.file("mine.bin");
    test::writeFile(file, mine);
    OtherWriter other(scene.path);
    std::future<test::CliResult> inserting = std::async(std::launch::async, [&] {
      return test::runCliCommand(
          {"insert", scene.path, "1", file, "-o", alias, "--free", Scene::kFreeText});
    });
    // The holder's edit, entry 3 anew, written while the insert waits: an
    // insert that read the image without the lock would write over it.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const Bytes theirs = noise(42, 300);
    const Bytes image = test::readFile(scene.path);
    const ImageSurvey survey(image);
    const BlockEdit edit{3, theirs, "theirs"};
    InsertionOptions options;
    options.freeRanges = {Scene::kFree};
    other.letGo(insertBlocks(image, survey, std::span(&edit, 1), options).image);
    const test::CliResult run = inserting.get();
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_NE(run.out.find(scene.path + ": written"), std::string::npos) << run.out;
    const auto now = Scene::decoded(scene.path);
    EXPECT_EQ(now[0], mine);
    EXPECT_EQ(now[2], theirs);
  }
}

// A temporary file a killed writer left beside the image is removed by the
// next write-back into that folder, the studio's Save too; one of a process
// that runs is kept.
TEST(WriteBackTogether, ASaveRemovesWhatAKilledWriterLeftInTheFolder) {
  Scene scene;
  const std::string stale = temporaryFileName(scene.dir.path().string() + "/", 2147483000u, 0);
#ifdef _WIN32
  const auto self = static_cast<std::uint64_t>(::_getpid());
#else
  const auto self = static_cast<std::uint64_t>(::getpid());
#endif
  const std::string live = temporaryFileName(scene.dir.path().string() + "/", self, 999);
  test::writeFile(stale, Bytes(100, 1));
  test::writeFile(live, Bytes(100, 2));
  EditDocument doc = EditDocument::open(systemFileServices(), scene.path);
  doc.replaceEntryBytes(3, noise(61, 200));
  doc.save(doc.planWriteBack({Scene::kFree}));
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(fs::exists(live));
}

#ifndef _WIN32
// A read-only image is not replaced, not even by root, unless the user asks
// (--force; in the studio, Save with replaceReadOnly): then it is, and stays
// read-only.
TEST(WriteBackReadOnly, IsReplacedOnlyWhenTheUserInsists) {
  Scene scene;
  ASSERT_EQ(::chmod(scene.path.c_str(), 0444), 0);
  const Bytes original = test::readFile(scene.path);
  const std::string file = scene.dir.file("e.bin");
  test::writeFile(file, noise(51, 400));
  const auto refused = test::runCliCommand({"insert", scene.path, "1", file, "--in-place"});
  EXPECT_EQ(refused.code, 1);
  EXPECT_EQ(test::readFile(scene.path), original);
  EditDocument doc = EditDocument::open(systemFileServices(), scene.path);
  doc.replaceEntryBytes(2, noise(52, 300));
  const studio::WriteBackPlan plan = doc.planWriteBack({});
  if (::geteuid() != 0) {
    // Another user is refused by the system itself, --force or not.
    EXPECT_NE(refused.err.find("permission denied"), std::string::npos) << refused.err;
    EXPECT_EQ(test::runCliCommand({"insert", scene.path, "1", file, "--in-place", "--force"}).code,
              1);
    GTEST_SKIP() << "replacing a read-only file needs root";
  }
  EXPECT_NE(refused.err.find("is read-only"), std::string::npos) << refused.err;
  EXPECT_NE(refused.err.find("--force"), std::string::npos) << refused.err;
  try {
    doc.save(plan);
    ADD_FAILURE() << "saved";
  } catch (const IoError& error) {
    EXPECT_EQ(error.code(), kFileReadOnly);
  }
  EXPECT_TRUE(doc.hasUnsavedEdits());
  EXPECT_EQ(test::readFile(scene.path), original);

  const auto forced =
      test::runCliCommand({"insert", scene.path, "1", file, "--in-place", "--force", "-q"});
  ASSERT_EQ(forced.code, 0) << forced.err;
  struct stat st {};
  ASSERT_EQ(::stat(scene.path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0444u);
  EXPECT_EQ(Scene::decoded(scene.path)[0], noise(51, 400));
  // The studio's file is now another: its Save is refused for that.
  EditDocument again = EditDocument::open(systemFileServices(), scene.path);
  again.replaceEntryBytes(2, noise(52, 300));
  again.save(again.planWriteBack({}), true);
  ASSERT_EQ(::stat(scene.path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0444u);
  EXPECT_EQ(Scene::decoded(scene.path)[1], noise(52, 300));
}
#endif

}  // namespace
}  // namespace rxk
