// Palettes against their definitions: the grey ramp's rounding, the 15-bit
// expansion worked out by hand, JASC-PAL files good and bad, FILE@OFFSET.
#include "extract/tiles/palette.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "extract/common/data_error.h"
#include "extract/common/io_error.h"
#include "png/palette_file.h"
#include "png/png_codec.h"
#include "tests/png_builder.h"
#include "tests/rom_builder.h"

namespace rxk {
namespace {

using test::Bytes;

// Builds an expected entry with the same value in all three channels, so a ramp can be written as
// a list of single numbers.
Rgb grey(std::uint8_t v) {
  return Rgb{v, v, v};
}

// Runs the call and hands back the message of the DataError it throws, so one EXPECT_EQ checks
// both that it fails and why. An exception of another type passes through and fails the test.
std::string dataErrorOf(const std::function<void()>& run) {
  try {
    run();
  } catch (const DataError& error) {
    return error.what();
  }
  // A call that throws nothing gives this text, which matches none of the expected messages and so
  // shows up as a mismatch.
  return "(no error)";
}

TEST(PaletteTest, GreyRampRoundsEachEntry) {
  // One entry is the edge case: scaling by 255 * i / (n - 1) would divide by zero here, and black
  // is expected.
  EXPECT_EQ(makeGreyRamp(1), (Palette{grey(0)}));
  EXPECT_EQ(makeGreyRamp(2), (Palette{grey(0), grey(255)}));
  EXPECT_EQ(makeGreyRamp(4), (Palette{grey(0), grey(85), grey(170), grey(255)}));
  // 255 * i / 7: 36.43, 72.86, 109.29, 145.71, 182.14, 218.57.
  EXPECT_EQ(makeGreyRamp(8), (Palette{grey(0), grey(36), grey(73), grey(109), grey(146), grey(182),
                                      grey(219), grey(255)}));
  // 255 / 15 is exactly 17, so no entry is rounded and the last one is 17 * 15 = 255.
  const Palette ramp16 = makeGreyRamp(16);
  for (std::size_t i = 0; i < 16; ++i)
    EXPECT_EQ(ramp16[i], grey(static_cast<std::uint8_t>(17 * i)));
  // With 256 entries the step is exactly 1 and each entry equals its own index.
  const Palette ramp256 = makeGreyRamp(256);
  for (std::size_t i = 0; i < 256; ++i) EXPECT_EQ(ramp256[i], grey(static_cast<std::uint8_t>(i)));
}

TEST(PaletteTest, FifteenBitColoursExpandEachChannel) {
  // 0x1234: red 0b10100 = 20 -> 160 | 5 = 165; green 0b10001 = 17 -> 136 | 4 =
  // 140; blue 0b00100 = 4 -> 32 | 1 = 33.
  EXPECT_EQ(expandColour15(0x1234), (Rgb{165, 140, 33}));
  // A full channel must reach 255, not stop at 248: 31 -> 248 | 7 = 255.
  EXPECT_EQ(expandColour15(0x7FFF), (Rgb{255, 255, 255}));
  EXPECT_EQ(expandColour15(0x8000), (Rgb{0, 0, 0}));  // bit 15 ignored
  // One channel at a time pins the bit order: red in bits 0 to 4, green in 5 to 9, blue in 10 to
  // 14. Swapping red and blue would pass the white and black cases but not these.
  EXPECT_EQ(expandColour15(0x001F), (Rgb{255, 0, 0}));
  EXPECT_EQ(expandColour15(0x03E0), (Rgb{0, 255, 0}));
  EXPECT_EQ(expandColour15(0x7C00), (Rgb{0, 0, 255}));
  EXPECT_EQ(expandColour15(0x0421), (Rgb{8, 8, 8}));  // 1 -> 8 | 0

  // Little-endian pairs; an odd last byte is no colour.
  EXPECT_EQ(decodeColours15(Bytes{0x34, 0x12, 0xFF, 0xFF, 0x01}, 256),
            (Palette{Rgb{165, 140, 33}, Rgb{255, 255, 255}}));
  // The second argument caps the count: two whole colours are there, and just the first is
  // returned.
  EXPECT_EQ(decodeColours15(Bytes{0x34, 0x12, 0xFF, 0xFF}, 1), (Palette{Rgb{165, 140, 33}}));

  // The bytes 0x00, 0x7C are 0x7C00 low byte first, so blue. Unlike decodeColours15, this parser
  // takes the input as a whole palette and refuses an odd length instead of dropping the last
  // byte.
  EXPECT_EQ(parseRawPalette15(Bytes{0x00, 0x7C}), (Palette{Rgb{0, 0, 255}}));
  EXPECT_EQ(dataErrorOf([] {
              parseRawPalette15(Bytes{1, 2, 3});
            }),
            "15-bit palette of 3 bytes: not two bytes a colour");
  // 514 bytes are 257 colours, one above the limit; the 512 bytes further down are exactly 256 and
  // must pass.
  EXPECT_EQ(dataErrorOf([] { parseRawPalette15(Bytes(514, 0)); }),
            "15-bit palette of 257 colours: at most 256 fit a sheet");
  EXPECT_EQ(parseRawPalette15(Bytes(512, 0)).size(), 256u);
}

TEST(PaletteTest, JascFilesAreReadExactlyWithCrlfAndTrailingBlanks) {
  const Bytes unix = test::text("JASC-PAL\n0100\n3\n0 0 0\n255 128 7\n12 34 56\n");
  const Palette expected{Rgb{0, 0, 0}, Rgb{255, 128, 7}, Rgb{12, 34, 56}};
  EXPECT_EQ(parseJascPalette(unix), expected);
  // The same palette with CRLF line ends, blanks after the version, the count and a colour, a tab
  // and a double space between numbers, and an empty last line. None of these may change the
  // result.
  const Bytes windows =
      test::text("JASC-PAL\r\n0100 \r\n3\t\r\n0 0 0\r\n255\t128  7 \r\n12 34 56\r\n\r\n");
  EXPECT_EQ(parseJascPalette(windows), expected);
  // The last line needs no line end.
  EXPECT_EQ(parseJascPalette(test::text("JASC-PAL\n0100\n1\n1 2 3")), (Palette{Rgb{1, 2, 3}}));
  // A count of 0 is valid and gives an empty palette, not an error.
  EXPECT_EQ(parseJascPalette(test::text("JASC-PAL\n0100\n0\n")), Palette{});
  EXPECT_TRUE(isJascPalette(windows));
  // The header has to be the whole first line; beginning with it is not enough.
  EXPECT_FALSE(isJascPalette(test::text("JASC-PAL2\n")));
  EXPECT_FALSE(isJascPalette(Bytes{0x34, 0x12}));
}

TEST(PaletteTest, JascErrorsNameTheirLine) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"", "JASC-PAL line 1: missing the header \"JASC-PAL\""},
      {"JASC\n0100\n0\n", "JASC-PAL line 1: expected the header \"JASC-PAL\""},
      {" JASC-PAL\n0100\n0\n", "JASC-PAL line 1: expected the header \"JASC-PAL\""},
      {"JASC-PAL\n", "JASC-PAL line 2: missing the version \"0100\""},
      {"JASC-PAL\n0200\n0\n", "JASC-PAL line 2: expected the version \"0100\""},
      {"JASC-PAL\n0100\n", "JASC-PAL line 3: missing the colour count"},
      {"JASC-PAL\n0100\nabc\n", "JASC-PAL line 3: expected a colour count of 0 to 256"},
      {"JASC-PAL\n0100\n257\n", "JASC-PAL line 3: expected a colour count of 0 to 256"},
      {"JASC-PAL\n0100\n-1\n", "JASC-PAL line 3: expected a colour count of 0 to 256"},
      {"JASC-PAL\n0100\n1 colour\n1 2 3\n", "JASC-PAL line 3: expected a colour count of 0 to 256"},
      {"JASC-PAL\n0100\n2\n1 2 3\n", "JASC-PAL line 5: missing a colour"},
      {"JASC-PAL\n0100\n1\n1 2\n", "JASC-PAL line 4: expected a colour \"R G B\", each 0 to 255"},
      {"JASC-PAL\n0100\n2\n1 2 3\n256 0 0\n",
       "JASC-PAL line 5: expected a colour \"R G B\", each 0 to 255"},
      {"JASC-PAL\n0100\n1\n1 2 3 4\n",
       "JASC-PAL line 4: expected a colour \"R G B\", each 0 to 255"},
      {"JASC-PAL\n0100\n1\n1,2,3\n", "JASC-PAL line 4: expected a colour \"R G B\", each 0 to 255"},
      {"JASC-PAL\n0100\n1\n 1 2 3\n",
       "JASC-PAL line 4: expected a colour \"R G B\", each 0 to 255"},
      {"JASC-PAL\n0100\n1\n1 2 3\n\n4 5 6\n",
       "JASC-PAL line 6: more than the 1 colours the count says"},
  };
  // The input is added to the failure output because several rows expect the same message.
  for (const Case& c : cases)
    EXPECT_EQ(dataErrorOf([&] { parseJascPalette(test::text(c.text)); }), c.error) << c.text;
}

