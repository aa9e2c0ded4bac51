// The round trip as users make it: unpack --png, an editor's save, repack.
// Each way an editor can change a sheet, on sheets the tests build, gives
// exactly the bytes meant or a clear error with nothing written; unpack
// never overwrites an edit; the folder's record makes repack take only the
// files edited since. Then the same with the real editors, where installed.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "digest/xxh3_hasher.h"
#include "extract/codec/block_pack.h"
#include "extract/common/data_error.h"
#include "extract/common/number_text.h"
#include "extract/edit/block_insertion.h"
#include "extract/entries/entry_files.h"
#include "extract/entries/unpack.h"
#include "extract/tiles/palette.h"
#include "extract/tiles/sheet_pixels.h"
#include "png/png_chunks.h"
#include "png/png_codec.h"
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

// An image of three entries: 2,048 bytes (64 tiles, four whole rows of a
// sheet), 1,344 bytes (42 tiles: the sheet's third row has 6 empty cells)
// and 640 bytes.
struct Scene {
  Scene() {
    data = {test::tileLikeBytes(3, 2048), test::tileLikeBytes(5, 1344),
            test::tileLikeBytes(7, 640)};
    RomBuilder rom;
    rom.addBlock(0, 0x30000, packBlock(data[0]).bytes)
        .addBlock(1, 0x30800, packBlock(data[1]).bytes)
        .addBlock(2, 0x31000, packBlock(data[2]).bytes)
        .resize(0x40000);
    image = rom.bytes();
    rom.writeTo(path);
  }
  std::string name(int k, const char* extension) const {
    static constexpr std::int32_t kOffsets[] = {0x30000, 0x30800, 0x31000};
    std::string bin =
        (folder / outputFileName(static_cast<std::size_t>(k), kOffsets[k - 1])).string();
    return bin.substr(0, bin.size() - 4) + extension;
  }
  std::string bin(int k) const { return name(k, ".bin"); }
  // Entry k's file as unpack names the files it writes: the folder, "/" and
  // the name, on every system.
  std::string unpackedBin(int k) const {
    static constexpr std::int32_t kOffsets[] = {0x30000, 0x30800, 0x31000};
    return folder.string() + "/" + outputFileName(static_cast<std::size_t>(k), kOffsets[k - 1]);
  }
  std::string png(int k) const { return name(k, ".png"); }
  // What entry k of the repacked image decodes to.
  Bytes entryOf(const Bytes& repacked, int k) const {
    Bytes bytes;
    surveyEntries(repacked,
                  [&](const PlacementEntry& e, std::optional<std::span<const std::uint8_t>> now) {
                    if (e.number == k && now) bytes.assign(now->begin(), now->end());
                  });
    return bytes;
  }

  TempDir dir;
  std::string path = dir.file("game.rom");
  std::string out = dir.file("new.rom");
  fs::path folder = dir.path() / "GFX";
  std::vector<Bytes> data;
  Bytes image;
};

// Rewrites a sheet as an editor would: its pixels as colours, a new palette.
struct EditedSheet {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<Rgb> colours;  // a colour a pixel
  std::vector<PngText> texts;
};

EditedSheet openSheet(const Bytes& png) {
  const PngImage image = decodePng(png);
  EditedSheet sheet{image.width, image.height, {}, image.texts};
  for (const std::uint8_t i : image.indices)
    sheet.colours.push_back(Rgb{image.palette[i].r, image.palette[i].g, image.palette[i].b});
  return sheet;
}

// The sheet saved indexed at 8 bits with its colours in `order` (the first
// colour of each pixel met first, when `order` is empty: as editors that
// rebuild the palette from the picture do).
Bytes saveSheet(const EditedSheet& sheet, std::vector<Rgb> order = {}) {
  for (const Rgb& c : sheet.colours)
    if (std::find(order.begin(), order.end(), c) == order.end()) order.push_back(c);
  std::vector<std::uint8_t> indices;
  for (const Rgb& c : sheet.colours)
    indices.push_back(
        static_cast<std::uint8_t>(std::find(order.begin(), order.end(), c) - order.begin()));
  return encodeIndexedPng(IndexedImageView{sheet.width, sheet.height, 8, order, indices},
                          sheet.texts);
}

Rgb grey(unsigned index) {
  return makeGreyRamp(16)[index];
}

// Pixel (x, y) of a 4bpp sheet 16 tiles wide is bit (7 - x % 8) of the four
// planes of its row in its tile: the bytes of `data` it changes, as a new index.
Bytes withPixel(Bytes data, unsigned x, unsigned y, unsigned index) {
  const std::size_t tile = (y / 8) * 16 + x / 8;
  const unsigned row = y % 8;
  const unsigned bit = 7 - x % 8;
  // Planar 4bpp: planes 0 and 1 interleaved in the first 16 bytes, 2 and 3 in the next.
  const std::size_t at[4] = {tile * 32 + row * 2, tile * 32 + row * 2 + 1, tile * 32 + 16 + row * 2,
                             tile * 32 + 16 + row * 2 + 1};
  for (unsigned plane = 0; plane < 4; ++plane) {
    data[at[plane]] = static_cast<std::uint8_t>(data[at[plane]] & ~(1u << bit));
    data[at[plane]] = static_cast<std::uint8_t>(data[at[plane]] | (((index >> plane) & 1u) << bit));
  }
  return data;
}

unsigned indexAt(const Bytes& data, unsigned x, unsigned y) {
  const std::size_t tile = (y / 8) * 16 + x / 8;
  const unsigned row = y % 8;
  const unsigned bit = 7 - x % 8;
  const std::size_t at[4] = {tile * 32 + row * 2, tile * 32 + row * 2 + 1, tile * 32 + 16 + row * 2,
                             tile * 32 + 16 + row * 2 + 1};
  unsigned index = 0;
  for (unsigned plane = 0; plane < 4; ++plane) index |= ((data[at[plane]] >> bit) & 1u) << plane;
  return index;
}

TEST(RoundTrip, PixelHelpersMatchTheSheet) {
  // The pixels the cases below paint hold other indices before.
  {
    const Scene scene;
    EXPECT_NE(indexAt(scene.data[0], 1, 1), 9u);
    EXPECT_NE(indexAt(scene.data[0], 1, 1), 8u);
    EXPECT_NE(indexAt(scene.data[0], 20, 5), 2u);
    EXPECT_NE(indexAt(scene.data[0], 7, 7), 1u);
    EXPECT_NE(indexAt(scene.data[1], 0, 0), 15u);
    EXPECT_NE(indexAt(scene.data[1], 1, 1), 8u);
  }
  // The helpers above agree with the sheet rxk writes.
  const Scene scene;
  const Bytes data = scene.data[0];
  const PngImage image = decodePng(encodeSheetPng(data, kDefaultTileFormat, 16, {}));
  for (const unsigned y : {0u, 1u, 9u, 31u})
    for (const unsigned x : {0u, 1u, 8u, 127u})
      EXPECT_EQ(indexAt(data, x, y), image.indices[y * image.width + x]) << x << "," << y;
  EXPECT_EQ(indexAt(withPixel(data, 9, 3, 11), 9, 3), 11u);
}

struct EditorCase {
  const char* name;
  int entry;
  // Changes the folder as the editor would.
  std::function<void(const Scene&)> edit;
  // The entry's bytes after repack, or none for an error.
  std::function<std::optional<Bytes>(const Scene&)> expected;
  std::string error;  // the message (after "rxk-cli: ") when expected gives none
  std::string note;   // a line the plan must hold, if any
};

void writeSheet(const Scene& scene, int k, const Bytes& png) {
  test::writeFile(scene.png(k), png);
}

Bytes readSheet(const Scene& scene, int k) {
  return test::readFile(scene.png(k));
}

std::vector<PngText> withoutTag(std::vector<PngText> texts) {
  std::erase_if(texts, [](const PngText& t) { return t.keyword == "rxk"; });
  return texts;
}

