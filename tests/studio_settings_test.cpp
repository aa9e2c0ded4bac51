// The studio's settings files: what is written comes back, anything else is
// skipped line by line, and reading or writing never fails loudly.
#include "studio/studio_settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "extract/rom/file_services.h"
#include "tests/rom_builder.h"

namespace {

namespace fs = std::filesystem;
using namespace rxk;
using namespace rxk::studio;
using rxk::test::TempDir;

// The span borrows the string's buffer, so the string must outlive it. A temporary passed at a
// call below lives until the full expression ends, which covers the parse. The length comes from
// size(), so zero bytes count as data.
std::span<const std::uint8_t> bytesOf(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Sets values that a weak format would lose: an offset that needs more than 32 bits, a path
// holding a space, '=', a literal "%20" and a tab, and an entry left at its defaults, which must
// still come back as an entry.
ImageSettings sampleSettings() {
  ImageSettings s;
  s.rawMode = true;
  s.entry = 7;
  s.zoom = 11;
  s.grid = true;
  s.raw = {TileFormat::Linear8, 33, TileArrangement::k16x16, {}, 0x123456789ull};
  s.raw.palette = {PaletteSource::kImage, 0x2D000, "", 3};
  s.entries[1] = {TileFormat::Planar2, 1, TileArrangement::k8x16, {}, 17};
  s.entries[1].palette = {PaletteSource::kFile, 0, "/home/me/My Palettes/a=b%20\tc.pal", 15};
  s.entries[248] = {};
  return s;
}

// The whole struct is compared, so a field that is written but not read, or the reverse, fails
// here. The image line shows the escaping: the space in "game one.rom" becomes %20.
TEST(StudioSettings, WhatIsWrittenIsReadBack) {
  const ImageSettings s = sampleSettings();
  const std::string text = formatImageSettings(s, "/tmp/game one.rom");
  EXPECT_EQ(parseImageSettings(bytesOf(text)), s);
  EXPECT_NE(text.find("image\t/tmp/game%20one.rom\n"), std::string::npos) << text;
  EXPECT_EQ(parseImageSettings(bytesOf(formatImageSettings({}, ""))), ImageSettings{});
  // With CRLF line ends (a file edited on Windows).
  std::string crlf;
  // Puts a carriage return before each line feed; the parser must not take it as part of a line's
  // last value.
  for (const char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  EXPECT_EQ(parseImageSettings(bytesOf(crlf)), s);
}

TEST(StudioSettings, LinesAndValuesItDoesNotKnowAreSkipped) {
  struct Case {
    std::string text;
    ImageSettings expected;
  };
  ImageSettings zoom5;
  zoom5.zoom = 5;
  ImageSettings entry3;
  entry3.entries[3].tilesPerRow = 4;
  const std::vector<Case> cases{
      {"", {}},
      {"garbage\n\n\t\t\nzoom\n", {}},
      {"zoom\t0\nzoom\t17\nzoom\t-1\nzoom\t5x\nzoom\t99999999999999999999\n", {}},
      {"zoom\t5\nzoom\tbig\n", zoom5},
      {"zoom\t\t5\n", zoom5},  // an empty field between two tabs is none
      {"view\t0\twidth=4\nview\t249\twidth=4\nview\t-3\twidth=4\nview\t3\twidth=4\n", entry3},
      {"view\t3\twidth=0\nview\t3\twidth=257\nview\t3\twidth=4\tformat=5bpp\ttiles=9x9\t"
       "palette=rainbow\tpalette-row=256\toffset=-1\tnonsense\n",
       entry3},
      {"mode\tsideways\ngrid\t2\nentry\t249\nentry\tone\n", {}},
      {std::string("zoom\t5\n\0x\nzoom\t5\0\n", 16), zoom5},
  };
  for (const Case& c : cases) EXPECT_EQ(parseImageSettings(bytesOf(c.text)), c.expected) << c.text;
}

TEST(StudioSettings, RecentFilesKeepTheirOrderAndAtMostTen) {
  std::vector<std::string> paths;
  for (int i = 0; i < 12; ++i) paths = addRecentFile(paths, "/f" + std::to_string(i));
  ASSERT_EQ(paths.size(), kMaxRecentFiles);
  EXPECT_EQ(paths.front(), "/f11");
  paths = addRecentFile(paths, "/f5");
  EXPECT_EQ(paths.front(), "/f5");
  EXPECT_EQ(paths.size(), kMaxRecentFiles);
  paths.push_back("C:\\Spiele\\Grafik Ürün\\ゲーム.rom");
  paths.erase(paths.begin() + 3);
  EXPECT_EQ(parseRecentFiles(bytesOf(formatRecentFiles(paths))), paths);
  EXPECT_EQ(parseRecentFiles(bytesOf("/a\n/a\n\n/b\r\n")), (std::vector<std::string>{"/a", "/b"}));
  // A longer list, written by hand, is read up to its tenth.
  std::string twelve;
  for (int i = 0; i < 12; ++i) twelve += "/g" + std::to_string(i) + "\n";
  const std::vector<std::string> read = parseRecentFiles(bytesOf(twelve));
  ASSERT_EQ(read.size(), 10u);
  EXPECT_EQ(read.front(), "/g0");
  EXPECT_EQ(read.back(), "/g9");
}

// As another program or a hand may write them: lower-case digits, an escape
// that ends the line, and a % that starts none, kept as it is.
TEST(StudioSettings, EscapesAreReadInEitherCaseUpToTheLinesEnd) {
  EXPECT_EQ(parseRecentFiles(bytesOf("/a%2fb%3D\n/c%20\n/100%\n/x%4\n/y%zz\n")),
            (std::vector<std::string>{"/a/b=", "/c ", "/100%", "/x%4", "/y%zz"}));
}

TEST(StudioSettings, EachImageHasAFileOfItsOwnInTheFolder) {
  // Joined with the system's separator.
  const std::string folder = (std::filesystem::path("/cfg") / "").string();
  // The name must depend on the image's path alone and have a fixed length, with sixteen
  // characters between "image-" and ".txt". The dotted spelling below names the same image and
  // must lead to the same file, or its settings would seem lost.
  const std::string a = imageSettingsPath("/cfg", "/roms/a.rom");
  EXPECT_TRUE(a.starts_with(folder + "image-")) << a;
  EXPECT_TRUE(a.ends_with(".txt"));
  EXPECT_EQ(a.size(), (folder + "image-0123456789ABCDEF.txt").size());
  EXPECT_NE(a, imageSettingsPath("/cfg", "/roms/b.rom"));
  EXPECT_EQ(a, imageSettingsPath("/cfg", "/roms/../roms/./a.rom"));
  EXPECT_EQ(recentFilesPath("/cfg"), folder + "recent.txt");
}

TEST(StudioSettings, ReadingAndWritingNeverFailLoudly) {
  TempDir dir;
  FileServices& files = systemFileServices();
  const std::string path = dir.file("deep/er/settings.txt");
  // Neither the file nor its folders exist yet. The write below has to make both "deep" and "er"
  // before it can succeed.
  EXPECT_TRUE(readSettingsFile(files, path).empty());
  EXPECT_TRUE(readSettingsFile(files, dir.path().string()).empty());  // a folder
  EXPECT_TRUE(writeSettingsFile(files, path, "zoom\t4\n"));
  const std::vector<std::uint8_t> back = readSettingsFile(files, path);
  EXPECT_EQ(std::string(back.begin(), back.end()), "zoom\t4\n");
  // Under a file: no folder can be made there.
  EXPECT_FALSE(writeSettingsFile(files, path + "/x.txt", "zoom\t4\n"));
  // A huge file is passed over whole (a part cut mid-line could read as
  // other settings); one of exactly the largest size is read whole.
  rxk::test::writeFile(dir.file("huge"), rxk::test::Bytes(kMaxSettingsFileBytes + 1, 'z'));
  EXPECT_TRUE(readSettingsFile(files, dir.file("huge")).empty());
  rxk::test::writeFile(dir.file("largest"), rxk::test::Bytes(kMaxSettingsFileBytes, 'z'));
  EXPECT_EQ(readSettingsFile(files, dir.file("largest")).size(), kMaxSettingsFileBytes);
}

}  // namespace