TEST(PaletteTest, FewerColoursAreCompletedFromTheRampAndMoreAreAnError) {
  // Two bits a pixel need 4 entries. The given colour takes entry 0, and the rest come from the
  // ramp at their own positions, so entry 1 is 85, not 0.
  EXPECT_EQ(completePalette({Rgb{9, 9, 9}}, 2),
            (Palette{Rgb{9, 9, 9}, grey(85), grey(170), grey(255)}));
  EXPECT_EQ(completePalette({}, 1), (Palette{grey(0), grey(255)}));
  const Palette four{Rgb{1, 0, 0}, Rgb{2, 0, 0}, Rgb{3, 0, 0}, Rgb{4, 0, 0}};
  // A palette that is already full comes back unchanged; the same four colours at 1 bit exceed its
  // 2 entries.
  EXPECT_EQ(completePalette(four, 2), four);
  EXPECT_EQ(dataErrorOf([&] { completePalette(four, 1); }),
            "the palette has 4 colours; 1 bits a pixel take at most 2");
  EXPECT_EQ(completePalette({}, 8).size(), 256u);
}

TEST(PaletteTest, OffsetsSplitAtTheLastAtSignBeforeANumber) {
  struct Case {
    const char* name;
    const char* path;  // null: no offset
    std::uint64_t offset;
  };
  // Decimal, 0x and $ offsets are accepted. No split is made when the path would be empty, when
  // digits are missing, or when a sign or further letters are present. The twenty nines exceed the
  // largest 64-bit value, 18446744073709551615, so that name is not split either.
  const Case cases[] = {
      {"rom.sfc@0x100", "rom.sfc", 256},
      {"rom.sfc@256", "rom.sfc", 256},
      {"rom.sfc@$1F", "rom.sfc", 31},
      {"me@home@12", "me@home", 12},
      {"a@b.pal", nullptr, 0},
      {"@12", nullptr, 0},
      {"rom@", nullptr, 0},
      {"rom@-1", nullptr, 0},
      {"rom@12abc", nullptr, 0},
      {"rom@0x", nullptr, 0},
      {"rom@+5", nullptr, 0},
      {"plain.pal", nullptr, 0},
      {"rom@99999999999999999999", nullptr, 0},
  };
  for (const Case& c : cases) {
    const std::optional<PaletteAtOffset> at = splitPaletteOffset(c.name);
    if (c.path == nullptr) {
      EXPECT_FALSE(at) << c.name;
    } else {
      // ASSERT stops here on an empty result, since the lines below dereference it.
      ASSERT_TRUE(at) << c.name;
      EXPECT_EQ(at->path, c.path);
      EXPECT_EQ(at->offset, c.offset) << c.name;
    }
  }
}