// The sheet of entry 3 as `unpack --png --palette` writes it with colours 0
// and 1 alike (black): its pixels of index 1 drawn black, its tag saying so.
EditedSheet sheetWithSharedBlack(const Scene& s) {
  EditedSheet sheet = openSheet(readSheet(s, 3));
  Palette recorded = makeGreyRamp(16);
  recorded[1] = recorded[0];
  for (PngText& t : sheet.texts)
    if (t.keyword == "rxk") t.value = formatSheetTag(SheetTag{"4bpp", 640, recorded});
  for (Rgb& c : sheet.colours)
    if (c == grey(1)) c = grey(0);
  return sheet;
}

// Lightest first, as some editors sort.
std::vector<Rgb> lightestFirst() {
  std::vector<Rgb> order;
  for (unsigned i = 16; i-- > 0;) order.push_back(grey(i));
  return order;
}

// A pixel of entry 3 whose index is neither 0 nor 1 (checked below).
constexpr struct { unsigned x, y; } kRedrawn{3, 3};

std::vector<EditorCase> editorCases() {
  // The pixel redrawn black must have been another index.
  EXPECT_GT(indexAt(test::tileLikeBytes(7, 640), kRedrawn.x, kRedrawn.y), 1u);
  return {
      {"palette reordered, colours kept, one pixel painted", 1,
       [](const Scene& s) {
         EditedSheet sheet = openSheet(readSheet(s, 1));
         sheet.colours[1 * sheet.width + 1] = grey(9);
         // Lightest first, as some editors sort.
         std::vector<Rgb> order;
         for (unsigned i = 16; i-- > 0;) order.push_back(grey(i));
         writeSheet(s, 1, saveSheet(sheet, order));
       },
       [](const Scene& s) { return std::optional(withPixel(s.data[0], 1, 1, 9)); }, "", ""},
      {"palette rebuilt from the picture (colours in order of use)", 1,
       [](const Scene& s) {
         EditedSheet sheet = openSheet(readSheet(s, 1));
         sheet.colours[5 * sheet.width + 20] = grey(2);
         writeSheet(s, 1, saveSheet(sheet));
       },
       [](const Scene& s) { return std::optional(withPixel(s.data[0], 20, 5, 2)); }, "", ""},
      {"a colour added", 1,
       [](const Scene& s) {
         EditedSheet sheet = openSheet(readSheet(s, 1));
         sheet.colours[1 * sheet.width + 1] = Rgb{255, 0, 0};
         writeSheet(s, 1, saveSheet(sheet));
       },
       nullptr,
       "GFX/1)$030000.png: pixel (1, 1): colour #FF0000 is not among the colours the sheet was "
       "written with (its palette was changed)",
       ""},
      {"a colour at two indices, palette rewritten, one other pixel painted", 3,
       [](const Scene& s) {
         EditedSheet sheet = sheetWithSharedBlack(s);
         sheet.colours[3 * sheet.width + 3] = grey(9);
         writeSheet(s, 3, saveSheet(sheet, lightestFirst()));
       },
       [](const Scene& s) { return std::optional(withPixel(s.data[2], 3, 3, 9)); }, "", ""},
      {"a colour at two indices, a pixel drawn in it", 3,
       [](const Scene& s) {
         EditedSheet sheet = sheetWithSharedBlack(s);
         sheet.colours[kRedrawn.y * sheet.width + kRedrawn.x] = grey(0);
         writeSheet(s, 3, saveSheet(sheet, lightestFirst()));
       },
       nullptr,
       "GFX/3)$031000.png: pixel (" + std::to_string(kRedrawn.x) + ", " +
           std::to_string(kRedrawn.y) +
           "): colour #000000 stands for indices 0 and 1, and the pixel was index " +
           std::to_string(indexAt(test::tileLikeBytes(7, 640), kRedrawn.x, kRedrawn.y)) +
           " before this edit: which one is meant cannot be known (give each index a colour of "
           "its own to draw it)",
       ""},
      {"tag dropped, extra cells empty: the entry's size", 2,
       [](const Scene& s) {
         EditedSheet sheet = openSheet(readSheet(s, 2));
         sheet.texts = withoutTag(sheet.texts);
         sheet.colours[0] = grey(15);
         writeSheet(s, 2, saveSheet(sheet, makeGreyRamp(16)));
       },
       [](const Scene& s) { return std::optional(withPixel(s.data[1], 0, 0, 15)); }, "", ""},
      {"tag dropped, palette sorted anew (as ImageMagick's -strip does)", 2,
       [](const Scene& s) {
         EditedSheet sheet = openSheet(readSheet(s, 2));
         sheet.texts = withoutTag(sheet.texts);
         sheet.colours[1 * sheet.width + 1] = grey(8);
         writeSheet(s, 2, saveSheet(sheet, lightestFirst()));
       },
       [](const Scene& s) { return std::optional(withPixel(s.data[1], 1, 1, 8)); }, "", ""},
      {"tag dropped, palette rebuilt from the picture", 1,
       [](const Scene& s) {
         EditedSheet sheet = openSheet(readSheet(s, 1));
         sheet.texts = withoutTag(sheet.texts);
         sheet.colours[5 * sheet.width + 20] = grey(2);
         writeSheet(s, 1, saveSheet(sheet));
       },
       [](const Scene& s) { return std::optional(withPixel(s.data[0], 20, 5, 2)); }, "", ""},
      {"tag dropped, pixels drawn past the entry: the whole sheet, said", 2,
       [](const Scene& s) {
         EditedSheet sheet = openSheet(readSheet(s, 2));
         sheet.texts = withoutTag(sheet.texts);
         sheet.colours[17 * sheet.width + 127] = grey(4);  // in the last empty cell
         writeSheet(s, 2, saveSheet(sheet, makeGreyRamp(16)));
       },
       [](const Scene& s) {
         Bytes all = s.data[1];
         all.resize(1536);
         return std::optional(withPixel(all, 127, 17, 4));
       },
       "",
       "entry 2: GFX/2)$030800.png: the sheet gives no byte count and has pixels drawn past the "
       "entry's 1344 bytes: all 1536 bytes of its tiles taken"},
      {"both files edited alike", 3,
       [](const Scene& s) {
         const Bytes edited = withPixel(s.data[2], 3, 3, (indexAt(s.data[2], 3, 3) + 1) % 16);
         test::writeFile(s.bin(3), edited);
         writeSheet(s, 3, encodeSheetPng(edited, kDefaultTileFormat, 16, {}));
       },
       [](const Scene& s) {
         return std::optional(withPixel(s.data[2], 3, 3, (indexAt(s.data[2], 3, 3) + 1) % 16));
       },
       "", ""},
      {"both files edited differently", 3,
       [](const Scene& s) {
         // Two other indices than the pixel has.
         const unsigned was = indexAt(s.data[2], 3, 3);
         test::writeFile(s.bin(3), withPixel(s.data[2], 3, 3, (was + 1) % 16));
         writeSheet(s, 3,
                    encodeSheetPng(withPixel(s.data[2], 3, 3, (was + 2) % 16), kDefaultTileFormat,
                                   16, {}));
       },
       nullptr, "", ""},
      {"a .bin newer than its edited sheet", 1,
       [](const Scene& s) {
         writeSheet(s, 1,
                    encodeSheetPng(withPixel(s.data[0], 7, 7, 1), kDefaultTileFormat, 16, {}));
         fs::last_write_time(s.bin(1), fs::last_write_time(s.png(1)) + std::chrono::seconds(60));
       },
       [](const Scene& s) { return std::optional(withPixel(s.data[0], 7, 7, 1)); }, "", ""},
      {"the tag's CRC damaged", 1,
       [](const Scene& s) {
         Bytes png = readSheet(s, 1);
         const std::string tag = "rxk";
         const auto at = std::search(png.begin(), png.end(), tag.begin(), tag.end());
         ASSERT_NE(at, png.end());
         *(at + 4) ^= 1;  // a byte of the text itself: the CRC no longer fits
         writeSheet(s, 1, png);
       },
       nullptr,
       "GFX/1)$030000.png: the sheet's text chunk \"rxk\" is damaged (its CRC is wrong): its "
       "format and byte count cannot be known",
       ""},
  };
}

