/*
 * Throws each kind of input error inside a small lambda and checks what comes out as a Failure or
 * as a message in the fake window. The attempt tests look at the returned value itself; the
 * guarded tests go one step further, to the text that reaches the UI's error list.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "extract/common/data_error.h"
#include "extract/common/edit_error.h"
#include "extract/common/encode_error.h"
#include "extract/common/io_error.h"
#include "studio/failure_guard.h"
#include "tests/studio_fake_ui.h"

namespace rxk {
namespace {

using studio::attempt;
using studio::Failure;
using studio::guarded;
using test::FakeStudioUi;

TEST(FailureGuardTest, EveryKindIsShownAsFileAndText) {
  const std::optional<Failure> io =
      attempt([] { throw IoError::fromCode(kFileNotFound, "game.rom"); });
  // ASSERT rather than EXPECT: the lines below dereference the optional, which must not happen
  // when it is empty.
  ASSERT_TRUE(io);
  EXPECT_EQ(io->code, 2);
  EXPECT_EQ(io->file, "game.rom");
  EXPECT_EQ(io->text, "game.rom: File not found");

  // With no file in the error, the text is the bare message, with no "name: " in front.
  const std::optional<Failure> data = attempt([] { throw DataError("line 3: no colour"); });
  ASSERT_TRUE(data);
  EXPECT_EQ(data->text, "line 3: no colour");

  const std::optional<Failure> edit =
      attempt([] { throw EditError(kNoRoom, "no room for entry 3's block"); });
  ASSERT_TRUE(edit);
  EXPECT_EQ(edit->code, 303);
  EXPECT_EQ(edit->text, "no room for entry 3's block");

  const std::optional<Failure> encode =
      attempt([] { throw EncodeError(EncodeErrorKind::kBaseOutOfRange, "base 128", "in.bin"); });
  ASSERT_TRUE(encode);
  EXPECT_EQ(encode->text, "in.bin: base 128");
}

TEST(FailureGuardTest, AFailureNamingNoFileNamesTheOneGiven) {
  // The second argument is a fallback that fills both the file and the text's prefix.
  const std::optional<Failure> named =
      attempt([] { throw DataError("line 3: no colour"); }, "palette.pal");
  ASSERT_TRUE(named);
  EXPECT_EQ(named->file, "palette.pal");
  EXPECT_EQ(named->text, "palette.pal: line 3: no colour");
  // A failure that names its own file keeps it.
  const std::optional<Failure> own =
      attempt([] { throw IoError::fromCode(kFileAccessDenied, "a.pal"); }, "b.pal");
  ASSERT_TRUE(own);
  EXPECT_EQ(own->text, "a.pal: File access denied");
}

TEST(FailureGuardTest, GuardedShowsTheFailureAfterItsPrefix) {
  FakeStudioUi ui;
  EXPECT_TRUE(guarded(ui, [] {}));
  EXPECT_FALSE(guarded(
      ui, [] { throw DataError("4 colours, 2 allowed"); }, "Paste: "));
  // One error after two calls: the call that succeeded showed nothing.
  ASSERT_EQ(ui.errors.size(), 1u);
  EXPECT_EQ(ui.errors[0], "Paste: 4 colours, 2 allowed");
}

TEST(FailureGuardTest, WhatIsNoFailureOfTheInputGoesOnUp) {
  FakeStudioUi ui;
  // A logic_error must pass through guarded uncaught and unshown, so a catch of every
  // std::exception there would fail this test.
  EXPECT_THROW(guarded(ui, [] { throw std::logic_error("a fault"); }), std::logic_error);
  EXPECT_TRUE(ui.errors.empty());
}

}  // namespace
}  // namespace rxk
