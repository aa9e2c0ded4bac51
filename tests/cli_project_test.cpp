// rxk-cli project, and the project's names in list and its views in
// unpack --png, on an image the test builds: two entries, a hidden block, a
// palette and 0xFF filler.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "extract/codec/block_pack.h"
#include "extract/project/project_text.h"
#include "extract/rom/pointer_table.h"
#include "extract/tiles/palette.h"
#include "png/png_codec.h"
#include "sample/sample_tiles.h"
#include "tests/cli_runner.h"
#include "tests/rom_builder.h"

namespace rxk {
namespace {

using test::Bytes;

// The image is 0x40000 bytes, and these regions must not overlap: the font block at 0x31000, the
// rings block at 0x32000, 0xFF filler from 0x33000 up to 0x37000, the hidden block at 0x38001 and
// the palette at 0x3C000. Moving one means checking its neighbours and the literal offsets in the
// expected texts below, such as the file names of unpack.
constexpr std::int32_t kFontAt = 0x31000;
constexpr std::int32_t kRingsAt = 0x32000;
constexpr std::int32_t kHiddenAt = 0x38001;
constexpr std::int64_t kPaletteAt = 0x3C000;

// Sixteen 15-bit colours, enough for one row of 4bpp or four rows of 2bpp. The unpack test indexes
// this list to work out the palettes it expects, so order matters as much as the values.
const std::vector<unsigned> kColours = {0x0000, 0x7FFF, 0x6318, 0x4A52, 0x318C, 0x18C6,
                                        0x0C63, 0x2A5F, 0x1DDB, 0x1556, 0x0CD0, 0x7E8A,
                                        0x69C6, 0x5123, 0x38A1, 0x1042};

// Later writes lie over earlier ones, so the code-like bytes that fill the whole image have to go
// in first and the blocks, filler and palette after them.
Bytes buildImage() {
  test::RomBuilder rom;
  rom.put(0, test::codeLikeBytes(1, 0x40000));
  // The table is cleared before the blocks are added, so that the code-like bytes under it cannot
  // be read as further entries. The tests count on exactly two: entry 3 is refused with "the
  // image's table has 2".
  rom.put(kTableStart, Bytes(kTableEnd - kTableStart, 0));
  // The builder counts slots from 0 and the command line counts entries from 1: slot 0 is --entry
  // 1 and slot 1 is --entry 2.
  rom.addBlock(0, kFontAt, packBlock(sample::drawFont().planarTiles(2)).bytes);
  rom.addBlock(1, kRingsAt, packBlock(sample::drawRings().planarTiles(4)).bytes);
  rom.put(0x33000, Bytes(0x4000, 0xFF));
  // The same tiles as slot 1's block, but with no slot naming them, so only a search can come upon
  // this copy.
  rom.put(kHiddenAt, packBlock(sample::drawRings().planarTiles(4)).bytes);
  Bytes palette;
  for (const unsigned colour : kColours) {
    // Each colour is stored low byte first: 0x7FFF becomes FF 7F. Sixteen colours take 32 bytes,
    // so the palette ends before 0x3C020.
    palette.push_back(static_cast<std::uint8_t>(colour));
    palette.push_back(static_cast<std::uint8_t>(colour >> 8));
  }
  rom.put(kPaletteAt, palette);
  return rom.bytes();
}

// The image on disk and the path where its project will appear. dir has to stay the first member,
// because the initialisers of rom and project call it and members are initialised in the order of
// their declaration. The constructor writes only the image; the project file exists once a project
// command has succeeded, and its path is the image's with .rxkproj added, which the command uses
// when no --project is given.
struct Folder {
  test::TempDir dir;
  std::string rom = dir.file("game.rom");
  std::string project = dir.file("game.rom.rxkproj");
  Folder() { test::writeFile(rom, buildImage()); }
  std::string projectText() const {
    const Bytes bytes = test::readFile(project);
    return {bytes.begin(), bytes.end()};
  }
};

// Takes the arguments after the program's name, which runCliCommand puts in front, and leaves
// standard input empty. What one call leaves for the next is in the folder's files, so the order
// of calls in a test is part of the test.
test::CliResult run(std::vector<std::string> args) {
  return test::runCliCommand(std::move(args));
}

// The candidate is named by hand before --find runs, so the finder meets an offset the project
// already holds. One candidate still called Rings shows that the result was merged by offset,
// neither added a second time nor put in the name's place.
TEST(CliProject, FindAddsTheFindersResultsAndKeepsWhatIsThere) {
  const Folder folder;
  ASSERT_EQ(run({"project", folder.rom, "--candidate", "0x38001", "--name", "Rings"}).code, 0);
  const test::CliResult found = run({"project", folder.rom, "--find"});
  ASSERT_EQ(found.code, 0) << found.err;
  const Project project = parseProject(test::readFile(folder.project));
  ASSERT_FALSE(project.palettes().empty());
  // Only the first palette is pinned: the finder may report others in the code-like bytes, and the
  // planted one has to come before them. The free range is compared whole, with its end exclusive.
  EXPECT_EQ(project.palettes()[0], (FoundPalette{kPaletteAt, 16}));
  EXPECT_EQ(project.freeRanges(), (std::vector<ByteRange>{{0x33000, 0x37000}}));
  ASSERT_NE(project.candidate(kHiddenAt), nullptr);
  EXPECT_EQ(project.candidate(kHiddenAt)->name, "Rings");
  EXPECT_EQ(project.candidates().size(), 1u) << folder.projectText();
  // A second --find adds nothing and leaves the file as it is.
  const std::string before = folder.projectText();
  const test::CliResult again = run({"project", folder.rom, "--find"});
  ASSERT_EQ(again.code, 0) << again.err;
  // The palette count is read from the parsed project, not written out, since it depends on what
  // the finder makes of the code-like bytes.
  EXPECT_EQ(again.out, "found 0 new candidates, 0 new palettes, 0 new free ranges\n" +
                           folder.project + ": unchanged (0 entries, 1 candidate, " +
                           std::to_string(project.palettes().size()) +
                           " palettes, 1 free range)\n");
  // Comparing the text itself is stricter than trusting the word "unchanged" in the output.
  EXPECT_EQ(folder.projectText(), before);
}

// Each command sets only some parts of entry 1, and the checks after it look for the parts set
// earlier as well. The steps build on one another: the row survives a new palette, is lost with
// 8bpp, and at the end the view goes while the note stays.
TEST(CliProject, SetsAnEntrysNameNoteAndViewPartByPart) {
  const Folder folder;
  ASSERT_EQ(run({"project", folder.rom, "--entry", "1", "--name", "Title font", "--format", "2bpp",
                 "--width", "32"})
                .code,
            0);
  const test::CliResult second = run({"project", folder.rom, "--entry", "1", "--note", "the font",
                                      "--palette", "0x3C000", "--row", "1", "--tiles", "8x16"});
  ASSERT_EQ(second.code, 0) << second.err;
  // Still 0 palettes: a view that points at an offset of the image does not add to the project's
  // list of found palettes.
  EXPECT_EQ(second.out,
            folder.project + ": updated (1 entry, 0 candidates, 0 palettes, 0 free ranges)\n");
  const std::string text = folder.projectText();
  // The leading line break ties the match to the start of a line. Name, 2bpp and width 32 come
  // from the first command, the rest from the second, and the offset given as 0x3C000 is written
  // with six digits.
  EXPECT_NE(text.find("\nentry 1\nname Title font\nnote the font\n"
                      "view 2bpp width 32 tiles 8x16 palette image 0x03C000 row 1\n"),
            std::string::npos)
      << text;
  // A row stays with another palette, and goes where the format has no rows.
  ASSERT_EQ(run({"project", folder.rom, "--entry", "1", "--palette", "0x3C020"}).code, 0);
  EXPECT_EQ(parseProject(test::readFile(folder.project)).entryView(1)->palette.row, 1u);
  ASSERT_EQ(run({"project", folder.rom, "--entry", "1", "--format", "8bpp"}).code, 0);
  // Only the format and the row differ from the step before: width 32, the 8x16 tiles and the
  // palette at 0x3C020 are kept, while row 1 falls back to 0 because an 8bpp tile uses the whole
  // palette.
  EXPECT_EQ(parseProject(test::readFile(folder.project)).entryView(1),
            (ProjectView{TileFormat::Planar8, 32, TileArrangement::k8x16,
                         ViewPalette{ViewPaletteSource::kImage, 0x3C020, 0, 0}}));
  // The entry must outlive losing its view, since its note is still there; the next line
  // dereferences it and relies on that.
  ASSERT_EQ(run({"project", folder.rom, "--entry", "1", "--no-view", "--name", ""}).code, 0);
  EXPECT_EQ(parseProject(test::readFile(folder.project)).entry(1)->note, "the font");
  EXPECT_FALSE(parseProject(test::readFile(folder.project)).entryView(1));
}

// args follow "project ROM" on the command line. message is read in two ways: for wrong usage it
// is the whole first line of the error, for failures it is what comes after the program's name and
// the image's path.
struct UsageCase {
  std::vector<std::string> args;
  const char* message;
};

// Exit status 2 stands for a command line that is wrong in itself, 1 for one that is well formed
// but does not fit this image or project. All cases share one folder, so the single check at the
// end covers every one of them.
TEST(CliProject, RefusesWrongCommandLinesWritingNothing) {
  const Folder folder;
  const std::vector<UsageCase> cases = {
      {{"--name", "a"},
       "rxk-cli: project: --name, --note, --no-view, --format, --width, --tiles, --palette and "
       "--row describe the item of --entry K or --candidate OFFSET\n"},
      {{"--entry", "1", "--candidate", "0x10", "--name", "a"},
       "rxk-cli: project: --entry and --candidate name one item each; give one of them\n"},
      {{"--entry", "1", "--palette", "blue"},
       "rxk-cli: project: --palette takes grey, an offset of the image (123, 0x7B or $7B) or "
       "found:N, not 'blue'\n"},
      {{"--entry", "1", "--no-view", "--width", "8"},
       "rxk-cli: project: --no-view drops the view that --format, --width, --tiles, --palette "
       "and --row would set\n"},
      {{"--free", "0x2000-0x1000"},
       "rxk-cli: project: --free takes A-B (end exclusive, above A) or auto, not "
       "'0x2000-0x1000'\n"},
  };
  for (const UsageCase& c : cases) {
    std::vector<std::string> args = {"project", folder.rom};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const test::CliResult result = run(args);
    EXPECT_EQ(result.code, 2) << c.message;
    // Only the first line is compared, so usage help may follow it. Were there no line break, npos
    // + 1 would wrap to 0 and give an empty string, which fails against every message.
    EXPECT_EQ(result.err.substr(0, result.err.find('\n') + 1), c.message);
  }
  // These need the image to be judged: the table has entries 1 and 2, the project no found
  // palettes, and 0x40000 is the first offset past the image's last byte. Here the error is
  // compared whole, so nothing may follow the message.
  const std::vector<UsageCase> failures = {
      {{"--entry", "3", "--name", "a"}, ": no entry 3: the image's table has 2\n"},
      {{"--entry", "1", "--palette", "found:1"},
       ": entry 1: no found palette 1 (the project has 0)\n"},
      {{"--candidate", "0x40000"}, ": candidate 0x040000 lies outside the image\n"},
      {{"--entry", "1", "--name", "two\tparts"},
       ": entry 1: a name holds no control characters (tabs and line breaks included)\n"},
  };
  for (const UsageCase& c : failures) {
    std::vector<std::string> args = {"project", folder.rom};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const test::CliResult result = run(args);
    EXPECT_EQ(result.code, 1) << c.message;
    EXPECT_EQ(result.err, "rxk-cli: " + folder.rom + c.message);
  }
  EXPECT_FALSE(std::filesystem::exists(folder.project));
}

TEST(CliProject, ListShowsTheNamesAndNotes) {
  const Folder folder;
  ASSERT_EQ(run({"project", folder.rom, "--entry", "2", "--name", "Rings", "--note", "16x16"}).code,
            0);
  ASSERT_EQ(run({"project", folder.rom, "--candidate", "0x38001", "--name", "Hidden rings"}).code,
            0);
  const test::CliResult text = run({"list", folder.rom});
  ASSERT_EQ(text.code, 0) << text.err;
  // Splits at line breaks and drops any text after the last one, so the five lines expected below
  // are five finished lines: the header, two entries, the candidates' heading and one candidate.
  const std::vector<std::string> lines = [&] {
    std::vector<std::string> result;
    std::size_t at = 0;
    for (std::size_t end; (end = text.out.find('\n', at)) != std::string::npos; at = end + 1)
      result.push_back(text.out.substr(at, end - at));
    return result;
  }();
  ASSERT_EQ(lines.size(), 5u) << text.out;
  EXPECT_EQ(lines[0], "    #  slot    pointer  offset     size  packed  name");
  // Entry 1 has no name, and its line must not be padded out to the name column.
  EXPECT_FALSE(lines[1].ends_with("  ")) << lines[1];
  EXPECT_TRUE(lines[2].ends_with("  Rings (16x16)")) << lines[2];
  EXPECT_EQ(lines[3], "candidates:");
  EXPECT_EQ(lines[4], "  0x038001  Hidden rings");

  const test::CliResult json = run({"list", folder.rom, "--json"});
  ASSERT_EQ(json.code, 0) << json.err;
  const nlohmann::json document = nlohmann::json::parse(json.out);
  EXPECT_EQ(document["project"], folder.project);
  // An entry without a name has no such key, not an empty string. It is asked with contains
  // because operator[] on a const document requires the key to exist.
  EXPECT_FALSE(document["entries"][0].contains("name"));
  EXPECT_EQ(document["entries"][1]["name"], "Rings");
  EXPECT_EQ(document["entries"][1]["note"], "16x16");
  EXPECT_EQ(document["candidates"][0]["offset"], kHiddenAt);
  EXPECT_EQ(document["candidates"][0]["name"], "Hidden rings");

  // Without a project, the table as ever.
  std::filesystem::remove(folder.project);
  const test::CliResult plain = run({"list", folder.rom});
  // The line break straight after "packed" is what shows that the name column is gone.
  EXPECT_TRUE(plain.out.starts_with("    #  slot    pointer  offset     size  packed\n"));
}

// The --width 2 given to unpack differs from both entries' widths, 8 and 4 tiles, so the image
// widths checked below show that an entry's own view wins over the command line.
TEST(CliProject, UnpackDrawsEachEntryInItsOwnView) {
  const Folder folder;
  // --find has to come first, because found:1 in the next command refers to the project's first
  // found palette, counted from 1.
  ASSERT_EQ(run({"project", folder.rom, "--find"}).code, 0);
  ASSERT_EQ(run({"project", folder.rom, "--entry", "1", "--format", "2bpp", "--width", "8",
                 "--palette", "found:1", "--row", "1"})
                .code,
            0);
  ASSERT_EQ(
      run({"project", folder.rom, "--entry", "2", "--width", "4", "--palette", "0x3C000"}).code, 0);
  const std::string out = folder.dir.file("gfx");
  const test::CliResult unpacked = run({"unpack", folder.rom, "--png", "-o", out, "--width", "2"});
  ASSERT_EQ(unpacked.code, 0) << unpacked.err;

  const PngImage font = decodePng(test::readFile(out + "/1)$031000.png"));
  EXPECT_EQ(font.width, 8u * 8);
  EXPECT_EQ(font.bitDepth, 2u);
  ASSERT_EQ(font.palette.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    // Row 1 of a 2bpp palette skips one row of four colours, so the expected ones are kColours[4]
    // to kColours[7], 0x318C to 0x2A5F.
    const Rgb colour = expandColour15(static_cast<std::uint16_t>(kColours[4 + i]));
    EXPECT_EQ(font.palette[i], (Rgba{colour.r, colour.g, colour.b, 255})) << i;
  }
  const PngImage rings = decodePng(test::readFile(out + "/2)$032000.png"));
  EXPECT_EQ(rings.width, 4u * 8);
  // Entry 2's view was set without --format, and its image still comes out with 4 bits a pixel and
  // the 16 colours of row 0.
  EXPECT_EQ(rings.bitDepth, 4u);
  ASSERT_EQ(rings.palette.size(), 16u);
  for (std::size_t i = 0; i < 16; ++i) {
    const Rgb colour = expandColour15(static_cast<std::uint16_t>(kColours[i]));
    EXPECT_EQ(rings.palette[i], (Rgba{colour.r, colour.g, colour.b, 255})) << i;
  }
  // The .bin files are what unpack always writes, and repack takes the
  // folder back as it is: nothing edited.
  EXPECT_EQ(test::readFile(out + "/1)$031000.bin"), sample::drawFont().planarTiles(2));
  const test::CliResult repack = run({"repack", folder.rom, out, "--dry-run"});
  EXPECT_EQ(repack.code, 0) << repack.err;
  EXPECT_NE(repack.out.find("no file was edited since unpack"), std::string::npos) << repack.out;
}

TEST(CliProject, AProjectOfAnotherImageIsRefusedBeforeAnythingIsWritten) {
  const Folder folder;
  ASSERT_EQ(run({"project", folder.rom, "--entry", "1", "--name", "font"}).code, 0);
  Bytes other = buildImage();
  // One flipped bit leaves the size at 262144 bytes, so only the hash can tell the two images
  // apart.
  other[0x100] ^= 1;
  const std::string otherRom = folder.dir.file("other.rom");
  test::writeFile(otherRom, other);
  const std::string out = folder.dir.file("gfx");
  // The project is named with --project in each command, because the one looked for beside
  // other.rom would be other.rom.rxkproj, which does not exist.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"list", otherRom, "--project", folder.project},
        std::vector<std::string>{"unpack", otherRom, "--png", "-o", out, "--project",
                                 folder.project},
        std::vector<std::string>{"project", otherRom, "--project", folder.project}}) {
    const test::CliResult result = run(args);
    EXPECT_EQ(result.code, 1) << args[0];
    EXPECT_TRUE(result.err.starts_with("rxk-cli: " + folder.project +
                                       ": made for another image (262144 bytes, SHA-256 "))
        << result.err;
    EXPECT_NE(result.err.find("), not other.rom (262144 bytes, SHA-256 "), std::string::npos)
        << result.err;
  }
  EXPECT_NE(
      run({"project", otherRom, "--project", folder.project}).err.find("--force takes it over"),
      std::string::npos);
  // unpack was among the refused commands, so its output folder must not have been created either.
  EXPECT_FALSE(std::filesystem::exists(out));
  // A missing --project is named; none beside the image is no project.
  const test::CliResult missing = run({"list", otherRom, "--project", folder.dir.file("no")});
  EXPECT_EQ(missing.code, 1);
  EXPECT_EQ(missing.err, "rxk-cli: " + folder.dir.file("no") + ": File not found\n");
  EXPECT_EQ(run({"list", otherRom}).code, 0);
  // --force takes it over: the names stay.
  const test::CliResult taken = run({"project", otherRom, "--project", folder.project, "--force"});
  ASSERT_EQ(taken.code, 0) << taken.err;
  EXPECT_TRUE(taken.out.starts_with(folder.project + ": taken over from another image\n"));
  // list refused this same pair in the loop above; that it succeeds now shows the project file
  // itself was tied to the other image.
  EXPECT_EQ(run({"list", otherRom, "--project", folder.project}).code, 0);
}

}  // namespace
}  // namespace rxk