// `text` with each "GFX/" as repack names a file of the folder GFX: joined
// by the system's separator ("GFX\\" on Windows).
std::string inGfx(std::string text) {
  const std::string native = (fs::path("GFX") / "x").string();
  const std::string gfx = native.substr(0, native.size() - 1);
  for (std::size_t at = text.find("GFX/"); at != std::string::npos;
       at = text.find("GFX/", at + gfx.size()))
    text.replace(at, 4, gfx);
  return text;
}

TEST(RoundTrip, EveryEditorCaseIsExactOrAClearError) {
  for (const bool record : {true, false}) {
    for (const EditorCase& c : editorCases()) {
      SCOPED_TRACE(std::string(c.name) + (record ? ", with the record" : ", without a record"));
      const Scene scene;
      const fs::path cwd = fs::current_path();
      fs::current_path(scene.dir.path());  // messages name GFX/... as typed
      ASSERT_EQ(run({"unpack", "game.rom", "--png", "-q"}).code, 0);
      if (!record) fs::remove(scene.folder / "rxk-unpack.txt");
      c.edit(scene);
      const Result result = run({"repack", "game.rom", "GFX", "-o", "new.rom"});
      fs::current_path(cwd);
      const std::optional<Bytes> expected = c.expected ? c.expected(scene) : std::nullopt;
      if (!expected) {
        EXPECT_EQ(result.code, 1) << result.out;
        if (!c.error.empty()) {
          EXPECT_EQ(result.err, "rxk-cli: " + inGfx(c.error) + "\n");
        } else {
          // Two edits that disagree: both files named, nothing written.
          EXPECT_EQ(result.err,
                    inGfx("rxk-cli: GFX/3)$031000.png: gives other bytes than GFX/3)$031000.bin, "
                          "and both differ " +
                          std::string(record ? "from what unpack wrote" : "from entry 3") +
                          ": keep the edit in one of them\n"));
        }
        EXPECT_FALSE(fs::exists(scene.out));
        continue;
      }
      ASSERT_EQ(result.code, 0) << result.err;
      const Bytes after = test::readFile(scene.out);
      EXPECT_EQ(scene.entryOf(after, c.entry), *expected);
      for (int k = 1; k <= 3; ++k) {
        if (k != c.entry) {
          EXPECT_EQ(scene.entryOf(after, k), scene.data[static_cast<std::size_t>(k - 1)]);
        }
      }
      if (!c.note.empty()) {
        EXPECT_NE(result.out.find(inGfx(c.note) + "\n"), std::string::npos) << result.out;
      }
      // A size that changes is marked in the plan.
      EXPECT_EQ(result.out.find(", decoded size changes") != std::string::npos,
                expected->size() != scene.data[static_cast<std::size_t>(c.entry - 1)].size())
          << result.out;
    }
  }
}

TEST(RoundTrip, UnpackNeverOverwritesAnEdit) {
  const Scene scene;
  ASSERT_EQ(run({"unpack", scene.path, "--png", "-q"}).code, 0);
  const auto bin1 = fs::last_write_time(scene.bin(1));
  const Bytes record = test::readFile(scene.folder / "rxk-unpack.txt");

  // Over an unedited folder: nothing is rewritten, every file stays as it was.
  fs::last_write_time(scene.bin(1), bin1 - std::chrono::seconds(60));
  Result again = run({"unpack", scene.path, "--png", "-q"});
  ASSERT_EQ(again.code, 0) << again.err;
  EXPECT_EQ(fs::last_write_time(scene.bin(1)), bin1 - std::chrono::seconds(60));
  EXPECT_EQ(test::readFile(scene.folder / "rxk-unpack.txt"), record);

  // Over edited files: refused before anything is written, the first three
  // named with the count.
  const Bytes edited = withPixel(scene.data[0], 0, 0, 1);
  test::writeFile(scene.bin(1), edited);
  test::writeFile(scene.bin(2), Bytes{1});
  test::writeFile(scene.bin(3), Bytes{2});
  test::writeFile(scene.png(3), Bytes{3});
  fs::remove(scene.png(1));
  const Result refused = run({"unpack", scene.path, "--png"});
  EXPECT_EQ(refused.code, 1);
  EXPECT_EQ(refused.out, "ROM Loaded\n");
  EXPECT_EQ(refused.err, "rxk-cli: " + scene.folder.string() +
                             ": 4 files hold other contents than unpack would write (" +
                             scene.unpackedBin(1) + ", " + scene.unpackedBin(2) + ", " +
                             scene.unpackedBin(3) +
                             " and 1 more); nothing written, --force overwrites them\n");
  EXPECT_EQ(test::readFile(scene.bin(1)), edited);
  EXPECT_FALSE(fs::exists(scene.png(1)));
  EXPECT_EQ(test::readFile(scene.folder / "rxk-unpack.txt"), record);

  // --force overwrites.
  const Result forced = run({"unpack", scene.path, "--png", "--force", "-q"});
  ASSERT_EQ(forced.code, 0) << forced.err;
  EXPECT_EQ(test::readFile(scene.bin(1)), scene.data[0]);
  EXPECT_TRUE(fs::exists(scene.png(1)));

  // Another image into the same folder: its files would stand beside these.
  RomBuilder other;
  other.addBlock(0, 0x30010, packBlock(scene.data[0]).bytes).resize(0x40000);
  other.writeTo(scene.dir.file("other.rom"));
  const Result mixed = run({"unpack", scene.dir.file("other.rom"), "-o", scene.folder.string()});
  EXPECT_EQ(mixed.code, 1);
  EXPECT_TRUE(mixed.err.starts_with("rxk-cli: " + scene.folder.string() +
                                    ": holds 6 entry files "
                                    "that this image's unpack would not write (" +
                                    scene.bin(1) + ", "))
      << mixed.err;
  EXPECT_FALSE(fs::exists(scene.folder / "1)$030010.bin"));
}

TEST(RoundTrip, LinksAreNeverFollowedInPlaceOfEntryFiles) {
  const Scene scene;
  const fs::path secret = scene.dir.path() / "secret";
  test::writeFile(secret, test::text("not for the image"));
  // unpack replaces the link, and leaves what it pointed to alone; a folder
  // that is itself a link is followed.
  const fs::path real = scene.dir.path() / "real";
  fs::create_directory(real);
  std::error_code linkError;
  fs::create_directory_symlink(real, scene.folder, linkError);
  if (linkError)
    GTEST_SKIP() << "this system makes no symbolic links here: " << linkError.message();
  fs::create_symlink(secret, real / fs::path(scene.bin(2)).filename());
  const Result unpacked = run({"unpack", scene.path, "-q"});
  ASSERT_EQ(unpacked.code, 0) << unpacked.err;
  EXPECT_EQ(test::readFile(secret), test::text("not for the image"));
  EXPECT_FALSE(fs::is_symlink(real / fs::path(scene.bin(2)).filename()));
  EXPECT_EQ(test::readFile(real / fs::path(scene.bin(2)).filename()), scene.data[1]);

  // repack refuses an entry file that is a link, or no regular file.
  fs::remove(scene.bin(2));
  fs::create_symlink(secret, scene.bin(2));
  Result repacked = run({"repack", scene.path, scene.folder.string(), "-o", scene.out});
  EXPECT_EQ(repacked.code, 1);
  EXPECT_EQ(repacked.err, "rxk-cli: " + scene.bin(2) +
                              ": is a symbolic link; an entry's file must be a regular file\n");
  fs::remove(scene.bin(2));
  fs::create_directory(scene.bin(2));
  repacked = run({"repack", scene.path, scene.folder.string(), "-o", scene.out});
  EXPECT_EQ(repacked.err, "rxk-cli: " + scene.bin(2) + ": is not a regular file\n");
  EXPECT_FALSE(fs::exists(scene.out));
}