// Tests that read real files through systemFileServices. GoogleTest builds a new fixture object
// for each test, so no test shares its dir_ with another.
class PaletteFileTest : public ::testing::Test {
 protected:
  Palette read(const std::string& name, unsigned bpp) {
    return readPaletteFile(systemFileServices(), name, bpp);
  }
  test::TempDir dir_;
};

TEST_F(PaletteFileTest, OffsetsTakeTwoToTheBppColoursOrWhatTheFileHas) {
  // Colour k at byte 3 + 2k: 0x0000, 0x001F, 0x03E0, 0x7C00, 0x7FFF.
  const Bytes rom{0xAA, 0xBB, 0xCC, 0x00, 0x00, 0x1F, 0x00,
                  0xE0, 0x03, 0x00, 0x7C, 0xFF, 0x7F, 0x55};
  test::writeFile(dir_.path() / "game.rom", rom);
  const std::string name = dir_.file("game.rom");
  // One bit a pixel asks for 2 colours, so reading stops after byte 6 though more follow.
  EXPECT_EQ(read(name + "@3", 1), (Palette{Rgb{0, 0, 0}, Rgb{255, 0, 0}}));
  EXPECT_EQ(read(name + "@0x3", 2),
            (Palette{Rgb{0, 0, 0}, Rgb{255, 0, 0}, Rgb{0, 255, 0}, Rgb{0, 0, 255}}));
  // 4bpp asks for 16 colours; 5 full ones are left (the last byte is half of one).
  EXPECT_EQ(read(name + "@$3", 4).size(), 5u);
  EXPECT_EQ(read(name + "@11", 4), (Palette{Rgb{255, 255, 255}}));  // 0x7FFF, then half a colour
  // 0x557F: red 31 -> 255, green 11 -> 88 | 2 = 90, blue 21 -> 168 | 5 = 173.
  EXPECT_EQ(read(name + "@12", 4), (Palette{Rgb{255, 90, 173}}));
  try {
    // Only byte 13 is left, half a colour. Finding no colour at all is an error, whereas finding
    // fewer than asked for is not. The error names the file without its "@13".
    read(name + "@13", 4);
    // Reached only when read returns, which would otherwise let the test pass unnoticed.
    FAIL();
  } catch (const DataError& error) {
    EXPECT_EQ(error.file(), name);
    EXPECT_EQ(error.text(), "no 15-bit colour at offset 13: the file ends there");
  }
  // An offset far beyond the 14 bytes is a DataError too: the file exists, but its content does
  // not fit the request.
  EXPECT_THROW(read(name + "@1000", 4), DataError);
  try {
    // A file that cannot be found is an IoError instead, and it also names the path without the
    // offset.
    read(dir_.file("missing.rom") + "@3", 4);
    FAIL();
  } catch (const IoError& error) {
    EXPECT_EQ(error.code(), kFileNotFound);
    EXPECT_EQ(error.file(), dir_.file("missing.rom"));
  }
}

