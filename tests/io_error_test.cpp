#include "extract/common/io_error.h"

#include <gtest/gtest.h>

namespace rxk {
namespace {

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
    EXPECT_STREQ(error.what(), c.text) << "a read error shows its text alone";
    EXPECT_EQ(error.file(), "rom.bin");
  }
}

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
  EXPECT_STREQ(error.withFile("other").what(), "other: cannot write file: No space");
}

}  // namespace
}  // namespace rxk