TEST(RoundTrip, TheRecordKeepsAnotherRunsEdit) {
  const Scene scene;
  ASSERT_EQ(run({"unpack", scene.path, "-q"}).code, 0);
  // Meanwhile another run puts new bytes into entry 2 of the image itself;
  // this folder still holds entry 2's old bytes, and edits entry 1.
  const Bytes theirs = withPixel(scene.data[1], 2, 2, 3);
  test::writeFile(scene.dir.path() / "theirs.bin", theirs);
  ASSERT_EQ(run({"insert", scene.path, "2", scene.dir.file("theirs.bin"), "--in-place", "-q"}).code,
            0);
  const Bytes mine = withPixel(scene.data[0], 4, 4, 5);
  test::writeFile(scene.bin(1), mine);

  Result result = run({"repack", scene.path, scene.folder.string(), "-o", scene.out});
  ASSERT_EQ(result.code, 0) << result.err;
  EXPECT_TRUE(result.out.starts_with(scene.folder.string() +
                                     ": the image has changed since this folder was unpacked: "
                                     "only the files edited since are put back\n"))
      << result.out;
  Bytes after = test::readFile(scene.out);
  EXPECT_EQ(scene.entryOf(after, 1), mine);
  EXPECT_EQ(scene.entryOf(after, 2), theirs);
  EXPECT_EQ(scene.entryOf(after, 3), scene.data[2]);

  // Without the record the folder's files are compared with the entries,
  // and its old entry 2 goes back in.
  fs::rename(scene.folder / "rxk-unpack.txt", scene.dir.path() / "record");
  result = run({"repack", scene.path, scene.folder.string(), "-o", scene.out, "-q"});
  ASSERT_EQ(result.code, 0) << result.err;
  after = test::readFile(scene.out);
  EXPECT_EQ(scene.entryOf(after, 1), mine);
  EXPECT_EQ(scene.entryOf(after, 2), scene.data[1]);

  // A damaged record is an error naming it, nothing written.
  fs::remove(scene.out);
  test::writeFile(scene.folder / "rxk-unpack.txt", test::text("rxk unpack record 1\nimage 12\n"));
  result = run({"repack", scene.path, scene.folder.string(), "-o", scene.out});
  EXPECT_EQ(result.code, 1);
  EXPECT_EQ(result.err, "rxk-cli: " + (scene.folder / "rxk-unpack.txt").string() +
                            ": line 2: expected \"image SIZE DIGEST\" (remove it to compare the "
                            "files with the image instead)\n");
  EXPECT_FALSE(fs::exists(scene.out));
}

// The record of the folder as rxk wrote it before the record's version 2:
// "rxk unpack record 1", the image's size and SHA-256, then each file's
// SHA-256 in name order; here of the folder's files as they stand.
void writeRecordOfVersion1(const Scene& scene) {
  std::map<std::string, Bytes> files;
  for (const fs::directory_entry& entry : fs::directory_iterator(scene.folder))
    if (entry.path().filename() != "rxk-unpack.txt")
      files[entry.path().filename().string()] = test::readFile(entry.path());
  std::string text = "rxk unpack record 1\nimage " + std::to_string(scene.image.size()) + " " +
                     formatDigest(xxh3Hasher().sha256(scene.image)) + "\n";
  for (const auto& [name, bytes] : files)
    text += "file " + formatDigest(xxh3Hasher().sha256(bytes)) + " " + name + "\n";
  test::writeFile(scene.folder / "rxk-unpack.txt", test::text(text));
}