TEST_F(PaletteFileTest, AWholeNameWithAnAtSignIsAFileFirst) {
  // Both readings of the name are possible at first. The file "colours@2" holds red, while offset
  // 2 of "colours" holds green and then blue, so the result tells which one was chosen.
  test::writeFile(dir_.path() / "colours@2", Bytes{0x1F, 0x00});
  test::writeFile(dir_.path() / "colours", Bytes{0x00, 0x00, 0xE0, 0x03, 0x00, 0x7C});
  EXPECT_EQ(read(dir_.file("colours@2"), 4), (Palette{Rgb{255, 0, 0}}));
  // With the exact name gone, the same argument is split into "colours" and offset 2.
  std::filesystem::remove(dir_.path() / "colours@2");
  EXPECT_EQ(read(dir_.file("colours@2"), 1), (Palette{Rgb{0, 255, 0}, Rgb{0, 0, 255}}));
}

TEST_F(PaletteFileTest, EachKindOfFileGivesItsColours) {
  test::writeFile(dir_.path() / "a.pal", test::text("JASC-PAL\r\n0100\r\n2\r\n1 2 3\r\n4 5 6\r\n"));
  // Two colours come back although 4 bits allow 16: reading does not fill the palette up from the
  // grey ramp.
  EXPECT_EQ(read(dir_.file("a.pal"), 4), (Palette{Rgb{1, 2, 3}, Rgb{4, 5, 6}}));
  test::writeFile(dir_.path() / "a.bin", Bytes{0x34, 0x12});
  EXPECT_EQ(read(dir_.file("a.bin"), 4), (Palette{Rgb{165, 140, 33}}));

  // An indexed PNG gives its palette, alpha dropped; a truecolour one its pixels.
  const Bytes indexed =
      test::makePng(1, 1, 8, 3, Bytes{0, 1},
                    {{"PLTE", Bytes{10, 20, 30, 40, 50, 60, 70, 80, 90}}, {"tRNS", Bytes{0, 128}}});
  // The single pixel uses index 1, yet all three palette entries are returned. The tRNS chunk
  // covers just the first two and has no effect on the colours.
  test::writeFile(dir_.path() / "indexed.png", indexed);
  EXPECT_EQ(read(dir_.file("indexed.png"), 2),
            (Palette{Rgb{10, 20, 30}, Rgb{40, 50, 60}, Rgb{70, 80, 90}}));
  // The leading 0 is the row's filter byte. The third pixel repeats the first and stays a separate
  // entry, so pixels are taken in order without merging equal colours.
  const Bytes truecolour = test::makePng(3, 1, 8, 2, Bytes{0, 1, 2, 3, 4, 5, 6, 1, 2, 3});
  test::writeFile(dir_.path() / "pixels.png", truecolour);
  EXPECT_EQ(read(dir_.file("pixels.png"), 2), (Palette{Rgb{1, 2, 3}, Rgb{4, 5, 6}, Rgb{1, 2, 3}}));

  try {
    // The same file at 1 bit has one colour too many. The parser's message arrives with the file's
    // name attached.
    read(dir_.file("pixels.png"), 1);
    FAIL();
  } catch (const DataError& error) {
    EXPECT_EQ(error.file(), dir_.file("pixels.png"));
    EXPECT_EQ(error.text(), "the palette has 3 colours; 1 bits a pixel take at most 2");
  }
  test::writeFile(dir_.path() / "bad.pal", test::text("JASC-PAL\n0100\n1\n"));
  try {
    read(dir_.file("bad.pal"), 4);
    FAIL();
  } catch (const DataError& error) {
    EXPECT_EQ(error.file(), dir_.file("bad.pal"));
    EXPECT_EQ(error.text(), "JASC-PAL line 4: missing a colour");
  }
  // 40 bytes are the signature (8), the whole IHDR chunk (25) and 7 bytes of the PLTE chunk, which
  // is cut inside its type.
  test::writeFile(dir_.path() / "broken.png", Bytes(indexed.begin(), indexed.begin() + 40));
  EXPECT_THROW(read(dir_.file("broken.png"), 4), DataError);
}

TEST_F(PaletteFileTest, AFileOfTheLargestSizeIsReadAndOneByteMoreIsNot) {
  // 64 MiB of zeros is read (and is then too many 15-bit colours); a byte
  // more is refused before it is parsed.
  const std::uint64_t largest = std::uint64_t{64} << 20;
  const std::string path = dir_.file("large.pal");
  test::writeFile(path, Bytes(static_cast<std::size_t>(largest)));
  // Gives the error's text, or "read" when nothing is thrown, so that success cannot be mistaken
  // for either expected error.
  const auto textOf = [&] {
    try {
      read(path, 8);
    } catch (const DataError& error) {
      return error.text();
    }
    return std::string("read");
  };
  EXPECT_EQ(textOf(), "15-bit palette of " + std::to_string(largest / 2) +
                          " colours: at most 256 fit a sheet");
  // The size is now odd as well, so a parser that got to see the bytes would complain about that
  // instead. The size message shows that the check comes first.
  std::filesystem::resize_file(path, largest + 1);
  EXPECT_EQ(textOf(), "larger than a palette file may be (64 MiB)");
}

}  // namespace
}  // namespace rxk
