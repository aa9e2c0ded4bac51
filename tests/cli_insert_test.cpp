// rxk-cli insert and repack on images the tests build: where each new block
// goes, that the table points at it, and that nothing else in the image
// changes.
#include <gtest/gtest.h>

#include <filesystem>
#include <iomanip>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli_commands.h"
#include "extract/codec/block_decoder.h"
#include "extract/codec/block_pack.h"
#include "extract/common/edit_error.h"
#include "extract/common/encode_error.h"
#include "extract/edit/block_insertion.h"
#include "extract/entries/unpack.h"
#include "extract/rom/pointer_table.h"
#include "extract/rom/rom_image.h"
#include "png/png_sheet.h"
#include "tests/cli_runner.h"
#include "tests/png_builder.h"
#include "tests/rom_builder.h"

namespace rxk {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::RomBuilder;
using test::TempDir;

using Result = test::CliResult;

Result run(std::vector<std::string> args) {
  return test::runCliCommand(std::move(args));
}

// Contents that barely pack: a block larger than most.
Bytes noise(std::uint32_t seed, std::size_t size) {
  return test::noiseBytes(seed, size);
}

Bytes packed(const Bytes& data) {
  return packBlock(data).bytes;
}

// What every entry decodes to, as Unpack decodes them: the bytes, or none.
std::vector<std::optional<Bytes>> decodeAll(const Bytes& image) {
  std::vector<std::optional<Bytes>> all;
  surveyEntries(image, [&](const PlacementEntry&, std::optional<std::span<const std::uint8_t>> d) {
    all.push_back(d ? std::optional<Bytes>(Bytes(d->begin(), d->end())) : std::nullopt);
  });
  return all;
}

// The image of the scenarios: entries 1 to 5 (slot 1 skipped), entries 2 and
// 3 sharing one block, zeros from 0x31000 to the end.
struct Scene {
  explicit Scene(std::size_t imageSize = 0x32000) {
    data = {test::tileLikeBytes(3, 600), test::tileLikeBytes(5, 900), test::tileLikeBytes(5, 900),
            test::tileLikeBytes(7, 500), test::tileLikeBytes(9, 700)};
    RomBuilder rom;
    rom.addBlock(0, 0x30000, packed(data[0]))
        .setSlot(1, 0xEACBBC)
        .addBlock(2, 0x30400, packed(data[1]))
        .setSlot(3, kBankBase + 0x30400, 0x5A)
        .addBlock(5, 0x30800, packed(data[3]))
        .addBlock(6, 0x30C00, packed(data[4]))
        .resize(imageSize);
    image = rom.bytes();
    rom.writeTo(path);
  }
  // Entry k's slot in the table.
  std::int64_t slot(int k) const {
    static constexpr int kSlots[] = {0, 2, 3, 5, 6};
    return kTableStart + kSlots[k - 1] * kSlotSize;
  }
  std::string file(const std::string& name, const Bytes& bytes) const {
    test::writeFile(dir.path() / name, bytes);
    return dir.file(name);
  }