// Repack tells the edits by a record of either version: one of version 1
// (SHA-256, written here as rxk wrote it before) and the one unpack writes
// now. With each: an unedited folder puts nothing back; an edited file or an
// edited sheet of entry 1 goes back; once the image has changed (another run
// put new bytes into entry 2), repack says so and puts back only the edit,
// not the folder's old entry 2, which the record knows as unpack wrote it.
TEST(RoundTrip, EitherVersionOfTheRecordTellsEditsAndAChangedImage) {
  const struct {
    const char* name;
    int version;  // 1: written by the test; 2: unpack's own
    bool sheet;   // the edit is in entry 1's sheet, else in its .bin
  } cases[] = {
      {"version 1, an edited file", 1, false},
      {"version 1, an edited sheet", 1, true},
      {"version 2, an edited file", 2, false},
      {"version 2, an edited sheet", 2, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Scene scene;
    ASSERT_EQ(run({"unpack", scene.path, "--png", "-q"}).code, 0);
    const Bytes written = test::readFile(scene.folder / "rxk-unpack.txt");
    EXPECT_TRUE(std::string(written.begin(), written.end()).starts_with("rxk unpack record 2\n"));
    if (c.version == 1) writeRecordOfVersion1(scene);

    Result result = run({"repack", scene.path, scene.folder.string(), "-o", scene.out});
    ASSERT_EQ(result.code, 0) << result.err;
    EXPECT_NE(result.out.find("no file was edited since unpack\n"), std::string::npos)
        << result.out;
    EXPECT_EQ(result.out.find("the image has changed"), std::string::npos) << result.out;
    EXPECT_EQ(test::readFile(scene.out), scene.image);

    const Bytes mine = withPixel(scene.data[0], 4, 4, 5);
    if (c.sheet)
      writeSheet(scene, 1, encodeSheetPng(mine, kDefaultTileFormat, 16, {}));
    else
      test::writeFile(scene.bin(1), mine);
    result = run({"repack", scene.path, scene.folder.string(), "-o", scene.out});
    ASSERT_EQ(result.code, 0) << result.err;
    EXPECT_EQ(result.out.find("the image has changed"), std::string::npos) << result.out;
    Bytes after = test::readFile(scene.out);
    EXPECT_EQ(scene.entryOf(after, 1), mine);
    EXPECT_EQ(scene.entryOf(after, 2), scene.data[1]);
    EXPECT_EQ(scene.entryOf(after, 3), scene.data[2]);

    const Bytes theirs = withPixel(scene.data[1], 2, 2, 3);
    test::writeFile(scene.dir.path() / "theirs.bin", theirs);
    ASSERT_EQ(
        run({"insert", scene.path, "2", scene.dir.file("theirs.bin"), "--in-place", "-q"}).code, 0);
    result = run({"repack", scene.path, scene.folder.string(), "-o", scene.out});
    ASSERT_EQ(result.code, 0) << result.err;
    EXPECT_TRUE(result.out.starts_with(scene.folder.string() +
                                       ": the image has changed since this folder was unpacked: "
                                       "only the files edited since are put back\n"))
        << result.out;
    after = test::readFile(scene.out);
    EXPECT_EQ(scene.entryOf(after, 1), mine);
    EXPECT_EQ(scene.entryOf(after, 2), theirs);
    EXPECT_EQ(scene.entryOf(after, 3), scene.data[2]);
  }
}

// Whether unpack looks at the folder's files first depends on what the
// folder holds; a folder that holds none of its names is written at once,
// one with an entry file of any kind is looked at, so that an edit in it,
// even in a sheet alone, is refused.
TEST(RoundTrip, UnpackLooksAtAFolderThatHoldsEntryFiles) {
  const struct {
    const char* name;
    std::function<void(const Scene&)> lay;  // the folder before unpack --png
    bool refused;
  } cases[] = {
      {"no folder", [](const Scene&) {}, false},
      {"an empty folder", [](const Scene& s) { fs::create_directory(s.folder); }, false},
      {"other files only",
       [](const Scene& s) {
         fs::create_directory(s.folder);
         test::writeFile(s.folder / "notes.txt", test::text("mine"));
         test::writeFile(s.folder / "rxk-unpack.txt", test::text("not a record"));
       },
       false},
      {"an edited sheet alone",
       [](const Scene& s) {
         fs::create_directory(s.folder);
         writeSheet(s, 2,
                    encodeSheetPng(withPixel(s.data[1], 1, 1, 8), kDefaultTileFormat, 16, {}));
       },
       true},
      {"an edited file alone",
       [](const Scene& s) {
         fs::create_directory(s.folder);
         test::writeFile(s.bin(3), Bytes{1, 2, 3});
       },
       true},
      {"a file of another image alone",
       [](const Scene& s) {
         fs::create_directory(s.folder);
         test::writeFile(s.folder / "4)$032000.bin", Bytes{1});
       },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Scene scene;
    c.lay(scene);
    const Result result = run({"unpack", scene.path, "--png", "-q"});
    if (c.refused) {
      EXPECT_EQ(result.code, 1);
      EXPECT_NE(result.err.find("nothing written"), std::string::npos) << result.err;
      EXPECT_FALSE(fs::exists(scene.bin(1)));
      continue;
    }
    ASSERT_EQ(result.code, 0) << result.err;
    for (int k = 1; k <= 3; ++k) {
      EXPECT_EQ(test::readFile(scene.bin(k)), scene.data[static_cast<std::size_t>(k - 1)]);
      EXPECT_TRUE(fs::is_regular_file(scene.png(k)));
    }
    if (fs::exists(scene.folder / "notes.txt")) {
      EXPECT_EQ(test::readFile(scene.folder / "notes.txt"), test::text("mine"));
    }
    // The record knows every file as written: repack finds nothing edited.
    const Result repacked = run({"repack", scene.path, scene.folder.string(), "-o", scene.out});
    ASSERT_EQ(repacked.code, 0) << repacked.err;
    EXPECT_NE(repacked.out.find("no file was edited since unpack\n"), std::string::npos)
        << repacked.out;
  }
}

TEST(UnpackRecord, ReadsBackWhatItWritesAndRefusesAnythingElse) {
  // Version 2, as unpack writes it now, and version 1, as rxk wrote it before.
  UnpackRecord now;
  now.imageSize = 262144;
  now.imageDigest = xxh3Hasher().digest(test::text("image"));
  now.files["1)$030000.bin"] = xxh3Hasher().digest(test::text("one"));
  now.files["1)$030000.png"] = xxh3Hasher().digest(test::text("sheet"));
  now.sheets["1)$030000.png"] = "format=4bpp,bytes=2048,palette=AAAA";
  UnpackRecord before;
  before.version = 1;
  before.imageSize = 262144;
  before.imageDigest = xxh3Hasher().sha256(test::text("image"));
  before.files["1)$030000.bin"] = xxh3Hasher().sha256(test::text("one"));
  before.sheets["1)$030000.png"] = "format=2bpp,bytes=64";
  for (const UnpackRecord& record : {now, before}) {
    SCOPED_TRACE(record.version);
    const std::string text = formatUnpackRecord(record);
    EXPECT_TRUE(text.starts_with("rxk unpack record " + std::to_string(record.version) + "\n"));
    EXPECT_EQ(parseUnpackRecord(text), record);
    std::string crlf;
    for (const char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    EXPECT_EQ(parseUnpackRecord(crlf), record);
  }
  // Each digest in lower-case hexadecimal: in version 2 XXH3-128's 32
  // digits, as xxHash's own xxh128sum prints them; in version 1 SHA-256's 64.
  const std::string nowText =
      "rxk unpack record 2\n"
      "image 262144 e9c754bdc1a6ca9114ecfbe942ed47df\n"
      "file 0a1c6d4cf41eb499911faba7321fe1a0 1)$030000.bin\n"
      "file 45a90e7fcbdfee169b67254c9f1d4dfd 1)$030000.png\n"
      "sheet format=4bpp,bytes=2048,palette=AAAA 1)$030000.png\n";
  const std::string beforeText =
      "rxk unpack record 1\n"
      "image 262144 6105d6cc76af400325e94d588ce511be5bfdbb73b437dc51eca43917d7a43e3d\n"
      "file 7692c3ad3540bb803c020b3aee66cd8887123234ea0c6e7143c0add73ff431ed 1)$030000.bin\n"
      "sheet format=2bpp,bytes=64 1)$030000.png\n";
  EXPECT_EQ(formatUnpackRecord(now), nowText);
  EXPECT_EQ(formatUnpackRecord(before), beforeText);
  // Each record read from its text gives the digests of its own version to
  // the bytes they were made of, and another digest to other bytes.
  for (const std::string& text : {nowText, beforeText}) {
    const UnpackRecord record = parseUnpackRecord(text);
    SCOPED_TRACE(record.version);
    EXPECT_EQ(record.digestOf(test::text("image"), xxh3Hasher()), record.imageDigest);
    EXPECT_EQ(record.digestOf(test::text("one"), xxh3Hasher()), record.files.at("1)$030000.bin"));
    EXPECT_NE(record.digestOf(test::text("one"), xxh3Hasher()), record.imageDigest);
  }

  const std::string digest(64, 'a');
  const std::string digest2(32, 'a');
  const struct {
    std::string text;
    std::string error;
  } bad[] = {
      {"", "empty, not a record of rxk-cli unpack"},
      {"rxk unpack\n", "line 1: not a record of rxk-cli unpack (expected \"rxk unpack record 2\")"},
      {"rxk unpack record 3\nimage 1 " + digest2 + "\n",
       "line 1: a record of a version this rxk does not read (it reads 1 and 2)"},
      {"rxk unpack record 1\n", "no \"image\" line"},
      {"rxk unpack record 2\n", "no \"image\" line"},
      {"rxk unpack record 1\nimage 1\n", "line 2: expected \"image SIZE DIGEST\""},
      {"rxk unpack record 1\nimage x " + digest + "\n", "line 2: expected \"image SIZE DIGEST\""},
      {"rxk unpack record 1\nimage 1 " + std::string(64, 'A') + "\n",
       "line 2: expected \"image SIZE DIGEST\""},
      // Each version's digests have their own length.
      {"rxk unpack record 1\nimage 1 " + digest2 + "\n", "line 2: expected \"image SIZE DIGEST\""},
      {"rxk unpack record 2\nimage 1 " + digest + "\n", "line 2: expected \"image SIZE DIGEST\""},
      {"rxk unpack record 2\nimage 1 " + digest2 + "\nfile " + digest + " a\n",
       "line 3: expected \"file DIGEST NAME\""},
      {"rxk unpack record 1\nimage 1 " + digest + "\nimage 1 " + digest + "\n",
       "line 3: a second image line"},
      {"rxk unpack record 1\nimage 1 " + digest + "\nfile " + digest + "\n",
       "line 3: expected \"file DIGEST NAME\""},
      {"rxk unpack record 1\nimage 1 " + digest + "\nfile " + digest + " ../x.bin\n",
       "line 3: expected \"file DIGEST NAME\""},
      {"rxk unpack record 1\nimage 1 " + digest + "\nfile " + digest + " a\nfile " + digest +
           " a\n",
       "line 4: a second line for a"},
      {"rxk unpack record 1\nimage 1 " + digest + "\nfiles\n",
       "line 3: expected an \"image\" or a \"file\" line"},
      {"rxk unpack record 1\nimage 1 " + digest + "\nsheet format=4bpp\n",
       "line 3: expected \"sheet WORD NAME\""},
      {"rxk unpack record 1\nimage 1 " + digest + "\nsheet  a.png\n",
       "line 3: expected \"sheet WORD NAME\""},
      {"rxk unpack record 1\nimage 1 " + digest + "\nsheet w ../a.png\n",
       "line 3: expected \"sheet WORD NAME\""},
      {"rxk unpack record 1\nimage 1 " + digest + "\nsheet w\x01 a.png\n",
       "line 3: expected \"sheet WORD NAME\""},
      {"rxk unpack record 1\nimage 1 " + digest + "\nsheet w a.png\nsheet v a.png\n",
       "line 4: expected \"sheet WORD NAME\""},
  };
  for (const auto& c : bad) {
    SCOPED_TRACE(c.text);
    try {
      parseUnpackRecord(c.text);
      ADD_FAILURE() << "accepted";
    } catch (const DataError& error) {
      EXPECT_EQ(error.text(), c.error);
    }
  }
}

// The record's digest of version 1, as the hasher gives it (the system's
// library), against FIPS 180-4's examples and the SHA-256 of 1000 bytes 'a'.
TEST(Xxh3Hasher, Sha256KnownDigests) {
  const struct {
    Bytes bytes;
    const char* digest;
  } cases[] = {
      {{}, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {test::text("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {test::text("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {Bytes(1000, 'a'), "41edece42d63e8d9bf515a9ba6932e1c20cbc9f5a5d134645adb5db1b9737ea3"},
      {Bytes(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(formatDigest(xxh3Hasher().sha256(c.bytes)), c.digest) << c.bytes.size();
}

// SHA-256 of bytes of every value at every length from 0 to 600, around the
// block and the padding's edges (a fault in the padding or the length shows
// on some lengths only): the SHA-256 of the 601 digests one after another,
// the value Python's hashlib gives for the same bytes.
TEST(Xxh3Hasher, Sha256OfEveryLengthAroundTheBlocks) {
  Bytes bytes(600);
  std::uint32_t seed = 12345;
  for (std::uint8_t& byte : bytes) {
    seed = seed * 1103515245u + 12345u;
    byte = static_cast<std::uint8_t>(seed >> 23);
  }
  Bytes digests;
  for (std::size_t length = 0; length <= bytes.size(); ++length) {
    const Sha256Digest digest = xxh3Hasher().sha256(std::span(bytes).first(length));
    digests.insert(digests.end(), digest.begin(), digest.end());
  }
  EXPECT_EQ(formatDigest(xxh3Hasher().sha256(digests)),
            "86fde921276dceda2b4b0fc6e16c88ee552f08008bca453d683bde6cb499f478");
}

// The record's digest of version 2: XXH3-128 as xxHash's xxh128sum prints
// it, fed whole or in pieces of every size up to 300 (a stream and a whole
// digest must agree: the record's image digest is streamed, repack's is
// not); the values are what xxh128sum printed for the same bytes.
TEST(Xxh3Hasher, KnownDigestsWholeAndInPieces) {
  const struct {
    Bytes bytes;
    const char* digest;
  } cases[] = {
      {{}, "99aa06d3014798d86001c324468d497f"},
      {test::text("abc"), "06b05ab6733a618578af5f94892f3950"},
      {Bytes(240, 'a'), "0163721cdafde206ea57d24533760a39"},
      {Bytes(1000, 'a'), "b01da365eddaa29cb3e7af627147db7c"},
      {Bytes(100000, 'a'), "819d5302938c790308f809ef04c54838"},
  };
  const ContentHasher& hasher = xxh3Hasher();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes.size());
    EXPECT_EQ(formatDigest(hasher.digest(c.bytes)), c.digest);
    const std::unique_ptr<ContentHasher::Stream> whole = hasher.stream();
    whole->update(c.bytes);
    EXPECT_EQ(formatDigest(whole->digest()), c.digest);
  }
  const Bytes thousand(1000, 'a');
  for (std::size_t piece = 1; piece <= 300; ++piece) {
    const std::unique_ptr<ContentHasher::Stream> hash = hasher.stream();
    for (std::size_t at = 0; at < thousand.size(); at += piece)
      hash->update(std::span(thousand).subspan(at, std::min(piece, thousand.size() - at)));
    ASSERT_EQ(formatDigest(hash->digest()), "b01da365eddaa29cb3e7af627147db7c") << piece;
  }
}

TEST(EntryName, OnlyTheNamesUnpackWrites) {
  const struct {
    const char* name;
    std::optional<EntryName> parsed;
  } cases[] = {
      {"1)$030000.bin", EntryName{1, EntryFileKind::kRaw}},
      {"12)$01a2b0.png", EntryName{12, EntryFileKind::kSheet}},
      {"007)$0.bin", EntryName{7, EntryFileKind::kRaw}},
      {"99999999999)$0.bin", EntryName{INT32_MAX, EntryFileKind::kRaw}},
      {")$030000.bin", std::nullopt},
      {"1)$.bin", std::nullopt},
      {"1)$03G000.bin", std::nullopt},
      {"1)030000.bin", std::nullopt},
      {"-1)$030000.bin", std::nullopt},
      {"1)$030000.bin.txt", std::nullopt},
      {"1)$030000.BIN", std::nullopt},
      {"rxk-unpack.txt", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parseEntryName(c.name), c.parsed) << c.name;
}

// The real editors people use, where installed: each edits a sheet with one
// pixel of an existing colour, and the entry gets exactly that pixel.
bool haveProgram(const std::string& check) {
  return std::system((check + " >/dev/null 2>&1").c_str()) == 0;
}

std::string findPillow() {
  for (const char* python : {"python3", "/usr/bin/python3"})
    if (haveProgram(std::string(python) + " -c 'import PIL'")) return python;
  return {};
}

TEST(RoundTrip, RealEditors) {
  const bool convert = haveProgram("convert -version");
  const std::string pillow = findPillow();
  if (!convert && pillow.empty())
    GTEST_SKIP() << "neither ImageMagick's convert nor Pillow is installed "
                    "(scripts/install-deps.sh test installs both)";
  if (!convert) std::cout << "ImageMagick's convert is not installed: its cases are skipped\n";
  if (pillow.empty()) std::cout << "Pillow is not installed: its cases are skipped\n";
  const struct {
    const char* name;
    bool available;
    std::string command;  // %s: the sheet
    int entry;
    std::optional<unsigned> index;  // pixel (1, 1)'s new index; none: an error
  } cases[] = {
      {"convert, an ordinary save", convert, "convert %s -fill '#888888' -draw 'point 1,1' %s", 1,
       8},
      {"convert to PNG8:", convert, "convert %s -fill '#888888' -draw 'point 1,1' PNG8:%s", 1, 8},
      {"convert, a colour not in the palette", convert, "convert %s -fill red -draw 'point 1,1' %s",
       1, std::nullopt},
      {"Pillow's plain save (the tag dropped)", !pillow.empty(),
       pillow + " -c \"import sys; from PIL import Image; im = Image.open(sys.argv[1]); "
                "im.putpixel((1, 1), 8); im.save(sys.argv[1])\" %s",
       2, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.available) continue;
    const Scene scene;
    ASSERT_EQ(run({"unpack", scene.path, "--png", "-q"}).code, 0);
    std::string command = c.command;
    const std::string quoted = "'" + scene.png(c.entry) + "'";
    for (std::size_t at; (at = command.find("%s")) != std::string::npos;)
      command.replace(at, 2, quoted);
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const Result result = run({"repack", scene.path, scene.folder.string(), "-o", scene.out});
    if (!c.index) {
      EXPECT_EQ(result.code, 1);
      EXPECT_EQ(result.err, "rxk-cli: " + scene.png(c.entry) +
                                ": pixel (1, 1): colour #FF0000 is not among the colours the "
                                "sheet was written with (its palette was changed)\n");
      EXPECT_FALSE(fs::exists(scene.out));
      continue;
    }
    ASSERT_EQ(result.code, 0) << result.err;
    const Bytes after = test::readFile(scene.out);
    const Bytes& before = scene.data[static_cast<std::size_t>(c.entry - 1)];
    EXPECT_EQ(scene.entryOf(after, c.entry), withPixel(before, 1, 1, *c.index));
    EXPECT_EQ(result.out.find(", decoded size changes"), std::string::npos) << result.out;
  }
}

// ImageMagick writes a text longer than about a kilobyte as zTXt: the tag of
// an 8bpp sheet with 256 colours of its own is one. It also keeps only the
// colours the sheet uses, in an order of its own. The tag must still be read,
// so the entry gets exactly the one pixel drawn and keeps its size.
TEST(RoundTrip, ImageMagickCompressesTheTagOfA256ColourSheet) {
  if (!haveProgram("convert -version"))
    GTEST_SKIP() << "ImageMagick's convert is not installed (scripts/install-deps.sh test)";
  const Scene scene;
  const std::string palette = scene.dir.file("colours.pal");
  std::string jasc = "JASC-PAL\r\n0100\r\n256\r\n";
  for (unsigned i = 0; i < 256; ++i)
    jasc += std::to_string(i) + " " + std::to_string((i * 7 + 3) % 256) + " " +
            std::to_string(255 - i) + "\r\n";
  test::writeFile(palette, test::text(jasc));
  ASSERT_EQ(
      run({"unpack", scene.path, "--png", "--format", "8bpp", "--palette", palette, "-q"}).code, 0);
  // Index 200's colour, drawn at (1, 1).
  const std::string command = "convert '" + scene.png(1) +
                              "' -fill 'rgb(200,123,55)' -draw 'point 1,1' '" + scene.png(1) + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  const Bytes sheet = test::readFile(scene.png(1));
  bool compressed = false;
  for (const test::PngChunk& chunk : test::readPngChunks(sheet))
    compressed = compressed || chunk.type == "zTXt";
  if (!compressed) std::cout << "this ImageMagick kept the tag as tEXt\n";

  const Result result = run({"repack", scene.path, scene.folder.string(), "-o", scene.out});
  ASSERT_EQ(result.code, 0) << result.err;
  EXPECT_EQ(result.out.find("records no palette"), std::string::npos) << result.out;
  EXPECT_EQ(result.out.find(", decoded size changes"), std::string::npos) << result.out;
  const Bytes after = scene.entryOf(test::readFile(scene.out), 1);
  const TileResult<Sheet> want = bytesToSheet(scene.data[0], TileFormat::Planar8, 16);
  const TileResult<Sheet> got = bytesToSheet(after, TileFormat::Planar8, 16);
  ASSERT_TRUE(want.ok() && got.ok());
  std::vector<std::uint8_t> expected = want.value().indices;
  expected[1 * want.value().size.width + 1] = 200;
  EXPECT_EQ(after.size(), scene.data[0].size());
  EXPECT_EQ(got.value().indices, expected);
}

// Whether GIMP's batch mode runs here (Debian's gimp, scripts/install-deps.sh
// test).
bool haveGimp() {
  return haveProgram("gimp -i -b '(gimp-quit 0)'");
}

// `command` with %s the quoted sheet, %x and %y the pixel, %h its new colour
// as #RRGGBB, %r %g %b its channels and %i its index in the palette rxk wrote.
std::string fillIn(std::string command, const std::string& sheet, unsigned x, unsigned y,
                   const Rgb& colour, unsigned index) {
  char hex[8];
  std::snprintf(hex, sizeof hex, "#%02X%02X%02X", colour.r, colour.g, colour.b);
  const std::pair<std::string, std::string> values[] = {
      {"%s", "'" + sheet + "'"},        {"%x", std::to_string(x)},
      {"%y", std::to_string(y)},        {"%h", hex},
      {"%r", std::to_string(colour.r)}, {"%g", std::to_string(colour.g)},
      {"%b", std::to_string(colour.b)}, {"%i", std::to_string(index)}};
  for (const auto& [key, value] : values)
    for (std::size_t at; (at = command.find(key)) != std::string::npos;)
      command.replace(at, key.size(), value);
  return command;
}

// Each editor's way of saving a sheet, on a sheet in the grey ramp and on one
// whose palette holds black three times, with and without the folder's
// record: the entry gets exactly the pixel drawn, or repack refuses naming
// the pixel, and never writes other bytes than drawn.
TEST(RoundTrip, EditorTransformsGiveThePixelDrawnOrARefusal) {
  const bool convert = haveProgram("convert -version");
  const std::string pillow = findPillow();
  const bool gimp = haveGimp();
  if (!convert) std::cout << "ImageMagick's convert is not installed: its cases are skipped\n";
  if (pillow.empty()) std::cout << "Pillow is not installed: its cases are skipped\n";
  if (!gimp) std::cout << "GIMP's batch mode does not run here: its cases are skipped\n";
  if (!convert && pillow.empty() && !gimp)
    GTEST_SKIP() << "no editor installed (scripts/install-deps.sh test installs them)";
  const std::string py =
      pillow + " -c \"import sys; from PIL import Image; im = Image.open(sys.argv[1]); ";
  // `indexed`: the editor draws an index and keeps the palette as it is:
  // the index drawn is what the entry gets, whatever its colour.
  const struct {
    const char* name;
    bool available;
    std::string command;
    bool indexed = false;
  } editors[] = {
      {"ImageMagick, an ordinary save", convert, "convert %s -fill '%h' -draw 'point %x,%y' %s"},
      {"ImageMagick -strip", convert, "convert %s -fill '%h' -draw 'point %x,%y' -strip %s"},
      {"ImageMagick -strip -colors 16", convert,
       "convert %s -fill '%h' -draw 'point %x,%y' -strip -colors 16 %s"},
      {"ImageMagick -define png:color-type=3 -strip", convert,
       "convert %s -fill '%h' -draw 'point %x,%y' -define png:color-type=3 -strip %s"},
      {"ImageMagick truecolour", convert, "convert %s -fill '%h' -draw 'point %x,%y' PNG24:%s"},
      {"ImageMagick truecolour -strip", convert,
       "convert %s -fill '%h' -draw 'point %x,%y' -strip PNG24:%s"},
      {"Pillow, indexed", !pillow.empty(),
       py + "p = im.getpalette(); c = (%r, %g, %b); "
            "i = [tuple(p[k:k + 3]) for k in range(0, len(p), 3)].index(c); "
            "im.putpixel((%x, %y), i); im.save(sys.argv[1])\" %s",
       true},
      {"Pillow, RGB", !pillow.empty(),
       py + "im = im.convert('RGB'); im.putpixel((%x, %y), (%r, %g, %b)); "
            "im.save(sys.argv[1])\" %s"},
      {"Pillow, quantized", !pillow.empty(),
       py + "im = im.convert('RGB'); im.putpixel((%x, %y), (%r, %g, %b)); "
            "im.quantize(16).save(sys.argv[1])\" %s"},
      {"GIMP batch", gimp,
       "f=%s; gimp -i -b \"(let* ((image (car (gimp-file-load RUN-NONINTERACTIVE \\\"$f\\\" "
       "\\\"$f\\\"))) (layer (car (gimp-image-get-active-layer image)))) "
       "(gimp-drawable-set-pixel layer %x %y 1 #(%i)) "
       "(file-png-save-defaults RUN-NONINTERACTIVE image layer \\\"$f\\\" \\\"$f\\\") "
       "(gimp-image-delete image))\" -b '(gimp-quit 0)'",
       true},
  };
  // A palette of 16 colours with black at indices 0, 1 and 2, as real
  // palettes often hold it.
  Palette shared;
  for (unsigned i = 0; i < 16; ++i)
    shared.push_back(i < 3 ? Rgb{}
                           : Rgb{static_cast<std::uint8_t>(i * 16),
                                 static_cast<std::uint8_t>(255 - i * 16),
                                 static_cast<std::uint8_t>(i * 8)});
  std::string jasc = "JASC-PAL\n0100\n16\n";
  for (const Rgb& c : shared)
    jasc += std::to_string(c.r) + " " + std::to_string(c.g) + " " + std::to_string(c.b) + "\n";
  const Bytes entry = test::tileLikeBytes(5, 1344);  // entry 2 of the scene
  // A pixel of entry 2 whose index is none of black's.
  unsigned overX = 0;
  unsigned overY = 2;
  while (indexAt(entry, overX, overY) < 3) ++overX;
  ASSERT_LT(overX, 128u);
  const struct {
    const char* name;
    bool sharedBlack;
    unsigned x, y, index;  // the pixel drawn and its colour's index
    std::string error;     // after the sheet's name; empty: the pixel drawn
  } scenes[] = {
      {"grey ramp, pixel drawn in index 8's grey", false, 1, 1, 8, ""},
      {"black thrice, pixel drawn in index 9's colour", true, 1, 1, 9, ""},
      {"black thrice, pixel drawn black over another index", true, overX, overY, 0,
       ": pixel (" + std::to_string(overX) + ", " + std::to_string(overY) +
           "): colour #000000 stands for indices 0, 1 and 2, and the pixel was index " +
           std::to_string(indexAt(entry, overX, overY)) +
           " before this edit: which one is meant cannot be known (give each index a colour "
           "of its own to draw it)"},
  };
  for (const auto& editor : editors) {
    if (!editor.available) continue;
    for (const auto& scene_ : scenes) {
      for (const bool record : {true, false}) {
        SCOPED_TRACE(std::string(editor.name) + ", " + scene_.name +
                     (record ? ", with the record" : ", without a record"));
        const Scene scene;
        const std::string palette = scene.dir.file("black.pal");
        test::writeFile(palette, test::text(jasc));
        std::vector<std::string> unpack = {"unpack", scene.path, "--png", "-q"};
        if (scene_.sharedBlack) unpack.insert(unpack.end(), {"--palette", palette});
        ASSERT_EQ(run(unpack).code, 0);
        if (!record) fs::remove(scene.folder / "rxk-unpack.txt");
        const Rgb colour = scene_.sharedBlack ? shared[scene_.index] : grey(scene_.index);
        const std::string command =
            fillIn(editor.command, scene.png(2), scene_.x, scene_.y, colour, scene_.index);
        ASSERT_EQ(std::system((command + " >/dev/null 2>&1").c_str()), 0) << command;
        std::vector<std::string> repack = {"repack", scene.path, scene.folder.string(), "-o",
                                           scene.out};
        // Without a record the colours are those the user names again.
        if (scene_.sharedBlack && !record) repack.insert(repack.end(), {"--palette", palette});
        const Result result = run(repack);
        if (!scene_.error.empty() && !editor.indexed) {
          // A truecolour sheet's error then says through which colours.
          const std::string error = "rxk-cli: " + scene.png(2) + scene_.error;
          EXPECT_EQ(result.code, 1) << result.out;
          EXPECT_EQ(result.err.substr(0, error.size()), error) << result.err;
          EXPECT_EQ(result.err.back(), '\n');
          EXPECT_FALSE(fs::exists(scene.out));
          continue;
        }
        ASSERT_EQ(result.code, 0) << result.err;
        EXPECT_EQ(result.out.find("indices taken as they are"), std::string::npos) << result.out;
        EXPECT_EQ(scene.entryOf(test::readFile(scene.out), 2),
                  withPixel(entry, scene_.x, scene_.y, scene_.index));
      }
    }
  }
}

// What the record keeps of a sheet rxk wrote in colours and a format of the
// user's: its tag dropped and its palette sorted anew by an editor, the sheet
// still reads back exactly with a record; without one rxk cannot know its
// colours and says so. A sheet in colours rxk never wrote is refused with a
// record (they are an edit of the palette) and taken as it is, said, without.
TEST(RoundTrip, TheRecordKeepsEachSheetsFormatAndColours) {
  const Palette colours{Rgb{0, 0, 0}, Rgb{200, 40, 40}, Rgb{0, 0, 0}, Rgb{40, 200, 40}};
  const Bytes twoBits = test::tileLikeBytes(5, 1344);  // entry 2 as 2bpp tiles
  const struct {
    const char* name;
    bool ownColours;  // unpack --format 2bpp --palette; else the defaults
    Rgb drawn;        // at (1, 1), the sheet's palette then sorted anew
    bool record;
    std::optional<unsigned> index;  // the index the entry gets; none: refused
    std::string said;               // what the plan or the refusal says
  } cases[] = {
      {"own colours, with the record", true, colours[3], true, 3u, ""},
      {"own colours, without a record", true, colours[3], false, std::nullopt,
       "indices taken as they are: the sheet records no palette"},
      {"grey ramp, without a record", false, grey(6), false, 6u,
       "the sheet records no palette: read by colour through the grey ramp"},
      {"foreign colour, with the record", false, Rgb{1, 2, 3}, true, std::nullopt,
       "pixel (1, 1): colour #010203 is not among the colours the sheet was written with (its "
       "palette was changed)"},
      {"foreign colour, without a record", false, Rgb{1, 2, 3}, false, std::nullopt,
       "indices taken as they are: the sheet records no palette"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Scene scene;
    std::vector<std::string> unpack = {"unpack", scene.path, "--png", "-q"};
    if (c.ownColours) {
      std::string jasc = "JASC-PAL\n0100\n4\n";
      for (const Rgb& colour : colours)
        jasc += std::to_string(colour.r) + " " + std::to_string(colour.g) + " " +
                std::to_string(colour.b) + "\n";
      test::writeFile(scene.dir.file("own.pal"), test::text(jasc));
      unpack.insert(unpack.end(), {"--format", "2bpp", "--palette", scene.dir.file("own.pal")});
    }
    ASSERT_EQ(run(unpack).code, 0);
    if (!c.record) fs::remove(scene.folder / "rxk-unpack.txt");
    EditedSheet sheet = openSheet(readSheet(scene, 2));
    sheet.texts = withoutTag(sheet.texts);
    sheet.colours[1 * sheet.width + 1] = c.drawn;
    std::vector<Rgb> order = sheet.colours;  // each colour once, lightest first
    std::ranges::sort(order, [](const Rgb& a, const Rgb& b) {
      return a.r + a.g + a.b != b.r + b.g + b.b ? a.r + a.g + a.b > b.r + b.g + b.b
                                                : std::tie(a.r, a.g) > std::tie(b.r, b.g);
    });
    order.erase(std::unique(order.begin(), order.end()), order.end());
    writeSheet(scene, 2, saveSheet(sheet, order));
    const Result result = run({"repack", scene.path, scene.folder.string(), "-o", scene.out});
    const std::string said = scene.png(2) + ": " + c.said;
    if (!c.index && c.record) {
      EXPECT_EQ(result.code, 1);
      EXPECT_EQ(result.err, "rxk-cli: " + said + "\n");
      EXPECT_FALSE(fs::exists(scene.out));
      continue;
    }
    ASSERT_EQ(result.code, 0) << result.err;
    if (!c.said.empty()) {
      EXPECT_NE(result.out.find("entry 2: " + said + "\n"), std::string::npos) << result.out;
    }
    if (!c.index) continue;  // indices as they are: what they give is the user's to judge
    const Bytes after = scene.entryOf(test::readFile(scene.out), 2);
    if (c.ownColours) {
      // 2bpp: pixel (1, 1) of the sheet's first tile is bit 6 of its row 1's two planes.
      Bytes expected = twoBits;
      expected[2] = static_cast<std::uint8_t>((expected[2] & 0xBFu) | ((*c.index & 1u) << 6));
      expected[3] = static_cast<std::uint8_t>((expected[3] & 0xBFu) | ((*c.index >> 1) << 6));
      EXPECT_EQ(after, expected);
      // insert reads the sheet through its folder's record too.
      fs::remove(scene.out);
      ASSERT_EQ(run({"insert", scene.path, "2", scene.png(2), "-o", scene.out, "-q"}).code, 0);
      EXPECT_EQ(scene.entryOf(test::readFile(scene.out), 2), expected);
    } else {
      EXPECT_EQ(after, withPixel(twoBits, 1, 1, *c.index));
    }
  }
}

}  // namespace
}  // namespace rxk
