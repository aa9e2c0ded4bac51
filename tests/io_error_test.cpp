/*
 * Pins down the numbers and wording of errors, and the text forms of numbers that go into
 * messages. A numeric code is the shared key: it selects an error kind and a text, and the I/O,
 * data, edit and encode error types each hand it back through code(). The tests build errors
 * directly and compare whole strings, so a change to one word or digit of a message fails here.
 * The number tests cover padding, signs and the limits of 64-bit values, both when writing text
 * and when parsing it. No test touches the file system; the file names are plain labels.
 */
#include "extract/common/io_error.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <set>

#include "extract/common/data_error.h"
#include "extract/common/edit_error.h"
#include "extract/common/encode_error.h"
#include "extract/common/error_codes.h"
#include "extract/common/number_text.h"

namespace rxk {
namespace {

// Codes with no wording of their own, including zero and negative ones, fall back to "I/O error "
// and the signed decimal number.
TEST(IoErrorTest, CodesHaveTheirTexts) {
  const struct {
    int code;
    const char* text;
  } cases[] = {
      {2, "File not found"},
      {3, "Invalid filename"},
      {4, "Too many open files"},
      {5, "File access denied"},
      {100, "Read beyond end of file"},
      {131, "I/O error 131"},
      {0, "I/O error 0"},
      {-7, "I/O error -7"},
      {29, "I/O error 29"},
  };
  for (const auto& c : cases) {
    const IoError error = IoError::fromCode(c.code, "rom.bin");
    EXPECT_EQ(error.code(), c.code);
    EXPECT_EQ(error.text(), c.text);
    // The file is held apart from the message here, so a caller that wants it shown must add it
    // from file().
    EXPECT_STREQ(error.what(), c.text) << "a read error shows its text alone";
    EXPECT_EQ(error.file(), "rom.bin");
  }
}

// The same number gives different text by the way the error is made: fromCode(5) looks up the
// wording, while unnamed(5) goes straight to the numbered form.
TEST(IoErrorTest, SystemNumbersWithoutTextOfTheirOwnSayIoError) {
  // The system's number 5 (an I/O fault on Linux) is not "File access denied".
  const IoError error = IoError::unnamed(5, "rom.bin");
  EXPECT_EQ(error.code(), 5);
  EXPECT_STREQ(error.what(), "I/O error 5");
}

TEST(IoErrorTest, OutputFailuresNameTheFile) {
  const IoError error = IoError::output(28, "GFX/1)$000000.bin", "cannot write file: No space");
  EXPECT_EQ(error.text(), "cannot write file: No space");
  EXPECT_STREQ(error.what(), "GFX/1)$000000.bin: cannot write file: No space");
  // withFile replaces the old name instead of putting another in front, which works because the
  // text is kept without its prefix.
  EXPECT_STREQ(error.withFile("other").what(), "other: cannot write file: No space");
}

// The registry: every code once, with its kind and a text; the kinds'
// own types carry the same numbers.
TEST(ErrorCodesTest, EveryCodeHasOneKindAndAText) {
  // The loop below checks the rows listed here and no others, so a new code needs its own row to
  // be covered.
  const struct {
    ErrorCode code;
    ErrorKind kind;
  } cases[] = {
      {kFileNotFound, ErrorKind::kIo},
      {kInvalidFilename, ErrorKind::kIo},
      {kTooManyOpenFiles, ErrorKind::kIo},
      {kFileAccessDenied, ErrorKind::kIo},
      {kReadBeyondEnd, ErrorKind::kIo},
      {kNegativeSeek, ErrorKind::kIo},
      {kEncodeInputTooLarge, ErrorKind::kEncode},
      {kEncodeBaseOutOfRange, ErrorKind::kEncode},
      {kEncodeRoundTripFailed, ErrorKind::kEncode},
      {kImageTooSmall, ErrorKind::kEdit},
      {kNoSuchEntry, ErrorKind::kEdit},
      {kFreeRangeRefused, ErrorKind::kEdit},
      {kNoRoom, ErrorKind::kEdit},
      {kSlotUnderBlock, ErrorKind::kEdit},
      {kFoundBlockRefused, ErrorKind::kEdit},
      {kEntryWouldChange, ErrorKind::kEdit},
      {kEntryFileTooLarge, ErrorKind::kIo},
      {kNotAnEntry, ErrorKind::kIo},
      {kSheetUnreadable, ErrorKind::kIo},
      {kFolderUnreadable, ErrorKind::kIo},
      {kImageTooLarge, ErrorKind::kIo},
      {kEntryFilesDisagree, ErrorKind::kIo},
      {kEntryFileNotRegular, ErrorKind::kIo},
      {kRecordUnreadable, ErrorKind::kIo},
      {kFolderHoldsEdits, ErrorKind::kIo},
      {kEditImageTooLarge, ErrorKind::kIo},
      {kImageChangedOnDisk, ErrorKind::kIo},
      {kNoSuchEditTarget, ErrorKind::kIo},
      {kImportTooLarge, ErrorKind::kIo},
      {kEditNotWritable, ErrorKind::kIo},
      {kInvalidData, ErrorKind::kData},
      {kTilesPerRowOutOfRange, ErrorKind::kData},
      {kSheetTooLarge, ErrorKind::kData},
      {kSheetNotWholeTiles, ErrorKind::kData},
      {kByteCountTooLarge, ErrorKind::kData},
      {kIndexOutOfRange, ErrorKind::kData},
  };
  std::set<int> seen;
  std::set<std::string> texts;
  for (const auto& c : cases) {
    // insert gives false in second when the value was already in the set, which is how a repeated
    // number shows up.
    EXPECT_TRUE(seen.insert(c.code).second) << c.code;
    EXPECT_EQ(errorKindOf(c.code), c.kind) << c.code;
    const std::string text = errorCodeText(c.code);
    EXPECT_FALSE(text.empty()) << c.code;
    EXPECT_TRUE(texts.insert(text).second) << c.code << " shares its text";
  }
  // A number the list lacks: the system's own, an I/O error.
  EXPECT_EQ(errorKindOf(28), ErrorKind::kIo);
  EXPECT_EQ(errorCodeText(28), "I/O error 28");
  // Only the I/O codes' texts are whole messages.
  EXPECT_EQ(ioErrorText(kNoRoom), "I/O error 303");
  // The enum's values are the registry's numbers, so renumbering one side alone would break
  // code().
  EXPECT_EQ(static_cast<int>(EncodeErrorKind::kInputTooLarge), 200);
  EXPECT_EQ(static_cast<int>(EncodeErrorKind::kRoundTripFailed), 202);
}

// An error made from text alone takes the general data code; one made with a specific code must
// still hold it after withFile returns the renamed error.
TEST(ErrorCodesTest, KindsKeepTheirCodesWhenAFileIsNamed) {
  const DataError data("line 3: expected three numbers");
  EXPECT_EQ(data.code(), kInvalidData);
  EXPECT_EQ(DataError(kIndexOutOfRange, "pixel").withFile("a.png").code(), kIndexOutOfRange);
  const EditError edit = EditError(kNoRoom, "no room").withFile("game.rom");
  EXPECT_EQ(edit.code(), kNoRoom);
  EXPECT_STREQ(edit.what(), "game.rom: no room");
  EXPECT_STREQ(EditError(kNoRoom, "no room").what(), "no room");
  const EncodeError encode =
      EncodeError(EncodeErrorKind::kBaseOutOfRange, "base 128").withFile("in.bin");
  EXPECT_EQ(encode.code(), 201);
  EXPECT_STREQ(encode.what(), "in.bin: base 128");
}

// The digit count is a minimum: 0x1A2B0 has five digits and gains one zero, while a longer value
// is written in full, never cut.
TEST(HexTextTest, UpperCaseWithAtLeastTheDigitsAsked) {
  const struct {
    std::uint64_t value;
    std::size_t digits;
    const char* text;
  } cases[] = {
      {0, 6, "000000"},        {0x1A2B0, 6, "01A2B0"}, {0xFFFFFFFF, 6, "FFFFFFFF"},
      {0xE41000, 6, "E41000"}, {0xabc, 1, "ABC"},      {0xFFFFFFFFFFFFFFFF, 6, "FFFFFFFFFFFFFFFF"},
  };
  for (const auto& c : cases) EXPECT_EQ(hexDigits(c.value, c.digits), c.text);
}

TEST(HexTextTest, DollarHexHasTheDigitsAskedAfterItsSign) {
  EXPECT_EQ(formatDollarHex(0xE41000), "$E41000");
  EXPECT_EQ(formatDollarHex(0x10), "$000010");
  EXPECT_EQ(formatDollarHex(0x8000, 1), "$8000");
  // Zero still yields one digit, not a bare sign.
  EXPECT_EQ(formatDollarHex(0, 1), "$0");
  EXPECT_EQ(formatDollarHex(0x123456789, 6), "$123456789");
}

// A negative offset is a minus sign and its magnitude, not two's complement: -16 becomes 0x10,
// padded to six digits.
TEST(HexTextTest, SignedOffsetsKeepTheirSign) {
  EXPECT_EQ(hexOffset(0x2D536), "0x02D536");
  EXPECT_EQ(hexOffset(0), "0x000000");
  EXPECT_EQ(hexOffset(-16), "-0x000010");
  // The magnitude here is 2^63, one more than int64_t can hold, so it can't be had by negating the
  // signed value.
  EXPECT_EQ(hexOffset(INT64_MIN), "-0x8000000000000000");
  EXPECT_EQ(hexOffset(INT64_MAX), "0x7FFFFFFFFFFFFFFF");
}

// The second offset is exclusive, so the size is a plain difference: 0x1A2C0 - 0x1A2B0 = 0x10, or
// 16 bytes, and equal ends give an empty range.
TEST(HexTextTest, ByteRangesSayTheirSize) {
  EXPECT_EQ(byteRangeText(0x1A2B0, 0x1A2C0), "$01A2B0-$01A2C0 (16 bytes)");
  EXPECT_EQ(byteRangeText(0, 0x200), "$000000-$000200 (512 bytes)");
  EXPECT_EQ(byteRangeText(5, 5), "$000005-$000005 (0 bytes)");
}

// Each channel takes two digits, so 0x0A keeps its leading zero and the channels stay in place.
TEST(HexTextTest, ColoursAreSixUpperCaseDigits) {
  EXPECT_EQ(colourHex(0xFF, 0x80, 0x00), "#FF8000");
  EXPECT_EQ(colourHex(0, 0, 0), "#000000");
  EXPECT_EQ(colourHex(0x0A, 0xB1, 0xFF), "#0AB1FF");
}

// Blanks around the number and either case of prefix or digit are accepted. One past INT64_MAX is
// refused in decimal and in hex instead of wrapping to a negative offset, and so are a prefix
// without digits and trailing letters.
TEST(HexTextTest, FileOffsetsInEachFormUpToTheLargest) {
  const struct {
    const char* text;
    std::optional<std::int64_t> offset;
  } cases[] = {
      {"0", 0},
      {"1234", 1234},
      {" 0x10\t", 0x10},
      {"0XFF", 0xFF},
      {"$e41000", 0xE41000},
      {"9223372036854775807", INT64_MAX},
      {"0x7FFFFFFFFFFFFFFF", INT64_MAX},
      {"9223372036854775808", std::nullopt},
      {"$8000000000000000", std::nullopt},
      {"-1", std::nullopt},
      {"", std::nullopt},
      {"0x", std::nullopt},
      {"12z", std::nullopt},
  };
  // Comparing optionals keeps a refusal distinct from a valid offset of 0.
  for (const auto& c : cases) EXPECT_EQ(parseFileOffset(c.text), c.offset) << c.text;
}

}  // namespace
}  // namespace rxk