  TempDir dir;
  std::string path = dir.file("game.rom");
  std::string out = dir.file("new.rom");
  std::vector<Bytes> data;
  Bytes image;
};

// The new image against the old: entries `changed` decode to their new
// data, every other entry as before, and outside the new blocks and the
// changed slots' three pointer bytes not one byte differs.
void expectOnly(const Bytes& before, const Bytes& after, const std::map<int, Bytes>& changed) {
  const std::vector<PlacementEntry> was = readTableEntries(before);
  const std::vector<PlacementEntry> now = surveyEntries(after);
  ASSERT_EQ(was.size(), now.size());
  const auto oldDecoded = decodeAll(before);
  const auto newDecoded = decodeAll(after);
  std::vector<char> mayChange(after.size(), 0);
  for (std::size_t i = 0; i < now.size(); ++i) {
    const auto edit = changed.find(now[i].number);
    if (edit == changed.end()) {
      EXPECT_EQ(now[i].blockOffset, was[i].blockOffset) << "entry " << now[i].number;
      EXPECT_EQ(newDecoded[i], oldDecoded[i]) << "entry " << now[i].number;
      continue;
    }
    EXPECT_EQ(newDecoded[i], edit->second) << "entry " << now[i].number;
    ASSERT_TRUE(now[i].packedLength);
    for (std::int64_t b = 0; b < *now[i].packedLength; ++b)
      mayChange[static_cast<std::size_t>(now[i].blockOffset + b)] = 1;
    for (std::int64_t b = 0; b < 3; ++b)
      mayChange[static_cast<std::size_t>(now[i].slotOffset + b)] = 1;
  }
  for (std::size_t i = 0; i < before.size() && i < after.size(); ++i) {
    if (!mayChange[i]) {
      ASSERT_EQ(after[i], before[i]) << "at " << formatOffsetHex(static_cast<std::int32_t>(i));
    }
  }
  for (std::size_t i = before.size(); i < after.size(); ++i)
    if (!mayChange[i]) {
      ASSERT_EQ(after[i], 0) << "appended byte " << i;
    }
}

struct InsertCase {
  const char* name;
  std::size_t imageSize;
  int entry;
  Bytes data;
  std::vector<std::string> options;
  std::string places;  // the plan's line for the entry: number, old and new place
  std::string rule;    // and after the sizes, the rule
  std::string grows;   // the plan's line for the image's growth, if any
};

TEST(CliInsert, PlacesTheBlockByTheFirstRuleThatFits) {
  const InsertCase cases[] = {
      {"smaller: in place",
       0x32000,
       1,
       test::tileLikeBytes(3, 200),
       {},
       "    1  030000  030000",
       "in place",
       ""},
      {"larger: into the free range",
       0x32000,
       4,
       noise(1, 3000),
       {"--free", "0x31000-0x32000"},
       "    4  030800  031000",
       "free range 0x031000-0x032000",
       ""},
      {"larger, the range too small: at the end",
       0x32000,
       4,
       noise(2, 3000),
       {"--free", "0x31000-0x31100"},
       "    4  030800  032000",
       "at the end",
       "the image grows by 57344 bytes, from 200 KiB to 256 KiB\n"},
      {"a shared block: the entry moves, its sharer stays",
       0x32000,
       2,
       test::tileLikeBytes(5, 10),
       {},
       "    2  030400  032000",
       "at the end",
       "the image grows by 57344 bytes, from 200 KiB to 256 KiB\n"},
      {"the end on a skipped pointer: one byte on",
       0x29E5B8,
       5,
       noise(3, 3000),
       {},
       "    5  030C00  29E5B9",
       "at the end",
       "the image grows by 399944 bytes, from 2745784 bytes to 3 MiB\n"},
  };
  for (const InsertCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Scene scene(c.imageSize);
    const std::string file = scene.file("edit.bin", c.data);
    std::vector<std::string> args{"insert", scene.path, std::to_string(c.entry),
                                  file,     "-o",       scene.out};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const Result result = run(args);
    ASSERT_EQ(result.code, 0) << result.err;
    EXPECT_EQ(result.err, "");
    const Bytes after = test::readFile(scene.out);
    expectOnly(scene.image, after, {{c.entry, c.data}});
    // The plan: a header, the entry's line with the real sizes, the result.
    const std::vector<PlacementEntry> was = surveyEntries(scene.image);
    const std::vector<PlacementEntry> now = surveyEntries(after);
    std::ostringstream line;
    const std::size_t oldBytes = scene.data[static_cast<std::size_t>(c.entry - 1)].size();
    line << c.places << std::setw(10) << *was[static_cast<std::size_t>(c.entry - 1)].packedLength
         << std::setw(10) << *now[static_cast<std::size_t>(c.entry - 1)].packedLength
         << std::setw(11) << oldBytes << std::setw(11) << c.data.size() << "  " << c.rule
         << (oldBytes != c.data.size() ? ", decoded size changes" : "");
    EXPECT_EQ(result.out,
              "entry  old at  new at  old size  new size  old bytes  new bytes  placed\n" +
                  line.str() + "\n" + c.grows +
                  "no valid cartridge header at 0x00FFC0: no checksum written\n" + scene.out +
                  ": written, " + std::to_string(after.size()) + " bytes\n");
    EXPECT_EQ(test::readFile(scene.path), scene.image);  // the source stays as it was
  }
}

TEST(CliInsert, NoRoomAnywhereWritesNothing) {
  const Scene scene(static_cast<std::size_t>(kPointerReach) - 100);
  const std::string file = scene.file("edit.bin", noise(4, 3000));
  const Result result =
      run({"insert", scene.path, "4", file, "-o", scene.out, "--free", "0x31000-0x31100"});
  EXPECT_EQ(result.code, 1);
  const std::int64_t oldSize = *surveyEntries(scene.image)[3].packedLength;
  const std::int64_t newSize = static_cast<std::int64_t>(packed(noise(4, 3000)).size());
  EXPECT_EQ(result.err, "rxk-cli: " + scene.path + ": no room for the " + std::to_string(newSize) +
                            " bytes of entry 4: not in place (its old " + "block holds " +
                            std::to_string(oldSize) +
                            " bytes); free range 0x031000-0x031100 has 256 bytes left; the "
                            "image's end at 0x3FFF9C leaves 100 bytes below 0x400000\n");
  EXPECT_EQ(result.out, "");
  EXPECT_FALSE(fs::exists(scene.out));
}

// Round after round with the same --free: the blocks an earlier round put
// into the range are worked around, and the plan names the part used.
TEST(CliInsert, TheSameFreeRangeServesEveryRound) {
  const Scene scene;
  const std::string first = scene.file("first.bin", noise(1, 700));
  const std::string second = scene.file("second.bin", noise(2, 800));
  Result result =
      run({"insert", scene.path, "1", first, "--in-place", "--free", "0x31000-0x32000"});
  ASSERT_EQ(result.code, 0) << result.err;
  EXPECT_NE(result.out.find("free range 0x031000-0x032000"), std::string::npos) << result.out;
  const std::size_t firstSize = packed(noise(1, 700)).size();
  // Entry 1's new block now lies at the range's start; entry 4 goes after it.
  result = run({"insert", scene.path, "4", second, "--in-place", "--free", "0x31000-0x32000"});
  ASSERT_EQ(result.code, 0) << result.err;
  const std::string part = "free range 0x" +
                           formatOffsetHex(0x31000 + static_cast<std::int32_t>(firstSize)) +
                           "-0x032000";
  EXPECT_NE(result.out.find(part), std::string::npos) << result.out;
  const std::vector<std::optional<Bytes>> after = decodeAll(test::readFile(scene.path));
  EXPECT_EQ(after[0], noise(1, 700));
  EXPECT_EQ(after[3], noise(2, 800));
  EXPECT_EQ(after[4], scene.data[4]);
}

TEST(CliInsert, InPlaceDryRunQuietAndFill) {
  const Scene scene;
  const std::string file = scene.file("edit.bin", test::tileLikeBytes(3, 100));
  // A dry run prints the plan and writes nothing.
  const Result dry = run({"insert", scene.path, "1", file, "--in-place", "--dry-run"});
  EXPECT_EQ(dry.code, 0);
  EXPECT_NE(dry.out.find("in place, decoded size changes\nno valid cartridge header at 0x00FFC0: "
                         "no checksum written\ndry run: nothing written\n"),
            std::string::npos)
      << dry.out;
  EXPECT_EQ(test::readFile(scene.path), scene.image);

  // --fill pads exactly the old block's bytes the new one leaves.
  const Result filled =
      run({"insert", scene.path, "1", file, "--in-place", "-q", "--fill", "0xFF"});
  EXPECT_EQ(filled.code, 0) << filled.err;
  EXPECT_EQ(filled.out, "");
  const Bytes after = test::readFile(scene.path);
  const std::int64_t oldSize = *surveyEntries(scene.image)[0].packedLength;
  const auto newSize = static_cast<std::int64_t>(packed(test::tileLikeBytes(3, 100)).size());
  for (std::int64_t i = newSize; i < oldSize; ++i)
    EXPECT_EQ(after[static_cast<std::size_t>(0x30000 + i)], 0xFF);
  Bytes expected = scene.image;
  const Bytes block = packed(test::tileLikeBytes(3, 100));
  std::copy(block.begin(), block.end(), expected.begin() + 0x30000);
  std::fill(expected.begin() + 0x30000 + newSize, expected.begin() + 0x30000 + oldSize, 0xFF);
  EXPECT_EQ(after, expected);
  EXPECT_FALSE(std::any_of(fs::directory_iterator(scene.dir.path()), fs::directory_iterator(),
                           [](const fs::directory_entry& e) {
                             return e.path().filename().string().starts_with(".rxk-");
                           }));
}

TEST(CliInsert, BackupKeepsOneGenerationOfTheImage) {
  const Scene scene;
  const std::string bak = scene.path + ".bak";
  const std::string first = scene.file("first.bin", test::tileLikeBytes(3, 100));
  const std::string second = scene.file("second.bin", test::tileLikeBytes(4, 120));
  // Without --backup there is none.
  ASSERT_EQ(run({"insert", scene.path, "1", first, "-o", scene.out}).code, 0);
  EXPECT_FALSE(fs::exists(bak));
  // Each write over the image keeps what it replaced, and only that.
  ASSERT_EQ(run({"insert", scene.path, "1", first, "--in-place", "--backup"}).code, 0);
  EXPECT_EQ(test::readFile(bak), scene.image);
  const Bytes once = test::readFile(scene.path);
  ASSERT_EQ(run({"insert", scene.path, "1", second, "--in-place", "--backup"}).code, 0);
  EXPECT_EQ(test::readFile(bak), once);
  EXPECT_NE(test::readFile(scene.path), once);
  // A write that changes nothing replaces nothing, the backup included.
  ASSERT_EQ(run({"insert", scene.path, "1", second, "--in-place", "--backup"}).code, 0);
  EXPECT_EQ(test::readFile(bak), once);
  // It is for writes over the image.
  const Result usage = run({"insert", scene.path, "1", first, "-o", scene.out, "--backup"});
  EXPECT_EQ(usage.code, 2);
  EXPECT_NE(usage.err.find("--backup needs --in-place"), std::string::npos) << usage.err;
}

TEST(CliInsert, ErrorsNameTheFileAndWriteNothing) {
  const Scene scene;
  const std::string good = scene.file("good.bin", test::tileLikeBytes(1, 10));
  const std::string big = scene.file("big.bin", Bytes(65536, 1));
  const std::string sixtyFive = scene.file("max.bin", noise(9, 65535));
  const std::string small = scene.file("small.rom", Bytes(static_cast<std::size_t>(kTableEnd) - 1));
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string err;
  } cases[] = {
      {{"insert", scene.path, "6", good},
       1,
       scene.path + ": there is no entry 6 (the table has 5 entries)"},
      {{"insert", scene.path, "0", good},
       1,
       scene.path + ": there is no entry 0 (the table has 5 entries)"},
      {{"insert", scene.path, "1", big},
       1,
       big + ": larger than 65535 bytes, the most a block can hold"},
      {{"insert", small, "1", good},
       1,
       small + ": the image (186645 bytes) ends before the pointer table does (at 0x02D916)"},
      {{"insert", scene.path, "1", scene.dir.file("none.bin")},
       1,
       scene.dir.file("none.bin") + ": File not found"},
      {{"insert", scene.dir.file("none.rom"), "1", good},
       1,
       scene.dir.file("none.rom") + ": File not found"},
      // A range over the table or past the image stays an error (one over
      // blocks is used around them: CliInsert.TheSameFreeRangeServesEveryRound).
      {{"insert", scene.path, "1", good, "--free", "0x2D000-0x2D600"},
       1,
       scene.path +
           ": free range 0x02D000-0x02D600 overlaps the pointer table (0x02D536-0x02D916)"},
      {{"insert", scene.path, "1", good, "--free", "0x31000-0x40000"},
       1,
       scene.path + ": free range 0x031000-0x040000 reaches past the image's end (0x032000)"},
      {{"insert", scene.path, "1", good},
       2,
       "insert: give -o OUT, --in-place or --patch FILE (or --dry-run)"},
      {{"insert", scene.path, "x1", good, "--in-place"}, 2, "insert: 'x1' is not an entry number"},
      {{"insert", scene.path, "1", good, "--in-place", "--free", "5"},
       2,
       "insert: --free '5' is not a range A-B (decimal, 0x or $ hexadecimal)"},
      {{"insert", scene.path, "1", good, "--in-place", "--fill", "0x100"},
       2,
       "insert: --fill '0x100' is not a byte (0 to 255, or 0x00 to 0xFF)"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.err);
    const bool inPlace = std::find(c.args.begin(), c.args.end(), "--in-place") != c.args.end();
    if (!inPlace && c.code != 2) c.args.insert(c.args.end(), {"-o", scene.out});
    const Result result = run(c.args);
    EXPECT_EQ(result.code, c.code);
    // A wrong command line adds a line pointing to the command's help.
    const std::string hint =
        c.code == 2 ? "rxk-cli: try 'rxk-cli insert --help' for more information\n" : "";
    EXPECT_EQ(result.err, "rxk-cli: " + c.err + "\n" + hint);
    EXPECT_EQ(result.out, "");
    EXPECT_FALSE(fs::exists(scene.out));
    EXPECT_EQ(test::readFile(scene.path), scene.image);
  }
  // The largest block there is fits (at the end).
  EXPECT_EQ(run({"insert", scene.path, "1", sixtyFive, "-o", scene.out, "-q"}).code, 0);
  expectOnly(scene.image, test::readFile(scene.out), {{1, noise(9, 65535)}});
}

