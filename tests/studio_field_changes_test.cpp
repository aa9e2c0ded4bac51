// What a back end changes in a tool-bar field's control for a new state.
#include <gtest/gtest.h>

#include "studio/field_changes.h"

namespace {

using namespace rxk::studio;

FieldState combo(int value) {
  FieldState s;
  s.kind = FieldKind::kCombo;
  s.label = "Format";
  s.choices = {"1bpp", "2bpp", "4bpp"};
  s.value = value;
  return s;
}

// The minimum is 0 in each state built here, so a range change in these tests comes from the
// maximum alone.
FieldState number(int value, int maximum) {
  FieldState s;
  s.kind = FieldKind::kNumber;
  s.label = "Row";
  s.value = value;
  s.minimum = 0;
  s.maximum = maximum;
  return s;
}

FieldState text(const char* t) {
  FieldState s;
  s.kind = FieldKind::kText;
  s.label = "Offset";
  s.text = t;
  return s;
}

// The parts in a fixed order: label, enabled, choices, value, range, text.
std::string parts(const FieldChanges& c) {
  std::string p;
  // Six flags become six digits in one string, so a failed comparison shows which parts were
  // wrong. The order of this list gives the strings in the tests their meaning; change one with
  // the other.
  for (const bool part : {c.label, c.enabled, c.choices, c.value, c.range, c.text})
    p += part ? '1' : '0';
  return p;
}

TEST(FieldChanges, TheFirstUpdateSetsEveryPartOfTheFieldsKind) {
  // A null old state stands for no earlier update. Label and enabled are set for all three kinds;
  // a combo adds choices and value, a number adds value and range, a text field its text.
  EXPECT_EQ(parts(fieldChanges(Field::kFormat, nullptr, combo(2))), "111100");
  EXPECT_EQ(parts(fieldChanges(Field::kPaletteRow, nullptr, number(0, 15))), "110110");
  EXPECT_EQ(parts(fieldChanges(Field::kOffset, nullptr, text("$0"))), "110001");
}

TEST(FieldChanges, TheSameStateChangesNothing) {
  const FieldState c = combo(1), n = number(3, 15), t = text("$10");
  // The new state is a separate object with equal contents, so the comparison has to go by
  // contents and not by address.
  EXPECT_FALSE(fieldChanges(Field::kFormat, &c, combo(1)).any());
  EXPECT_FALSE(fieldChanges(Field::kPaletteRow, &n, number(3, 15)).any());
  EXPECT_FALSE(fieldChanges(Field::kOffset, &t, text("$10")).any());
}

TEST(FieldChanges, OnlyWhatDiffersIsChanged) {
  const FieldState c = combo(1), n = number(3, 15), t = text("$10");
  EXPECT_EQ(parts(fieldChanges(Field::kFormat, &c, combo(2))), "000100");
  FieldState more = combo(1);
  more.choices.push_back("8bpp");  // new choices: chosen again, though the same
  EXPECT_EQ(parts(fieldChanges(Field::kFormat, &c, more)), "001100");
  EXPECT_EQ(parts(fieldChanges(Field::kPaletteRow, &n, number(4, 15))), "000100");
  // The maximum falls from 15 to 1 while the value stays 3: the range alone is reported, even
  // though 3 now lies above it.
  EXPECT_EQ(parts(fieldChanges(Field::kPaletteRow, &n, number(3, 1))), "000010");
  EXPECT_EQ(parts(fieldChanges(Field::kOffset, &t, text("$11"))), "000001");
  FieldState off = text("$10");
  off.enabled = false;
  EXPECT_EQ(parts(fieldChanges(Field::kOffset, &t, off)), "010000");
  FieldState renamed = text("$10");
  renamed.label = "Start";
  EXPECT_EQ(parts(fieldChanges(Field::kOffset, &t, renamed)), "100000");
}

// A part that a field's kind does not show is not compared.
TEST(FieldChanges, PartsOfAnotherKindAreNotCompared) {
  const FieldState t = text("$10");
  FieldState other = text("$10");
  other.value = 7;
  other.choices = {"x"};
  other.maximum = 9;
  EXPECT_FALSE(fieldChanges(Field::kOffset, &t, other).any());
}

}  // namespace