TEST(CliInsert, RefusesAChangeThatWouldChangeAnotherEntry) {
  // Entry 2's block copies from before its own start: from the end of what
  // entry 1 leaves in Unpack's buffer. A new entry 1 would change it.
  RomBuilder rom;
  rom.addBlock(0, 0x30000, test::runBlock('A', 65535))
      .addBlock(1, 0x31000, test::BlockWriter(0, 6).literal('x').copy(3, 5).bytes());
  TempDir dir;
  rom.writeTo(dir.file("rom"));
  test::writeFile(dir.path() / "e.bin", Bytes(65535, 'B'));
  const Result result =
      run({"insert", dir.file("rom"), "1", dir.file("e.bin"), "-o", dir.file("o")});
  EXPECT_EQ(result.code, 1);
  EXPECT_EQ(result.err, "rxk-cli: " + dir.file("rom") +
                            ": entry 2 would decode differently (its block copies from before its "
                            "start, from what the entry before it leaves) after the change; "
                            "nothing was written\n");
  EXPECT_FALSE(fs::exists(dir.file("o")));
}

// The final check decodes again only the entries whose decoding can have
// changed; these are the ones it must not pass over.
TEST(CliInsert, TheCheckFollowsWhatTheBufferEndHolds) {
  // A block that copies from before its start: from the buffer's last bytes.
  const Bytes readsBack = test::BlockWriter(0, 6).literal('x').copy(3, 5).bytes();
  const std::string wouldChange =
      " would decode differently (its block copies from before its start, from what the entry "
      "before it leaves) after the change; nothing was written\n";
  const struct {
    const char* name;
    std::vector<Bytes> blocks;  // entries 1 and up, one after another from 0x30000; {}: fails
    Bytes entry1;               // the new contents of entry 1
    std::string error;          // "" when it goes in
  } cases[] = {
      {"an entry that does not touch the buffer's end between",
       {test::runBlock('A', 65535), test::runBlock('C', 100), readsBack},
       Bytes(65535, 'B'),
       "entry 3" + wouldChange},
      {"a smaller edit leaves the buffer's end as it was before it",
       {test::runBlock('A', 65535), readsBack},
       Bytes(100, 'A'),
       "entry 2" + wouldChange},
      {"a failing entry between",
       {test::runBlock('A', 65535), {}, readsBack},
       Bytes(65535, 'B'),
       "entry 3" + wouldChange},
      {"an entry between writes the whole buffer again",
       {test::runBlock('A', 65535), test::runBlock('C', 65535), readsBack},
       Bytes(65535, 'B'),
       ""},
      {"an edit that leaves the buffer's end the same",
       {test::runBlock('A', 65535), readsBack},
       [] {
         Bytes b(65535, 'A');
         b[5] = 'B';
         return b;
       }(),
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RomBuilder rom;
    std::int32_t at = 0x30000;
    for (std::size_t k = 0; k < c.blocks.size(); ++k) {
      if (c.blocks[k].empty()) {
        rom.setSlot(static_cast<int>(k), 1);  // a negative offset: the entry fails
        continue;
      }
      rom.addBlock(static_cast<int>(k), at, c.blocks[k]);
      at += static_cast<std::int32_t>(c.blocks[k].size());
    }
    rom.resize(0x40000);
    TempDir dir;
    rom.writeTo(dir.file("rom"));
    test::writeFile(dir.path() / "e.bin", c.entry1);
    const Result result = run({"insert", dir.file("rom"), "1", dir.file("e.bin"), "-o",
                               dir.file("o"), "-q", "--free", "0x38000-0x40000"});
    if (c.error.empty()) {
      ASSERT_EQ(result.code, 0) << result.err;
      expectOnly(rom.bytes(), test::readFile(dir.file("o")), {{1, c.entry1}});
    } else {
      EXPECT_EQ(result.code, 1);
      EXPECT_EQ(result.err, "rxk-cli: " + dir.file("rom") + ": " + c.error);
      EXPECT_FALSE(fs::exists(dir.file("o")));
    }
  }
}

// An unpacked folder of the scene, as `unpack` writes it.
fs::path unpackScene(const Scene& scene) {
  const fs::path folder = scene.dir.path() / "GFX";
  const Result unpacked = run({"unpack", scene.path, "-o", folder.string()});
  EXPECT_EQ(unpacked.code, 0) << unpacked.err;
  return folder;
}
std::string entryFile(const Scene& scene, const fs::path& folder, int k) {
  const auto& entries = readTableEntries(scene.image);
  return (folder / outputFileName(static_cast<std::size_t>(k),
                                  static_cast<std::int32_t>(
                                      entries[static_cast<std::size_t>(k - 1)].blockOffset)))
      .string();
}

TEST(CliRepack, AnUneditedFolderGivesBackTheSameImage) {
  const Scene scene;
  const fs::path folder = unpackScene(scene);
  // With the record unpack left, and without it (the files compared with
  // the entries themselves).
  for (const bool record : {true, false}) {
    SCOPED_TRACE(record ? "with the record" : "without a record");
    if (!record) fs::remove(folder / "rxk-unpack.txt");
    const std::string none =
        record ? "no file was edited since unpack\n" : "no file differs from its entry\n";
    const Result result = run({"repack", scene.path, folder.string(), "-o", scene.out});
    EXPECT_EQ(result.code, 0) << result.err;
    EXPECT_EQ(result.out,
              none + scene.out + ": written, " + std::to_string(scene.image.size()) + " bytes\n");
    EXPECT_EQ(test::readFile(scene.out), scene.image);

    // In place, the image is not even rewritten.
    const auto written = fs::last_write_time(scene.path);
    const Result inPlace = run({"repack", scene.path, folder.string(), "--in-place"});
    EXPECT_EQ(inPlace.code, 0);
    EXPECT_EQ(inPlace.out, none + scene.path + ": unchanged, not written\n");
    EXPECT_EQ(fs::last_write_time(scene.path), written);
  }
}

TEST(CliRepack, ThreeEditsChangeExactlyThoseThreeEntries) {
  const Scene scene;
  const fs::path folder = unpackScene(scene);
  // Smaller (in place), larger (into the free range), the shared block (moves).
  const std::map<int, Bytes> edits = {
      {1, test::tileLikeBytes(3, 300)}, {4, noise(5, 2000)}, {2, test::tileLikeBytes(6, 900)}};
  for (const auto& [k, data] : edits) test::writeFile(entryFile(scene, folder, k), data);
  // Other files in the folder are passed over.
  test::writeFile(folder / "notes.txt", test::text("x"));
  const Result result =
      run({"repack", scene.path, folder.string(), "--in-place", "--free", "0x31000-0x32000"});
  ASSERT_EQ(result.code, 0) << result.err;
  const Bytes after = test::readFile(scene.path);
  expectOnly(scene.image, after, edits);
  EXPECT_EQ(after.size(), scene.image.size());
  // The plan: each entry's places, the sizes (columns 22 to 41), the rule.
  std::istringstream lines(result.out);
  std::vector<std::string> placed;
  for (std::string line; std::getline(lines, line);)
    placed.push_back(line.starts_with(" ") || line.starts_with("entry")
                         ? line.substr(0, 22) + line.substr(64)
                         : line);
  EXPECT_EQ(
      placed,
      (std::vector<std::string>{
          "entry  old at  new at  placed", "    1  030000  030000  in place, decoded size changes",
          "    2  030400  031000  free range 0x031000-0x032000",
          "    4  030800  " +
              formatOffsetHex(0x31000 + static_cast<std::int32_t>(packed(edits.at(2)).size())) +
              "  free range 0x031000-0x032000, decoded size changes",
          "no valid cartridge header at 0x00FFC0: no checksum written",
          scene.path + ": written, " + std::to_string(after.size()) + " bytes"}));
  // Repacking the same folder into the result changes nothing more.
  const Result again = run({"repack", scene.path, folder.string(), "-o", scene.out});
  EXPECT_EQ(again.code, 0);
  EXPECT_EQ(test::readFile(scene.out), after);
}

TEST(CliRepack, FolderErrorsNameTheFile) {
  const Scene scene;
  const fs::path folder = unpackScene(scene);
  const std::string stray = (folder / "6)$000000.bin").string();
  test::writeFile(stray, test::text("x"));
  Result result = run({"repack", scene.path, folder.string(), "-o", scene.out});
  EXPECT_EQ(result.code, 1);
  EXPECT_EQ(result.err, "rxk-cli: " + stray + ": names entry 6, but the table has 5 entries\n");
  fs::remove(stray);

  const std::string twice = (folder / "1)$000000.bin").string();
  test::writeFile(twice, test::text("x"));
  result = run({"repack", scene.path, folder.string(), "-o", scene.out});
  EXPECT_EQ(result.code, 1);
  EXPECT_EQ(result.err, "rxk-cli: " + entryFile(scene, folder, 1) +
                            ": a second file for entry 1, beside " + twice + "\n");
  fs::remove(twice);

  test::writeFile(entryFile(scene, folder, 3), Bytes(65536, 0));
  result = run({"repack", scene.path, folder.string(), "-o", scene.out});
  EXPECT_EQ(result.code, 1);
  EXPECT_EQ(result.err, "rxk-cli: " + entryFile(scene, folder, 3) +
                            ": larger than 65535 bytes, the most a block can hold\n");

  // A sheet beside its .bin is read too, whatever the files' times: one
  // that is no PNG is an error naming it.
  test::writeFile(entryFile(scene, folder, 3), scene.data[2]);
  const std::string sheet = (folder / "3)$030400.png").string();
  test::writeFile(sheet, test::text("png"));
  fs::last_write_time(sheet,
                      fs::last_write_time(entryFile(scene, folder, 3)) + std::chrono::seconds(5));
  result = run({"repack", scene.path, folder.string(), "-o", scene.out});
  EXPECT_EQ(result.code, 1);
  EXPECT_EQ(result.err, "rxk-cli: " + sheet + ": not a PNG file\n");
  EXPECT_FALSE(fs::exists(scene.out));
  // An older sheet is no different.
  fs::last_write_time(sheet,
                      fs::last_write_time(entryFile(scene, folder, 3)) - std::chrono::seconds(5));
  result = run({"repack", scene.path, folder.string(), "-o", scene.out});
  EXPECT_EQ(result.code, 1);
  EXPECT_EQ(result.err, "rxk-cli: " + sheet + ": not a PNG file\n");
  fs::remove(sheet);
  result = run({"repack", scene.path, folder.string(), "-o", scene.out});
  EXPECT_EQ(result.code, 0) << result.err;

  result = run({"repack", scene.path, scene.dir.file("missing"), "-o", scene.dir.file("o2")});
  EXPECT_EQ(result.code, 1);
  EXPECT_EQ(result.err, "rxk-cli: " + scene.dir.file("missing") + ": no such folder\n");
  EXPECT_FALSE(fs::exists(scene.dir.file("o2")));
}

// PNG sheets as rxk writes them, read back by insert and repack exactly as
// `rxk-cli tiles` reads them with no options.
TEST(CliInsertSheet, InsertsTheBytesOfASheetInItsOwnFormat) {
  const Scene scene;
  // An odd length in a format other than the default: the sheet's text
  // chunk alone gives both back.
  const Bytes data = test::tileLikeBytes(11, 701);
  const std::string file = scene.file("new.png", encodeSheetPng(data, TileFormat::Planar2, 5, {}));
  const Result result = run({"insert", scene.path, "4", file, "-o", scene.out, "-q"});
  ASSERT_EQ(result.code, 0) << result.err;
  expectOnly(scene.image, test::readFile(scene.out), {{4, data}});
}

TEST(CliInsertSheet, BrokenSheetsAreErrorsNamingTheFile) {
  const Scene scene;
  Bytes truncated = encodeSheetPng(test::tileLikeBytes(2, 64), TileFormat::Planar4, 16, {});
  truncated.resize(truncated.size() / 2);
  // 8 x 8 truecolour, one pixel of a colour the grey ramp lacks.
  Bytes rows;
  for (int i = 0; i < 64; ++i) rows.insert(rows.end(), {0x11, 0x11, 0x11});
  rows[3 * 9] = 0x12;
  const struct {
    const char* name;
    Bytes png;
    std::string error;
  } cases[] = {
      {"text.png", test::text("no png"), "not a PNG file"},
      {"half.png", truncated, ""},
      {"colour.png", test::makePng(8, 8, 8, 2, test::unfilteredRows(rows, 24)),
       "pixel (1, 1): colour #121111 is not in the palette (a truecolour sheet, matched through "
       "the grey ramp; name other colours with --palette)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = scene.file(c.name, c.png);
    const Result result = run({"insert", scene.path, "2", file, "-o", scene.out});
    EXPECT_EQ(result.code, 1);
    EXPECT_TRUE(result.err.starts_with("rxk-cli: " + file + ": " + c.error)) << result.err;
    EXPECT_TRUE(result.out.empty());
    EXPECT_FALSE(fs::exists(scene.out));
  }
}

TEST(CliRepackSheet, SheetsOfAnUnpackedFolderAreReadBack) {
  const Scene scene;
  const fs::path folder = scene.dir.path() / "GFX";
  ASSERT_EQ(run({"unpack", scene.path, "-o", folder.string(), "--png"}).code, 0);
  for (const bool sheetsNewer : {false, true}) {
    SCOPED_TRACE(sheetsNewer ? "sheets newer" : "as unpack wrote them");
    if (sheetsNewer)
      for (const auto& item : fs::directory_iterator(folder))
        if (item.path().extension() == ".png")
          fs::last_write_time(item.path(),
                              fs::file_time_type::clock::now() + std::chrono::seconds(10));
    const Result result = run({"repack", scene.path, folder.string(), "-o", scene.out});
    EXPECT_EQ(result.code, 0) << result.err;
    EXPECT_EQ(result.out, "no file was edited since unpack\n" + scene.out + ": written, " +
                              std::to_string(scene.image.size()) + " bytes\n");
    EXPECT_EQ(test::readFile(scene.out), scene.image);
  }

  // A sheet alone, its .bin gone, still stands for its entry.
  const std::string bin = entryFile(scene, folder, 5);
  const std::string png = bin.substr(0, bin.size() - 4) + ".png";
  fs::remove(bin);
  ASSERT_EQ(run({"repack", scene.path, folder.string(), "-o", scene.out, "-q"}).code, 0);
  EXPECT_EQ(test::readFile(scene.out), scene.image);

  // Some indices edited in that sheet: exactly that entry changes.
  Bytes edited = scene.data[4];
  for (std::size_t i = 100; i < 140; ++i) edited[i] ^= 0x3C;
  test::writeFile(png, encodeSheetPng(edited, kDefaultTileFormat, kDefaultTilesPerRow, {}));
  const Result result =
      run({"repack", scene.path, folder.string(), "-o", scene.out, "--free", "0x31000-0x32000"});
  ASSERT_EQ(result.code, 0) << result.err;
  EXPECT_TRUE(result.out.starts_with("entry  old at  new at")) << result.out;
  expectOnly(scene.image, test::readFile(scene.out), {{5, edited}});

  // An edited sheet beside an older .bin wins over it.
  test::writeFile(bin, scene.data[4]);
  fs::last_write_time(bin, fs::last_write_time(png) - std::chrono::seconds(5));
  ASSERT_EQ(run({"repack", scene.path, folder.string(), "-o", scene.out, "-q", "--free",
                 "0x31000-0x32000"})
                .code,
            0);
  expectOnly(scene.image, test::readFile(scene.out), {{5, edited}});
}

TEST(CliInsert, TheSurveyReadsTheWholeTableAndDecodesAsUnpackDoes) {
  // An image that ends where the table does has every slot, the last too;
  // one byte shorter, it has no table.
  RomBuilder rom;
  rom.setSlot(0, kBankBase + 0x40000).setSlot(247, kBankBase + 0x50000);
  Bytes image = rom.bytes();
  ASSERT_EQ(image.size(), 0x2D916u);
  const std::vector<PlacementEntry> entries = readTableEntries(image);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[1].number, 2);
  EXPECT_EQ(entries[1].slotOffset, 0x2D912);
  EXPECT_EQ(entries[1].blockOffset, 0x50000);
  image.pop_back();
  try {
    readTableEntries(image);
    ADD_FAILURE() << "read a table the image cuts";
  } catch (const EditError& error) {
    EXPECT_EQ(error.code(), kImageTooSmall);
  }

  // A copy from before its block's start reads the end of the buffer the
  // blocks share: what the 65,535 bytes of entry 1 left there, then the
  // byte past them, never written.
  RomBuilder shared;
  shared.addBlock(0, 0x30000, test::runBlock(7, 0xFFFF));
  shared.addBlock(1, 0x31000, test::BlockWriter(0, 3).copy(2, 3).bytes());
  const std::vector<std::optional<Bytes>> all = decodeAll(shared.bytes());
  ASSERT_EQ(all.size(), 2u);
  ASSERT_TRUE(all[1]);
  EXPECT_EQ(*all[1], (Bytes{7, 0, 7}));
}

TEST(CliInsert, AnEditTooLargeForABlockNamesItsFile) {
  Scene scene;
  const ImageSurvey survey(scene.image);
  const BlockEdit edit{1, Bytes(0x10000, 1), "big.bin"};
  try {
    insertBlocks(scene.image, survey, {&edit, 1}, {});
    ADD_FAILURE() << "packed 65,536 bytes into a block";
  } catch (const EncodeError& error) {
    EXPECT_EQ(error.file(), "big.bin");
    EXPECT_EQ(error.kind(), EncodeErrorKind::kInputTooLarge);
  }
}

}  // namespace
}  // namespace rxk
